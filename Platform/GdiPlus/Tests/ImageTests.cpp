/*
 * Tests image drawing through the flat GDI+ calls: texture brushes, bilinear and nearest-neighbour
 * scaling, cached bitmaps, HBITMAP export, and graphics made from windows and device contexts.
 * ImageFixture draws into a 12 by 12 ARGB target and gives each test a 2 by 2 tile filled from
 * kTile in row order. Every bitmap it makes is kept in bitmaps, so TearDown disposes of them all
 * after deleting the graphics. Expected target pixels come from TileAt, which wraps any
 * coordinate, negatives included, onto the tile. The window tests use the platform's windows and
 * pixel stores instead, and one of them reads back what an X11 server shows.
 */
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Gdiplus;

namespace {

constexpr ARGB kTile[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF};

struct ImageFixture : ::testing::Test {
  static constexpr INT kSide = 12;

  void SetUp() override {
    target = MakeBitmap(kSide, kSide);
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(Image(target), &graphics));
    tile = MakeBitmap(2, 2);
    // Index i lands at column i % 2 and row i / 2, the same order in which TileAt reads kTile.
    for (INT i = 0; i < 4; ++i) GdipBitmapSetPixel(tile, i % 2, i / 2, kTile[i]);
  }
  void TearDown() override {
    GdipDeleteGraphics(graphics);
    for (GpBitmap* bitmap : bitmaps) GdipDisposeImage(Image(bitmap));
  }

  // Records every bitmap it makes, so the tests never dispose of them themselves.
  GpBitmap* MakeBitmap(INT width, INT height) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Ok, GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    bitmaps.push_back(bitmap);
    return bitmap;
  }
  static GpImage* Image(GpBitmap* bitmap) { return reinterpret_cast<GpImage*>(bitmap); }
  ARGB Pixel(INT x, INT y) const {
    ARGB color = 0;
    GdipBitmapGetPixel(target, x, y, &color);
    return color;
  }
  // Adding 2 before the second % 2 maps negative values onto 0 or 1: for y = -1, -1 % 2 is -1, and
  // adding 2 gives 1.
  static ARGB TileAt(INT x, INT y) { return kTile[((y % 2 + 2) % 2) * 2 + (x % 2 + 2) % 2]; }

  GpBitmap* target = nullptr;
  GpBitmap* tile = nullptr;
  GpGraphics* graphics = nullptr;
  std::vector<GpBitmap*> bitmaps;
};

TEST_F(ImageFixture, TextureBrushTilesFromTheWorldOrigin) {
  GpTexture* texture = nullptr;
  ASSERT_EQ(Ok, GdipCreateTextureIA(Image(tile), nullptr, 0, 0, 2, 2, &texture));
  // Source copy keeps the tile's partial alpha values exactly, instead of blending them over the
  // cleared target.
  GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
  const struct {
    INT dx;
    INT dy;
  } cases[] = {{0, 0}, {1, 0}, {0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "translated by " << c.dx << ", " << c.dy);
    GdipGraphicsClear(graphics, 0);
    GdipResetWorldTransform(graphics);
    GdipTranslateWorldTransform(graphics, static_cast<REAL>(c.dx), static_cast<REAL>(c.dy), MatrixOrderPrepend);
    // The rectangle starts off the tile grid: the tiles still line up with the origin.
    ASSERT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(texture), 3, 1, 5, 5));
    for (INT y = 0; y < kSide; ++y) {
      for (INT x = 0; x < kSide; ++x) {
        // Device pixel x lies at world x - dx, and the tiles are anchored at world 0, so the
        // expected colour is TileAt(x - dx, y - dy); starting the rectangle at 3,1 does not shift
        // the tiles.
        const bool inside = x >= 3 + c.dx && x < 8 + c.dx && y >= 1 + c.dy && y < 6 + c.dy;
        EXPECT_EQ(Pixel(x, y), inside ? TileAt(x - c.dx, y - c.dy) : 0u) << "at " << x << ", " << y;
      }
    }
  }
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(texture));
}

