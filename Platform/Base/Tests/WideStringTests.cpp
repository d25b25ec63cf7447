/*
 * Tests the UTF-16 string routines that carry the Windows names: length, secure copy and append,
 * comparison, search, tokenising, and decimal and floating reading. It also tests the Platform
 * helpers for case mapping, character classes, and upper-casing and comparing whole names. Most
 * cases are tables checked in a loop with a trace per row. Comparisons are reduced to their sign
 * by Sign, so that only order matters. Death tests expect null arguments to end the process with a
 * message naming the routine that checked.
 */
#include "Platform/Base/WideString.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <string>
#include <string_view>

#include "Platform/Base/Utf.h"

namespace {

// Maps any comparison result to -1, 0 or 1, so the expectations depend on the sign only: for
// example, 37 and 1 both give 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(WideString, LengthsCountUnitsUpToTheTerminatorOrLimit) {
  EXPECT_EQ(wcslen(u""), 0u);
  EXPECT_EQ(wcslen(u"ab\U0001F3B9"), 4u);  // a surrogate pair is two units
  // wcsnlen stops at the limit, 3, before the terminator, and at the terminator, 2, when the limit
  // is larger.
  EXPECT_EQ(wcsnlen(u"abcdef", 3), 3u);
  EXPECT_EQ(wcsnlen(u"ab", 10), 2u);
}

TEST(WideString, SecureCopiesTerminateOrEmptyTheDestination) {
  // A count of 0 selects wcscpy_s; otherwise wcsncpy_s copies at most count units. The size
  // includes the terminator, so "abcde" needs 6. On ERANGE the destination is emptied. _TRUNCATE
  // copies size - 1 units and returns STRUNCATE, so size 4 gives "abc".
  struct Case {
    const char* rule;
    size_t size;
    size_t count;  // 0: wcscpy_s
    errno_t result;
    std::u16string contents;
  } cases[] = {
      {"copy fits", 8, 0, 0, u"abcde"},
      {"copy fits exactly", 6, 0, 0, u"abcde"},
      {"copy too small", 5, 0, ERANGE, u""},
      {"count shorter than text", 8, 3, 0, u"abc"},
      {"count longer than text", 8, 50, 0, u"abcde"},
      {"count does not fit", 3, 4, ERANGE, u""},
      {"truncate", 4, _TRUNCATE, STRUNCATE, u"abc"},
      {"truncate fits", 6, _TRUNCATE, 0, u"abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Seven '#' and a terminator fill the buffer, so any leftover text would show in the result.
    WCHAR buffer[8] = u"#######";
    errno_t result = c.count == 0 ? wcscpy_s(buffer, c.size, u"abcde") : wcsncpy_s(buffer, c.size, u"abcde", c.count);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::u16string(buffer), c.contents);
  }
}

TEST(WideString, SecureAppendNeedsTerminatedDestinationAndRoom) {
  // Appending "cde" to "ab" needs size 6. A destination with no terminator within size gives
  // EINVAL. Both failures leave the destination emptied.
  struct Case {
    const char* rule;
    std::u16string start;
    size_t size;
    errno_t result;
    std::u16string contents;
  } cases[] = {
      {"fits", u"ab", 8, 0, u"abcde"},
      {"fits exactly", u"ab", 6, 0, u"abcde"},
      {"no room", u"ab", 5, ERANGE, u""},
      {"unterminated", u"abcdefgh", 8, EINVAL, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // "abcdefgh" fills all eight units the call is told about, so its terminator lies at the ninth
    // unit, outside size.
    WCHAR buffer[9] = {};
    std::copy(c.start.begin(), c.start.end(), buffer);
    EXPECT_EQ(wcscat_s(buffer, c.size, u"cde"), c.result);
    EXPECT_EQ(std::u16string(buffer), c.contents);
  }
}

TEST(WideString, ComparisonsOrderByUnsignedUnit) {
  // The insensitive forms compare lower-case forms. So '_' (0x5F) sorts after 'A' (0x41) when case
  // counts, but before 'a' (0x61) when it does not.
  struct Case {
    const WCHAR* left;
    const WCHAR* right;
    size_t count;  // SIZE_MAX: the whole text
    int sensitive;
    int insensitive;
  } cases[] = {
      {u"abc", u"abc", SIZE_MAX, 0, 0},
      {u"abc", u"abd", SIZE_MAX, -1, -1},
      {u"abc", u"ab", SIZE_MAX, 1, 1},
      {u"ABC", u"abc", SIZE_MAX, -1, 0},
      {u"abX", u"abY", 2, 0, 0},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", SIZE_MAX, -1, 0},
      {u"\uFFFF", u"a", SIZE_MAX, 1, 1},                   // units compare unsigned
      {u"_", u"A", SIZE_MAX, 1, -1},                       // lower-case forms: '_' sorts before 'a'
      {u"\u0416\u0438\u0437\u043d\u044c", u"\u0436\u0418\u0417\u041d\u042c", SIZE_MAX, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.left) + " / " + Platform::ToUtf8(c.right));
    // Only whole-text rows also test the unbounded forms; the counted forms with SIZE_MAX compare
    // whole texts too.
    if (c.count == SIZE_MAX) {
      EXPECT_EQ(Sign(wcscmp(c.left, c.right)), c.sensitive);
      EXPECT_EQ(Sign(_wcsicmp(c.left, c.right)), c.insensitive);
    }
    EXPECT_EQ(Sign(wcsncmp(c.left, c.right, c.count)), c.sensitive);
    EXPECT_EQ(Sign(_wcsnicmp(c.left, c.right, c.count)), c.insensitive);
  }
}

