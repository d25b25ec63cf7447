/*
 * Exercises the UTF-8/UTF-16 converters and the single-sequence helpers DecodeUtf8 and EncodeUtf8.
 * It covers round trips across the one- to four-byte forms and the replacement of each ill-formed
 * sequence by one U+FFFD. It also checks the value, length and well-formedness that DecodeUtf8
 * reports for good and bad input.
 */
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsEveryPlane) {
  // The text spans the one-, two-, three- and four-byte UTF-8 forms; the last one is a surrogate
  // pair in UTF-16.
  const std::u16string text = u"In 1 \u00e9\u4e2d \U0001F3B9";
  EXPECT_EQ(Platform::ToUtf8(text), "In 1 \xC3\xA9\xE4\xB8\xAD \xF0\x9F\x8E\xB9");
  EXPECT_EQ(Platform::ToUtf16(Platform::ToUtf8(text)), text);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  // Each ill-formed sequence collapses to a single U+FFFD and decoding resumes after it. So
  // "\xE4\xB8" followed by "x" gives U+FFFD, then "x".
  struct Case {
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"a\x80" "b", u"a\uFFFDb"},            // stray continuation byte
      {"\xC3", u"\uFFFD"},                   // truncated sequence
      {"\xC0\xAF", u"\uFFFD"},               // overlong form of '/'
      {"\xED\xA0\x80", u"\uFFFD"},           // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
      {"\xE4\xB8" "x", u"\uFFFDx"},          // sequence cut by an ASCII byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Platform::ToUtf16(c.utf8), c.expected);
  }
  // In the other direction, ToUtf8 replaces an unpaired surrogate unit with U+FFFD encoded as
  // three bytes.
  EXPECT_EQ(Platform::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Utf, DecodeReadsOneSequenceAndTellsHowManyBytesItTook) {
  // value is 0 whenever wellFormed is false. length tells the caller how far to move on: one byte
  // for a byte that cannot start a sequence, otherwise the bytes of the attempted sequence,
  // stopping before a byte that does not continue it.
  struct Case {
    std::string text;
    char32_t value;
    size_t length;
    bool wellFormed;
  } cases[] = {
      {"Az", U'A', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE4\xB8\xAD", 0x4E2D, 3, true},
      {"\xF0\x9F\x8E\xB9", 0x1F3B9, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", 0, 1, false},                  // stray continuation byte
      {"\xFF\x80", 0, 1, false},             // byte that cannot lead
      {"\xE4\xB8", 0, 2, false},             // truncated at the end of the text
      {"\xE4\xB8x", 0, 2, false},            // cut by an ASCII byte
      {"\xC0\xAF", 0, 2, false},             // overlong
      {"\xED\xA0\x80", 0, 3, false},         // surrogate code point
      {"\xF4\x90\x80\x80", 0, 4, false},    // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const Platform::Utf8Sequence sequence = Platform::DecodeUtf8(c.text);
    EXPECT_EQ(sequence.value, c.value);
    EXPECT_EQ(sequence.length, c.length);
    EXPECT_EQ(sequence.wellFormed, c.wellFormed);
  }
}

TEST(Utf, EncodeWritesEveryLengthAndGivesSurrogatesTheirThreeByteForm) {
  struct Case {
    char32_t value;
    std::string expected;
  } cases[] = {
      {U'A', "A"},
      {0x7FF, "\xDF\xBF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0xD800, "\xED\xA0\x80"},
      {0xDFFF, "\xED\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.value));
    // The buffer is sized by MaxUtf8SequenceLength, and EncodeUtf8 returns how many bytes it
    // wrote. Surrogate values get their three-byte form rather than being refused.
    char bytes[Platform::MaxUtf8SequenceLength];
    EXPECT_EQ(std::string(bytes, Platform::EncodeUtf8(c.value, bytes)), c.expected);
  }
}

}  // namespace
