// A point of two coordinates of one numeric type, and the conversion of double coordinates to the
// 32-bit integer pixels that the control base, the window layer and the controls draw at.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

template <class T>
struct PointT {
  T x{};
  T y{};

  friend bool operator==(const PointT&, const PointT&) = default;

  // Double points only: each coordinate clamped to +-8388608 (2^23, where floats still hold every
  // integer) and narrowed.
  PointT<float> ToFloatPoint() const;
};

template <>
PointT<float> PointT<double>::ToFloatPoint() const;

// Each coordinate rounded half away from zero; above 2147483647.0 gives 2147483647, below
// -2147483648.0 and NaN give -2147483648.
PointT<LONG> ToIntPoint(const PointT<double>& point);

}  // namespace Qv
