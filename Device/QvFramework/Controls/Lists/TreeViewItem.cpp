/*
 * Indents a tree row by setting the absolute offset of its placement 0 to depth times its check
 * box's width, and clears that indent when the row shows a blank record.
 */
#include "Device/QvFramework/Controls/Lists/TreeViewItem.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"

namespace Qv {

void LTreeViewItem::SetIndent(LONG depth) {
  const RCPtr<LButton> checkBox = GetCheckBox();
  const double width = checkBox ? checkBox->GetSize().x : 0.0;
  LayoutPosition position;
  LayoutSize size;
  if (GetPlacement(0, position, size) < 0) return;
  position.AbsoluteOffset = depth * width;
  SetPlacement(0, position, size);
}

QVRESULT LTreeViewItem::SetRecord(const ListItemRecord& record, bool redraw) {
  const RCPtr<LControl> keepAlive(this);
  if (IsBlank(record)) SetIndent(0);
  return LCheckedListBoxItem::SetRecord(record, redraw);
}

}  // namespace Qv
