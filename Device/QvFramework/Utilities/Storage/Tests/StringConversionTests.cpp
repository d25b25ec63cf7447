/*
 * Tests conversions between the wide and narrow string types: number and printf-style formatting,
 * byte encoding as hexadecimal or Base64, strict UTF-8 to UTF-16 conversion that keeps the prefix
 * before the first ill-formed sequence, and lenient UTF-16 to UTF-8 conversion that encodes
 * unpaired surrogates. Several tests also check through BufferUnits that a result's buffer holds
 * its length plus one unit, and that empty results share the type's empty buffer. The last test
 * sends random text through both directions and compares against Platform::ToUtf8.
 */
#include "Device/QvFramework/Utilities/Storage/StringConversion.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include "Platform/Base/Utf.h"

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {

TEST(StringConversion, NumberTextsFollowTheWindowsPrintfRules) {
  // The second constructor argument is a minimum digit count for integers and a decimal count for
  // reals; -1 takes the default, six decimals for a real, as 1.5 giving 1.500000 shows, and 2.75
  // to one decimal rounds to 2.8. The smallest int is written as -2147483647 - 1 because
  // 2147483648 does not fit an int literal.
  struct Case {
    WideString text;
    const WCHAR* expected;
  } cases[] = {
      {WideString(-5, 4), u"-005"},
      {WideString(-5, -1), u"-5"},
      {WideString(42, 1), u"42"},
      {WideString(-2147483647 - 1, -1), u"-2147483648"},
      {WideString(7u, -1), u"7"},
      {WideString(4294967295u, 12), u"004294967295"},
      {WideString(1.5, 2), u"1.50"},
      {WideString(1.5, -1), u"1.500000"},
      {WideString(44100.0, -1), u"44100.000000"},
      {WideString(-0.125, 1), u"-0.1"},
      {WideString(2.75, 1), u"2.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.expected)));
    EXPECT_EQ(c.text, c.expected);
    // The buffer is sized for the text and its terminator, with no spare units.
    EXPECT_EQ(BufferUnits(c.text), c.text.GetLength() + 1);
  }
  EXPECT_EQ(NarrowString(42u, 5), "00042");
  EXPECT_EQ(NarrowString(42u, -1), "42");
}

TEST(StringConversion, FormatGivesExactStringsAndTheSharedEmptyOne) {
  const WideString wide = WideString::Format(u"%s=%d (%.2f) %hs", u"rate", 48000, 0.5, "narrow");
  EXPECT_EQ(wide, u"rate=48000 (0.50) narrow");
  EXPECT_EQ(BufferUnits(wide), wide.GetLength() + 1);
  EXPECT_EQ(NarrowString::Format("%s/%04X", "id", 0xAB), "id/00AB");
  // An empty result shares the type's empty buffer instead of holding its own.
  EXPECT_EQ(WideString::Format(u"%s", u"").GetBuffer(), WideString::GetEmpty().GetBuffer());
  EXPECT_EQ(NarrowString::Format("").GetBuffer(), NarrowString::GetEmpty().GetBuffer());
  EXPECT_TRUE(WideString::Format(u"%n", nullptr).IsEmpty()) << "an invalid format gives the empty string";
}

// With the count equal to the buffer size, output that does not fit is cut, never a failure.
TEST(StringConversion, FormatCutsOutputAtTheBufferLimit) {
  // The longest text Format keeps is one unit less than its buffer size.
  const ULONG limit = WideString::FormatBufferUnits - 1;
  struct Case {
    ULONG length;
    ULONG expected;
  } cases[] = {
      {limit - 1, limit - 1},
      {limit, limit},
      {limit + 1, limit},
      {3 * limit, limit},
  };
  // Lengths below, at, just above and far above the limit: all but the first are cut to the limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string narrowText(c.length, 'n');
    const std::u16string wideText(c.length, u'w');
    const WideString wide = WideString::Format(u"%s", wideText.c_str());
    const NarrowString narrow = NarrowString::Format("%s", narrowText.c_str());
    EXPECT_EQ(wide.GetLength(), c.expected);
    EXPECT_EQ(narrow.GetLength(), c.expected);
    // The last kept unit must still be text, so the cut falls at the limit and not earlier.
    EXPECT_EQ(wide.GetCString()[c.expected - 1], u'w');
    EXPECT_EQ(narrow.GetCString()[c.expected - 1], 'n');
  }
}

TEST(StringConversion, FormatSerialisesItsCallers) {
  // ASSERT_EQ in the lambda ends only that thread's loop on failure; the test still records the
  // failure.
  auto work = [](int base) {
    for (int i = 0; i < 2000; ++i) {
      const int value = base + i;
      ASSERT_EQ(WideString::Format(u"%d", value), WideString(value, -1));
      ASSERT_EQ(NarrowString::Format("%d", value), NarrowString(static_cast<unsigned>(value), -1));
    }
  };
  std::vector<std::thread> threads;
  // Bases of 0, 100000, 200000 and 300000 give each thread its own numbers, so a result mixed with
  // another thread's shows as a mismatch.
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t * 100000);
  for (std::thread& thread : threads) thread.join();
}

