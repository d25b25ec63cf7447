/*
 * Looks up this row's direct child named by the hot-key label name as a label, and sets that
 * label's text only when the cast succeeds.
 */
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"

#include "Device/QvFramework/Controls/Text/Label.h"

namespace Qv {

RCPtr<LLabel> LMenuListBoxItem::GetHotKeyLabel() const {
  const RCPtr<LControl> child = GetChild(HotKeyLabelName);
  return RCPtr<LLabel>(dynamic_cast<LLabel*>(child.Get()));
}

void LMenuListBoxItem::SetHotKeyText(const String& text) {
  const RCPtr<LLabel> label = GetHotKeyLabel();
  if (label) label->SetText(text);
}

}  // namespace Qv
