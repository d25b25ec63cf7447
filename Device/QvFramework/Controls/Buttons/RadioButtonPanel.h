// The panel of radio buttons, one of which is on. Least form: a panel made by its create
// function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LRadioButtonPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