TEST(StringConversion, BytesEncodeAsUpperCaseHexadecimal) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x10, 0xFF};
  // With 0 the bytes become upper-case hexadecimal, two characters per byte, and only the given
  // count of bytes is read.
  EXPECT_EQ(NarrowString(0, bytes, 2), "00AB");
  EXPECT_EQ(NarrowString(0, bytes, 4), "00AB10FF");
}

TEST(StringConversion, BytesEncodeAsBase64ByTheRfcVectors) {
  struct Case {
    const char* bytes;
    const char* expected;
  } cases[] = {
      {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},         {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // With 1 the bytes become Base64: each three bytes give four characters, and a last group of
    // one or two bytes is padded with two or one '='.
    EXPECT_EQ(NarrowString(1, c.bytes, static_cast<unsigned>(std::strlen(c.bytes))), c.expected);
  }
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};
  // Three bytes with high bits set give the last two characters of the alphabet, with no padding.
  EXPECT_EQ(NarrowString(1, high, 3), "+/+/");
  unsigned char block[40];
  // Byte i is i * 7 cut to eight bits, so the block is the same on every run.
  for (unsigned i = 0; i < 40; ++i) block[i] = static_cast<unsigned char>(i * 7);
  // 40 bytes, the block size the program encodes, end in a group of one: two pad characters.
  EXPECT_EQ(NarrowString(1, block, 40), "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKEQ==");
}

TEST(StringConversion, UnknownEncodingsAndEmptyInputGiveTheEmptyString) {
  const unsigned char bytes[] = {1, 2, 3};
  // Only 0 and 1 are encodings here; 2 and -1 give the empty string, as do a count of 0 and a null
  // pointer.
  EXPECT_TRUE(NarrowString(2, bytes, 3).IsEmpty());
  EXPECT_TRUE(NarrowString(-1, bytes, 3).IsEmpty());
  EXPECT_TRUE(NarrowString(0, bytes, 0).IsEmpty());
  EXPECT_TRUE(NarrowString(1, nullptr, 3).IsEmpty());
}

