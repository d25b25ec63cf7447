/*
 * Tests the flat bitmap API on 32bpp ARGB bitmaps. BitmapFixture creates a zeroed 4×3 bitmap for
 * each test and disposes of it afterwards; Pixel reads one pixel and records a failure if the read
 * fails. The tests check that set pixels read back exactly through GetPixel and LockBits, that an
 * ARGB lock hands out the bitmap's own rows, that a PARGB lock converts both ways, and that a
 * write lock stores only its rectangle. They also check the statuses for bad rectangles, second
 * locks, pixels outside the bitmap, bad sizes and bad strides, and that a bitmap can live in
 * caller-owned memory.
 */
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Gdiplus;

namespace {

struct BitmapFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(4, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap)); }
  void TearDown() override { GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap)); }

  ARGB Pixel(INT x, INT y) {
    ARGB color = 0;
    // EXPECT rather than ASSERT, since ASSERT needs a void function; a failed read returns 0.
    EXPECT_EQ(Ok, GdipBitmapGetPixel(bitmap, x, y, &color));
    return color;
  }

  GpBitmap* bitmap = nullptr;
};

// The alphas run from 0 up to 254. In premultiplied storage a low alpha would crush the colour
// (200 at alpha 1 becomes about 1), so an exact round trip shows colour kept unpremultiplied.
const ARGB kSemiTransparent[] = {0x01C86432, 0x02FF0080, 0x7F010203, 0x80FF0000, 0xFE123456, 0x00ABCDEF};

}  // namespace

TEST_F(BitmapFixture, RoundTripsSemiTransparentPixelsExactly) {
  for (ARGB color : kSemiTransparent) {
    SCOPED_TRACE(::testing::Message() << std::hex << color);
    ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 2, 1, color));
    EXPECT_EQ(color, Pixel(2, 1));
    BitmapData data{};
    const GpRect one{2, 1, 1, 1};
    ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, &one, ImageLockModeRead, PixelFormat32bppARGB, &data));
    // With a 1×1 rectangle, Scan0 points straight at pixel (2,1).
    EXPECT_EQ(color, *static_cast<uint32_t*>(data.Scan0));
    ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  }
}

TEST_F(BitmapFixture, ArgbLockHandsOutThePixelsThemselves) {
  BitmapData data{};
  const GpRect area{1, 1, 2, 2};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, &area, ImageLockModeRead, PixelFormat32bppARGB, &data));
  // 16 is the full row of 4 pixels × 4 bytes, not the 8 bytes of the 2-pixel lock, which shows no
  // copy is made.
  EXPECT_EQ(data.Stride, 16) << "the bitmap's own rows";
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  // The address stays good after the unlock.
  static_cast<uint32_t*>(data.Scan0)[1] = 0x12345678;
  EXPECT_EQ(0x12345678u, Pixel(2, 1));
}

TEST_F(BitmapFixture, PremultipliedLockConvertsBothWays) {
  ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 0, 0, 0x80FF4000));
  BitmapData data{};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppPARGB,
                                   &data));
  auto* pixels = static_cast<uint32_t*>(data.Scan0);
  // 255 and 64 at alpha 128 become 128 and 32.
  EXPECT_EQ(0x80802000u, pixels[0]);
  // At alpha 64 the premultiplied red 32 becomes 32 × 255 / 64 = 127.5, stored as 128, hence
  // 0x40800000.
  pixels[1] = 0x40200000;
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  EXPECT_EQ(0x40800000u, Pixel(1, 0));
}

TEST_F(BitmapFixture, WriteLockStoresItsRectangleOnly) {
  BitmapData data{};
  const GpRect area{1, 1, 2, 2};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, &area, ImageLockModeWrite, PixelFormat32bppARGB, &data));
  EXPECT_EQ(2u, data.Width);
  EXPECT_EQ(2u, data.Height);
  for (UINT row = 0; row < data.Height; ++row) {
    // Rows are stepped by Stride in bytes, not by the locked width.
    auto* line = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + row * data.Stride);
    line[0] = line[1] = 0x11223344;
  }
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  for (INT y = 0; y < 3; ++y) {
    for (INT x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      // Pixels outside the 2×2 area keep the zeros of the new bitmap.
      EXPECT_EQ(inside ? 0x11223344u : 0u, Pixel(x, y));
    }
  }
}

