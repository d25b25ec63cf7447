// The framework's combo box: a drop-down control showing the text of its selected item, whose
// "listBox" child drops down to choose from. Its least form so far: the descriptor's combo boxes
// are created (with their looks and layout) so that a skin holding them opens; items, selection
// and the drop-down come with the list box.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

class LComboBox : public LDropDownControl {
 public:
  LComboBox(const RCPtr<LControl>& parent, const String& name);
  ~LComboBox() override;
};

}  // namespace Qv
