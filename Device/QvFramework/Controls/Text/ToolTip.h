// The tooltip popup a control shows while the pointer rests on it: it takes its text through
// SetText, shows itself, and closes itself for good. Placement and timing grow with the text
// controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/PopupControls.h"

namespace Qv {

class LToolTip : public LControl, public IToolTip {
 public:
  using LControl::LControl;

  // Visible. 0.
  QVRESULT Show() override;
  // Leaves its owner: Destroy's answer.
  QVRESULT Close() override { return Destroy(); }
};

}  // namespace Qv
