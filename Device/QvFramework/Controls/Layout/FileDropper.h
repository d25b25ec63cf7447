// The drop target for files dropped on the window. Least form: a control made by its create
// function.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LFileDropper : public LControl {
 public:
  using LControl::LControl;
};

}  // namespace Qv
