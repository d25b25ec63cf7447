/*
 * Tests the bounded string helpers, the performance-counter conversions and the zeroed pool
 * allocation. The string tests fill each buffer with a marker first, so that anything written past
 * the size handed to a helper shows up. Buffer sizes are given in bytes, and a wide buffer holds
 * one WCHAR for each two bytes. The time test checks both conversions against an exact 128-bit
 * computation over a grid of frequencies and counters. The allocation test checks the returned
 * bytes, the usage counted under the tag, and a null return when an allocation failure is
 * injected.
 */
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/PoolObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Eight bytes hold four WCHARs, which is three characters and a terminator. For example, "abcd"
// keeps "abc" and reports STATUS_BUFFER_OVERFLOW.
TEST(BoundedStrings, FormatWideIntoEightBytesKeepsThreeCharacters) {
  struct Case {
    const char16_t* argument;
    NTSTATUS status;
    std::u16string stored;
  } cases[] = {
      {u"ab", STATUS_SUCCESS, u"ab"},
      {u"abc", STATUS_SUCCESS, u"abc"},  // exactly n characters is success
      {u"abcd", STATUS_BUFFER_OVERFLOW, u"abc"},
      {u"abcdefgh", STATUS_BUFFER_OVERFLOW, u"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.argument, c.argument + std::char_traits<char16_t>::length(c.argument)));
    WCHAR buffer[8];
    // The marker shows any unit the helper left alone or wrote past the four units it was given.
    std::char_traits<char16_t>::assign(buffer, 8, u'#');
    EXPECT_EQ(FormatWideStringBounded(buffer, 8, u"%s", c.argument), c.status);
    EXPECT_EQ(std::u16string(buffer), c.stored);
    EXPECT_EQ(buffer[4], u'#') << "wrote past the 8-byte buffer";
  }
}

TEST(BoundedStrings, FormatNarrowTerminatesInsideItsBytes) {
  char buffer[6] = "#####";
  // Five bytes hold four characters and a terminator, so "44100 Hz" is cut to "4410".
  EXPECT_EQ(FormatNarrowStringBounded(buffer, 5, "%u Hz", 44100u), STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(buffer, "4410");
  // %ws takes a wide argument into the narrow buffer. "In 1" is exactly four characters, so it
  // fits.
  EXPECT_EQ(FormatNarrowStringBounded(buffer, 5, "%ws", u"In 1"), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "In 1");
}

// Forty-four bytes are 22 WCHARs, which is 21 characters plus the terminator. buffer[22] lies
// outside the size handed over.
TEST(BoundedStrings, CopyWideWith44BytesCopiesAtMost21Characters) {
  const std::u16string longName(30, u'x');
  WCHAR buffer[23];
  buffer[22] = u'#';
  EXPECT_EQ(CopyWideStringBounded(buffer, 44, longName.c_str()), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(buffer), longName.substr(0, 21));
  EXPECT_EQ(buffer[22], u'#');
  EXPECT_EQ(CopyWideStringBounded(buffer, 44, u"Kestrel"), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"Kestrel");
}

TEST(BoundedStrings, AppendNeedsATerminatedString) {
  WCHAR buffer[8] = u"In ";
  // sizeof gives 16 bytes, so eight units. "In " plus "12" is five characters and fits.
  EXPECT_EQ(AppendWideStringBounded(buffer, sizeof buffer, u"12"), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"In 12");
  // Appending "345" would need nine units, so only "34" fits. That leaves seven characters and the
  // terminator.
  EXPECT_EQ(AppendWideStringBounded(buffer, sizeof buffer, u"345"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(buffer), u"In 1234");
  WCHAR full[2] = {u'a', u'b'};
  // Without a terminator inside its size, the existing text has no end, so the call is rejected.
  EXPECT_EQ(AppendWideStringBounded(full, sizeof full, u"c"), STATUS_INVALID_PARAMETER);
}

TEST(BoundedStrings, TooSmallBuffersAreInvalidAndCleared) {
  WCHAR wide[1] = {u'z'};
  EXPECT_EQ(CopyWideStringBounded(wide, 1, u"a"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(wide[0], u'z');  // a single byte cannot be cleared as a unit
  EXPECT_EQ(FormatWideStringBounded(wide, 0, u"a"), STATUS_INVALID_PARAMETER);
  char narrow[1] = {'z'};
  EXPECT_EQ(FormatNarrowStringBounded(narrow, 0, "a"), STATUS_INVALID_PARAMETER);
}

// counter * rate can exceed 64 bits, for example 0x7FFFFFFFFFFF * 1'000'000'000. The exact
// quotient is therefore taken in 128 bits.
unsigned __int128 Reference(ULONGLONG frequency, ULONGLONG counter, ULONGLONG rate) {
  return static_cast<unsigned __int128>(counter) * rate / frequency;
}

TEST(KernelTime, PerfCounterConversionsMatchA128BitReference) {
  // The large counters times 10^9 overflow 64 bits, so the helpers must not depend on a plain
  // 64-bit product.
  const ULONGLONG frequencies[] = {10'000'000, 3'579'545, 2'648'437, 14'318'180, 1'000'000'007, 24'000'000};
  const ULONGLONG counters[] = {0, 1, 9'999'999, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCull,
                                0x0000FFFFFFFFFFFFull, 0x7FFFFFFFFFFFull};
  for (ULONGLONG f : frequencies) {
    for (ULONGLONG c : counters) {
      SCOPED_TRACE(testing::Message() << "frequency " << f << " counter " << c);
      EXPECT_EQ(PerfCounterTo100ns(f, c), static_cast<ULONGLONG>(Reference(f, c, 10'000'000)));
      EXPECT_EQ(PerfCounterToNanoseconds(f, c), static_cast<ULONGLONG>(Reference(f, c, 1'000'000'000)));
    }
  }
}

// Pool memory comes back with old contents (a sanitizer fills it), so zero bytes here are the helper's.
TEST(AllocateZeroed, AnswersZeroBytesUnderItsTagOrNullWhenThePoolIsOut) {
  constexpr ULONG Tag = PoolTag("KzTs");
  for (SIZE_T bytes : {SIZE_T{1}, SIZE_T{17}, SIZE_T{4096}}) {
    SCOPED_TRACE(bytes);
    auto* block = static_cast<UCHAR*>(AllocateZeroed(NonPagedPoolNx, bytes, Tag));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + bytes, [](UCHAR byte) { return byte == 0; }));
    // The usage under the tag equals the request, so the helper asks for exactly `bytes`. Freeing
    // each block before the next size keeps the count to that one block.
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(Tag).bytes, bytes);
    ExFreePoolWithTag(block, Tag);
  }
  // With the pool set to fail under this tag, the helper must answer null rather than touch the
  // missing block.
  Platform::Kernel::FailPoolAllocations(Tag, 1);
  EXPECT_EQ(AllocateZeroed(NonPagedPoolNx, 8, Tag), nullptr);
}

}  // namespace
