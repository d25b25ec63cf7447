/*
 * Tests drawing on a 24 by 24 ARGB bitmap through the flat GDI+ calls: fills, clears, clips, world
 * transforms, pixel offset modes, compositing, path fill modes, pens and a locked bitmap.
 * DrawingFixture's SetUp gives each test a fresh bitmap, a graphics bound to it and a red solid
 * brush, and TearDown deletes them in reverse order. Each test draws through the graphics and then
 * reads the bitmap back, mostly through ExpectPixels, comparing whole ARGB values exactly. A fresh
 * bitmap is expected to read as 0 everywhere, and many tests use 0 as the colour of untouched
 * pixels.
 */
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace Gdiplus;

namespace {

constexpr ARGB kRed = 0xFFFF0000;
constexpr ARGB kBlue = 0xFF0000FF;

struct DrawingFixture : ::testing::Test {
  static constexpr INT kWidth = 24;
  static constexpr INT kHeight = 24;

  void SetUp() override {
    // A stride of 0 with a null scan0 leaves the pixel memory to the library; a failed ASSERT here
    // stops SetUp, and gtest then skips the test body.
    ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(Image(), &graphics));
    ASSERT_EQ(Ok, GdipCreateSolidFill(kRed, &red));
  }
  void TearDown() override {
    GdipDeleteBrush(Brush(red));
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(Image());
  }

  // The flat API takes the base image and brush types, so the fixture casts its bitmap and solid
  // fill up to them.
  GpImage* Image() { return reinterpret_cast<GpImage*>(bitmap); }
  static GpBrush* Brush(GpSolidFill* fill) { return reinterpret_cast<GpBrush*>(fill); }

  // A failed read is reported as a test failure and then returns 0, which looks the same as an
  // untouched pixel.
  ARGB Pixel(INT x, INT y) {
    ARGB color = 0;
    EXPECT_EQ(Ok, GdipBitmapGetPixel(bitmap, x, y, &color));
    return color;
  }

  // Every pixel is `inside` where the predicate holds and `outside` elsewhere.
  template <typename Inside>
  void ExpectPixels(Inside inside, ARGB in, ARGB out) {
    // ASSERT_EQ returns from this helper at the first wrong pixel, so each call reports at most
    // one mismatch and the calling test carries on.
    for (INT y = 0; y < kHeight; ++y) {
      for (INT x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        ASSERT_EQ(inside(x, y) ? in : out, Pixel(x, y));
      }
    }
  }

  GpBitmap* bitmap = nullptr;
  GpGraphics* graphics = nullptr;
  GpSolidFill* red = nullptr;
};

// Restoring the outer state must undo the translation, the 2 by 2 clip and source-copy mode, and
// must also drop the inner state that was saved after it.
TEST_F(DrawingFixture, RestoredStateBringsBackTransformClipAndModes) {
  GraphicsState outer = 0;
  ASSERT_EQ(Ok, GdipSaveGraphics(graphics, &outer));
  GdipTranslateWorldTransform(graphics, 5, 5, MatrixOrderPrepend);
  GdipSetClipRectI(graphics, 0, 0, 2, 2, CombineModeReplace);
  GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
  GraphicsState inner = 0;
  ASSERT_EQ(Ok, GdipSaveGraphics(graphics, &inner));
  EXPECT_NE(inner, outer);
  ASSERT_EQ(Ok, GdipRestoreGraphics(graphics, outer));
  EXPECT_EQ(InvalidParameter, GdipRestoreGraphics(graphics, inner)) << "dropped with the outer restore";
  // If the saved-away state were still in force, this fill would land at (5, 5) inside the moved
  // clip instead of at (0, 0), so the two reads below tell a restore apart from no restore.
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 0, 0, 1, 1));
  ARGB color = 0;
  GdipBitmapGetPixel(bitmap, 0, 0, &color);
  EXPECT_EQ(color, kRed) << "no translation, no clip";
  GdipBitmapGetPixel(bitmap, 5, 5, &color);
  EXPECT_EQ(color, 0u);
}

