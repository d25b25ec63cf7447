/*
 * Tests the GDI+ renderer through its drawing calls and through accessors that expose its caches:
 * font entries, cached bitmaps and byte totals, and the started count. Each test gets a fresh
 * window context from SetUp. Drawing happens between RenderStart and RenderFinish on that context,
 * and results are read straight from the context's current surface, which starts as transparent
 * zero. Virtual time from the fixture drives the bitmap cache's purge, and errors are checked by
 * the start of the exception message.
 */
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Renderer/Testing/GDIRendererTest.h"
#include "Device/QvFramework/Renderer/Testing/TextStrokeCheck.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LBitmap;
using Qv::LFont;
using Qv::LRenderContextInfo;
using Qv::RCPtr;
using Qv::RectT;
using Qv::RGBAColor;

// Only std::exception is caught; other exception types pass through. Callers test a prefix with
// rfind(prefix, 0) == 0.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no exception";
}

class GDIRenderer : public Qv::Testing::GDIRendererTest {
 protected:
  void SetUp() override {
    GDIRendererTest::SetUp();
    // The context needs the window and renderer made by the base SetUp.
    context_ = MakeContext({0, 0, kWidth, kHeight});
  }
  void TearDown() override {
    // The context is released before the base TearDown counts GDI handles.
    context_ = nullptr;
    GDIRendererTest::TearDown();
  }

  RCPtr<LRenderContextInfo> context_;
};

TEST_F(GDIRenderer, FactoryTypeOneIsThisRenderer) {
  EXPECT_EQ(renderer_->GetType(), 1);
  LONG width = 0, height = 0;
  context_->GetMaxViewportSize(width, height);
  EXPECT_EQ(width, 4096);
  EXPECT_EQ(height, 4096);
}

TEST_F(GDIRenderer, MeasureTextFollowsTheCaretRule) {
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 12, 0);
  // Empty text measures as an all-zero rectangle.
  EXPECT_EQ(gdi_->MeasureText(u"", font, 0, 3), (RectT<float>{}));
  const RectT<float> abc = gdi_->MeasureText(u"abcdef", font, 0, 3);
  const RectT<float> all = gdi_->MeasureText(u"abcdef", font, 0, 6);
  EXPECT_GT(abc.width, 0);
  EXPECT_GT(all.width, abc.width);
  EXPECT_GT(abc.height, 0);
  const struct {
    ULONG start, length;
    float x;
  } carets[] = {{3, 0, abc.x + abc.width}, {10, 2, all.x + all.width}, {6, 5, all.x + all.width}};
  for (const auto& c : carets) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " length " << c.length);
    const RectT<float> caret = gdi_->MeasureText(u"abcdef", font, c.start, c.length);
    EXPECT_EQ(caret.width, 0);
    EXPECT_FLOAT_EQ(caret.x, c.x);
    EXPECT_FLOAT_EQ(caret.height, abc.height);
  }
  // An unknown family gives the same empty rectangle as empty text.
  EXPECT_EQ(gdi_->MeasureText(u"abc", LFont::FindOrCreate(u"No Such Family", 12, 0), 0, 3), (RectT<float>{}))
      << "a missing family measures nothing";
}

TEST_F(GDIRenderer, OneFontEntryPerFontUnitAndScale) {
  const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"Liberation Sans", 10, LFont::Bold);
  LONG line = 0, ascent = 0, descent = 0;
  ASSERT_EQ(gdi_->GetFontMetrics(font, line, ascent, descent), 0);
  // The second query of the same font reuses its entry.
  EXPECT_EQ(gdi_->GetFontMetrics(font, line, ascent, descent), 0);
  EXPECT_EQ(gdi_->GetFontEntryCount(), 1u);
  EXPECT_GT(line, 0);
  // Ascent is negative, measured upward from the baseline; descent is positive.
  EXPECT_LT(ascent, 0);
  EXPECT_GT(descent, 0);
  EXPECT_GE(line, descent - ascent);
  renderer_->RenderStart(context_);
  gdi_->DrawText(u"x", font, {1, 1}, RGBAColor(0, 0, 0, 1));
  renderer_->RenderFinish(context_);
  // Drawing the same font adds a second entry. The unit (pixels for metrics, points for drawing)
  // is therefore part of the key.
  ASSERT_EQ(gdi_->GetFontEntryCount(), 2u) << "the text is drawn in points";
  EXPECT_EQ(gdi_->GetFontEntry(0).unit, Gdiplus::UnitPixel);
  EXPECT_EQ(gdi_->GetFontEntry(1).unit, Gdiplus::UnitPoint);
}