TEST(WideString, SearchesFindFirstLastAndSubstring) {
  const WCHAR* text = u"a.b.c";
  EXPECT_EQ(wcschr(text, u'.'), text + 1);
  EXPECT_EQ(wcsrchr(text, u'.'), text + 3);
  EXPECT_EQ(wcschr(text, u'\0'), text + 5);
  EXPECT_EQ(wcschr(text, u'x'), nullptr);
  EXPECT_EQ(wcsrchr(text, u'x'), nullptr);
  EXPECT_EQ(wcsstr(text, u"b.c"), text + 2);
  // An empty needle matches at the start of the text.
  EXPECT_EQ(wcsstr(text, u""), text);
  EXPECT_EQ(wcsstr(text, u"c.d"), nullptr);
  // wcscspn counts the units before the first one found in the set, or the whole length when none
  // appears.
  EXPECT_EQ(wcscspn(text, u".c"), 1u);
  EXPECT_EQ(wcscspn(text, u"xyz"), 5u);
  WCHAR writable[] = u"xyz";
  EXPECT_EQ(wcsstr(writable, u"z"), writable + 2);
}

TEST(WideString, TokenizeSkipsLeadingDelimitersAndEndsWithNull) {
  WCHAR text[] = u",,one, two,,three,";
  WCHAR* context = nullptr;
  std::u16string tokens;
  // wcstok_s writes terminators over delimiters inside text and keeps its position in context. The
  // first call passes the text; later calls pass null to continue from context.
  for (WCHAR* token = wcstok_s(text, u", ", &context); token != nullptr; token = wcstok_s(nullptr, u", ", &context)) {
    tokens += std::u16string(token) + u"|";
  }
  EXPECT_EQ(tokens, u"one|two|three|");
  WCHAR onlyDelimiters[] = u",,";
  // Text holding only delimiters yields no token, even on the first call.
  EXPECT_EQ(wcstok_s(onlyDelimiters, u",", &context), nullptr);
}

// _wtoi skips leading whitespace, takes one sign, reads ASCII digits up to any other unit, and
// clamps overflow to INT_MAX or INT_MIN. Text with no digits gives 0.
TEST(WideString, DecimalReadingStopsAtFirstOtherUnitAndClamps) {
  struct Case {
    const WCHAR* text;
    int value;
  } cases[] = {
      {u"42", 42},          {u"  \t-17x", -17}, {u"+8", 8},
      {u"x1", 0},           {u"", 0},           {u"2147483647", INT_MAX},
      {u"-2147483648", INT_MIN}, {u"99999999999", INT_MAX}, {u"-99999999999", INT_MIN},
      {u"\uFF11", 0},  // full-width digits are not digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.text));
    EXPECT_EQ(_wtoi(c.text), c.value);
  }
}