// Clip spans up to 4194304 are accepted, while 4194305, anything larger and NaN are refused with
// ValueOverflow; a refused call must leave the clip it would have replaced.
TEST_F(DrawingFixture, ClipBeyondWhatCoordinatesHoldIsRefusedAndTheClipStays) {
  const struct {
    REAL span;
    GpStatus status;
  } cases[] = {{1e6f, Ok}, {4194304.0f, Ok}, {4194305.0f, ValueOverflow}, {5e15f, ValueOverflow},
               {std::numeric_limits<REAL>::quiet_NaN(), ValueOverflow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span);
    GdipGraphicsClear(graphics, 0);
    // A 1 by 1 clip at the origin excludes (3, 3), so after the fill that pixel is red only if the
    // big clip replaced the small one.
    ASSERT_EQ(Ok, GdipSetClipRectI(graphics, 0, 0, 1, 1, CombineModeReplace));
    EXPECT_EQ(c.status, GdipSetClipRect(graphics, -c.span, -c.span, 2 * c.span, 2 * c.span, CombineModeReplace));
    ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 2, 2, 3, 3));
    EXPECT_EQ(Pixel(3, 3), c.status == Ok ? kRed : 0u) << "a refused clip leaves the previous one";
  }
}

}  // namespace

// The fill runs from 1.4 to 3.4 and covers each pixel whose centre lies in that span. With centres
// at 2 and 3 it covers pixels 2 and 3. With centres at 1.5, 2.5 and 3.5 it covers pixels 1 and 2,
// because 3.5 lies past the end.
TEST_F(DrawingFixture, AliasedFillCoversThePixelsWhoseCentresItHolds) {
  // Integer pixel centres, except in the half-pixel modes where they lie half-way.
  const struct {
    PixelOffsetMode mode;
    INT first, last;
  } cases[] = {{PixelOffsetModeDefault, 2, 3}, {PixelOffsetModeHighSpeed, 2, 3}, {PixelOffsetModeNone, 2, 3},
               {PixelOffsetModeHalf, 1, 2}, {PixelOffsetModeHighQuality, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    GdipGraphicsClear(graphics, 0);
    ASSERT_EQ(Ok, GdipSetPixelOffsetMode(graphics, c.mode));
    ASSERT_EQ(Ok, GdipFillRectangle(graphics, Brush(red), 1.4f, 1.4f, 2, 2));
    ExpectPixels([&](INT x, INT y) { return x >= c.first && x <= c.last && y >= c.first && y <= c.last; }, kRed, 0);
  }
}

// An integer rectangle fills x from 2 up to but not including 2 + 4, and y from 3 up to but not
// including 3 + 5, with no partial edge pixels.
TEST_F(DrawingFixture, FillRectangleCoversItsPixelsExactly) {
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 2, 3, 4, 5));
  ExpectPixels([](INT x, INT y) { return x >= 2 && x < 6 && y >= 3 && y < 8; }, kRed, 0);
}

TEST_F(DrawingFixture, ClearReplacesEveryPixelExactly) {
  // A half-transparent pixel is set first, so the clear is seen to replace it rather than blend
  // over it.
  ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 5, 5, 0x80123456));
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, kBlue));
  ExpectPixels([](INT, INT) { return true; }, kBlue, 0);
  // Invisible colours are still colours: a clear to transparent black replaces them too.
  ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 5, 5, 0x00ABCDEF));
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0));
  ExpectPixels([](INT, INT) { return true; }, 0, 0);
  // With alpha at 1, the colour channels must still come back exactly as given.
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0x01C86432));
  ExpectPixels([](INT, INT) { return true; }, 0x01C86432, 0);
}

// The clip 2,2,3,4 is placed under the (1, 2) translation, so it covers device x 3 to 5 and y 4 to
// 7; the clear fills only that area and writes its half-transparent colour unchanged.
TEST_F(DrawingFixture, ClearKeepsToTheClip) {
  ASSERT_EQ(Ok, GdipTranslateWorldTransform(graphics, 1, 2, MatrixOrderPrepend));
  ASSERT_EQ(Ok, GdipSetClipRectI(graphics, 2, 2, 3, 4, CombineModeReplace));
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0x80123456));
  ExpectPixels([](INT x, INT y) { return x >= 3 && x < 6 && y >= 4 && y < 8; }, 0x80123456, 0);
}

