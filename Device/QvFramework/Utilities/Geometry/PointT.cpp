#include "Device/QvFramework/Utilities/Geometry/PointT.h"

#include <algorithm>
#include <cstdint>

namespace Qv {
namespace {

LONG ToIntCoordinate(double value) {
  // Written so that NaN, which fails every comparison, lands on the lower limit.
  if (!(value >= static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (value > static_cast<double>(INT32_MAX)) return INT32_MAX;
  // Within the range the half step cannot leave it: INT32_MAX + 0.5 still truncates to INT32_MAX.
  return static_cast<LONG>(value >= 0 ? value + 0.5 : value - 0.5);
}

}  // namespace

PointT<LONG> ToIntPoint(const PointT<double>& point) { return {ToIntCoordinate(point.x), ToIntCoordinate(point.y)}; }

template <>
PointT<float> PointT<double>::ToFloatPoint() const {
  constexpr double Limit = 8388608.0;
  return {static_cast<float>(std::clamp(x, -Limit, Limit)), static_cast<float>(std::clamp(y, -Limit, Limit))};
}

}  // namespace Qv