TEST_F(ImageFixture, BilinearScalingSamplesAtIntegerCentresAndFadesBeyondTheSource) {
  // Red and blue, doubled in width: destination pixel i samples the source at i / 2, so pixel 1 is
  // half red, half blue and pixel 3 half blue, half outside the source (transparent black). With
  // half-pixel centres pixel i samples at (i + 1/2) / 2 - 1/2, by quarters, and both outer pixels
  // take a quarter of the outside.
  GpBitmap* pair = MakeBitmap(2, 1);
  GdipBitmapSetPixel(pair, 0, 0, 0xFFFF0000);
  GdipBitmapSetPixel(pair, 1, 0, 0xFF0000FF);
  // For example, in the Half case pixel 0 samples at 0.5 / 2 - 0.5 = -0.25, which is three
  // quarters red and one quarter outside; that gives alpha 0xBF with red kept at full.
  const struct {
    PixelOffsetMode mode;
    ARGB expected[5];
  } cases[] = {{PixelOffsetModeHighSpeed, {0xFFFF0000, 0xFF800080, 0xFF0000FF, 0x800000FF, 0}},
               {PixelOffsetModeHalf, {0xBFFF0000, 0xFFBF0040, 0xFF4000BF, 0xBF0000FF, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    GdipGraphicsClear(graphics, 0);
    ASSERT_EQ(Ok, GdipSetPixelOffsetMode(graphics, c.mode));
    ASSERT_EQ(Ok, GdipSetInterpolationMode(graphics, InterpolationModeBilinear));
    ASSERT_EQ(Ok, GdipDrawImageRectRectI(graphics, Image(pair), 0, 0, 4, 1, 0, 0, 2, 1, UnitPixel, nullptr, nullptr,
                                         nullptr));
    for (INT x = 0; x < 5; ++x) {
      SCOPED_TRACE(x);
      // Each of the four channels is compared on its own, allowing one step either way.
      for (int shift = 0; shift < 32; shift += 8) {
        EXPECT_NEAR(static_cast<int>((Pixel(x, 0) >> shift) & 0xFF), static_cast<int>((c.expected[x] >> shift) & 0xFF),
                    1)
            << "channel at bit " << shift;
      }
    }
    // The one-row destination must not spill into row 1.
    EXPECT_EQ(Pixel(0, 1), 0u);
  }
}

TEST_F(ImageFixture, TextureRectangleMustLieInTheImage) {
  // Each rectangle is rejected: one is wider than the 2 by 2 tile, one reaches past it, one has
  // zero width, one starts at -1 and one has a huge width.
  const RectF cases[] = {{0, 0, 3, 2}, {1, 0, 2, 2}, {0, 0, 0, 2}, {-1, 0, 1, 1}, {0, 0, 1e30f, 1}};
  for (const RectF& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y << ", " << c.Width << ", " << c.Height);
    // The pointer starts non-null, so the test can see that a failure writes null back.
    GpTexture* texture = reinterpret_cast<GpTexture*>(1);
    EXPECT_EQ(GdipCreateTextureIA(Image(tile), nullptr, c.X, c.Y, c.Width, c.Height, &texture), OutOfMemory);
    EXPECT_EQ(texture, nullptr);
  }
}

TEST_F(ImageFixture, NearestStretchRepeatsEachSourcePixel) {
  GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
  GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
  // The 2 by 2 tile is stretched to 4 by 4 at (2, 2); each source pixel fills a 2 by 2 block,
  // found by (x - 2) / 2.
  ASSERT_EQ(Ok, GdipDrawImageRectRectI(graphics, Image(tile), 2, 2, 4, 4, 0, 0, 2, 2, UnitPixel, nullptr, nullptr,
                                       nullptr));
  for (INT y = 0; y < kSide; ++y) {
    for (INT x = 0; x < kSide; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(Pixel(x, y), inside ? TileAt((x - 2) / 2, (y - 2) / 2) : 0u) << "at " << x << ", " << y;
    }
  }
}

TEST_F(ImageFixture, CachedBitmapDrawsOneToOneAtTheTranslationAndStaysInside) {
  GpCachedBitmap* cached = nullptr;
  ASSERT_EQ(Ok, GdipCreateCachedBitmap(tile, graphics, &cached));
  GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
  // The cases put the bitmap inside the target, at its far corner, half off its top left, under a
  // scale of 3, and far off on either side.
  const struct {
    INT x, y;
    REAL scale;
  } cases[] = {{3, 4, 1}, {11, 11, 1}, {-1, -1, 1}, {3, 4, 3}, {-100000, 5, 1}, {2147483000, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " scale " << c.scale);
    GdipGraphicsClear(graphics, 0);
    GdipResetWorldTransform(graphics);
    GdipTranslateWorldTransform(graphics, 1, 0, MatrixOrderPrepend);
    // Only the (1, 0) translation moves the cached bitmap: the expected square is always 2 by 2 at
    // (x + 1, y), whatever the scale.
    GdipScaleWorldTransform(graphics, c.scale, c.scale, MatrixOrderPrepend);
    ASSERT_EQ(Ok, GdipDrawCachedBitmap(graphics, cached, c.x, c.y));
    for (INT y = 0; y < kSide; ++y) {
      for (INT x = 0; x < kSide; ++x) {
        // These are computed in 64 bits, so the additions for the far-off cases cannot wrap.
        const int64_t left = int64_t{c.x} + 1;
        const bool inside = x >= left && x < left + 2 && y >= c.y && y < int64_t{c.y} + 2;
        EXPECT_EQ(Pixel(x, y), inside ? TileAt(static_cast<INT>(x - left), y - c.y) : 0u) << "at " << x << ", " << y;
      }
    }
  }
  GdipDeleteCachedBitmap(cached);
}

TEST_F(ImageFixture, HbitmapLaysPixelsOverTheBackgroundPremultiplied) {
  HBITMAP made = nullptr;
  // The tile is exported over a transparent white background, and the device context reads back
  // premultiplied. Each colour channel is multiplied by alpha / 255. Half green gives 0xFF × 0x80
  // / 0xFF = 0x80. The quarter-alpha white at row 1, column 1 gives 0x40 in every channel.
  ASSERT_EQ(Ok, GdipCreateHBITMAPFromBitmap(tile, &made, 0x00FFFFFF));
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, made);
  Platform::Win32::DeviceContextPixels pixels;
  ASSERT_TRUE(Platform::Win32::PixelsOfDC(memory, pixels));
  ASSERT_EQ(pixels.width, 2);
  EXPECT_EQ(pixels.firstRow[0], 0xFFFF0000u) << "opaque stays";
  EXPECT_EQ(pixels.firstRow[1], 0x80008000u) << "half green over transparent white";
  EXPECT_EQ(pixels.firstRow[pixels.rowStep + 1], 0x40404040u);
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_TRUE(DeleteObject(made));

  // Over opaque black, the half green becomes opaque with green at 0x80.
  ASSERT_EQ(Ok, GdipCreateHBITMAPFromBitmap(tile, &made, 0xFF000000));
  memory = CreateCompatibleDC(nullptr);
  old = SelectObject(memory, made);
  ASSERT_TRUE(Platform::Win32::PixelsOfDC(memory, pixels));
  EXPECT_EQ(pixels.firstRow[1], 0xFF008000u) << "half green over opaque black";
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(made);
}

