/*
 * Tests linear gradient brushes made from two integer points with tile wrapping, on a 150 by 12
 * target. Fill creates a brush, fills the whole target with it and deletes it. The tests then read
 * pixels and compare them with Near, which allows each channel to be one step off.
 */
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Gdiplus;

namespace {

struct LineGradientFixture : ::testing::Test {
  static constexpr INT kWidth = 150;
  static constexpr INT kHeight = 12;

  void SetUp() override {
    ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &target));
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target), &graphics));
  }
  void TearDown() override {
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(reinterpret_cast<GpImage*>(target));
  }

  // The ASSERTs return from Fill only, so a failed creation skips the fill while the calling test
  // carries on.
  void Fill(GpPoint from, GpPoint to, ARGB color1, ARGB color2) {
    GpLineGradient* brush = nullptr;
    ASSERT_EQ(Ok, GdipCreateLineBrushI(&from, &to, color1, color2, WrapModeTile, &brush));
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(brush), 0, 0, kWidth, kHeight));
    GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
  }

  ARGB Pixel(INT x, INT y) const {
    ARGB color = 0;
    GdipBitmapGetPixel(target, x, y, &color);
    return color;
  }

  GpBitmap* target = nullptr;
  GpGraphics* graphics = nullptr;
};

// Each channel within one step of the expected ramp value.
::testing::AssertionResult Near(ARGB actual, ARGB expected) {
  for (int shift = 0; shift < 32; shift += 8) {
    // Returns at the first channel that is off, printing both colours in hex.
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 1) {
      return ::testing::AssertionFailure() << std::hex << actual << " is not " << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(LineGradientFixture, RampRunsFromTheFirstPointToTheSecondAndTilesBeyond) {
  Fill({0, 0}, {100, 0}, 0xFFFF0000, 0xFF0000FF);
  // Red to blue over 100 pixels. At x = 25, red is 255 × 0.75 ≈ 0xBF and blue ≈ 0x3F. At x = 100
  // the next tile starts. At x = 149 the position is 0.49, giving red 130 = 0x82 and blue 125 =
  // 0x7D.
  const struct {
    INT x;
    ARGB expected;
  } cases[] = {
      {0, 0xFFFF0000},   {25, 0xFFBF003F},  {50, 0xFF800080},  {75, 0xFF4000BF},
      {100, 0xFFFF0000}, {125, 0xFFBF003F}, {149, 0xFF82007D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_TRUE(Near(Pixel(c.x, 0), c.expected));
    EXPECT_EQ(Pixel(c.x, kHeight - 1), Pixel(c.x, 0)) << "lines of one colour are perpendicular to the ramp";
  }
}

TEST_F(LineGradientFixture, SlantedRampKeepsColoursAlongItsPerpendiculars) {
  // From (0, 0) to (100, 5): a point moved by (-1, 20) stays on its line of one colour.
  Fill({0, 0}, {100, 5}, 0xFF000000, 0xFFFFFFFF);
  EXPECT_TRUE(Near(Pixel(0, 0), 0xFF000000));
  EXPECT_TRUE(Near(Pixel(40, 2), Pixel(39, 22 - 11)) << "a step of (-1, 20) scaled to (-0.5, 10)");
  // The ramp runs from black to white, so the blue channel at x = 10 must be below the one at x =
  // 60.
  EXPECT_LT(Pixel(10, 0) & 0xFF, Pixel(60, 0) & 0xFF);
}

TEST_F(LineGradientFixture, EqualPointsMakeNoBrushAndClampingIsRefused) {
  const GpPoint a{3, 4};
  const GpPoint b{9, 4};
  // The pointer is preset to non-null, so the refusals are seen to write null back.
  GpLineGradient* brush = reinterpret_cast<GpLineGradient*>(1);
  EXPECT_EQ(OutOfMemory, GdipCreateLineBrushI(&a, &a, 0xFF000000, 0xFFFFFFFF, WrapModeTile, &brush));
  EXPECT_EQ(brush, nullptr);
  // Clamp wrapping is refused even when the two points differ.
  EXPECT_EQ(InvalidParameter, GdipCreateLineBrushI(&a, &b, 0xFF000000, 0xFFFFFFFF, WrapModeClamp, &brush));
  EXPECT_EQ(brush, nullptr);
  EXPECT_EQ(InvalidParameter, GdipCreateLineBrushI(nullptr, &b, 0xFF000000, 0xFFFFFFFF, WrapModeTile, &brush));
  EXPECT_EQ(InvalidParameter, GdipCreateLineBrushI(&a, &b, 0xFF000000, 0xFFFFFFFF, WrapModeTile, nullptr));
}

}  // namespace
