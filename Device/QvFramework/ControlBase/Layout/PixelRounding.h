// The whole-pixel rounding of control layout. Layout records come from skin files, so any value
// reaches these functions: NaN gives 0 and nothing converts out of its range.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Platform/Base/Types.h"

namespace Qv {

// Where layout and extents test for a change, doubles closer than this count as equal.
inline constexpr double LayoutEpsilon = 2.220446049250313e-15;
// Drawing and invalidation treat rectangles narrower than this as empty.
inline constexpr double DrawingEpsilon = 2.220446049250313e-16;

// Half away from zero as v + 0.5 (v - 0.5 below 0) truncated through a 64-bit integer: rnd(2.5)
// is 3, rnd(-2.5) is -3. From 2^52 on every double is whole and is kept, within the 64-bit range;
// NaN gives 0.
double RoundToPixel(double value);

// Whether the two differ by less than LayoutEpsilon.
bool IsSameLayoutValue(double a, double b);

// Normalised (a negative width or height turns positive by moving the near edge to the far one),
// then each edge kept within the 64-bit range and floored with a tolerance for the last bits
// (SnapClipEdge), the width and height taken back as differences of the floored edges.
RectT<double> SnapToPixels(const RectT<double>& rect);

}  // namespace Qv