// SaturatingAtoi reads narrow text the same way: "2147483648", one past INT_MAX, clamps to
// INT_MAX.
TEST(WideString, NarrowDecimalReadingClampsAsTheWideOneDoes) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"  -17x", -17}, {"+8", 8}, {"x1", 0}, {"", 0}, {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"99999999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Platform::SaturatingAtoi(c.text), c.value);
  }
}

// _wtof reads the leading number, including hex and infinity forms. "1e" has no exponent digits
// and reads as 1. Overflow gives HUGE_VAL with its sign.
TEST(WideString, FloatingReadingTakesTheLeadingNumber) {
  const struct {
    const WCHAR* text;
    double value;
  } cases[] = {
      {u"0.5", 0.5},       {u"  -2.25e1px", -22.5}, {u"+.5", 0.5},     {u"1e", 1.0},
      {u"0x10", 16.0},     {u"x1", 0.0},            {u"", 0.0},        {u"1e999", HUGE_VAL},
      {u"-1e999", -HUGE_VAL}, {u"inf", HUGE_VAL},   {u"3\u00B72", 3.0},  // stops at the first non-ASCII unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.text));
    EXPECT_EQ(_wtof(c.text), c.value);
  }
  // NaN is checked with isnan, because NaN never compares equal.
  EXPECT_TRUE(std::isnan(_wtof(u"nan")));
}

// Each pair must map in both directions, and each form must map to itself, in the Platform helpers
// and in towlower and towupper alike. The pairs include the ends of mapped ranges, and U+0178,
// whose lower form U+00FF lies in another block.
TEST(WideString, CaseMappingCoversTheListedRangesBothWays) {
  struct Case {
    WCHAR upper;
    WCHAR lower;
  } pairs[] = {
      {u'A', u'a'},           {u'Z', u'z'},           {u'\u00C0', u'\u00E0'}, {u'\u00DE', u'\u00FE'},
      {u'\u0100', u'\u0101'}, {u'\u0139', u'\u013A'}, {u'\u0178', u'\u00FF'}, {u'\u017D', u'\u017E'},
      {u'\u01CD', u'\u01CE'}, {u'\u0232', u'\u0233'}, {u'\u0386', u'\u03AC'}, {u'\u038F', u'\u03CE'},
      {u'\u0391', u'\u03B1'}, {u'\u03A3', u'\u03C3'}, {u'\u0401', u'\u0451'}, {u'\u042F', u'\u044F'},
      {u'\u0460', u'\u0461'}, {u'\u04C1', u'\u04C2'}, {u'\u052E', u'\u052F'}, {u'\u0531', u'\u0561'},
      {u'\u1E00', u'\u1E01'}, {u'\u1EFE', u'\u1EFF'}, {u'\u2160', u'\u2170'}, {u'\u24B6', u'\u24D0'},
      {u'\uFF21', u'\uFF41'}, {u'\uFF3A', u'\uFF5A'},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(static_cast<int>(c.upper));
    EXPECT_EQ(Platform::ToLowerWide(c.upper), c.lower);
    EXPECT_EQ(Platform::ToUpperWide(c.lower), c.upper);
    EXPECT_EQ(Platform::ToLowerWide(c.lower), c.lower);
    EXPECT_EQ(Platform::ToUpperWide(c.upper), c.upper);
    EXPECT_EQ(towlower(c.upper), c.lower);
    EXPECT_EQ(towupper(c.lower), c.upper);
  }
}

TEST(WideString, CaseMappingLeavesOtherUnitsAlone) {
  // Digits, punctuation, letters with no one-unit partner under these rules, a lone high surrogate
  // and U+FFFF must all map to themselves.
  const WCHAR units[] = {u'0', u'@', u'[', u'\u00D7', u'\u00F7', u'\u00DF', u'\u00B5', u'\u0130',
                         u'\u0131', u'\u017F', u'\u03A2', u'\u03C2', u'\u4E2D', WCHAR{0xD83C}, u'\uFFFF'};
  for (WCHAR unit : units) {
    SCOPED_TRACE(static_cast<int>(unit));
    EXPECT_EQ(Platform::ToLowerWide(unit), unit);
    EXPECT_EQ(Platform::ToUpperWide(unit), unit);
  }
}

