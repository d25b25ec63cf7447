#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"

#include <cmath>
#include <cstdint>

namespace Qv {
namespace {

// 2^52: from here on a double has no fraction, and adding 0.5 would round to the next even one.
constexpr double WholeFrom = 4503599627370496.0;
// The doubles nearest the ends of the 64-bit range that the original conversion went through.
constexpr double Int64Lowest = -9223372036854775808.0;
constexpr double Int64Highest = 9223372036854774784.0;

// Keeps infinities out of the bounds that layout hands on.
double WithinInt64(double value) {
  if (value < Int64Lowest) return Int64Lowest;
  return value > Int64Highest ? Int64Highest : value;
}

}  // namespace

double RoundToPixel(double value) {
  if (std::isnan(value)) return 0.0;
  if (std::fabs(value) >= WholeFrom) return WithinInt64(value);
  return static_cast<double>(static_cast<int64_t>(value >= 0 ? value + 0.5 : value - 0.5));
}

bool IsSameLayoutValue(double a, double b) { return std::fabs(a - b) < LayoutEpsilon; }

RectT<double> SnapToPixels(const RectT<double>& rect) {
  const RectT<double> r = NormalizeRect(rect);
  const double left = SnapClipEdge(WithinInt64(r.x));
  const double top = SnapClipEdge(WithinInt64(r.y));
  return {left, top, SnapClipEdge(WithinInt64(r.x + r.width)) - left, SnapClipEdge(WithinInt64(r.y + r.height)) - top};
}

}  // namespace Qv
