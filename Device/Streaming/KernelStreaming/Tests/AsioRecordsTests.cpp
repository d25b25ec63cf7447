/*
 * Checks the helpers that turn a host's ASIO records into kernel form, plus the sizing and timing
 * arithmetic around them. Buffer tables and switch-event handles arrive in either a 32-bit or a
 * 64-bit caller's layout. The read functions widen the narrow form and size-check both before
 * writing any output. Further cases cover sub-buffer halving, fitting a request into a
 * minimum/maximum/step range, channel group ordinals and counter-to-nanosecond conversion.
 */
#include "Device/Streaming/KernelStreaming/AsioRecords.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr ULONG MaxFrames = 2048;

// Lays out a 32-bit caller's table with only channel 0 filled and its second half straight after
// the first, then returns the raw bytes such a caller would send.
std::vector<unsigned char> Table32(ULONG firstPointer, ULONG bytesPerHalf) {
  AsioBufferTable32 narrow{};
  narrow.Channels[0].Half[0] = firstPointer;
  narrow.Channels[0].Half[1] = firstPointer + bytesPerHalf;
  narrow.BytesPerHalf = bytesPerHalf;
  std::vector<unsigned char> bytes(sizeof(narrow));
  std::memcpy(bytes.data(), &narrow, sizeof(narrow));
  return bytes;
}

// The 32-bit layout keeps BytesPerHalf at offset 256, so 260 bytes is the whole record. Pointers
// must come back zero-extended, so 0xFFFE0000 stays 0x00000000FFFE0000.
TEST(AsioRecords, ThirtyTwoBitTableIsWidenedWithItsSizeFromOffset256) {
  struct Case {
    ULONG pointer;
  };
  // Above 2 GB a sign-extended pointer would name kernel memory.
  const Case cases[] = {{0x7FFE0000}, {0x80010000}, {0xFFFE0000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pointer);
    auto bytes = Table32(c.pointer, 1024);
    AsioBufferTable table{};
    ASSERT_EQ(ReadAsioBufferTable(bytes.data(), 260, true, MaxFrames, &table), STATUS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(table.Channels[0].Half[0]), static_cast<ULONG_PTR>(c.pointer));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(table.Channels[0].Half[1]), static_cast<ULONG_PTR>(c.pointer) + 1024);
    EXPECT_EQ(table.Channels[1].Half[0], nullptr);
    EXPECT_EQ(table.BytesPerHalf, 1024u);
  }
}

TEST(AsioRecords, SixtyFourBitTableIsTakenAsItStands) {
  AsioBufferTable sent{};
  sent.Channels[31].Half[1] = reinterpret_cast<PVOID>(0x00007FF012340000ull);
  sent.BytesPerHalf = 4 * MaxFrames;
  AsioBufferTable table{};
  ASSERT_EQ(ReadAsioBufferTable(&sent, sizeof(sent), false, MaxFrames, &table), STATUS_SUCCESS);
  EXPECT_EQ(table.Channels[31].Half[1], sent.Channels[31].Half[1]);
  EXPECT_EQ(table.BytesPerHalf, 4 * MaxFrames);
}

// 1022 (not a multiple of 4), 8196 (past 4 * MaxFrames), 0 and 0xFFFFFFFC are refused, while 4 is
// accepted. A record that ends before its size field is too small: 260 bytes for 32-bit, 520 for
// 64-bit.
TEST(AsioRecords, RefusesBadBytesPerHalfAndShortTables) {
  struct Case {
    bool is32Bit;
    ULONG size;
    ULONG bytesPerHalf;
    NTSTATUS status;
  };
  const Case cases[] = {
      {true, 260, 0, STATUS_INVALID_PARAMETER},
      {true, 260, 1022, STATUS_INVALID_PARAMETER},
      {true, 260, 4 * MaxFrames + 4, STATUS_INVALID_PARAMETER},
      {true, 260, 0xFFFFFFFC, STATUS_INVALID_PARAMETER},
      {true, 259, 1024, STATUS_BUFFER_TOO_SMALL},
      {false, 260, 1024, STATUS_BUFFER_TOO_SMALL},  // a 64-bit caller's record is 520 bytes
      {false, 519, 1024, STATUS_BUFFER_TOO_SMALL},
      {false, 520, 1024, STATUS_SUCCESS},
      {true, 260, 4, STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.is32Bit << " " << c.size << " " << c.bytesPerHalf);
    std::vector<unsigned char> bytes(520, 0);
    // Only the size field is written, at 256 for the narrow layout and 512 for the wide one. The
    // other 520 bytes stay zero.
    const size_t sizeOffset = c.is32Bit ? 256 : 512;
    std::memcpy(bytes.data() + sizeOffset, &c.bytesPerHalf, sizeof(ULONG));
    AsioBufferTable table{};
    // Sentinel: a refused read must leave the output table as it was.
    table.BytesPerHalf = 0x5A5A;
    EXPECT_EQ(ReadAsioBufferTable(bytes.data(), c.size, c.is32Bit, MaxFrames, &table), c.status);
    if (c.status != STATUS_SUCCESS) {
      EXPECT_EQ(table.BytesPerHalf, 0x5A5Au);
    }
  }
}