TEST_F(BitmapFixture, LockRefusesBadRectanglesAndSecondLock) {
  // In order: negative x, width 5 past 4 columns, x + width = 5 past the edge, zero width, and y
  // equal to the height.
  const GpRect bad[] = {{-1, 0, 1, 1}, {0, 0, 5, 1}, {3, 2, 2, 1}, {0, 0, 0, 1}, {0, 3, 1, 1}};
  BitmapData data{};
  for (const GpRect& rect : bad) {
    SCOPED_TRACE(::testing::Message() << rect.X << "," << rect.Y << " " << rect.Width << "x" << rect.Height);
    EXPECT_EQ(InvalidParameter, GdipBitmapLockBits(bitmap, &rect, ImageLockModeRead, PixelFormat32bppARGB, &data));
  }
  // None of the refused locks took effect, so there is nothing to unlock.
  EXPECT_EQ(WrongState, GdipBitmapUnlockBits(bitmap, &data));
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
  BitmapData second{};
  EXPECT_EQ(WrongState, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second));
  // Pixel writes are refused while the bitmap is locked, and the pixel read after the unlock shows
  // nothing was written.
  EXPECT_EQ(WrongState, GdipBitmapSetPixel(bitmap, 0, 0, 0xFFFFFFFF));
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
  EXPECT_EQ(0u, Pixel(0, 0));
}

TEST_F(BitmapFixture, RefusesPixelsOutsideAndWritesNothing) {
  // The last pair uses the int extremes, so any arithmetic that wrapped into range would show up.
  const INT outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, INT32_MAX}};
  for (const auto& point : outside) {
    SCOPED_TRACE(::testing::Message() << point[0] << "," << point[1]);
    EXPECT_EQ(InvalidParameter, GdipBitmapSetPixel(bitmap, point[0], point[1], 0xFFFFFFFF));
    ARGB color = 0;
    EXPECT_EQ(InvalidParameter, GdipBitmapGetPixel(bitmap, point[0], point[1], &color));
  }
  BitmapData data{};
  ASSERT_EQ(Ok, GdipBitmapLockBits(bitmap, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
  const auto* pixels = static_cast<const uint32_t*>(data.Scan0);
  // All 12 pixels (4 × 3) are still zero after the refused writes.
  EXPECT_EQ(std::vector<uint32_t>(12, 0), std::vector<uint32_t>(pixels, pixels + 12));
  ASSERT_EQ(Ok, GdipBitmapUnlockBits(bitmap, &data));
}

TEST(GdiPlusBitmap, RefusesZeroNegativeAndHugeSizes) {
  struct Case {
    INT width;
    INT height;
    GpStatus status;
  };
  // Negative and zero sizes are InvalidParameter; sizes that are valid but too large are
  // OutOfMemory.
  const Case cases[] = {{0, 1, InvalidParameter}, {1, 0, InvalidParameter}, {0, 0, InvalidParameter},
                        {-5, 4, InvalidParameter}, {4, INT32_MIN, InvalidParameter}, {40000, 1, OutOfMemory},
                        {1, INT32_MAX, OutOfMemory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // Preset to a non-null value, its own address, so the check below shows a failed create sets
    // it to null.
    GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(&bitmap);
    EXPECT_EQ(c.status, GdipCreateBitmapFromScan0(c.width, c.height, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    EXPECT_EQ(nullptr, bitmap);
  }
}

TEST(GdiPlusBitmap, UsesTheCallersMemory) {
  std::vector<uint32_t> memory(2 * 3, 0);
  GpBitmap* bitmap = nullptr;
  // Rows of three pixels, of which the bitmap uses two.
  ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(2, 2, 12, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(memory.data()),
                                          &bitmap));
  ASSERT_EQ(Ok, GdipBitmapSetPixel(bitmap, 1, 1, 0x80112233));
  // A stride of 12 bytes is 3 pixels, so pixel (1,1) sits at 1 × 3 + 1 = 4.
  EXPECT_EQ(0x80112233u, memory[4]);
  UINT width = 0;
  UINT height = 0;
  EXPECT_EQ(Ok, GdipGetImageWidth(reinterpret_cast<GpImage*>(bitmap), &width));
  EXPECT_EQ(Ok, GdipGetImageHeight(reinterpret_cast<GpImage*>(bitmap), &height));
  EXPECT_EQ(2u, width);
  EXPECT_EQ(2u, height);
  GdipDisposeImage(reinterpret_cast<GpImage*>(bitmap));
  // A zero stride with caller memory, and 6 and 4, both short of the 8 bytes a 2-pixel row needs.
  const INT badStrides[] = {0, 6, 4};
  for (INT stride : badStrides) {
    SCOPED_TRACE(stride);
    EXPECT_EQ(InvalidParameter, GdipCreateBitmapFromScan0(2, 2, stride, PixelFormat32bppARGB,
                                                          reinterpret_cast<BYTE*>(memory.data()), &bitmap));
    EXPECT_EQ(nullptr, bitmap);
  }
}
