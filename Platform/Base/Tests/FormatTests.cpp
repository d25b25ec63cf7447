/*
 * Checks the narrow and wide formatters against the Windows printf rules. Each ROW runs one format
 * and its arguments through FormatNarrow. It also converts the format to UTF-16 and runs it
 * through FormatWide, then compares both results, as UTF-8, with one expected string. Typed tests
 * drive the bounded _snprintf/_snwprintf and the _vsnprintf_s/_vsnwprintf_s forms over char and
 * WCHAR, writing into a '#'-filled buffer so that untouched units show. Other tests cover refused
 * conversions, output that grows long, the allocation size for huge widths, agreement with
 * std::snprintf at high precision, and death on a null format or buffer.
 */
#include "Platform/Base/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

#include "Platform/Base/Testing/AllocationHooks.h"
#include "Platform/Base/Utf.h"

namespace {

using Platform::FormatNarrow;
using Platform::FormatWide;
using Platform::ToUtf16;
using Platform::ToUtf8;

// The same format and arguments through the narrow and the wide formatter, both as UTF-8.
struct BothWidths {
  // Holds what FormatNarrow returns, next to FormatWide's result converted to UTF-8 so that one
  // narrow expectation can check both.
  std::string narrow;
  std::string wide;
};

template <typename... Args>
BothWidths Both(const char* format, Args... args) {
  // The arguments go unchanged to both formatters, so a row must use conversions whose argument
  // type is the same at both widths. That is why the string rows use %hs and %ws rather than %s.
  return {FormatNarrow(format, args...), ToUtf8(FormatWide(ToUtf16(format).c_str(), args...))};
}

// One table row: the format, kept for the trace message, both results, computed when the row is
// built, and the text that both must equal.
struct Case {
  const char* format;
  BothWidths actual;
  std::string expected;
};

// The expected text comes first so that a row reads as result, then call. The format is expanded
// twice, once kept for SCOPED_TRACE and once passed to Both.
#define ROW(expected, format, ...) \
  Case { format, Both(format, __VA_ARGS__), expected }

// Checks each width separately, so a failure names the formatter that differs, with the format
// shown in the trace.
void ExpectAll(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->format);
    EXPECT_EQ(c->actual.narrow, c->expected);
    EXPECT_EQ(c->actual.wide, c->expected);
  }
}

// Deduces the array length, so tables need no separate count.
template <size_t N>
void ExpectAll(const Case (&cases)[N]) {
  ExpectAll(cases, cases + N);
}

TEST(Format, IntegerSizesFollowWindowsWidths) {
  const Case cases[] = {
      ROW("-42", "%d", -42),
      ROW("-42", "%i", -42),
      ROW("-1 7", "%ld %d", ULONG{0xFFFFFFFF}, 7),  // LONG is 32-bit
      ROW("ffffffff", "%lx", ULONG{0xFFFFFFFF}),
      ROW("4294967295", "%lu", ULONG{0xFFFFFFFF}),
      ROW("-1", "%hd", 0xFFFF),
      ROW("65535", "%hu", 0xFFFF),
      ROW("-1", "%hhd", 0xFF),
      ROW("255", "%hhu", 0x1FF),
      ROW("-9223372036854775808", "%I64d", std::numeric_limits<int64_t>::min()),
      ROW("18446744073709551615", "%I64u", ~uint64_t{0}),
      ROW("123456789ABCDEF0", "%I64X", uint64_t{0x123456789ABCDEF0}),
      ROW("-5000000000", "%lld", -5000000000LL),
      ROW("5000000000", "%llu", 5000000000ULL),
      ROW("-1", "%I32d", 0xFFFFFFFFu),
      ROW("10000000000 10000000000 2540be400", "%Id %Iu %Ix", int64_t{10000000000}, uint64_t{10000000000},
          uint64_t{10000000000}),
      ROW("10000000000", "%zu", size_t{10000000000}),
      ROW("777", "%o", 0777),
      ROW("beef BEEF", "%x %X", 0xBEEF, 0xBEEF),
  };
  ExpectAll(cases);
}