TEST(GdiPlusWindowGraphics, DrawsIntoTheWindowAndTheDeviceContextsBitmap) {
  // The window is 8 by 6. The fill from (6, 4) runs past its edges and is cut to the 2 by 2
  // corner, while the rest of the window reads as opaque black.
  HWND window = CreateWindowExW(0, u"c", u"w", 0, 0, 0, 8, 6, nullptr, nullptr, nullptr, nullptr);
  GpGraphics* graphics = nullptr;
  ASSERT_EQ(Ok, GdipCreateFromHWND(window, &graphics));
  REAL dpi = 0;
  // A window graphics is expected to report 96 dots per inch.
  GdipGetDpiX(graphics, &dpi);
  EXPECT_EQ(dpi, 96);
  GpSolidFill* blue = nullptr;
  GdipCreateSolidFill(0xFF0000FF, &blue);
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(blue), 6, 4, 10, 10));
  GdipDeleteGraphics(graphics);
  const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window);
  for (LONG y = 0; y < 6; ++y) {
    for (LONG x = 0; x < 8; ++x) {
      EXPECT_EQ(pixels->Pixel(x, y), x >= 6 && y >= 4 ? 0xFF0000FFu : 0xFF000000u) << "at " << x << ", " << y;
    }
  }

  // A positive height makes a bottom-up 3 by 3 DIB, so row 0 is stored third: index 2 × 3 = 6
  // holds pixel (0, 0).
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  ASSERT_EQ(Ok, GdipCreateFromHDC(memory, &graphics));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(blue), 0, 0, 1, 1));
  GdipDeleteGraphics(graphics);
  EXPECT_EQ(static_cast<uint32_t*>(bits)[6], 0xFF0000FFu) << "the top row of a bottom-up DIB is last";
  EXPECT_EQ(static_cast<uint32_t*>(bits)[0], 0u);

  HDC screen = GetDC(nullptr);
  // The screen's device context and a destroyed window are both refused with Win32Error.
  EXPECT_EQ(GdipCreateFromHDC(screen, &graphics), Win32Error);
  DestroyWindow(window);
  EXPECT_EQ(GdipCreateFromHWND(window, &graphics), Win32Error);
  ReleaseDC(nullptr, screen);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(blue));
}

