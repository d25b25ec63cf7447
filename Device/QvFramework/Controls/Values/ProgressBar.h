// The progress bar. Least form: a control made by its create function.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LProgressBar : public LControl {
 public:
  using LControl::LControl;
};

}  // namespace Qv