TEST(Format, FlagsWidthAndPrecisionShapeIntegers) {
  // The precision sets the minimum number of digits and the width pads after it. For %5.3d of 42,
  // precision 3 gives "042" and width 5 adds two spaces. %.0d of 0 prints no digit at all.
  const Case cases[] = {
      ROW("   42", "%5d", 42),
      ROW("42   |", "%-5d|", 42),
      ROW("00042", "%05d", 42),
      ROW("-0042", "%05d", -42),
      ROW("+42", "%+d", 42),
      ROW(" 42", "% d", 42),
      ROW("+42", "%+ d", 42),  // plus wins over space
      ROW("  042", "%5.3d", 42),
      ROW("  042", "%05.3d", 42),  // a precision turns zero padding off
      ROW("", "%.0d", 0),
      ROW("0x2a 0X2A 0", "%#x %#X %#x", 42, 42, 0),
      ROW("0x002a", "%#06x", 42),
      ROW("017 0", "%#o %#.0o", 15, 0),
      ROW("   42", "%*d", 5, 42),
      ROW("42   |", "%*d|", -5, 42),  // a negative * width left-aligns
      ROW("00042", "%.*d", 5, 42),
      ROW("42", "%.*d", -3, 42),  // a negative * precision counts as none
      ROW("-0000000007", "%0*lld", 11, -7LL),
      ROW("100%", "%d%%", 100),
  };
  ExpectAll(cases);
}

TEST(Format, FloatsTakeDoublesIncludingLongDoubleSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The L and l prefixes are accepted on floating conversions and read a double. '#' keeps the
  // point even at precision 0, so %#.0f of 3.0 gives "3.". Infinity is padded with spaces, not
  // zeros, under %05f.
  const Case cases[] = {
      ROW("44100.000000", "%Lf", 44100.0),
      ROW("44100", "%.*Lf", 0, 44100.0),
      ROW("44100.0", "%.*Lf", 1, 44100.0),
      ROW("3.140000", "%lf", 3.14),
      ROW("-000003.14", "%010.2f", -3.14159),
      ROW("+3.1 |  3.1", "%+.1f | % .1f", 3.14, 3.14),
      ROW("3.", "%#.0f", 3.0),
      ROW("-0.000000", "%f", -0.0),
      ROW("1.234568e+04 1.234568E+04", "%e %E", 12345.678, 12345.678),
      ROW("0.0001 1e-05 1E-05", "%g %g %G", 0.0001, 0.00001, 0.00001),
      ROW("1.50000", "%#g", 1.5),
      ROW("0.10000000000000000555", "%.20g", 0.1),
      ROW("0x1.0000000000000p+0", "%a", 1.0),
      ROW("-0X1.80P+1", "%.2A", -3.0),
      ROW("0x0001.0p+0", "%#011.1a", 1.0),
      ROW("inf -INF", "%f %F", inf, -inf),
      ROW("  inf", "%05f", inf),
      ROW("nan NAN", "%f %E", nan, nan),
      ROW("-nan(ind)", "%f", -nan),  // what 0/0 gives
      ROW("-NAN(IND)", "%G", -nan),
  };
  ExpectAll(cases);
}

TEST(Format, PointerIsSixteenUpperCaseDigits) {
  // %p prints 16 upper-case hex digits with no 0x, so a 32-bit value is zero-extended. A width
  // above 16 pads on the left with spaces.
  const Case cases[] = {
      ROW("00000000DEADBEEF", "%p", reinterpret_cast<void*>(uintptr_t{0xDEADBEEF})),
      ROW("0000000000000000", "%p", static_cast<void*>(nullptr)),
      ROW("  0000000000000001", "%18p", reinterpret_cast<void*>(uintptr_t{1})),
  };
  ExpectAll(cases);
}