class GdiPlusX11WindowGraphics : public Platform::Win32::Testing::X11WindowTest {};

// What a window's graphics drew is shown at its flush, and only that: a graphics made and deleted
// without drawing (as a renderer makes one to make bitmaps for the window) sends the server
// nothing, so pixels the window holds but has not shown stay unshown.
TEST_F(GdiPlusX11WindowGraphics, ShowsWhatItDrewAndNothingElse) {
  constexpr LONG Width = 8;
  constexpr LONG Height = 6;
  HWND window = CreateWindowExW(0, u"c", u"w", WS_VISIBLE, 0, 0, Width, Height, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  Platform::Win32::PixelStore* store = Platform::Win32::WindowPixels(window);
  ASSERT_NE(store, nullptr);
  // Red pixels the window holds on its right but has not shown.
  for (LONG y = 0; y < Height; ++y) {
    for (LONG x = 5; x < Width; ++x) store->Row(y)[x] = 0xFFFF0000;
  }
  // Reads what the server shows, ignoring the top byte, and expects blue left of blueRight and
  // above blueBottom and black everywhere else, so the held red pixels must never appear.
  const auto expectShown = [&](const char* step, LONG blueRight, LONG blueBottom) {
    SCOPED_TRACE(step);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(window, shown));
    for (LONG y = 0; y < Height; ++y) {
      for (LONG x = 0; x < Width; ++x) {
        const uint32_t expected = x < blueRight && y < blueBottom ? 0x0000FFu : 0x000000u;
        ASSERT_EQ(shown[static_cast<size_t>(y * Width + x)] & 0xFFFFFFu, expected) << "at " << x << ", " << y;
      }
    }
  };
  GpGraphics* graphics = nullptr;
  // This graphics is made and deleted with no drawing, so nothing may be shown.
  ASSERT_EQ(Ok, GdipCreateFromHWND(window, &graphics));
  GdipDeleteGraphics(graphics);
  expectShown("a graphics that drew nothing", 0, 0);

  GpSolidFill* blue = nullptr;
  GdipCreateSolidFill(0xFF0000FF, &blue);
  ASSERT_EQ(Ok, GdipCreateFromHWND(window, &graphics));
  ASSERT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(blue), 0, 0, 2, 3));
  GdipDeleteGraphics(graphics);
  expectShown("a graphics that filled a corner", 2, 3);
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(blue));
  DestroyWindow(window);
}

// A window with no pixels still accepts fills and clears and returns Ok for both.
TEST(GdiPlusWindowGraphics, ZeroSizedWindowTakesNoPixels) {
  HWND window = CreateWindowExW(0, u"c", u"w", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  GpGraphics* graphics = nullptr;
  ASSERT_EQ(Ok, GdipCreateFromHWND(window, &graphics));
  GpSolidFill* blue = nullptr;
  GdipCreateSolidFill(0xFF0000FF, &blue);
  EXPECT_EQ(Ok, GdipFillRectangleI(graphics, reinterpret_cast<GpBrush*>(blue), -5, -5, 100, 100));
  EXPECT_EQ(Ok, GdipGraphicsClear(graphics, 0xFFFFFFFF));
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(blue));
  GdipDeleteGraphics(graphics);
  DestroyWindow(window);
}

}  // namespace

// The whole 2 by 2 tile is scaled into 8 by 6 at (2, 4), so each source pixel covers a 4 by 3
// block; each point in outside lies one pixel past one side of the rectangle.
TEST_F(ImageFixture, DrawImageRectScalesTheWholeImageIntoTheRectangle) {
  GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor);
  GdipSetCompositingMode(graphics, CompositingModeSourceCopy);
  ASSERT_EQ(Ok, GdipDrawImageRectI(graphics, Image(tile), 2, 4, 8, 6));
  // Each source pixel covers 4 × 3; (1, 1) within each cover lies well inside it.
  for (INT i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Pixel(2 + 4 * (i % 2) + 1, 4 + 3 * (i / 2) + 1), kTile[i]);
  }
  const struct {
    INT x, y;
  } outside[] = {{1, 4}, {10, 4}, {2, 3}, {9, 10}};
  for (const auto& o : outside) EXPECT_EQ(Pixel(o.x, o.y), 0u) << o.x << ", " << o.y;
  // A null image is refused.
  EXPECT_EQ(InvalidParameter, GdipDrawImageRectI(graphics, nullptr, 0, 0, 1, 1));
}
