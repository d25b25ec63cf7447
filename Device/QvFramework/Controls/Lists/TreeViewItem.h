// The row of a tree view: a checked row whose check box is the item's expander, indented by the
// item's depth.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"

namespace Qv {

class LTreeViewItem : public LCheckedListBoxItem {
 public:
  LTreeViewItem(const RCPtr<LControl>& parent, const String& name) : LCheckedListBoxItem(parent, name) {}

  // The row's horizontal offset becomes depth check-box widths (0 without check box).
  void SetIndent(LONG depth);
  // The checked row's; a blank record (a row past the shown items) is not indented.
  QVRESULT SetRecord(const ListItemRecord& record, bool redraw) override;
};

}  // namespace Qv
