// Double-to-pixel conversions of the renderers and regions. Rectangles come from skins and controls
// and may be huge (the default clip spans ±5·10^15), negative or NaN: every conversion saturates to
// the 32-bit range and NaN gives 0, so no input makes a conversion undefined.
#pragma once

#include "Platform/Base/Types.h"

#include <cmath>
#include <cstdint>

namespace Qv {

// Toward zero.
inline LONG TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<LONG>(value);
}

// To the nearest integer, halves away from zero.
inline LONG RoundToInt32(double value) { return TruncateToInt32(std::round(value)); }

// To the nearest integer, halves away from zero, kept as a double; NaN gives 0.
inline double RoundHalfAway(double value) { return std::isnan(value) ? 0.0 : std::round(value); }

inline LONG SaturateToInt32(LONGLONG value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(value);
}

inline LONG AddSaturated(LONG a, LONG b) { return SaturateToInt32(static_cast<LONGLONG>(a) + b); }

}  // namespace Qv