TEST_F(DrawingFixture, DrawingKeepsUntouchedSemiTransparentPixelsExact) {
  // Next to the fill, inside the area the drawing works on, but not covered by it.
  const ARGB faint = 0x01C86432;
  // Pixel (4, 4) sits just left of the fill that starts at x 5, on the fill's top row.
  ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 4, 4, faint));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 5, 4, 3, 3));
  EXPECT_EQ(faint, Pixel(4, 4));
  EXPECT_EQ(kRed, Pixel(5, 4));
}

TEST_F(DrawingFixture, BlendsSemiTransparentFillOverPixels) {
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, kBlue));
  GpSolidFill* half = nullptr;
  // Red at alpha 0x80 over opaque blue gives red 255 × 128/255 = 128 and blue 255 × 127/255 = 127,
  // each allowed one step off, while alpha stays 0xFF.
  ASSERT_EQ(Ok, GdipCreateSolidFill(0x80FF0000, &half));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(half), 0, 0, 1, 1));
  const ARGB blended = Pixel(0, 0);
  EXPECT_EQ(0xFFu, blended >> 24);
  EXPECT_LE(std::abs(static_cast<int>((blended >> 16) & 0xFF) - 128), 1);
  EXPECT_LE(std::abs(static_cast<int>(blended & 0xFF) - 127), 1);
  // Source copy writes the brush colour as it is, alpha included, with no blending.
  ASSERT_EQ(Ok, GdipSetCompositingMode(graphics, CompositingModeSourceCopy));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(half), 1, 0, 1, 1));
  EXPECT_EQ(0x80FF0000u, Pixel(1, 0));
  GdipDeleteBrush(Brush(half));
}

// The translation of (10, 5) puts the 4 by 3 clip at device x 10 to 13 and y 5 to 7.
TEST_F(DrawingFixture, ClipIsPlacedUnderTheTransformOfItsCall) {
  ASSERT_EQ(Ok, GdipTranslateWorldTransform(graphics, 10, 5, MatrixOrderPrepend));
  ASSERT_EQ(Ok, GdipSetClipRectI(graphics, 0, 0, 4, 3, CombineModeReplace));
  // Moving the world afterwards does not move the clip.
  ASSERT_EQ(Ok, GdipResetWorldTransform(graphics));
  // Filling the whole bitmap under the identity transform shows where the clip stayed.
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 0, 0, kWidth, kHeight));
  ExpectPixels([](INT x, INT y) { return x >= 10 && x < 14 && y >= 5 && y < 8; }, kRed, 0);
}

TEST_F(DrawingFixture, TranslationMovesDrawingAndIntersectedClipsCut) {
  // Intersecting 0,0,8,8 with 4,4,10,10 leaves 4,4 to 8,8; both clips are set before the
  // translation, so they do not move with it.
  ASSERT_EQ(Ok, GdipSetClipRectI(graphics, 0, 0, 8, 8, CombineModeReplace));
  ASSERT_EQ(Ok, GdipSetClipRectI(graphics, 4, 4, 10, 10, CombineModeIntersect));
  ASSERT_EQ(Ok, GdipTranslateWorldTransform(graphics, 3, 2, MatrixOrderAppend));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 0, 0, 6, 6));
  // Drawn at (3, 2) to (9, 8), cut to (4, 4) to (8, 8).
  ExpectPixels([](INT x, INT y) { return x >= 4 && x < 8 && y >= 4 && y < 8; }, kRed, 0);
  // Without a clip, the same translated fill covers all of (3, 2) to (9, 8), drawing over the red
  // that is already there.
  ASSERT_EQ(Ok, GdipResetClip(graphics));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 0, 0, 6, 6));
  ExpectPixels([](INT x, INT y) { return x >= 3 && x < 9 && y >= 2 && y < 8; }, kRed, 0);
}

