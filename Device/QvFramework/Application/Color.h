// A colour as four floats 0 to 1 (red, green, blue, alpha), packed to 32-bit ARGB by the back ends.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

struct RGBAColor {
  RGBAColor() = default;
  RGBAColor(float red, float green, float blue, float alpha) : red(red), green(green), blue(blue), alpha(alpha) {}
  // Each channel of the packed ARGB value times 1/255.
  explicit RGBAColor(ULONG argb);

  // Rounded and clamped to 0..255 per channel; NaN gives 0.
  ULONG Pack() const;

  friend bool operator==(const RGBAColor&, const RGBAColor&) = default;

  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;
};

}  // namespace Qv