// A 32-bit handle is a LONG, so -2 must stay -2 as a pointer-sized value, not become 0xFFFFFFFE.
// Two wide handles need 16 bytes and two narrow ones need 8, so 8 and 7 bytes are too small.
TEST(AsioRecords, SwitchEventHandlesOfA32BitCallerAreSignExtended) {
  const LONG narrow[2] = {0x1234, -2};
  HANDLE events[2] = {};
  ASSERT_EQ(ReadAsioSwitchEvents(narrow, sizeof(narrow), true, events), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(events[0]), 0x1234);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(events[1]), -2);

  const AsioSwitchEvents wide{{0x88, 0x8C}};
  ASSERT_EQ(ReadAsioSwitchEvents(&wide, sizeof(wide), false, events), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(events[0]), 0x88u);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(events[1]), 0x8Cu);
  EXPECT_EQ(ReadAsioSwitchEvents(&wide, 8, false, events), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadAsioSwitchEvents(narrow, 7, true, events), STATUS_BUFFER_TOO_SMALL);
}

// Frames halve while they exceed the minimum, doubling the count each time. With 256 and minimum
// 48 the frames go 128, 64, then 32, which is not above 48, giving 8.
TEST(AsioRecords, SubBuffersHalveDownToTheMinimum) {
  struct Case {
    ULONG frames, minimum, count;
  };
  const Case cases[] = {{256, 48, 8}, {256, 0, 1}, {256, 256, 1}, {256, 300, 1}, {256, 128, 2}, {4096, 1, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " / " << c.minimum);
    EXPECT_EQ(AsioSubBufferCount(c.frames, c.minimum), c.count);
  }
}

// With step 32, 50 lies 18 from 32 and 14 from 64, so it gets 64; 48 is 16 from each and still
// gets 64. With step 0 the candidates double from the minimum: 600 in 64..1024 is nearer 512, but
// with a maximum of 1000 the answer is 0.
TEST(AsioRecords, FitsToTheNearestCandidateWithTiesGoingUp) {
  struct Case {
    AsioBufferSizeRange range;
    ULONG requested, answer;
  };
  const Case cases[] = {
      {{32, 1024, 32}, 50, 64},   {{32, 1024, 32}, 48, 64},  {{32, 1024, 32}, 1000, 992},
      {{32, 1024, 32}, 96, 96},   {{32, 1024, 32}, 10, 32},  {{32, 1024, 32}, 5000, 1024},
      {{64, 1000, 0}, 600, 0},    {{64, 1024, 0}, 600, 512}, {{64, 1024, 0}, 800, 1024},
      {{100, 50, 10}, 70, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.Minimum << ".." << c.range.Maximum << " step " << c.range.Step
                                    << " for " << c.requested);
    EXPECT_EQ(FitToBufferSizeRange(c.range, c.requested), c.answer);
  }
}

// Doubling from a minimum of 0 never moves, and a step past 2^32 would wrap: both used to walk
// for ever.
TEST(AsioRecords, WalkThatCannotReachTheRequestEnds) {
  EXPECT_EQ(FitToBufferSizeRange({0, 1024, 0}, 100), 0u);
  // The candidates are 0xFFFFFF00 and 0xFFFFFF80, and the next step would pass 2^32. 0xFFFFFF70 is
  // 0x10 from the second candidate, while 0xFFFFFFC0 lies beyond the last one and gets 0.
  EXPECT_EQ(FitToBufferSizeRange({0xFFFFFF00, 0xFFFFFFFF, 0x80}, 0xFFFFFF70), 0xFFFFFF80u);
  EXPECT_EQ(FitToBufferSizeRange({0xFFFFFF00, 0xFFFFFFFF, 0x80}, 0xFFFFFFC0), 0u);
}

// Each change of group code between channel 0 and the channel counts once, so the return to LINE
// at index 4 is group 2.
TEST(AsioRecords, GroupOrdinalCountsChangesOfGroupUpToTheChannel) {
  const LONG codes[] = {GROUP_CODE_LINE, GROUP_CODE_LINE, GROUP_CODE_SPDF, GROUP_CODE_SPDF, GROUP_CODE_LINE};
  const ULONG expected[] = {0, 0, 1, 1, 2};
  for (ULONG index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(AsioGroupOrdinal(codes, index), expected[index]);
  }
}

TEST(AsioRecords, CounterBecomesNanosecondsWithoutOverflow) {
  struct Case {
    ULONGLONG counter, frequency;
  };
  const Case cases[] = {{0, 10000000},
                        {10000000, 10000000},
                        {0x123456789ABCull, 10000000},
                        {0xFFFFFFFFFFFFull, 3579545},
                        {0x0000FFFFFFFFFFFFull, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counter << " at " << c.frequency);
    // The reference product uses 128 bits. 0xFFFFFFFFFFFF * 10^9 is about 2.8e23, past the 64-bit
    // range, so multiplying before dividing in 64 bits would wrap.
    const auto expected = static_cast<ULONGLONG>(static_cast<unsigned __int128>(c.counter) * 1000000000u / c.frequency);
    EXPECT_EQ(CounterToNanoseconds(c.counter, c.frequency), expected);
  }
  // A zero frequency yields 0 rather than a division by zero.
  EXPECT_EQ(CounterToNanoseconds(5, 0), 0u);
}

}  // namespace