TEST_F(DrawingFixture, PrependedAndAppendedTransformsComposeInTheirOrder) {
  // Scale then translate by 2: a unit square at (1, 1) lands at (4, 4) sized 2 when the translation
  // comes after the scale, at (6, 6) when it comes before.
  struct Case {
    GpMatrixOrder order;
    INT at;
  };
  for (const Case c : {Case{MatrixOrderAppend, 4}, Case{MatrixOrderPrepend, 6}}) {
    SCOPED_TRACE(c.order);
    ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0));
    ASSERT_EQ(Ok, GdipResetWorldTransform(graphics));
    // The scale is set first. Appending the translation applies it after the scale, giving 1 × 2 +
    // 2 = 4; prepending applies it before, giving (1 + 2) × 2 = 6.
    ASSERT_EQ(Ok, GdipScaleWorldTransform(graphics, 2, 2, MatrixOrderPrepend));
    ASSERT_EQ(Ok, GdipTranslateWorldTransform(graphics, 2, 2, c.order));
    ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 1, 1, 1, 1));
    ExpectPixels([&](INT x, INT y) { return x >= c.at && x < c.at + 2 && y >= c.at && y < c.at + 2; }, kRed, 0);
  }
}

// Alternate fill of a self-crossing quadrilateral: points on either side of the crossing are
// filled, while the wedges above and below it and a point past the right edge are not.
TEST_F(DrawingFixture, AlternateFillOfBowTieFillsBothTrianglesOnly) {
  GpPath* path = nullptr;
  ASSERT_EQ(Ok, GdipCreatePath(FillModeAlternate, &path));
  // Crossing at (10, 10): a triangle to the left and one to the right.
  const GpPointF bowTie[] = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};
  ASSERT_EQ(Ok, GdipAddPathPolygon(path, bowTie, 4));
  ASSERT_EQ(Ok, GdipFillPath(graphics, Brush(red), path));
  EXPECT_EQ(kRed, Pixel(3, 10));
  EXPECT_EQ(kRed, Pixel(17, 10));
  EXPECT_EQ(0u, Pixel(10, 3));
  EXPECT_EQ(0u, Pixel(10, 17));
  EXPECT_EQ(0u, Pixel(22, 10));
  GdipDeletePath(path);
}

// The two 12 by 12 squares overlap from 6 to 12, and (9, 9) lies in both. Alternate mode leaves a
// point covered twice empty. Winding mode fills it because both squares run the same way round.
TEST_F(DrawingFixture, FillModeDecidesOverlapOfFigures) {
  struct Case {
    GpFillMode mode;
    ARGB overlap;
  };
  for (const Case c : {Case{FillModeAlternate, 0}, Case{FillModeWinding, kRed}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0));
    GpPath* path = nullptr;
    ASSERT_EQ(Ok, GdipCreatePath(c.mode, &path));
    const GpPointF first[] = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
    const GpPointF second[] = {{6, 6}, {18, 6}, {18, 18}, {6, 18}};
    ASSERT_EQ(Ok, GdipAddPathPolygon(path, first, 4));
    ASSERT_EQ(Ok, GdipAddPathPolygon(path, second, 4));
    ASSERT_EQ(Ok, GdipFillPath(graphics, Brush(red), path));
    EXPECT_EQ(kRed, Pixel(2, 2));
    EXPECT_EQ(kRed, Pixel(15, 15));
    EXPECT_EQ(c.overlap, Pixel(9, 9));
    GdipDeletePath(path);
  }
}

// A 1-wide pen on y = 5 fills only row 5, from x 2 to 11; the end point at 12 gets no pixel.
TEST_F(DrawingFixture, OnePixelLineLiesOnItsRow) {
  GpPen* pen = nullptr;
  ASSERT_EQ(Ok, GdipCreatePen1(kBlue, 1, UnitWorld, &pen));
  ASSERT_EQ(Ok, GdipDrawLine(graphics, pen, 2, 5, 12, 5));
  ExpectPixels([](INT x, INT y) { return y == 5 && x >= 2 && x <= 11; }, kBlue, 0);
  GdipDeletePen(pen);
}

