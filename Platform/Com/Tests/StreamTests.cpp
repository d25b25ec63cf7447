/*
 * Checks the IStream that CreateStreamOnHGlobal lays over a ten-byte movable block. Reads and
 * seeks move one shared position, and writes stay inside the block. References decide when a block
 * handed over with TRUE is freed, and bad handles or pointers are refused. The block holds bytes 0
 * to 9 at their own offsets, so a byte read names the position it came from.
 */
#include "Platform/Com/Stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the fixture allocates, so a block a test leaves allocated shows as a
    // difference in TearDown.
    blocksAtStart = Platform::Win32::GlobalBlockCount();
    memory = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(memory, nullptr);
    auto* bytes = static_cast<BYTE*>(GlobalLock(memory));
    for (BYTE i = 0; i < 10; ++i) bytes[i] = i;
    GlobalUnlock(memory);
    // FALSE keeps the block the fixture's: TearDown frees it after releasing the stream.
    ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, &stream), S_OK);
  }

  void TearDown() override {
    if (stream != nullptr) stream->Release();
    GlobalFree(memory);
    EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocksAtStart);
  }

  static LARGE_INTEGER Move(LONGLONG bytes) {
    LARGE_INTEGER move{};
    move.QuadPart = bytes;
    return move;
  }

  size_t blocksAtStart = 0;
  HGLOBAL memory = nullptr;
  IStream* stream = nullptr;
};

TEST_F(StreamTest, ReadsTheBlockFromItsStartAndStopsAtItsEnd) {
  BYTE buffer[8] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(buffer[3], 3);
  // Four bytes are already read, so only six of the ten remain, and buffer[5] is the last byte, 9.
  ASSERT_EQ(stream->Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(read, 6u) << "only what is left";
  EXPECT_EQ(buffer[5], 9);
  ASSERT_EQ(stream->Read(buffer, 8, &read), S_OK);
  EXPECT_EQ(read, 0u);
}

TEST_F(StreamTest, SeeksFromEachOriginAndRefusesPositionsBeforeTheStart) {
  // The cases run in order on one position. Set 3, then +2 gives 5, and end-1 gives 9. A move of
  // -10 from 9 would be -1, so it is refused and leaves 9. End+5 gives 15, past the end. Origin 7
  // and end-11 are refused and leave 15.
  const struct {
    LONGLONG move;
    DWORD origin;
    HRESULT result;
    ULONGLONG position;
  } cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},
      {2, STREAM_SEEK_CUR, S_OK, 5},
      {-1, STREAM_SEEK_END, S_OK, 9},
      {-10, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9},
      {5, STREAM_SEEK_END, S_OK, 15},
      {0, 7, STG_E_INVALIDFUNCTION, 15},
      {-11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, nullptr), c.result);
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position.QuadPart, c.position);
  }
  BYTE byte = 0xEE;
  ULONG read = 1;
  EXPECT_EQ(stream->Read(&byte, 1, &read), S_OK);
  EXPECT_EQ(read, 0u) << "past the end there is nothing to read";
}

TEST_F(StreamTest, WritesInPlaceAndWhatDoesNotFitIsMediumFull) {
  const BYTE data[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  // From 8 only two of the four bytes fit, so the block is not grown: bytes 8 and 9 take the first
  // two and byte 7 is left.
  ASSERT_EQ(stream->Seek(Move(8), STREAM_SEEK_SET, nullptr), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write(data, 4, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 2u);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  EXPECT_EQ(bytes[7], 7);
  EXPECT_EQ(bytes[8], 0xA0);
  EXPECT_EQ(bytes[9], 0xA1);
  GlobalUnlock(memory);
}

TEST_F(StreamTest, AnswersItsInterfacesAndCountsReferences) {
  void* object = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_ISequentialStream, &object), S_OK);
  EXPECT_EQ(object, static_cast<void*>(stream));
  // QueryInterface added a reference, so releasing it leaves only the fixture's, hence 1.
  EXPECT_EQ(stream->Release(), 1u);
  EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(StreamTest, FreesTheBlockOnlyWhenAskedTo) {
  HGLOBAL owned = GlobalAlloc(GMEM_MOVEABLE, 4);
  IStream* owning = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(owned, TRUE, &owning), S_OK);
  owning->AddRef();
  owning->Release();
  EXPECT_NE(GlobalSize(owned), 0u) << "still referenced";
  EXPECT_EQ(owning->Release(), 0u);
  EXPECT_EQ(GlobalSize(owned), 0u) << "freed with the stream";
  // Nulled so TearDown does not release it again; the caller's block outlives the stream because
  // it was created with FALSE.
  stream->Release();
  stream = nullptr;
  EXPECT_EQ(GlobalSize(memory), 10u) << "the caller's block stays";
}

TEST_F(StreamTest, RefusesMissingBlocksAndPointers) {
  // A non-null starting value shows that a failed call clears the out-pointer.
  IStream* other = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &other), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);
  int unknown = 0;
  EXPECT_EQ(CreateStreamOnHGlobal(&unknown, FALSE, &other), E_INVALIDARG);
  EXPECT_EQ(CreateStreamOnHGlobal(memory, FALSE, nullptr), E_POINTER);
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  // Made with TRUE, so releasing the stream frees this zero-size block and TearDown's count stays
  // even.
  ASSERT_EQ(CreateStreamOnHGlobal(empty, TRUE, &other), S_OK) << "an empty block is a stream of no bytes";
  ULONG read = 1;
  BYTE byte = 0;
  EXPECT_EQ(other->Read(&byte, 1, &read), S_OK);
  EXPECT_EQ(read, 0u);
  other->Release();
}

}  // namespace
