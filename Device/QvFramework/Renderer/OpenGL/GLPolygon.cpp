#include "Device/QvFramework/Renderer/OpenGL/GLPolygon.h"

#include "Device/QvFramework/System/DebugStream.h"
#include "Device/QvFramework/Utilities/Storage/ArrayBuffer.h"

#include <GL/glu.h>

#include <array>
#include <deque>
#include <ostream>

namespace Qv {

namespace {

using VertexArray = ArrayBuffer<double, 1, 0, 1, 8, &GetSystemAllocator>;

struct Tessellator {
  GLUtesselator* tessellator = nullptr;
  // x, y, z of each point of the polygon being drawn; the tessellator keeps their addresses until
  // the polygon ends, so the array only grows before the polygon starts.
  VertexArray vertices;
  // The vertices made where edges cross. A deque: its elements stay where they are as it grows,
  // and the tessellator holds their addresses until the polygon ends.
  std::deque<std::array<double, 3>> combined;
  // The colour of the polygon being drawn, or null.
  const GLfloat* color = nullptr;
};

Tessellator& Shared() {
  static Tessellator shared;
  return shared;
}

void GLAPIENTRY Combine(GLdouble coordinates[3], void*[4], GLfloat[4], void** out, void* polygon) {
  auto* tessellator = static_cast<Tessellator*>(polygon);
  std::array<double, 3>& vertex = tessellator->combined.emplace_back();
  vertex = {coordinates[0], coordinates[1], coordinates[2]};
  *out = vertex.data();
}

void GLAPIENTRY Begin(GLenum mode, void* polygon) {
  glBegin(mode);
  const GLfloat* color = static_cast<Tessellator*>(polygon)->color;
  if (color == nullptr) return;
  glColor4fv(color);
  glTexCoord2f(0, 0);
}

void GLAPIENTRY Error(GLenum error) { CGLPolygon::ReportTessellationError(error); }

using Callback = void(GLAPIENTRY*)();

}  // namespace

CGLPolygon::CGLPolygon() {
  Tessellator& shared = Shared();
  if (shared.tessellator != nullptr) return;
  shared.tessellator = gluNewTess();
  gluTessNormal(shared.tessellator, 0, 0, 1);
  gluTessProperty(shared.tessellator, GLU_TESS_TOLERANCE, 1.0);
  gluTessCallback(shared.tessellator, GLU_TESS_VERTEX, reinterpret_cast<Callback>(&glVertex3dv));
  gluTessCallback(shared.tessellator, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&Begin));
  gluTessCallback(shared.tessellator, GLU_TESS_END, reinterpret_cast<Callback>(&glEnd));
  gluTessCallback(shared.tessellator, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&Combine));
  gluTessCallback(shared.tessellator, GLU_TESS_ERROR, reinterpret_cast<Callback>(&Error));
}

void CGLPolygon::Tessellate(const PolylineT<float>& polyline, const GLfloat* color) {
  Tessellator& shared = Shared();
  shared.color = color;
  const ULONG points = polyline.points.GetCount();
  if (shared.vertices.GetCount() < points * 3) shared.vertices.SetCount(points * 3);
  double* vertices = shared.vertices.GetData();
  gluTessProperty(shared.tessellator, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
  gluTessBeginPolygon(shared.tessellator, &shared);
  gluTessBeginContour(shared.tessellator);
  for (ULONG i = 0; i < points; ++i) {
    const PointT<float>& point = polyline.points.GetAt(i);
    double* vertex = vertices + 3 * static_cast<size_t>(i);
    vertex[0] = point.x;
    vertex[1] = point.y;
    vertex[2] = 0;
    gluTessVertex(shared.tessellator, vertex, vertex);
  }
  gluTessEndContour(shared.tessellator);
  gluTessEndPolygon(shared.tessellator);
  shared.combined.clear();
  shared.color = nullptr;
}

ULONG CGLPolygon::GetVertexCapacity() { return Shared().vertices.GetCount(); }

void CGLPolygon::ReportTessellationError(GLenum error) {
  GetDebugOutput().NarrowStream() << "CGLPolygon: tessellation error " << error << ": "
                                  << reinterpret_cast<const char*>(gluErrorString(error)) << std::endl;
}

}  // namespace Qv
