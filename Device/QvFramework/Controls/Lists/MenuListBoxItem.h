// The row of a popup menu: a checked row whose check box shows the entry's check mark, with a
// second child, the label "hotKeyLabel", that shows the entry's hot-key text at the row's right.
// A row template without "hotKeyLabel" makes rows without hot-key texts.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"

namespace Qv {

class LLabel;

class LMenuListBoxItem : public LCheckedListBoxItem {
 public:
  static constexpr WCHAR HotKeyLabelName[] = u"hotKeyLabel";

  LMenuListBoxItem(const RCPtr<LControl>& parent, const String& name) : LCheckedListBoxItem(parent, name) {}

  // The direct child "hotKeyLabel" as a label; null when there is none or it is no label.
  RCPtr<LLabel> GetHotKeyLabel() const;
  // The hot-key label's text; nothing without the label.
  void SetHotKeyText(const String& text);
};

}  // namespace Qv
