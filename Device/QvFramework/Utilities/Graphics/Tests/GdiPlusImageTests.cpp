#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"

#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

TEST(GdiPlusImage, BitmapDataReadsAndWritesTheGdiPlusPixels) {
  const Qv::RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(5, 3);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(Gdiplus::Ok, GdipBitmapSetPixel(image->GetBitmap(), 4, 2, 0x80C86432));
  const Qv::ConstRCPtr<Qv::LBitmap> root(new Qv::LBitmap(Qv::RCPtr<Qv::LBitmapImage>(image.Get())));
  const Qv::ConstRCPtr<Qv::LBitmap> part(new Qv::LBitmap(root, 1, 1, 2, 2));
  EXPECT_EQ(root->GetWidth(), 5);
  EXPECT_EQ(root->GetHeight(), 3);
  EXPECT_EQ(part->GetImage(), image.Get());
  Qv::LBitmapData data;
  ASSERT_TRUE(part->GetBitmapData(data)) << "the whole image of the root";
  EXPECT_EQ(data.width, 5);
  EXPECT_EQ(data.height, 3);
  EXPECT_EQ(data.stride, 20);
  const BYTE* pixel = data.GetPixel(4, 2);
  ASSERT_NE(pixel, nullptr);
  // Blue, green, red, alpha: straight alpha, exactly as set.
  EXPECT_EQ(pixel[0], 0x32);
  EXPECT_EQ(pixel[1], 0x64);
  EXPECT_EQ(pixel[2], 0xC8);
  EXPECT_EQ(pixel[3], 0x80);
  data.GetPixel(0, 0)[3] = 0xFF;
  Gdiplus::ARGB color = 0;
  GdipBitmapGetPixel(image->GetBitmap(), 0, 0, &color);
  EXPECT_EQ(color, 0xFF000000u) << "writes reach the GDI+ bitmap";
}

TEST(GdiPlusImage, SizesGdiPlusRefusesGiveNoImage) {
  const struct {
    LONG width, height;
  } cases[] = {{0, 5}, {5, 0}, {-1, 4}, {100000, 1}, {1, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(Qv::LGdiPlusImage::Create(c.width, c.height), nullptr);
  }
}

TEST(GdiPlusImage, LockedBitmapGivesNoPixels) {
  const Qv::RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(2, 2);
  Gdiplus::BitmapData locked{};
  ASSERT_EQ(Gdiplus::Ok, GdipBitmapLockBits(image->GetBitmap(), nullptr, Gdiplus::ImageLockModeRead,
                                            Gdiplus::PixelFormat32bppARGB, &locked));
  EXPECT_EQ(image->GetPixels(), nullptr);
  EXPECT_EQ(image->GetStride(), 0);
  GdipBitmapUnlockBits(image->GetBitmap(), &locked);
  EXPECT_NE(image->GetPixels(), nullptr);
}

}  // namespace
}  // namespace QvTests