TEST(Format, StringWidthFollowsFormatWidthAndSizePrefix) {
  const char* narrowText = "n\xC3\xA9";  // "né" in UTF-8
  const WCHAR* wideText = u"w\u00e9";
  // Without a prefix, %s and %c take the formatter's own width and %S and %C take the other width.
  // h always means narrow, and w or l means wide. Narrow output is UTF-8, so wide "é" becomes two
  // bytes. The last row shows a four-byte UTF-8 argument passing through the wide output and back
  // unchanged.
  struct TextCase {
    const char* rule;
    std::string actual;
    std::string expected;
  } cases[] = {
      {"narrow %s", FormatNarrow("%s", narrowText), "n\xC3\xA9"},
      {"narrow %S", FormatNarrow("%S", wideText), "w\xC3\xA9"},
      {"narrow %ws", FormatNarrow("%ws", wideText), "w\xC3\xA9"},
      {"narrow %ls", FormatNarrow("%ls", wideText), "w\xC3\xA9"},
      {"narrow %hs", FormatNarrow("%hs", narrowText), "n\xC3\xA9"},
      {"narrow %hS", FormatNarrow("%hS", narrowText), "n\xC3\xA9"},
      {"narrow %c %C", FormatNarrow("%c %C", 'x', u'\u00e9'), "x \xC3\xA9"},
      {"narrow %hc %wc %lc", FormatNarrow("%hc %wc %lc", 'a', u'b', u'\u4e2d'), "a b \xE4\xB8\xAD"},
      {"wide %s", ToUtf8(FormatWide(u"%s", wideText)), "w\xC3\xA9"},
      {"wide %S", ToUtf8(FormatWide(u"%S", narrowText)), "n\xC3\xA9"},
      {"wide %ws", ToUtf8(FormatWide(u"%ws", wideText)), "w\xC3\xA9"},
      {"wide %ls", ToUtf8(FormatWide(u"%ls", wideText)), "w\xC3\xA9"},
      {"wide %hs", ToUtf8(FormatWide(u"%hs", narrowText)), "n\xC3\xA9"},
      {"wide %lS", ToUtf8(FormatWide(u"%lS", wideText)), "w\xC3\xA9"},
      {"wide %c %C", ToUtf8(FormatWide(u"%c %C", u'\u00e9', 'x')), "\xC3\xA9 x"},
      {"wide %hc %wc", ToUtf8(FormatWide(u"%hc %wc", 'a', u'\u4e2d')), "a \xE4\xB8\xAD"},
      {"wide surrogate pair", ToUtf8(FormatWide(u"%hs", "\xF0\x9F\x8E\xB9")), "\xF0\x9F\x8E\xB9"},
  };
  // Each row here calls a single formatter, so its result is compared directly instead of through
  // ExpectAll.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(Format, StringsTakeWidthPrecisionAndNullText) {
  const char* none = nullptr;
  const WCHAR* noneWide = nullptr;
  // Width and precision count text units, and the precision cuts the text. A null string prints
  // "(null)", and the precision cuts that too, so %.3hs of null gives "(nu".
  const Case cases[] = {
      ROW("  abc|abc  |", "%5hs|%-5hs|", "abc", "abc"),
      ROW("ab", "%.2hs", "abcdef"),
      ROW("abc", "%.*ws", 3, u"abcdef"),
      ROW("00abc", "%05hs", "abc"),  // the Windows run time zero-pads text too
      ROW("(null) (null)", "%hs %ws", none, noneWide),
      ROW("(nu", "%.3hs", none),
      ROW("    x", "%5hc", 'x'),
      ROW("SID_a    |", "SID_%-*hs|", 5, "a"),
  };
  ExpectAll(cases);
}

