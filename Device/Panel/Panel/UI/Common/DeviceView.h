// The view of the connected device. Least form: a panel made by its create function;
// it shows the device model once the device-control client reaches the views.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LDeviceView : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
