/*
 * Tests string helpers built on the conversions: Replace and SplitToArray on wide strings, and
 * narrow strings built from or inserted with wide text, which is converted to UTF-8. Each case
 * table runs the same steps on a fresh string, and SCOPED_TRACE names a failing case by its text.
 */
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"
#include "Platform/Base/Utf.h"

#include <string>
#include <vector>

namespace QvTests {

TEST(StringReplace, ReplacesLeftToRightAndNeverSearchesAReplacementAgain) {
  // A maxCount of -1 sets no limit; scanning resumes after each inserted replacement, so "aaa"
  // with a to aa gives three replacements, and "aaaa" with aa to b gives two that do not overlap.
  const struct {
    const char16_t* text;
    const char16_t* find;
    const char16_t* with;
    LONG maxCount;
    LONG replaced;
    const char16_t* result;
  } cases[] = {
      {u"a\\b\\c", u"\\", u"\\\\", -1, 2, u"a\\\\b\\\\c"},
      {u"aaa", u"a", u"aa", -1, 3, u"aaaaaa"},
      {u"aaaa", u"aa", u"b", -1, 2, u"bb"},
      {u"x\ny\n", u"\n", u"\\n", 1, 1, u"x\\ny\n"},
      {u"abc", u"b", u"B", 0, 0, u"abc"},
      {u"abc", u"", u"B", -1, 0, u"abc"},
      {u"abc", u"b", u"", -1, 0, u"abc"},
      {u"abc", u"z", u"Z", -1, 0, u"abc"},
      {u"", u"a", u"b", -1, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.text));
    WideString text(c.text);
    // Replace answers how many replacements it made.
    EXPECT_EQ(text.Replace(WideString(c.find), WideString(c.with), c.maxCount), c.replaced);
    EXPECT_EQ(text, c.result);
  }
}

TEST(StringSplitToArray, CutsAtEveryDelimiterAndKeepsTheTrailingEmptyPieceOnlyWhenAsked) {
  const struct {
    const char16_t* text;
    bool keepTrailing;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"a\tb\t\tc", false, {u"a", u"b", u"", u"c"}},
      {u"\ta", false, {u"", u"a"}},
      {u"a\t", false, {u"a"}},
      {u"a\t", true, {u"a", u""}},
      {u"abc", true, {u"abc"}},
      {u"", true, {u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.text));
    const Qv::StringArrayT<WCHAR, char> pieces = WideString(c.text).SplitToArray(WideString(u"\t"), -1, c.keepTrailing);
    std::vector<std::u16string> got;
    for (ULONG i = 0; i < pieces.GetCount(); ++i) got.emplace_back(pieces.GetAt(i).GetCString());
    EXPECT_EQ(got, c.pieces);
  }
}

TEST(NarrowString, TakesTheFirstUnitsOfWideTextAsUtf8) {
  // count is in wide units, not bytes: three units of "Grü" become four bytes because ü takes two;
  // a count beyond the text stops at its end, and a null text gives the empty string.
  const struct {
    const char16_t* text;
    ULONG count;
    const char* result;
  } cases[] = {
      {u"Gr\u00fc\u00dfe", 3, "Gr\xc3\xbc"},
      {u"Gr\u00fc\u00dfe", 100, "Gr\xc3\xbc\xc3\x9f" "e"},
      {u"\u20ac", 1, "\xe2\x82\xac"},
      {u"abc", 0, ""},
      {u"", 5, ""},
      {nullptr, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    NarrowString text("old");
    text.AssignWideCount(c.text, c.count);
    EXPECT_EQ(text, c.result);
  }
  EXPECT_EQ(NarrowString(WideString(u"\u00e9t\u00e9")), "\xc3\xa9t\xc3\xa9");
  // One character outside the basic plane, two UTF-16 units, becomes one four-byte sequence.
  EXPECT_EQ(NarrowString(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(NarrowString(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(NarrowString, InsertsConvertedWideTextAtABytePosition) {
  // pos counts bytes of the narrow string and maxLength wide units of the inserted text; a
  // position past the end, 4 in a three-byte string, is refused and leaves the string as it was.
  const struct {
    ULONG pos;
    const char16_t* text;
    ULONG maxLength;
    QVRESULT result;
    const char* after;
  } cases[] = {
      {1, u"\u00fc", 5, S_OK, "a\xc3\xbc" "bc"},
      {3, u"xyz", 2, S_OK, "abcxy"},
      {0, u"xy", 5, S_OK, "xyabc"},
      {4, u"x", 1, E_INVALIDARG, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    NarrowString text("abc");
    EXPECT_EQ(text.InsertWide(c.pos, c.text, c.maxLength), c.result);
    EXPECT_EQ(text, c.after);
  }
}

TEST(WideString, OneNarrowCharacterIsTakenAsUtf8) {
  EXPECT_EQ(WideString('A'), u"A");
  EXPECT_EQ(WideString('\t'), u"\t");
  EXPECT_EQ(WideString('\xe9'), u"") << "a byte of a longer sequence is no character alone";
}

}  // namespace QvTests
