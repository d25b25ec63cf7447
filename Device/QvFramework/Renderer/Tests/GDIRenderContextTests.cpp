/*
 * Checks how the GDI+ render context manages its current and spare surfaces. It covers the surface
 * sizes a viewport yields, when PrepareSurfaces replaces them, and which pixels RenderFinish
 * copies to the window. It also shows that an offscreen context copies none and that swapping
 * exchanges the two surfaces. Each test builds its own context through the fixture's type-1
 * renderer and headless window, and reads pixels from the surface or the window.
 */
#include "Device/QvFramework/Renderer/Gdi/GDIRenderContextInfo.h"

#include "Device/QvFramework/Renderer/Testing/GDIRendererTest.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

using Qv::LRenderContextInfo;
using Qv::RCPtr;
using Qv::RGBAColor;

class GDIRenderContext : public Qv::Testing::GDIRendererTest {
 protected:
  // Surface sizes come back through output parameters. The helper lets the tests read them in one
  // call.
  static void Size(const RCPtr<Qv::LGDIRendererOffscreenSurface>& surface, LONG& width, LONG& height) {
    surface->GetSize(width, height);
  }
};

TEST_F(GDIRenderContext, ViewportsGiveSurfacesOfTheirSizeAtLeastOnePixel) {
  const struct {
    Qv::RectT<LONG> viewport;
    LONG width, height;
  } cases[] = {{{0, 0, 0, 0}, 1, 1}, {{5, 5, -3, 7}, 1, 7}, {{0, 0, 30, 20}, 30, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewport.width << " x " << c.viewport.height);
    const RCPtr<LRenderContextInfo> context = MakeContext(c.viewport);
    // Both surfaces are checked, because either one may be current after a swap.
    for (const auto* surface : {&Gdi(context).GetCurrentSurface(), &Gdi(context).GetSpareSurface()}) {
      LONG width = 0, height = 0;
      Size(*surface, width, height);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
  }
}

TEST_F(GDIRenderContext, ViewportsGdiPlusRefusesDrawNothing) {
  // A 100000-pixel width yields 0 x 0 surfaces.
  const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, 100000, 5});
  LONG width = -1, height = -1;
  Size(Gdi(context).GetCurrentSurface(), width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  context->updateRegion.AddRect(0, 0, kWidth, kHeight);
  // The frame runs to its end on the empty surfaces without drawing. The window keeps the opaque
  // black it reads before any present, as in OffscreenPresentCopiesNothing.
  renderer_->RenderStart(context);
  renderer_->FillRect({0, 0, 10, 10}, RGBAColor(1, 0, 0, 1), true);
  renderer_->FillRect({0, 0, 10, 10}, RGBAColor(1, 0, 0, 1), false);
  renderer_->RenderFinish(context);
  EXPECT_EQ(WindowPixel(0, 0), 0xFF000000u);
}

TEST_F(GDIRenderContext, SurfacesAreMadeAnewForANewSizeOrAWholeViewportPass) {
  const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, 20, 10});
  Qv::LGDIRenderContextInfo& gdi = Gdi(context);
  const struct {
    const char* what;
    Qv::RectT<LONG> viewport;
    Qv::RectListRegion::Rect update[2];
    int updates;
    bool renewed;
  } cases[] = {
      {"same size, two rectangles", {0, 0, 20, 10}, {{0, 0, 5, 5}, {10, 0, 15, 5}}, 2, false},
      {"same size, one part", {0, 0, 20, 10}, {{0, 0, 5, 5}}, 1, false},
      {"same size, no rectangle", {0, 0, 20, 10}, {}, 0, false},
      {"same size, the whole viewport", {0, 0, 20, 10}, {{0, 0, 20, 10}}, 1, true},
      {"grown window", {0, 0, 30, 12}, {{0, 0, 5, 5}}, 1, true},
  };
  // The cases run in order on one context, so each starts from the surfaces the previous case
  // left. A renewal shows as a different GpBitmap pointer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context->viewport = c.viewport;
    context->updateRegion.Clear();
    for (int i = 0; i < c.updates; ++i) {
      // The update rectangles give left, top, right and bottom. {0, 0, 20, 10} therefore covers
      // the whole 20 x 10 viewport and forces new surfaces.
      context->updateRegion.AddRect(c.update[i].left, c.update[i].top, c.update[i].right, c.update[i].bottom);
    }
    GpBitmap* current = gdi.GetCurrentSurface()->GetBitmap();
    GpBitmap* spare = gdi.GetSpareSurface()->GetBitmap();
    gdi.PrepareSurfaces();
    EXPECT_EQ(gdi.GetCurrentSurface()->GetBitmap() != current, c.renewed);
    EXPECT_EQ(gdi.GetSpareSurface()->GetBitmap() != spare, c.renewed);
    LONG width = 0, height = 0;
    Size(gdi.GetCurrentSurface(), width, height);
    EXPECT_EQ(width, c.viewport.width);
    EXPECT_EQ(height, c.viewport.height);
  }
}

