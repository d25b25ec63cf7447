#include "Device/QvFramework/Application/Color.h"

#include <cmath>

namespace Qv {
namespace {

ULONG PackChannel(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<ULONG>(std::lround(scaled));
}

}  // namespace

RGBAColor::RGBAColor(ULONG argb)
    : red(static_cast<float>((argb >> 16) & 0xFF) * (1.0f / 255.0f)),
      green(static_cast<float>((argb >> 8) & 0xFF) * (1.0f / 255.0f)),
      blue(static_cast<float>(argb & 0xFF) * (1.0f / 255.0f)),
      alpha(static_cast<float>(argb >> 24) * (1.0f / 255.0f)) {}

ULONG RGBAColor::Pack() const {
  return PackChannel(alpha) << 24 | PackChannel(red) << 16 | PackChannel(green) << 8 | PackChannel(blue);
}

}  // namespace Qv