TEST_F(GDIRenderer, FontMetricsAreThePixelCellOfTheFamily) {
  // From the fonts' tables: DejaVu Sans has 2048 units an em, a cell ascent of 1901, a descent of
  // 483 and a line spacing of 2384; Liberation Sans 2048, 1854, 434 and 2355. At 20 px DejaVu's
  // line is 2384 x 20 / 2048 x 96 / 72 = 31.04 (+0.499, rounded: 32), its ascent -24.75 (-0.499:
  // -25) and its descent 6.29 (+0.499: 7).
  const struct {
    const char16_t* family;
    float size;
    LONG line, ascent, descent;
  } cases[] = {{u"DejaVu Sans", 20, 32, -25, 7}, {u"DejaVu Sans", 9, 14, -12, 3}, {u"Liberation Sans", 10, 16, -13, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size);
    LONG line = 0, ascent = 0, descent = 0;
    ASSERT_EQ(gdi_->GetFontMetrics(LFont::FindOrCreate(c.family, c.size, 0), line, ascent, descent), 0);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(ascent, c.ascent);
    EXPECT_EQ(descent, c.descent);
  }
}

TEST_F(GDIRenderer, FontSizesThatAreNoNumberAreAnsweredWithoutACacheEntry) {
  renderer_->RenderStart(context_);
  for (float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(size);
    const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", size, 0);
    // Three rounds per size show that no call leaves an entry behind for a later call to find.
    for (int i = 0; i < 3; ++i) {
      LONG line = 7, ascent = 7, descent = 7;
      EXPECT_EQ(gdi_->GetFontMetrics(font, line, ascent, descent), 0);
      EXPECT_EQ(line, 0);
      gdi_->DrawText(u"x", font, {1, 1}, RGBAColor(1, 0, 0, 1));
      EXPECT_EQ(gdi_->MeasureText(u"x", font, 0, 1), (RectT<float>{}));
    }
  }
  EXPECT_EQ(gdi_->GetFontEntryCount(), 0u);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, TextIsDrawnBelowItsPointInItsColour) {
  renderer_->RenderStart(context_);
  // The unblended transparent fill zeroes the surface, so any non-zero pixel afterwards is text.
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(0, 0, 0, 0), false);
  renderer_->DrawText(u"Hg", LFont::FindOrCreate(u"DejaVu Sans", 12, 0), {10, 10}, RGBAColor(1, 0, 0, 1));
  int ink = 0;
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      const Gdiplus::ARGB pixel = SurfacePixel(context_, x, y);
      if (pixel == 0) continue;
      ++ink;
      // Only colour is compared, since the alpha of anti-aliased edges varies.
      EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u);
      EXPECT_GE(x, 10);
      EXPECT_GE(y, 9) << "the layout starts one pixel above the point";
    }
  }
  EXPECT_GT(ink, 30);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, UnderlineAndStrikeoutCrossTheSpacesBelowAndAboveTheBaseline) {
  renderer_->RenderStart(context_);
  for (const Qv::Testing::TextStrokeCase& c : Qv::Testing::TextStrokeCases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    const ConstRCPtr<LFont> font = LFont::FindOrCreate(u"DejaVu Sans", 12, c.style);
    LONG line = 0, ascent = 0, descent = 0;
    ASSERT_EQ(gdi_->GetFontMetrics(font, line, ascent, descent), 0);
    // The layout starts a pixel above the point; the metrics' ascent is negative.
    constexpr LONG kTop = 6;
    renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(0, 0, 0, 0), false);
    renderer_->DrawText(Qv::Testing::StrokedText, font, {2, kTop}, RGBAColor(1, 0, 0, 1));
    // The baseline row is kTop - 1 - ascent; for an ascent of -12 it would be row 17. Pixels with
    // alpha of 128 or more count as ink.
    Qv::Testing::ExpectStrokesAcrossTheSpaces(*renderer_, font, c, 2, kTop - 1 - ascent, descent, kHeight,
                                              [&](LONG x, LONG y) { return SurfacePixel(context_, x, y) >= 0x80000000u; });
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, MissingFamiliesAndHugeSizesDrawNothing) {
  renderer_->RenderStart(context_);
  // Covers a missing family, a huge size, a negative size and a null font.
  const ConstRCPtr<LFont> fonts[] = {LFont::FindOrCreate(u"No Such Family", 12, 0),
                                     LFont::FindOrCreate(u"DejaVu Sans", 1e9f, 0),
                                     LFont::FindOrCreate(u"DejaVu Sans", -5, 0), ConstRCPtr<LFont>()};
  for (const auto& font : fonts) {
    gdi_->DrawText(u"Hello", font, {5, 5}, RGBAColor(1, 0, 0, 1));
    LONG line = 7, ascent = 7, descent = 7;
    gdi_->GetFontMetrics(font, line, ascent, descent);
    // line started at 7 and must not grow, whether the call leaves it as it is or lowers it.
    EXPECT_LE(line, 7);
  }
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) ASSERT_EQ(SurfacePixel(context_, x, y), 0u) << x << ", " << y;
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, UnblendedFillReplacesTheTranslatedRectangleWithinTheClip) {
  renderer_->RenderStart(context_);
  renderer_->FillRect({0, 0, kWidth, kHeight}, RGBAColor(0, 0, 1, 1), true);
  // A control at (10, 8), clipped to 6 x 5 pixels of it, clears a rectangle larger than its clip.
  renderer_->PushClip({10, 8, 6, 5}, {10, 8, 6, 5}, nullptr, false);
  const RGBAColor halfRed(1, 0, 0, 0.5f);
  // An unblended fill writes its colour as is. The pixel therefore packs to exactly half-red
  // rather than red blended over blue, and only inside the 6 x 5 clip.
  renderer_->FillRect({-2, -2, 100, 100}, halfRed, false);
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      const bool inside = x >= 10 && x < 16 && y >= 8 && y < 13;
      ASSERT_EQ(SurfacePixel(context_, x, y), inside ? halfRed.Pack() : 0xFF0000FFu) << x << ", " << y;
    }
  }
  renderer_->PopClip();
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, TilesDrawnOneByOneMatchTheTextureBrush) {
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(10, 10);
  renderer_->RenderStart(context_);
  // Three tiles a side (the last ones cut) and the brush beyond three times the source.
  renderer_->DrawBitmap(bitmap, {0, 0, 25, 25}, 1);
  renderer_->DrawBitmap(bitmap, {30, 0, 30, 30}, 1);
  for (LONG y = 0; y < 30; ++y) {
    for (LONG x = 0; x < 30; ++x) {
      if (x < 25 && y < 25) {
        ASSERT_EQ(SurfacePixel(context_, x, y), Pattern(x % 10, y % 10)) << x << ", " << y;
      }
      // The 30 x 30 draw holds three whole tiles. For example, (57, 4) shows Pattern(7, 4).
      ASSERT_EQ(SurfacePixel(context_, 30 + x, y), Pattern(x % 10, y % 10)) << 30 + x << ", " << y;
    }
  }
  // Column 25 lies past the 25-pixel tiling, so it stays zero.
  EXPECT_EQ(SurfacePixel(context_, 25, 0), 0u);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, SubBitmapOfALoadedPictureDrawsItsArea) {
  std::vector<uint32_t> pixels;
  for (LONG y = 0; y < 30; ++y) {
    for (LONG x = 0; x < 40; ++x) pixels.push_back(Pattern(x, y));
  }
  // The PNG goes into the test's own file system; the bitmap cache then loads it by path.
  WriteHostFile(u"C:\\Skins\\Sheet.png", Platform::GdiPlus::Testing::EncodeArgb(40, 30, pixels));
  const ConstRCPtr<LBitmap> sheet = LBitmap::GetCachedBitmap(u"C:\\Skins\\Sheet.png");
  ASSERT_TRUE(sheet);
  const ConstRCPtr<LBitmap> part = sheet->GetSubBitmap(30, 5, 6, 20);
  renderer_->RenderStart(context_);
  renderer_->DrawBitmap(part, {2, 3, 6, 20}, 0);
  for (LONG y = 0; y < 26; ++y) {
    for (LONG x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 8 && y >= 3 && y < 23;
      // At its own size with type 0 the part is copied pixel for pixel. (2, 3) shows source (30,
      // 5), and (7, 22) shows source (35, 24).
      ASSERT_EQ(SurfacePixel(context_, x, y), inside ? Pattern(30 + x - 2, 5 + y - 3) : 0u) << x << ", " << y;
    }
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, FitPlacesTheBitmapCentredAtItsRatio) {
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(10, 10);
  renderer_->RenderStart(context_);
  renderer_->DrawBitmap(bitmap, {0, 0, 20, 10}, 3);
  for (LONG y = 0; y < 10; ++y) {
    for (LONG x = 0; x < 20; ++x) {
      // Fitting 10 x 10 into 20 x 10 takes the smaller scale, 1, and centres it: (20 - 10) / 2 = 5
      // pixels from the left.
      const bool inside = x >= 5 && x < 15;
      ASSERT_EQ(SurfacePixel(context_, x, y), inside ? Pattern(x - 5, y) : 0u) << x << ", " << y;
    }
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, ResizeTypeIsPartOfTheCacheKey) {
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(10, 10);
  renderer_->RenderStart(context_);
  renderer_->DrawBitmap(bitmap, {0, 0, 20, 20}, 0);
  renderer_->DrawBitmap(bitmap, {30, 0, 20, 20}, 1);
  // With the same bitmap and size, type 1 must not reuse the stretched build. (12, 3) of the 20 x
  // 20 tiling is Pattern(2, 3).
  EXPECT_EQ(SurfacePixel(context_, 30 + 12, 3), Pattern(2, 3)) << "tiled, not the stretched picture";
  // Stretched twice over: (12, 3) samples the source between columns 5 and 7 and rows 0 and 2.
  const Gdiplus::ARGB stretched = SurfacePixel(context_, 12, 3);
  EXPECT_NEAR(static_cast<int>((stretched >> 16) & 0xFF), 6 * 20, 20);
  EXPECT_NEAR(static_cast<int>((stretched >> 8) & 0xFF), 1 * 20, 20);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, UnknownResizeTypeRaisesOnlyWhenBuilding) {
  const ConstRCPtr<LBitmap> bitmap = MakeBitmap(10, 10);
  renderer_->RenderStart(context_);
  // At its own size the unknown type raises nothing. Nothing has to be built for it.
  EXPECT_EQ(MessageOf([&] { renderer_->DrawBitmap(bitmap, {0, 0, 10, 10}, 7); }), "no exception")
      << "at its own size";
  EXPECT_EQ(MessageOf([&] { renderer_->DrawBitmap(bitmap, {0, 0, 10, 10}, 7); }), "no exception") << "cached";
  EXPECT_EQ(MessageOf([&] { renderer_->DrawBitmap(bitmap, {0, 0, 20, 20}, 7); })
                .rfind("Invalid Argument : Invalid ResizeType passed to DrawBitmap. : Qv::LGDIRenderer::DrawBitmap : ", 0),
            0u);
  // The refused build draws nothing at (15, 15).
  EXPECT_EQ(SurfacePixel(context_, 15, 15), 0u);
  renderer_->RenderFinish(context_);
  // After RenderFinish there is no context, and the call raises.
  EXPECT_EQ(MessageOf([&] { renderer_->DrawBitmap(bitmap, {0, 0, 10, 10}, 0); })
                .rfind("Runtime Error : Qv::LGDIRenderer::DrawBitmap : ", 0),
            0u)
      << "no context";
}

TEST_F(GDIRenderer, EmptyBitmapsAndDestinationsDrawNothing) {
  const ConstRCPtr<LBitmap> whole = MakeBitmap(10, 10);
  const struct {
    const char* what;
    ConstRCPtr<LBitmap> bitmap;
    RectT<LONG> destination;
  } cases[] = {
      {"no width", ConstRCPtr<LBitmap>(new LBitmap(whole, 0, 0, 0, 10)), {0, 0, 25, 25}},
      {"negative width", ConstRCPtr<LBitmap>(new LBitmap(whole, 0, 0, -10, 10)), {0, 0, 25, 25}},
      {"negative height", ConstRCPtr<LBitmap>(new LBitmap(whole, 0, 0, 10, -1)), {0, 0, 25, 25}},
      {"empty destination", whole, {0, 0, 0, 25}},
      {"negative destination", whole, {5, 5, -20, -20}},
      {"huge destination", whole, {0, 0, 2147483647, 2147483647}},
      {"part outside its image", ConstRCPtr<LBitmap>(new LBitmap(whole, 2147483000, -5, 10, 10)), {0, 0, 25, 25}},
  };
  renderer_->RenderStart(context_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All four resize types are tried on every case.
    for (LONG type : {0, 1, 2, 3}) renderer_->DrawBitmap(c.bitmap, c.destination, type);
  }
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      const Gdiplus::ARGB pixel = SurfacePixel(context_, x, y);
      // Pattern pixels are opaque. Any pixel that was drawn must read fully opaque; any other must
      // still be zero.
      ASSERT_TRUE(pixel == 0 || (pixel >> 24) == 0xFF) << x << ", " << y;
    }
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, BitmapCachePurgesAfterMoreThanFiveMinutes) {
  const ConstRCPtr<LBitmap> once = MakeBitmap(10, 10);
  const ConstRCPtr<LBitmap> always = MakeBitmap(4, 4);
  const Qv::LGDIRenderer::BitmapKey onceKey{once, 20, 20, 0};
  const Qv::LGDIRenderer::BitmapKey alwaysKey{always, 8, 8, 0};
  renderer_->RenderStart(context_);
  renderer_->DrawBitmap(once, {0, 0, 20, 20}, 0);
  renderer_->RenderFinish(context_);
  ASSERT_NE(gdi_->FindCachedBitmap(onceKey), nullptr);
  // The first purge, at 300001 ms, keeps what was drawn before it; the next one, a period later,
  // releases what was not drawn since.
  const struct {
    LONGLONG advance;
    bool onceCached;
  } steps[] = {{300000, true}, {1, true}, {300000, true}, {1, false}};
  LONGLONG now = 0;
  for (const auto& step : steps) {
    AdvanceMilliseconds(step.advance);
    now += step.advance;
    SCOPED_TRACE(testing::Message() << "at " << now << " ms");
    renderer_->RenderStart(context_);
    renderer_->DrawBitmap(always, {0, 0, 8, 8}, 0);
    renderer_->RenderFinish(context_);
    EXPECT_EQ(gdi_->FindCachedBitmap(onceKey) != nullptr, step.onceCached);
    EXPECT_NE(gdi_->FindCachedBitmap(alwaysKey), nullptr);
  }
}

TEST_F(GDIRenderer, ChangedPolylineIsRebuiltOnce) {
  Qv::PolylineT<float> line;
  line.points.AddItem({2, 2});
  line.points.AddItem({20, 2});
  line.lineWidth = 1;
  renderer_->RenderStart(context_);
  renderer_->DrawPolyline(line, RGBAColor(1, 0, 0, 1), {0, 0}, {1, 1}, true);
  // Drawing with the last argument true clears changed.
  EXPECT_FALSE(line.changed);
  EXPECT_EQ(SurfacePixel(context_, 10, 2), 0xFFFF0000u);
  // Editing a point without setting changed leaves the cached path in use.
  line.points.GetAt(1) = {2, 20};
  renderer_->DrawPolyline(line, RGBAColor(0, 1, 0, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(SurfacePixel(context_, 10, 2), 0xFF00FF00u) << "unchanged flag: the cached path";
  EXPECT_EQ(SurfacePixel(context_, 2, 10), 0u);
  // Setting changed makes the next draw rebuild the path from the edited points.
  line.changed = true;
  renderer_->DrawPolyline(line, RGBAColor(0, 0, 1, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(SurfacePixel(context_, 2, 10), 0xFF0000FFu) << "rebuilt";
  EXPECT_FALSE(line.changed);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, RenderStartTranslatesOnlyAnOutermostContext) {
  // A context keeps its state between frames; only a frame started alone takes its translation.
  const struct {
    bool nested;
    LONG x, y;
  } cases[] = {{false, 5, 3}, {true, 0, 0}};
  const RGBAColor red(1, 0, 0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nested ? "nested" : "outermost");
    const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 16, 16}, true);
    offscreen->state.translationX = 5;
    offscreen->state.translationY = 3;
    // When nested inside the window's frame, the offscreen's stored translation (5, 3) is not
    // applied.
    if (c.nested) renderer_->RenderStart(context_);
    renderer_->RenderStart(offscreen);
    renderer_->FillRect({0, 0, 2, 2}, red, true);
    for (LONG y = 0; y < 16; ++y) {
      for (LONG x = 0; x < 16; ++x) {
        // The 2 x 2 fill lands at (5, 3) when outermost and at (0, 0) when nested.
        const bool inside = x >= c.x && x < c.x + 2 && y >= c.y && y < c.y + 2;
        ASSERT_EQ(SurfacePixel(offscreen, x, y), inside ? red.Pack() : 0u) << x << ", " << y;
      }
    }
    renderer_->RenderFinish(offscreen);
    if (c.nested) renderer_->RenderFinish(context_);
  }
}

TEST_F(GDIRenderer, RefusedFinishLeavesTheFrameDrawing) {
  const RCPtr<LRenderContextInfo> other = MakeContext({0, 0, 8, 8}, true);
  renderer_->RenderStart(context_);
  // The mismatched finish raises and leaves the window's frame open.
  EXPECT_EQ(MessageOf([&] { renderer_->RenderFinish(other); })
                .rfind("Runtime Error : RenderFinish context does not match RenderStart context", 0),
            0u);
  renderer_->FillRect({0, 0, 2, 2}, RGBAColor(1, 0, 0, 1), true);
  EXPECT_EQ(SurfacePixel(context_, 1, 1), 0xFFFF0000u);
  // The matching finish still succeeds afterwards.
  EXPECT_EQ(renderer_->RenderFinish(context_), 0);
}

TEST_F(GDIRenderer, DefaultClipIsCutToTheSurface) {
  const RGBAColor blue(0, 0, 1, 1);
  const RGBAColor red(1, 0, 0, 1);
  renderer_->RenderStart(context_);
  renderer_->Translate(-20, -20);
  // The push, set and pop leave the clip at its default size.
  renderer_->PushClip();
  renderer_->SetClipRect({20, 20, 1, 1});
  renderer_->PopClip();
  ASSERT_EQ(context_->state.clipWidth, Qv::RenderState::DefaultClipSize);
  // Under the -20 translation this fill covers the whole surface from (0, 0).
  renderer_->FillRect({20, 20, kWidth, kHeight}, blue, true);
  // Unblended, reaching far beyond the surface: only its own pixels, from (10, 10) on.
  renderer_->FillRect({30, 30, INT_MAX, INT_MAX}, red, false);
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      // The red lands from (10, 10) and is cut by the surface edge despite its INT_MAX size.
      ASSERT_EQ(SurfacePixel(context_, x, y), (x >= 10 && y >= 10 ? red : blue).Pack()) << x << ", " << y;
    }
  }
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, PolylineKeepsOnePathPerKindOfDrawing) {
  Qv::PolylineT<float> corner;
  for (auto point : {Qv::PointT<float>{2, 2}, {20, 2}, {20, 20}}) corner.points.AddItem(point);
  renderer_->RenderStart(context_);
  renderer_->DrawLineSegments(corner, RGBAColor(1, 0, 0, 1), {0, 0}, {1, 1}, true);
  // Three points make one segment, (2, 2)-(20, 2). The third point has no partner, so (20, 10)
  // stays empty.
  EXPECT_EQ(SurfacePixel(context_, 20, 10), 0u) << "one segment: the odd point has no partner";
  // Drawing the same polyline connected must not take the segments' path.
  renderer_->DrawPolyline(corner, RGBAColor(0, 1, 0, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(SurfacePixel(context_, 20, 10), 0xFF00FF00u) << "connected";
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, PolylineAtAFreedOnesAddressIsDrawnWithItsOwnPoints) {
  alignas(Qv::PolylineT<float>) unsigned char storage[sizeof(Qv::PolylineT<float>)];
  renderer_->RenderStart(context_);
  // Both polylines live at the same address. A path cached for the first must not be drawn for the
  // second.
  auto* first = new (storage) Qv::PolylineT<float>;
  first->points.AddItem({2, 2});
  first->points.AddItem({20, 2});
  renderer_->DrawPolyline(*first, RGBAColor(1, 0, 0, 1), {0, 0}, {1, 1}, true);
  first->~PolylineT();
  auto* second = new (storage) Qv::PolylineT<float>;
  second->points.AddItem({2, 2});
  second->points.AddItem({2, 20});
  renderer_->DrawPolyline(*second, RGBAColor(0, 1, 0, 1), {0, 0}, {1, 1}, true);
  EXPECT_EQ(SurfacePixel(context_, 2, 10), 0xFF00FF00u);
  // The first polyline's line is the red drawn before; it is not drawn again in green.
  EXPECT_EQ(SurfacePixel(context_, 10, 2), 0xFFFF0000u) << "the first one's line, drawn red, not again";
  second->~PolylineT();
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, BitmapCacheKeepsToItsByteBudget) {
  const ConstRCPtr<LBitmap> background = MakeBitmap(4, 4);
  constexpr LONG kSide = 1024;
  constexpr LONG kSizes = 20;
  // Twenty 1024 x 1024 stretches at 4 bytes a pixel (about 84 million bytes) exceed the budget.
  static_assert(kSizes * ULONGLONG{kSide} * kSide * 4 > Qv::LGDIRenderer::CacheByteBudget);
  renderer_->RenderStart(context_);
  // A live resize: the background stretched to a new size each frame.
  for (LONG i = 0; i < kSizes; ++i) {
    // Each width is new, so every frame adds a cache entry, and older ones must be released to
    // stay within the budget.
    renderer_->DrawBitmap(background, {0, 0, kSide + i, kSide}, 0);
    ASSERT_LE(gdi_->GetCachedBitmapBytes(), Qv::LGDIRenderer::CacheByteBudget) << "size " << i;
  }
  EXPECT_NE(gdi_->FindCachedBitmap({background, kSide + kSizes - 1, kSide, 0}), nullptr) << "the latest stays";
  EXPECT_EQ(gdi_->FindCachedBitmap({background, kSide, kSide, 0}), nullptr) << "the oldest went first";
  EXPECT_EQ(SurfacePixel(context_, 0, 0), Pattern(0, 0));
  // Beyond the context's largest viewport: nothing is built or drawn.
  LONG maxWidth = 0, maxHeight = 0;
  context_->GetMaxViewportSize(maxWidth, maxHeight);
  const ConstRCPtr<LBitmap> other = MakeBitmap(4, 4);
  // The default maximum is 4096 (FactoryTypeOneIsThisRenderer). One pixel beyond it in either
  // direction builds nothing.
  renderer_->DrawBitmap(other, {0, 0, maxWidth + 1, 8}, 0);
  renderer_->DrawBitmap(other, {0, 0, 8, maxHeight + 1}, 0);
  EXPECT_EQ(gdi_->FindCachedBitmap({other, maxWidth + 1, 8, 0}), nullptr);
  EXPECT_EQ(gdi_->FindCachedBitmap({other, 8, maxHeight + 1, 0}), nullptr);
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, PolygonsScaleAndMoveByTheirOffset) {
  Qv::PolylineT<float> bowTie;
  for (auto point : {Qv::PointT<float>{0, 0}, {10, 10}, {10, 0}, {0, 10}}) bowTie.points.AddItem(point);
  renderer_->RenderStart(context_);
  // The bow tie is scaled by 2 and then moved by (20, 4). Source (1, 5) becomes surface (22, 14),
  // and source (9, 5) becomes (38, 14).
  renderer_->FillPolygon(bowTie, RGBAColor(1, 0, 0, 1), {20, 4}, {2, 2}, false);
  // Scaled twice: (1, 5) and (9, 5) lie in the left and right triangles, (5, 1.5) between them.
  EXPECT_EQ(SurfacePixel(context_, 20 + 2, 4 + 10), 0xFFFF0000u) << "left triangle";
  EXPECT_EQ(SurfacePixel(context_, 20 + 10, 4 + 3), 0u) << "above the crossing";
  EXPECT_EQ(SurfacePixel(context_, 20 + 18, 4 + 10), 0xFFFF0000u) << "right triangle";
  EXPECT_EQ(SurfacePixel(context_, 10, 3), 0u) << "offset";
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, ColorRectListFillsFromTheLastAtItsScaleAndOffset) {
  Qv::ColorRectListT<float> list;
  list.items.AddItem({{0, 0, 4, 4}, 0xFFFF0000});
  list.items.AddItem({{1, 1, 4, 4}, 0xFF00FF00});
  list.scaleX = 2;
  list.scaleY = 1.5f;
  renderer_->RenderStart(context_);
  // Item 0 covers 10..18 x 10..16. Item 1 covers x 12..20 and y 11.5..17.5. Both hold (13, 12),
  // and red wins.
  renderer_->DrawColorRectList(list, 10, 10, false);
  EXPECT_EQ(SurfacePixel(context_, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(SurfacePixel(context_, 13, 12), 0xFFFF0000u) << "the first drawn last, on top";
  // (18, 12) lies only in item 1.
  EXPECT_EQ(SurfacePixel(context_, 18, 12), 0xFF00FF00u);
  EXPECT_EQ(context_->state.translationX, 0.0) << "offset undone";
  renderer_->RenderFinish(context_);
}

TEST_F(GDIRenderer, WithoutAContextStateOperationsDoNothing) {
  // No RenderStart came first, so every call here must be ignored.
  renderer_->SetClipRect({0, 0, 1, 1});
  renderer_->Translate(3, 3);
  renderer_->FillRect({0, 0, 5, 5}, RGBAColor(1, 0, 0, 1), false);
  renderer_->DrawText(u"x", LFont::FindOrCreate(u"DejaVu Sans", 9, 0), {0, 0}, RGBAColor(1, 0, 0, 1));
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 8, 8}, true);
  // Without a started frame, DrawRenderContext reports E_FAIL.
  EXPECT_EQ(renderer_->DrawRenderContext(offscreen, {0, 0}, {0, 0, 8, 8}), E_FAIL);
  EXPECT_EQ(context_->state.translationX, 0.0);
  EXPECT_EQ(SurfacePixel(context_, 1, 1), 0u);
}

TEST_F(GDIRenderer, StartingAnotherRenderersContextRaisesAndChangesNothing) {
  const RCPtr<Qv::LRenderer> other = Qv::LRenderer::Create(1, window_);
  RCPtr<LRenderContextInfo> foreign;
  ASSERT_EQ(other->InitRenderContextInfo({0, 0, 8, 8}, nullptr, true, foreign), 0);
  const RCPtr<LRenderContextInfo> direct(Qv::LGDIRenderContextInfo::Create({0, 0, 8, 8}, nullptr, true).Get());
  // A type-2 renderer with no window supplies the third foreign context. Its set-up result is not
  // checked.
  const RCPtr<Qv::LRenderer> inert = Qv::LRenderer::Create(2, nullptr);
  RCPtr<LRenderContextInfo> d3d;
  inert->InitRenderContextInfo({0, 0, 8, 8}, nullptr, true, d3d);
  for (const auto& context : {foreign, direct, d3d}) {
    EXPECT_EQ(MessageOf([&] { renderer_->RenderStart(context); })
                  .rfind("Runtime Error : Render context was made by another renderer : Qv::LGDIRenderer::RenderStart", 0),
              0u);
    // The refused start must not count as a started frame.
    EXPECT_EQ(renderer_->GetStartedCount(), 0u);
  }
  // A null context raises a message of its own.
  EXPECT_EQ(MessageOf([&] { renderer_->RenderStart(RCPtr<LRenderContextInfo>()); })
                .rfind("Runtime Error : Render context is NULL", 0),
            0u);
}

TEST_F(GDIRenderer, OffscreenContextsDrawIntoOthersAndScroll) {
  const RCPtr<LRenderContextInfo> offscreen = MakeContext({0, 0, 8, 8}, true);
  renderer_->RenderStart(offscreen);
  renderer_->FillRect({0, 0, 2, 2}, RGBAColor(1, 0, 0, 1), true);
  renderer_->RenderFinish(offscreen);
  // Scrolling by (3, 1) moves the red 2 x 2 block to (3, 1).
  EXPECT_EQ(renderer_->ScrollRenderContext(offscreen, {3, 1}), 0);
  EXPECT_EQ(SurfacePixel(offscreen, 3, 1), 0xFFFF0000u);
  // The old position (0, 0) is left cleared.
  EXPECT_EQ(SurfacePixel(offscreen, 0, 0), 0u) << "cleared before the old picture was laid in";
  renderer_->RenderStart(context_);
  // Source (2, 0) lands at (20, 20) and is empty. Source (3, 1), which is red after the scroll,
  // lands at (21, 21).
  EXPECT_EQ(renderer_->DrawRenderContext(offscreen, {20, 20}, {2, 0, 4, 4}), 0);
  EXPECT_EQ(SurfacePixel(context_, 21, 21), 0xFFFF0000u);
  EXPECT_EQ(SurfacePixel(context_, 20, 20), 0u);
  // A window context is not offscreen. It can be neither drawn into another nor scrolled.
  EXPECT_EQ(renderer_->DrawRenderContext(context_, {0, 0}, {0, 0, 4, 4}), E_INVALIDARG) << "not offscreen";
  EXPECT_EQ(renderer_->ScrollRenderContext(context_, {1, 1}), E_INVALIDARG);
  renderer_->RenderFinish(context_);
}

}  // namespace
}  // namespace QvTests
