// The rotary knob. Least form: a control made by its create function; turning comes with the
// value controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LKnob : public LControl {
 public:
  using LControl::LControl;
};

}  // namespace Qv