TEST_F(GDIRenderContext, PresentCopiesExactlyTheUpdateRectangles) {
  const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, kWidth, kHeight});
  // The first pass paints the whole window white; the second paints all red but shows two
  // rectangles, one partly off the window.
  context->updateRegion.AddRect(0, 0, kWidth, kHeight);
  renderer_->RenderStart(context);
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 1, 1, 1), true);
  renderer_->RenderFinish(context);
  context->updateRegion.Clear();
  context->updateRegion.AddRect(2, 3, 10, 7);
  // This rectangle reaches x 114 and y 98, but only x 60..63 and y 40..47 lie inside the 64 x 48
  // window.
  context->updateRegion.AddRect(kWidth - 4, 40, kWidth + 50, kHeight + 50);
  renderer_->RenderStart(context);
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(1, 0, 0, 1), true);
  renderer_->RenderFinish(context);
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      // The expected red is x 2..9 by y 3..6, plus the cut corner x 60..63 by y 40..47. Everything
      // else keeps the first pass's white.
      const bool shown = (x >= 2 && x < 10 && y >= 3 && y < 7) || (x >= kWidth - 4 && y >= 40);
      ASSERT_EQ(WindowPixel(x, y), shown ? 0xFFFF0000u : 0xFFFFFFFFu) << x << ", " << y;
    }
  }
}

TEST_F(GDIRenderContext, OffscreenPresentCopiesNothing) {
  const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, 16, 16}, true);
  context->updateRegion.AddRect(0, 0, 16, 16);
  renderer_->RenderStart(context);
  renderer_->FillRect({0, 0, 16, 16}, RGBAColor(1, 0, 0, 1), true);
  renderer_->RenderFinish(context);
  EXPECT_EQ(SurfacePixel(context, 3, 3), 0xFFFF0000u);
  // The surface holds the red, but the window still reads opaque black.
  EXPECT_EQ(WindowPixel(3, 3), 0xFF000000u);
}

TEST_F(GDIRenderContext, TwoSwapsGiveBackTheFirstArrangement) {
  const RCPtr<LRenderContextInfo> context = MakeContext({0, 0, 4, 4});
  Qv::LGDIRenderContextInfo& gdi = Gdi(context);
  const auto* current = gdi.GetCurrentSurface().Get();
  const auto* spare = gdi.GetSpareSurface().Get();
  gdi.SwapSurfaces();
  EXPECT_EQ(gdi.GetCurrentSurface().Get(), spare);
  // The Graphics follows the current surface, so drawing after a swap goes to the other bitmap.
  EXPECT_EQ(gdi.GetGraphics(), spare->GetGraphics());
  gdi.SwapSurfaces();
  EXPECT_EQ(gdi.GetCurrentSurface().Get(), current);
  EXPECT_EQ(gdi.GetSpareSurface().Get(), spare);
}

}  // namespace
}  // namespace QvTests
