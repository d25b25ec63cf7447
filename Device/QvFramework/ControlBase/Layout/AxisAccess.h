// One coordinate of a point or a rectangle by axis (0 x, 1 y), for code that treats both axes alike.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Platform/Base/Types.h"

namespace Qv {

inline double Along(const PointT<double>& point, LONG axis) { return axis == 1 ? point.y : point.x; }
inline double& Along(PointT<double>& point, LONG axis) { return axis == 1 ? point.y : point.x; }
inline double OriginAlong(const RectT<double>& rect, LONG axis) { return axis == 1 ? rect.y : rect.x; }
inline double SizeAlong(const RectT<double>& rect, LONG axis) { return axis == 1 ? rect.height : rect.width; }

}  // namespace Qv
