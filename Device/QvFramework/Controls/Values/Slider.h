// The slider: a thumb moved along a track sets the value. Least form: a panel made by its create
// function; its parts and input come with the value controls.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LSlider : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
