/*
 * Tests that LGdiPlusImage::Create gives no image for sizes GDI+ refuses and reports the size of
 * one it accepts. They also check that Record keeps the last failure even after later successes.
 */
#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"

#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

TEST(GdiPlusImage, SizesGdiPlusRefusesGiveNoImage) {
  // Each size is expected to make GDI+'s bitmap creation fail, so Create returns a null pointer.
  const struct { LONG width, height; } cases[] = {{0, 5}, {5, 0}, {-1, 4}, {100000, 1}, {1, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(Qv::LGdiPlusImage::Create(c.width, c.height), nullptr);
  }
  const Qv::RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(5, 3);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 5);
  EXPECT_EQ(image->GetHeight(), 3);
  // An image made from null answers 0 from its early return, without calling GDI+.
  EXPECT_EQ(Qv::LGdiPlusImage(nullptr).GetWidth(), 0);
}

TEST(GdiPlusImage, KeepsTheLastFailedStatus) {
  const Qv::RCPtr<Qv::LGdiPlusImage> image = Qv::LGdiPlusImage::Create(2, 2);
  EXPECT_EQ(image->Record(Gdiplus::Ok), Gdiplus::Ok);
  EXPECT_EQ(image->GetLastStatus(), Gdiplus::Ok);
  Gdiplus::ARGB color = 0;
  // Column 2 lies outside a 2-pixel-wide bitmap, so GDI+ answers InvalidParameter, which Record
  // keeps.
  EXPECT_EQ(image->Record(GdipBitmapGetPixel(image->GetBitmap(), 2, 0, &color)), Gdiplus::InvalidParameter);
  EXPECT_EQ(image->Record(Gdiplus::Ok), Gdiplus::Ok);
  EXPECT_EQ(image->GetLastStatus(), Gdiplus::InvalidParameter) << "a success does not clear it";
}

}  // namespace
}  // namespace QvTests
