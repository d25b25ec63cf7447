/*
 * Tests LPixelBuffer's stride rules for 1-byte and 4-byte pixels and its null pointers for
 * positions outside the storage. They also cover copying the initial data and growing the height
 * in place. Strides are always in bytes, so the default of 4 bytes per pixel rounded up to 16
 * holds even for byte pixels.
 */
#include "Device/QvFramework/Utilities/Graphics/PixelBuffer.h"

#include <gtest/gtest.h>

namespace QvTests {
namespace {

TEST(PixelBuffer, StridesCountBytesAndDefaultToFourBytesAPixelRoundedToSixteen) {
  const struct {
    LONG width, height, stride, expectedStride;
  } cases[] = {{1, 2, 0, 16}, {4, 2, 0, 16}, {5, 2, 0, 32}, {3, 3, 7, 7}, {-3, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const Qv::RCPtr<Qv::LPixelBuffer<unsigned char>> bytes(
        new Qv::LPixelBuffer<unsigned char>(c.width, c.height, c.stride, nullptr));
    EXPECT_EQ(bytes->GetStride(), c.expectedStride);
    const LONG height = bytes->GetHeight();
    if (height > 0) {
      EXPECT_EQ(*bytes->GetPixelPointer(0, 0), 0);
      EXPECT_NE(bytes->GetPixelPointer(c.expectedStride - 1, height - 1), nullptr);
    }
    // For an empty buffer, height - 1 is -1, which also has to give null.
    EXPECT_EQ(bytes->GetPixelPointer(c.expectedStride, height - 1), nullptr);
    EXPECT_EQ(bytes->GetPixelPointer(-1, 0), nullptr);
    EXPECT_EQ(bytes->GetPixelPointer(0, -1), nullptr);
    // Offsets are worked out in 64 bits, so huge coordinates give null instead of wrapping into
    // the storage.
    EXPECT_EQ(bytes->GetPixelPointer(0x7FFFFFFF, 0x7FFFFFFF), nullptr);
  }
}

TEST(PixelBuffer, WidePixelsAreAddressedByBytesAndBoundedByTheirLastByte) {
  const struct {
    LONG width, stride, expectedStride;
  } cases[] = {{3, 0, 16}, {4, 0, 16}, {5, 0, 32}, {2, 10, 12}, {2, 0x7FFFFFFF, 0x7FFFFFFC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Qv::LPixelBuffer<LONG> pixels(c.width, 2, c.stride, nullptr);
    EXPECT_EQ(pixels.GetStride(), c.expectedStride);
    if (pixels.GetHeight() == 0) continue;
    EXPECT_EQ(
        reinterpret_cast<BYTE*>(pixels.GetPixelPointer(1, 1)) - reinterpret_cast<BYTE*>(pixels.GetPixelPointer(0, 0)),
        c.expectedStride + 4);
    EXPECT_NE(pixels.GetPixelPointer(c.expectedStride / 4 - 1, 1), nullptr);
    EXPECT_EQ(pixels.GetPixelPointer(c.expectedStride / 4, 1), nullptr) << "one byte short of a pixel";
  }
}

TEST(PixelBuffer, CopiesDataAndGrowsItsHeightInPlace) {
  const unsigned char data[32] = {1, 2, 3};
  // 16 bytes a row × 2 rows copy all 32 bytes of data.
  Qv::LPixelBuffer<unsigned char> buffer(10, 2, 16, data);
  EXPECT_EQ(*buffer.GetPixelPointer(2, 0), 3);
  *buffer.GetPixelPointer(1, 1) = 9;
  buffer.GrowHeight(4);
  EXPECT_EQ(buffer.GetHeight(), 4);
  EXPECT_EQ(*buffer.GetPixelPointer(2, 0), 3);
  EXPECT_EQ(*buffer.GetPixelPointer(1, 1), 9);
  // Byte 15 of the new last row exists and starts at zero.
  EXPECT_EQ(*buffer.GetPixelPointer(15, 3), 0);
  buffer.GrowHeight(1);
  EXPECT_EQ(buffer.GetHeight(), 4);
  // 16 × 0x7FFFFFFF bytes cannot be had, so the height stays 4 and the old pixels stay.
  buffer.GrowHeight(0x7FFFFFFF);
  EXPECT_EQ(buffer.GetHeight(), 4);
  const Qv::IPixelBuffer<unsigned char>& readOnly = buffer;
  // The const overload forwards to the virtual one, so it reaches the same storage.
  EXPECT_EQ(*readOnly.GetPixelPointer(1, 1), 9) << "the read-only form reads the same pixel";
}

}  // namespace
}  // namespace QvTests