TEST(Format, CountedStringsPrintTheirLengthOnly) {
  char ansiBuffer[] = "abcdef";
  WCHAR wideBuffer[] = u"\\Registry\\Machine\\X";
  ANSI_STRING ansi{3, sizeof ansiBuffer, ansiBuffer};
  // Counted strings are built as length, maximum length and buffer, with lengths in bytes. The
  // ANSI length 3 prints only "abc" of "abcdef". The unicode length, 17 units times sizeof(WCHAR),
  // stops just before the final separator and "X".
  UNICODE_STRING unicode{static_cast<USHORT>(17 * sizeof(WCHAR)), sizeof wideBuffer, wideBuffer};
  // A counted string with length 0 and a null buffer prints "(null)", as does a null pointer to
  // one. A precision of 4 on %wZ cuts the output to four units.
  UNICODE_STRING empty{0, 0, nullptr};
  const UNICODE_STRING* nullString = nullptr;
  const Case cases[] = {
      ROW("[abc]", "[%Z]", &ansi),
      ROW("\\Registry\\Machine", "%wZ", &unicode),
      ROW("\\Reg", "%.4wZ", &unicode),
      ROW("(null) (null)", "%wZ %lZ", &empty, nullString),
  };
  ExpectAll(cases);
}

// Every format in the list is refused as a whole: %n is refused, and the others are cut short or
// pair a size prefix with a conversion it does not allow. The bounded calls return -1, set EINVAL
// and leave just a terminator in the first unit; FormatNarrow returns an empty string.
TEST(Format, InvalidConversionsAreRefusedWithoutWriting) {
  int target = 1234;
  const char* formats[] = {"%n", "ab%n", "%q", "%", "%5", "%l", "%I64", "%wd", "%Ld", "%hf", "%lls", "%I64Z"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    char narrow[16] = "unchanged";
    // errno is cleared first, so that EINVAL can only have come from this call.
    errno = 0;
    EXPECT_EQ(_snprintf(narrow, sizeof narrow, format, &target), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(narrow, "");
    WCHAR wide[16] = u"unchanged";
    EXPECT_EQ(_snwprintf(wide, 16, ToUtf16(format).c_str(), &target), -1);
    EXPECT_EQ(wide[0], u'\0');
    EXPECT_EQ(FormatNarrow(format, &target), "");
  }
  // target is the argument to every format, so its unchanged value shows that no %n wrote through
  // it.
  EXPECT_EQ(target, 1234);
}

template <typename Char>
std::basic_string<Char> Text(std::string_view ascii) {
  return std::basic_string<Char>(ascii.begin(), ascii.end());
}

template <typename Char, typename... Args>
int Bounded(Char* buffer, size_t count, const Char* format, Args... args) {
  if constexpr (std::is_same_v<Char, char>) {
    return _snprintf(buffer, count, format, args...);
  } else {
    return _snwprintf(buffer, count, format, args...);
  }
}

template <typename Char>
int SecureFormat(Char* buffer, size_t size, size_t count, const Char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = 0;
  if constexpr (std::is_same_v<Char, char>) {
    result = _vsnprintf_s(buffer, size, count, format, args);
  } else {
    result = _vsnwprintf_s(buffer, size, count, format, args);
  }
  va_end(args);
  return result;
}

template <typename Char>
class BoundedFormat : public ::testing::Test {};

using Widths = ::testing::Types<char, WCHAR>;
// Runs each typed test once with char and once with WCHAR.
TYPED_TEST_SUITE(BoundedFormat, Widths);

// '#' marks a unit the formatter must not touch.
TYPED_TEST(BoundedFormat, WritesAtMostCountAndTerminatesOnlyWhenShorter) {
  // "ab %d" of 42 is five units. A count of 6 or more gets those units plus a terminator and
  // returns 5. A count of exactly 5 returns 5 with no terminator. A smaller count writes count
  // units without a terminator and returns -1.
  struct BoundedCase {
    size_t count;
    int result;
    std::string_view buffer;
  } cases[] = {
      {8, 5, std::string_view("ab 42\0##", 8)},
      {6, 5, std::string_view("ab 42\0##", 8)},
      {5, 5, "ab 42###"},  // exactly count: no terminator
      {4, -1, "ab 4####"},
      {1, -1, "a#######"},
      {0, -1, "########"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Each case starts from a fresh eight-unit '#' buffer, so any unit written at or past count
    // would show in the comparison.
    auto buffer = Text<TypeParam>("########");
    auto format = Text<TypeParam>("ab %d");
    EXPECT_EQ(Bounded<TypeParam>(buffer.data(), c.count, format.c_str(), 42), c.result);
    EXPECT_EQ(buffer, Text<TypeParam>(c.buffer));
  }
}

TYPED_TEST(BoundedFormat, NullBufferWithZeroCountMeasures) {
  auto format = Text<TypeParam>("%d-%d");
  // A null buffer with count 0 writes nothing and returns the full length: "123-4567" is 3 + 1 + 4
  // = 8 units.
  EXPECT_EQ(Bounded<TypeParam>(nullptr, 0, format.c_str(), 123, 4567), 8);
}

TYPED_TEST(BoundedFormat, SecureFormsTerminateOrEmptyTheBuffer) {
  // The _s forms terminate whatever they write. A count below the output length writes count units
  // plus a terminator and returns -1 without setting errno. _TRUNCATE fills size - 1 units, so
  // size 4 gives "ab ". When count leaves no room for a terminator within size, the call sets
  // ERANGE and zeroes only the first unit, as in the "too small" row.
  struct SecureCase {
    const char* rule;
    size_t size;
    size_t count;
    int result;
    int error;
    std::string_view buffer;
  } cases[] = {
      {"fits", 8, 8, 5, 0, std::string_view("ab 42\0##", 8)},
      {"fits exactly", 6, 6, 5, 0, std::string_view("ab 42\0##", 8)},
      {"count cuts", 8, 3, -1, 0, std::string_view("ab \0####", 8)},
      {"count equals output", 8, 5, 5, 0, std::string_view("ab 42\0##", 8)},
      {"truncate", 4, _TRUNCATE, -1, 0, std::string_view("ab \0####", 8)},
      {"too small", 5, 5, -1, ERANGE, std::string_view("\0b 4####", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    auto buffer = Text<TypeParam>("########");
    auto format = Text<TypeParam>("ab %d");
    // errno is cleared before each call, so a 0 in the table means the call set nothing.
    errno = 0;
    EXPECT_EQ(SecureFormat<TypeParam>(buffer.data(), c.size, c.count, format.c_str(), 42), c.result);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(buffer, Text<TypeParam>(c.buffer));
  }
}

TEST(Format, LongOutputGrowsTheString) {
  const std::string expected = std::string(20000, ' ') + "x";
  // A width of 20001 pads "x" with 20000 spaces, and both formatters must return the full text.
  EXPECT_EQ(FormatNarrow("%20001hs", "x"), expected);
  EXPECT_EQ(FormatWide(u"%20001hs", "x"), ToUtf16(expected));
}

// A format asking for a huge width or precision, formatted into 16 units and measured.
struct HugeCase {
  const char* format;
  // Return of the null-buffer, zero-count call: the length the whole output would have.
  int measured;
  // Return of the call into the 16-unit buffer.
  int written;
  std::string buffer;
  // Largest single allocation the watch saw during both calls.
  size_t largestAllocation;
};

template <typename... Args>
HugeCase Huge(const char* format, Args... args) {
  // The watch is created before either call, so it sees allocations from both. The brace
  // initialiser runs the measuring call first.
  Platform::Testing::AllocationWatch watch;
  HugeCase c{format, _snprintf(nullptr, 0, format, args...), 0, std::string(16, '#'), 0};
  c.written = _snprintf(c.buffer.data(), c.buffer.size(), format, args...);
  c.largestAllocation = watch.Largest();
  return c;
}

// Padding and precision zeros go straight into the bounded output: what a conversion asks for
// costs no memory beyond the buffer (formats can come from resources).
TEST(Format, HugeWidthOrPrecisionCostsOnlyTheBuffer) {
  // Skips where the allocation hooks are missing, since the limit on allocation size could not be
  // checked.
  if (!Platform::Testing::AllocationWatch::Available()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
  // The measured lengths follow from the output shape. %.999999999f of 0.5 is "0." plus 999999999
  // digits, 1000000001 in all. %e adds "e+00", giving 1000000005, and %a is "0x1." plus "p+0",
  // giving 1000000006. %#g gives 999999999 significant digits and a point. Plain %g drops trailing
  // zeros, so it measures 3 and fits.
  struct Expected {
    HugeCase actual;
    int measured;
    int written;
    std::string buffer;
  } cases[] = {
      {Huge("%999999999d", 42), 999999999, -1, std::string(16, ' ')},
      {Huge("%-999999999d", 42), 999999999, -1, "42" + std::string(14, ' ')},
      {Huge("%0999999999d", -42), 999999999, -1, "-" + std::string(15, '0')},
      {Huge("%.999999999d", 42), 999999999, -1, std::string(16, '0')},
      {Huge("%#.999999999o", 8), 999999999, -1, std::string(16, '0')},
      {Huge("%999999999s", "x"), 999999999, -1, std::string(16, ' ')},
      {Huge("%.999999999f", 0.5), 1000000001, -1, "0.50000000000000"},
      {Huge("%.999999999e", 1.5), 1000000005, -1, "1.50000000000000"},
      {Huge("%#.999999999g", 1.5), 1000000000, -1, "1.50000000000000"},
      {Huge("%.999999999a", 1.5), 1000000006, -1, "0x1.800000000000"},
      {Huge("%.999999999g", 1.5), 3, 3, std::string("1.5\0############", 16)},
      // Longer than an int counts: refused, with an empty buffer.
      {Huge("%2147483647d%d", 1, 2), -1, -1, std::string(1, '\0') + std::string(15, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actual.format);
    EXPECT_EQ(c.actual.measured, c.measured);
    EXPECT_EQ(c.actual.written, c.written);
    EXPECT_EQ(c.actual.buffer, c.buffer);
    // Each case must stay under 64 KiB of allocation, although the measured lengths reach about a
    // gigabyte.
    EXPECT_LT(c.actual.largestAllocation, 64u * 1024);
  }
  // FormatNarrow gets the same over-long format and must return empty, again without a large
  // allocation.
  Platform::Testing::AllocationWatch watch;
  EXPECT_EQ(FormatNarrow("%2147483647d%d", 1, 2), "");
  EXPECT_LT(watch.Largest(), 64u * 1024);
}

// Digits past a double's exact expansion are zeros that the formatter writes itself; the text is
// the run time's all the same.
TEST(Format, PrecisionBeyondTheExactDigitsMatchesTheRunTime) {
  const char* formats[] = {"%.1500f", "%.1500e", "%.1500E", "%.1500g", "%#.1500g", "%#.1500G", "%.1500a", "%#.1500A"};
  // The values cover a fraction with a long exact expansion, a negative, a large exponent, the
  // smallest subnormal double and zero.
  const double values[] = {0.1, -2.5, 1e300, 5e-324, 123.456, 0.0};
  for (const char* format : formats) {
    for (double value : values) {
      SCOPED_TRACE(std::string(format) + " of " + std::to_string(value));
      // std::snprintf first measures the output, and the string is sized to it. The second call
      // passes size + 1 so that its terminator lands in the string's own terminator slot.
      std::string expected(std::snprintf(nullptr, 0, format, value), '\0');
      std::snprintf(expected.data(), expected.size() + 1, format, value);
      EXPECT_EQ(FormatNarrow(format, value), expected);
    }
  }
}

// A null format, or a null buffer with a non-zero count, ends the process. The message names the
// function and the count.
TEST(FormatDeathTest, NullFormatOrBufferFailsLoudly) {
  char buffer[4];
  const char* none = nullptr;
  EXPECT_DEATH(_snprintf(buffer, sizeof buffer, none), "_snprintf: null format");
  EXPECT_DEATH(_snprintf(nullptr, 4, "x"), "_snprintf: null buffer with count 4");
  EXPECT_DEATH(_snwprintf(nullptr, 4, u"x"), "_snwprintf: null buffer with count 4");
}

}  // namespace