// Fixed rules on UTF-16 units: the answers never depend on the process locale.
TEST(WideString, CharacterClassesFollowFixedRulesOnUnits) {
  // For example, U+0085 is space but not printable, while U+00A0 and U+3000 are both. U+200B is
  // printable but not space. Surrogate units count as printable, and U+FFFE and U+FFFF as neither.
  const struct {
    WCHAR unit;
    bool space;
    bool print;
    bool hexDigit;
  } cases[] = {
      {0x00, false, false, false},  {0x09, true, false, false},   {0x0D, true, false, false},
      {0x1F, false, false, false},  {u' ', true, true, false},    {u'0', false, true, true},
      {u'9', false, true, true},    {u'A', false, true, true},    {u'F', false, true, true},
      {u'G', false, true, false},   {u'a', false, true, true},    {u'f', false, true, true},
      {u'g', false, true, false},   {u'~', false, true, false},   {0x7F, false, false, false},
      {0x85, true, false, false},   {0x9F, false, false, false},  {0xA0, true, true, false},
      {0xE9, false, true, false},   {0x1680, true, true, false},  {0x2000, true, true, false},
      {0x200A, true, true, false},  {0x200B, false, true, false}, {0x2028, true, false, false},
      {0x2029, true, false, false}, {0x202F, true, true, false},  {0x205F, true, true, false},
      {0x3000, true, true, false},  {0xD800, false, true, false}, {0xDFFF, false, true, false},
      {0xFF10, false, true, false}, {0xFFFD, false, true, false}, {0xFFFE, false, false, false},
      {0xFFFF, false, false, false},
  };
  // The current locale is saved, falling back to "C", and restored after both runs, so switching
  // to "C" and "C.UTF-8" does not leak into later tests.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::setlocale(LC_ALL, locale);
    for (const auto& each : cases) {
      SCOPED_TRACE(testing::Message() << locale << " U+" << std::hex << static_cast<int>(each.unit));
      EXPECT_EQ(iswspace(each.unit) != 0, each.space);
      EXPECT_EQ(iswprint(each.unit) != 0, each.print);
      EXPECT_EQ(iswxdigit(each.unit) != 0, each.hexDigit);
    }
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(WideString, WholeNamesUpperCaseUnitByUnit) {
  const struct {
    std::u16string_view text;
    std::u16string_view upper;
  } cases[] = {
      {u"", u""},
      {u"Kestrel.ini", u"KESTREL.INI"},
      {u"caf\u00e9 \u0430\u0431", u"CAF\u00c9 \u0410\u0411"},
      {u"stra\u00dfe", u"STRA\u00dfE"},  // no length-changing mapping
      {u"\U0001F600x", u"\U0001F600X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
    EXPECT_EQ(Platform::UpperCased(c.text), c.upper);
  }
}

// Names of different lengths are never equal, so "straße" does not match "STRASSE". Each row is
// also checked with the sides swapped.
TEST(WideString, NamesAreEqualIgnoringCaseOnlyAtTheSameLength) {
  const struct {
    std::u16string_view left;
    std::u16string_view right;
    bool equal;
  } cases[] = {
      {u"", u"", true},
      {u"Software", u"SOFTWARE", true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {u"Software", u"Softwar", false},
      {u"Softwar", u"Software", false},
      {u"Software", u"Softwere", false},
      {u"stra\u00dfe", u"STRASSE", false},
      {u"a", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.left)) + " vs " +
                 testing::PrintToString(std::u16string(c.right)));
    EXPECT_EQ(Platform::EqualIgnoringCase(c.left, c.right), c.equal);
    EXPECT_EQ(Platform::EqualIgnoringCase(c.right, c.left), c.equal);
  }
}

// The messages name the routine that does the check: wcslen reports as wcsnlen, and _wcsicmp as
// _wcsnicmp. A zero-size destination counts as no destination.
TEST(WideStringDeathTest, NullArgumentsFailLoudly) {
  WCHAR buffer[4] = {};
  const WCHAR* none = nullptr;
  EXPECT_DEATH(wcslen(none), "wcsnlen: null string");
  EXPECT_DEATH(_wcsicmp(u"a", none), "_wcsnicmp: null string");
  EXPECT_DEATH(wcscpy_s(buffer, 0, u"a"), "wcscpy_s: no destination");
  EXPECT_DEATH(wcsstr(u"a", none), "wcsstr: null string");
  EXPECT_DEATH(wcstok_s(nullptr, u",", nullptr), "wcstok_s: null context");
}

}  // namespace
