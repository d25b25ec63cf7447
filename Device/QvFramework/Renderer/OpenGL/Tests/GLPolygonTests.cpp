/*
 * Checks polygon tessellation drawing into a 100 by 100 frame. The tests cover filling a
 * triangle's inside, the odd winding rule on a self-crossing outline, the vertex array's capacity
 * and the tessellator that all polygons share, and error reports to the debug output. Pixel checks
 * expect a black frame with white fill.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLPolygon.h"

#include "Platform/Wgl/Testing/GlTestWindow.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Platform::Wgl::Testing::GlTestWindow;

constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Black = 0xFF000000u;

Qv::PolylineT<float> Polyline(std::initializer_list<Qv::PointT<float>> points) {
  Qv::PolylineT<float> polyline;
  for (const Qv::PointT<float>& point : points) polyline.points.AddItem(point);
  return polyline;
}

class GLPolygonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.IsCurrent());
    window.StartPixelFrame();
  }

  GlTestWindow window{100, 100};
};

TEST_F(GLPolygonTest, TriangleFillsItsInsideOnly) {
  Qv::CGLPolygon polygon;
  // The hypotenuse runs along x + y = 100. (20, 20) lies inside, while (80, 80) lies beyond it.
  polygon.Tessellate(Polyline({{10, 10}, {90, 10}, {10, 90}}));
  const std::vector<uint32_t> frame = window.ReadFrame();
  EXPECT_EQ(window.Pixel(frame, 20, 20), White);
  EXPECT_EQ(window.Pixel(frame, 80, 80), Black);
  EXPECT_EQ(window.Pixel(frame, 5, 5), Black);
}

// The crossing edges meet at (50, 50); the odd winding rule fills both triangles between them.
TEST_F(GLPolygonTest, BowTieFillsBothLobes) {
  // Captures debug output so that any tessellation error message would fail the test.
  Platform::Win32::Testing::DebugOutputCapture debug;
  Qv::CGLPolygon polygon;
  polygon.Tessellate(Polyline({{10, 10}, {90, 90}, {90, 10}, {10, 90}}));
  const std::vector<uint32_t> frame = window.ReadFrame();
  // The outline runs down one diagonal, up the right side at x 90, down the other diagonal and
  // back up the left side. So the lobes sit at the left and right, and the regions above and below
  // the crossing stay empty.
  const struct {
    LONG x, y;
    uint32_t colour;
  } cases[] = {{15, 50, White}, {85, 50, White}, {50, 15, Black}, {50, 85, Black}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(window.Pixel(frame, c.x, c.y), c.colour);
  }
  EXPECT_TRUE(debug.Texts().empty()) << "no tessellation error";
}

TEST_F(GLPolygonTest, VertexArrayKeepsTheCapacityOfTheLargestPolygon) {
  Qv::CGLPolygon polygon;
  polygon.Tessellate(Polyline({{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}, {0, 5}, {1, 1}, {2, 0}}));
  // The capacity is read as a static value shared across polygons. A smaller polygon later must
  // not shrink it.
  const ULONG large = Qv::CGLPolygon::GetVertexCapacity();
  EXPECT_GE(large, 24u);
  polygon.Tessellate(Polyline({{0, 0}, {10, 0}, {0, 10}}));
  EXPECT_EQ(Qv::CGLPolygon::GetVertexCapacity(), large);
}

TEST_F(GLPolygonTest, TessellatorIsSharedByEveryPolygon) {
  // Creating and destroying a second polygon while another exists must not tear down the shared
  // tessellator used by the next one.
  Qv::CGLPolygon first;
  {
    Qv::CGLPolygon gone;
  }
  Qv::CGLPolygon second;
  second.Tessellate(Polyline({{10, 10}, {90, 10}, {90, 90}, {10, 90}}));
  EXPECT_EQ(window.Pixel(window.ReadFrame(), 50, 50), White) << "destroying a polygon keeps the tessellator";
}

TEST(CGLPolygonErrors, GoToTheDebugOutput) {
  Platform::Win32::Testing::DebugOutputCapture debug;
  Qv::CGLPolygon::ReportTessellationError(GLU_TESS_NEED_COMBINE_CALLBACK);
  std::string all;
  for (const std::string& text : debug.Texts()) all += text;
  // The captured text must include GLU's own error string for the code reported.
  EXPECT_NE(all.find(reinterpret_cast<const char*>(gluErrorString(GLU_TESS_NEED_COMBINE_CALLBACK))), std::string::npos)
      << all;
}

}  // namespace
}  // namespace QvTests
