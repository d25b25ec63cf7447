#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsEveryPlane) {
  const std::u16string text = u"In 1 \u00e9\u4e2d \U0001F3B9";
  EXPECT_EQ(Platform::ToUtf8(text), "In 1 \xC3\xA9\xE4\xB8\xAD \xF0\x9F\x8E\xB9");
  EXPECT_EQ(Platform::ToUtf16(Platform::ToUtf8(text)), text);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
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
  EXPECT_EQ(Platform::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
