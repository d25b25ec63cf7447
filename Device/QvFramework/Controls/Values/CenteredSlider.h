// The slider whose value runs out from the centre of its track. Least form: a slider.
#pragma once

#include "Device/QvFramework/Controls/Values/Slider.h"

namespace Qv {

class LCenteredSlider : public LSlider {
 public:
  using LSlider::LSlider;
};

}  // namespace Qv