TEST(StringConversion, NarrowTextConvertsUntilTheFirstIllFormedSequence) {
  // Each ill-formed case puts valid text before the bad sequence; the expected text is that prefix
  // alone and the result is E_FAIL. With the bad byte first, nothing is kept.
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string expected;
    QVRESULT result;
  } cases[] = {
      {"plain", "abc", u"abc", S_OK},
      {"every length", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB9", u"a\u00e9\u4e2d\U0001F3B9", S_OK},
      {"invalid byte", "ab\xFF" "cd", u"ab", E_FAIL},
      {"stray continuation", "a\x80" "b", u"a", E_FAIL},
      {"overlong", "x\xC0\xAF", u"x", E_FAIL},
      {"surrogate code point", "y\xED\xA0\x80z", u"y", E_FAIL},
      {"beyond U+10FFFF", "z\xF4\x90\x80\x80", u"z", E_FAIL},
      {"truncated at the end", "ok\xE4\xB8", u"ok", E_FAIL},
      {"invalid first byte", "\xFF" "abc", u"", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString text(u"old");
    // WholeText converts up to the terminator; the converted text replaces "old" even when the
    // conversion fails.
    EXPECT_EQ(text.AssignNarrow(c.utf8.c_str(), WideString::WholeText), c.result);
    EXPECT_EQ(text, c.expected.c_str());
    EXPECT_EQ(WideString(c.utf8.c_str()), c.expected.c_str()) << "constructors keep the converted prefix";
    // The same rule holds when the source is first held in a NarrowString.
    EXPECT_EQ(WideString(NarrowString(c.utf8.c_str())), c.expected.c_str());
  }
}

TEST(StringConversion, AssignNarrowTakesAtMostMaxLengthBytes) {
  WideString text;
  // The count is in bytes of the source.
  EXPECT_EQ(text.AssignNarrow("abcdef", 3), S_OK);
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(text.AssignNarrow("\xC3\xA9\xC3\xA9", 3), E_FAIL) << "the count cuts the second sequence";
  EXPECT_EQ(text, u"\u00e9");
  // A null source is no error and leaves the shared empty buffer.
  EXPECT_EQ(text.AssignNarrow(nullptr, 5), S_OK);
  EXPECT_EQ(text.GetBuffer(), WideString::GetEmpty().GetBuffer());
  WideString locked;
  // Lock and Unlock pair around the work on the locked buffer; the pointer Lock hands out is where
  // the converted text must land.
  WCHAR* data = locked.Lock(10);
  EXPECT_EQ(locked.AssignNarrow("h\xC3\xA9", 10), S_OK);
  EXPECT_EQ(locked.GetCString(), data) << "a locked string receives the text in place";
  EXPECT_EQ(locked, u"h\u00e9");
  locked.Unlock();
}

TEST(StringConversion, InsertConvertsNarrowText) {
  WideString text(u"ad");
  EXPECT_EQ(text.Insert(1, "bc\xC3\xA9", WideString::WholeText), S_OK);
  EXPECT_EQ(text, u"abc\u00e9d");
  // Position 9 is past the end of a five-unit string, so nothing is inserted.
  EXPECT_EQ(text.Insert(9, "x", 1), E_INVALIDARG);
  // A count of 2 takes only xy from xyz.
  EXPECT_EQ(text.Insert(0, "xyz", 2), S_OK);
  EXPECT_EQ(text, u"xyabc\u00e9d");
  // An ill-formed byte still lets the prefix before it, q, be inserted, and the call answers
  // E_FAIL.
  EXPECT_EQ(text.Insert(0, "q\xFF", WideString::WholeText), E_FAIL);
  EXPECT_EQ(text, u"qxyabc\u00e9d") << "the converted part is inserted";
}

TEST(StringConversion, WideTextConvertsLenientlyToUtf8) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string expected;
  } cases[] = {
      {"every length", u"a\u00e9\u4e2d\U0001F3B9", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB9"},
      {"unpaired high surrogate before text", std::u16string(u"x") + u'\xD83C' + u"yz", "x\xED\xA0\xBCyz"},
      {"unpaired low surrogate", std::u16string(1, u'\xDF39') + u"!", "\xED\xBC\xB9!"},
      {"high surrogate at the end", std::u16string(u"end") + u'\xD800', "end\xED\xA0\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A lone surrogate of either kind is written as its own three-byte sequence instead of
    // stopping the conversion, so the text around it survives.
    const NarrowString narrow = WideString(c.utf16.c_str()).ToNarrow();
    EXPECT_EQ(narrow, c.expected.c_str());
    EXPECT_EQ(BufferUnits(narrow), narrow.GetLength() + 1);
  }
  EXPECT_EQ(WideString().ToNarrow().GetBuffer(), NarrowString::GetEmpty().GetBuffer());
}

// A counted piece of text may end between the two halves of a pair; the converter stops there.
TEST(StringConversion, HighSurrogateEndingACountedSourceStopsTheConversion) {
  const WCHAR source[] = {u'a', 0xD83C, 0xDFB9, u'b'};
  char target[4 * 4];
  size_t written = 0;
  // Two units end on the high half of the pair, so only a is written and written reports one byte.
  EXPECT_EQ(Qv::ConvertUtf16ToUtf8(source, 2, target, written), E_FAIL);
  EXPECT_EQ(std::string(target, written), "a");
  // With all four units, the pair becomes one four-byte sequence between a and b.
  EXPECT_EQ(Qv::ConvertUtf16ToUtf8(source, 4, target, written), S_OK);
  EXPECT_EQ(std::string(target, written), "a\xF0\x9F\x8E\xB9" "b");
}

// Random valid Unicode text, from every plane and every encoded length, comes back unchanged.
TEST(StringConversion, ValidTextSurvivesUtf16ToUtf8AndBack) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> lengths(0, 64);
  std::uniform_int_distribution<int> kinds(0, 3);
  const std::uniform_int_distribution<char32_t> ranges[] = {
      std::uniform_int_distribution<char32_t>(0x01, 0x7F),
      std::uniform_int_distribution<char32_t>(0x80, 0x7FF),
      std::uniform_int_distribution<char32_t>(0x800, 0xFFFF),
      std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF),
  };
  for (int round = 0; round < 2000; ++round) {
    std::u16string utf16;
    const int length = lengths(random);
    for (int i = 0; i < length; ++i) {
      std::uniform_int_distribution<char32_t> range = ranges[kinds(random)];
      char32_t value = range(random);
      // Moves a value from the surrogate range down by 0x800 into ordinary characters: 0xD800
      // becomes 0xD000.
      if (value >= 0xD800 && value <= 0xDFFF) value -= 0x800;  // surrogates are not characters
      if (value < 0x10000) {
        utf16 += static_cast<char16_t>(value);
      } else {
        // Splits a value above the basic plane into a pair: for 0x1F3B9 the offset 0xF3B9 gives a
        // high half of 0xD800 + 0x3C = 0xD83C and a low half of 0xDC00 + 0x3B9 = 0xDFB9.
        utf16 += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
        utf16 += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
      }
    }
    SCOPED_TRACE(round);
    const WideString wide(utf16.c_str());
    const NarrowString narrow = wide.ToNarrow();
    // The converter's output must match the platform's own UTF-16 to UTF-8 conversion.
    EXPECT_EQ(std::string(narrow.GetCString()), Platform::ToUtf8(utf16));
    WideString back;
    // Converting back with the narrow length as the byte count must succeed and give the same
    // units, checked by equality and by unit count.
    ASSERT_EQ(back.AssignNarrow(narrow.GetCString(), narrow.GetLength()), S_OK);
    ASSERT_EQ(back, wide);
    ASSERT_EQ(back.GetLength(), utf16.size());
  }
}

}  // namespace QvTests
