/*
 * Checks the byte layout that EncodeCopyData produces and that DecodeCopyData reads back. The
 * identifier and wParam come first as a little-endian header of kCopyDataHeaderSize bytes,
 * followed by the block unchanged. Decoding takes the block's length from the property size alone
 * and refuses anything shorter than the header.
 */
#include "Platform/Win32/Windows/CopyDataWire.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Platform::Win32::DecodeCopyData;
using Platform::Win32::EncodeCopyData;

TEST(CopyDataWireTest, ABlockComesBackAsItWasSent) {
  const unsigned char block[] = {'a', 0, 0xFF};
  const std::vector<unsigned char> property = EncodeCopyData(1125, 0x0102030405060708u, block, sizeof block);
  // 1125 is 0x465, so the identifier is written as 0x65, 0x04 and six zero bytes. That gives a
  // 16-byte header, with the block starting at byte 16.
  const std::vector<unsigned char> expected{0x65, 0x04, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 'a', 0, 0xFF};
  EXPECT_EQ(property, expected) << "dwData and wParam little-endian, then the block";
  const auto transfer = DecodeCopyData(property.data(), property.size());
  ASSERT_TRUE(transfer.has_value());
  EXPECT_EQ(transfer->identifier, 1125u);
  EXPECT_EQ(transfer->wParam, 0x0102030405060708u);
  EXPECT_EQ(transfer->block, std::vector<unsigned char>(block, block + sizeof block));
}

TEST(CopyDataWireTest, TakesTheBlockSizeFromThePropertyAlone) {
  // The header is all zeros, so the identifier and wParam do not matter here; only the length
  // decides whether decoding succeeds.
  const std::vector<unsigned char> header(Platform::Win32::kCopyDataHeaderSize, 0);
  const struct {
    const char* name;
    size_t size;
    bool decoded;
  } cases[] = {
      {"empty", 0, false},
      {"shorter than the header", Platform::Win32::kCopyDataHeaderSize - 1, false},
      {"header only: an empty block", Platform::Win32::kCopyDataHeaderSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto transfer = DecodeCopyData(header.data(), c.size);
    ASSERT_EQ(transfer.has_value(), c.decoded);
    if (c.decoded) {
      EXPECT_TRUE(transfer->block.empty());
    }
  }
  // A null pointer is refused even with a length longer than the header.
  EXPECT_FALSE(DecodeCopyData(nullptr, 20).has_value());
}

}  // namespace
