#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Graphics/PixelBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvTests {
namespace {

class MemoryImage : public Qv::LBitmapImage {
 public:
  MemoryImage(LONG width, LONG height) : width(width), height(height), bytes(width * height * 4) {}
  LONG GetWidth() const override { return width; }
  LONG GetHeight() const override { return height; }
  LONG GetStride() const override { return width * 4; }
  BYTE* GetPixels() const override { return const_cast<BYTE*>(bytes.data()); }

  LONG width;
  LONG height;
  std::vector<BYTE> bytes;
};

TEST(Bitmap, PartsShareTheImageAndItsHandleThroughTheParentChain) {
  const Qv::RCPtr<MemoryImage> image(new MemoryImage(8, 4));
  image->bytes[(2 * 8 + 3) * 4 + 2] = 0x7F;  // red of (3, 2)
  const Qv::ConstRCPtr<Qv::LBitmap> root(new Qv::LBitmap(Qv::RCPtr<Qv::LBitmapImage>(image.Get())));
  const Qv::ConstRCPtr<Qv::LBitmap> part(new Qv::LBitmap(root, 2, 1, 4, 2));
  const Qv::ConstRCPtr<Qv::LBitmap> partOfPart(new Qv::LBitmap(part, 1, 1, 1, 1));
  EXPECT_EQ(root->GetWidth(), 8);
  EXPECT_EQ(part->GetX(), 2);
  EXPECT_EQ(partOfPart->GetImage(), image.Get());
  EXPECT_EQ(partOfPart->GetHandle(), root->GetHandle());
  Qv::LBitmapData data;
  ASSERT_TRUE(partOfPart->GetBitmapData(data));
  EXPECT_EQ(data.width, 8);
  EXPECT_EQ(data.stride, 32);
  EXPECT_EQ(data.GetPixel(3, 2)[2], 0x7F);
  EXPECT_EQ(data.GetPixel(8, 0), nullptr);
  EXPECT_EQ(data.GetPixel(-1, 0), nullptr);
  const Qv::ConstRCPtr<Qv::LBitmap> empty(new Qv::LBitmap(Qv::RCPtr<Qv::LBitmapImage>()));
  EXPECT_FALSE(empty->GetBitmapData(data));
  EXPECT_EQ(empty->GetHandle(), 0);
}

TEST(PixelBuffer, StrideRoundsToSixteenAndPixelsAreBoundsChecked) {
  const struct {
    LONG width, height, stride, expectedStride;
  } cases[] = {{1, 2, 0, 16}, {16, 2, 0, 16}, {17, 2, 0, 32}, {5, 3, 7, 7}, {-3, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const Qv::RCPtr<Qv::LPixelBuffer<unsigned char>> buffer(new Qv::LPixelBuffer<unsigned char>(c.width, c.height, c.stride, nullptr));
    EXPECT_EQ(buffer->GetStride(), c.expectedStride);
    const LONG height = buffer->GetHeight();
    if (height > 0) {
      EXPECT_EQ(*buffer->GetPixel(0, 0), 0);
      EXPECT_NE(buffer->GetPixel(c.expectedStride - 1, height - 1), nullptr);
    }
    EXPECT_EQ(buffer->GetPixel(c.expectedStride, height - 1), nullptr);
    EXPECT_EQ(buffer->GetPixel(-1, 0), nullptr);
    EXPECT_EQ(buffer->GetPixel(0, -1), nullptr);
    EXPECT_EQ(buffer->GetPixel(0x7FFFFFFF, 0x7FFFFFFF), nullptr);
  }
}

TEST(PixelBuffer, CopiesDataAndGrowsItsHeightInPlace) {
  const unsigned char data[32] = {1, 2, 3};
  Qv::LPixelBuffer<unsigned char> buffer(10, 2, 0, data);
  EXPECT_EQ(*buffer.GetPixel(2, 0), 3);
  *buffer.GetPixel(1, 1) = 9;
  buffer.GrowHeight(4);
  EXPECT_EQ(buffer.GetHeight(), 4);
  EXPECT_EQ(*buffer.GetPixel(2, 0), 3);
  EXPECT_EQ(*buffer.GetPixel(1, 1), 9);
  EXPECT_EQ(*buffer.GetPixel(15, 3), 0);
  buffer.GrowHeight(1);
  EXPECT_EQ(buffer.GetHeight(), 4);
  buffer.GrowHeight(0x7FFFFFFF);
  EXPECT_EQ(buffer.GetHeight(), 4);
}

}  // namespace
}  // namespace QvTests
