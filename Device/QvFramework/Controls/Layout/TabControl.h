// The tab control: one page shown at a time. Least form: a control made by its create function.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LTabControl : public LControl {
 public:
  using LControl::LControl;
};

}  // namespace Qv
