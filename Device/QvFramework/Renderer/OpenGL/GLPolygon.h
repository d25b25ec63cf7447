// Fills polygons through the process-wide GLU tessellator, made by the first CGLPolygon and kept
// for the life of the process, as triangles drawn straight into the current GL context.
//
// Edges that cross need new vertices where they meet: the tessellator asks for them through its
// combine callback, and they come from an arena that lives until the polygon is drawn, so a
// self-crossing outline (a bow-tie) fills every lobe the odd winding rule gives it instead of
// drawing nothing. Tessellation errors go to the debug output.
//
// UI thread only: the tessellator and its vertex arrays are shared without a lock.
#pragma once

#include "Device/QvFramework/Renderer/Polyline.h"

#include <GL/gl.h>

namespace Qv {

class CGLPolygon {
 public:
  // Makes and sets up the process-wide tessellator when there is none yet.
  CGLPolygon();
  // Leaves the tessellator to the process.
  virtual ~CGLPolygon() = default;

  // Fills the polygon of the polyline's points (odd winding rule). A colour (red, green, blue,
  // alpha) is given inside each primitive with the texture coordinate (0, 0), so that the GL takes
  // both per vertex; without one the primitives have the current colour and coordinate.
  void Tessellate(const PolylineT<float>& polyline, const GLfloat* color = nullptr);

  // The doubles the process-wide vertex array holds: three per vertex of the largest polygon seen.
  static ULONG GetVertexCapacity();
  // Writes a tessellation error to the debug output.
  static void ReportTessellationError(GLenum error);
};

}  // namespace Qv