TEST_F(DrawingFixture, ThickLineAndRectangleOutlineCoverTheirEdges) {
  GpPen* pen = nullptr;
  ASSERT_EQ(Ok, GdipCreatePen1(kBlue, 3, UnitWorld, &pen));
  // A 3-wide pen centred on y = 10 covers rows 9 to 11.
  ASSERT_EQ(Ok, GdipDrawLine(graphics, pen, 2, 10, 12, 10));
  ExpectPixels([](INT x, INT y) { return y >= 9 && y <= 11 && x >= 2 && x <= 11; }, kBlue, 0);
  ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0));
  GpPen* thin = nullptr;
  ASSERT_EQ(Ok, GdipCreatePen1(kBlue, 1, UnitWorld, &thin));
  ASSERT_EQ(Ok, GdipDrawRectangleI(graphics, thin, 2, 3, 5, 4));
  // GDI+ outlines a rectangle on both its edges: width + 1 by height + 1 pixels.
  ExpectPixels(
      [](INT x, INT y) {
        // Columns 2 and 2 + 5, rows 3 and 3 + 4.
        const bool onColumn = (x == 2 || x == 7) && y >= 3 && y <= 7;
        const bool onRow = (y == 3 || y == 7) && x >= 2 && x <= 7;
        return onColumn || onRow;
      },
      kBlue, 0);
  GdipDeletePen(thin);
  GdipDeletePen(pen);
}

// The calls below use a zero or negative size, shapes entirely off the bitmap and a rectangle a
// million pixels away; each must return Ok and write nothing. The final fill from -100 to 100 then
// covers every pixel, which shows that drawing itself still works.
TEST_F(DrawingFixture, EmptyAndOutsideDrawingsChangeNothing) {
  GpPen* pen = nullptr;
  ASSERT_EQ(Ok, GdipCreatePen1(kBlue, 1, UnitWorld, &pen));
  EXPECT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 3, 3, 0, 5));
  EXPECT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 3, 3, -4, -4));
  EXPECT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), -100, -100, 50, 50));
  EXPECT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), 1000000, 5, 1000000, 5));
  EXPECT_EQ(Ok, GdipDrawLine(graphics, pen, -50, -50, -10, -10));
  EXPECT_EQ(Ok, GdipDrawRectangleI(graphics, pen, 8, 8, -5, -5));
  ExpectPixels([](INT, INT) { return false; }, kRed, 0);
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, Brush(red), -100, -100, 200, 200));
  ExpectPixels([](INT, INT) { return true; }, kRed, 0);
  GdipDeletePen(pen);
}

// Even a read lock makes the graphics refuse drawing with WrongState, and the refused calls leave
// the bitmap untouched once it is unlocked.
TEST_F(DrawingFixture, LockedBitmapRefusesDrawing) {
  BitmapData data{};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
  EXPECT_EQ(WrongState, GdipFillRectangleI(graphics, Brush(red), 0, 0, 4, 4));
  EXPECT_EQ(WrongState, GdipGraphicsClear(graphics, kRed));
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  EXPECT_EQ(0u, Pixel(0, 0));
}

// Under scale 3, a line at world y 4.5 sits at device y 13.5. Column 9 is world x 3, which lies
// inside the line's span from 1 to 6. Counting the blue pixels in that column therefore gives the
// pen's thickness in device pixels.
TEST_F(DrawingFixture, PenWidthFollowsItsUnitUnderScale) {
  struct Case {
    GpUnit unit;
    INT rows;
  };
  // Under a scale of 3, one world unit is three pixels thick and one pixel stays one.
  for (const Case c : {Case{UnitWorld, 3}, Case{UnitPixel, 1}}) {
    SCOPED_TRACE(c.unit);
    ASSERT_EQ(Ok, GdipGraphicsClear(graphics, 0));
    ASSERT_EQ(Ok, GdipResetWorldTransform(graphics));
    ASSERT_EQ(Ok, GdipScaleWorldTransform(graphics, 3, 3, MatrixOrderPrepend));
    GpPen* pen = nullptr;
    ASSERT_EQ(Ok, GdipCreatePen1(kBlue, 1, c.unit, &pen));
    // The half pixel offset puts pixel centres at half-integers. A band centred at 13.5 then
    // covers whole rows: 12 to 14 when three wide, and only 13 when one wide.
    ASSERT_EQ(Ok, GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf));
    ASSERT_EQ(Ok, GdipDrawLine(graphics, pen, 1, 4.5f, 6, 4.5f));
    INT rows = 0;
    for (INT y = 0; y < kHeight; ++y) {
      rows += Pixel(9, y) == kBlue ? 1 : 0;
    }
    EXPECT_EQ(c.rows, rows);
    GdipDeletePen(pen);
  }
}
