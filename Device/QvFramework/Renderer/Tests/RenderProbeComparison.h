// The comparison of the two renderers' pictures of the render probe's scene, shared by the headless
// test and the one under Xvfb.
#pragma once

#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>

namespace QvTests {

// The two back ends draw the same scene: text and edges are rasterised each its own way, flat fills
// away from edges are the same to the bit. Region by region, the pictures stay close and ink about
// as many pixels, so that an element one back end leaves out, or draws elsewhere, shows.
inline void ExpectSameSceneFromBothRenderers() {
  using Qv::Testing::RenderProbeHeight;
  using Qv::Testing::RenderProbeWidth;
  std::vector<uint32_t> gdiPlus;
  std::vector<uint32_t> openGL;
  ASSERT_TRUE(Qv::Testing::DrawRenderProbe(1, gdiPlus));
  ASSERT_TRUE(Qv::Testing::DrawRenderProbe(0, openGL));
  ASSERT_EQ(gdiPlus.size(), static_cast<size_t>(RenderProbeWidth * RenderProbeHeight));
  ASSERT_EQ(openGL.size(), gdiPlus.size());
  // The largest mean difference of each region, in the order of GetRenderProbeRegions: what the
  // rasterisers differ by today and a little more. Text and edges differ most; the offscreen
  // context's stripes keep the frame's alpha in OpenGL and blend over the paper.
  const double bounds[] = {1, 6, 0.5, 14, 6, 3, 15, 7, 32, 32, 10, 28};
  const std::vector<Qv::Testing::RenderProbeRegion>& regions = Qv::Testing::GetRenderProbeRegions();
  ASSERT_EQ(regions.size(), std::size(bounds));
  for (size_t i = 0; i < regions.size(); ++i) {
    SCOPED_TRACE(regions[i].what);
    const Qv::Testing::RegionComparison c = Qv::Testing::CompareRegion(gdiPlus, openGL, regions[i].area);
    EXPECT_LE(c.difference, bounds[i]);
    EXPECT_GE(c.inkA, 100) << "GDI+ drew the region's elements";
    EXPECT_GE(c.inkB, 100) << "OpenGL drew the region's elements";
    EXPECT_LE(c.inkA, 2 * c.inkB);
    EXPECT_LE(c.inkB, 2 * c.inkA);
  }
  // Opaque fills are the same to the bit; blended ones may round the blend apart by a step or two.
  const struct {
    const char* what;
    LONG x;
    LONG y;
    int tolerance;
  } flat[] = {{"paper", 5, 5, 0},
              {"paper", 470, 310, 0},
              {"opaque fill", 30, 20, 0},
              {"list, first rectangle", 160, 20, 0},
              {"group background", 330, 150, 0},
              {"filled star", 330, 40, 0},
              {"tiled bitmap at its own size", 89, 173, 0},
              {"half-transparent fill", 110, 70, 2},
              {"translucent box", 150, 110, 2},
              {"group fill", 440, 200, 2}};
  for (const auto& point : flat) {
    SCOPED_TRACE(point.what);
    const size_t at = static_cast<size_t>(point.y * RenderProbeWidth + point.x);
    for (const int shift : {16, 8, 0}) {
      const int a = static_cast<int>((openGL[at] >> shift) & 0xFF);
      const int b = static_cast<int>((gdiPlus[at] >> shift) & 0xFF);
      EXPECT_LE(std::abs(a - b), point.tolerance) << point.x << ", " << point.y << " channel at bit " << shift;
    }
  }
}

}  // namespace QvTests
