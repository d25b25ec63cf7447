// The base of the controls that drop a view down below (or up above) themselves: the combo box,
// the checked combo box, the combo view, the combo slider and the combo menu. Its least form so
// far: it constructs as a plain control; the opening and closing on presses comes with the views.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LDropDownControl : public LControl {
 public:
  LDropDownControl(const RCPtr<LControl>& parent, const String& name);
  ~LDropDownControl() override;
};

}  // namespace Qv
