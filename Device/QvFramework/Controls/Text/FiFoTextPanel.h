// The panel that shows the latest lines of a growing text. Least form: a panel made by its create
// function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LFiFoTextPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
