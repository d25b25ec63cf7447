/*
 * Checks FormatSkinText, which fills a format's conversions from a list of integer and text
 * arguments and uses the built-in format when the given one does not fit them. A format fits only
 * when its bare "%d" and "%s" conversions match the arguments' types in order and in number, with
 * "%%" as a literal percent. Widths, flags, length modifiers, positional or other conversions, and
 * a trailing lone "%" all lead to the built-in text.
 */
#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace QvTests {
namespace {

using Qv::FormatSkinText;
using String = Qv::StringT<WCHAR, char>;

// Narrows the wide result so failures print readably and compare with the char expectations.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

constexpr WCHAR BuiltIn[] = u"built-in %d";

TEST(FormatSkinText, FillsOnlyTheExpectedConversionOfOneCount) {
  struct Case {
    const WCHAR* format;
    const char* expected;
  };
  const Case cases[] = {
      {u"Docked parts: %d", "Docked parts: 3"},
      {u"%d parts", "3 parts"},
      {u"100%% of %d", "100% of 3"},
      {u"", "built-in 3"},
      {u"no count", "built-in 3"},
      {u"%d and %d", "built-in 3"},
      {u"%s", "built-in 3"},
      {u"%n", "built-in 3"},
      {u"%x", "built-in 3"},
      {u"%5d", "built-in 3"},
      {u"%-d", "built-in 3"},
      {u"%ld", "built-in 3"},
      {u"%1$d", "built-in 3"},
      {u"%d %", "built-in 3"},
      {u"%", "built-in 3"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(Narrow(item.format));
    // Every row passes the single integer 3, so a format fits only with exactly one bare "%d"; any
    // other case prints the built-in text filled with 3.
    EXPECT_EQ(Narrow(FormatSkinText(item.format, BuiltIn, {3})), item.expected);
  }
}

TEST(FormatSkinText, TakesTextsAndIntegersInTheirOrder) {
  struct Case {
    const WCHAR* format;
    const char* expected;
  };
  const Case cases[] = {
      {u"Rename %s to %d", "Rename Look %d to -7"},
      {u"%d %s", "fallback Look %d -7"},
      {u"%s", "fallback Look %d -7"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(Narrow(item.format));
    // A "%" inside a text argument is not read again.
    EXPECT_EQ(Narrow(FormatSkinText(item.format, u"fallback %s %d", {u"Look %d", -7})), item.expected);
  }
}

TEST(FormatSkinText, PrintsTheWholeIntegerRange) {
  EXPECT_EQ(Narrow(FormatSkinText(u"%d", BuiltIn, {INT64_MIN})), "-9223372036854775808");
  EXPECT_EQ(Narrow(FormatSkinText(u"%d", BuiltIn, {INT64_MAX})), "9223372036854775807");
  EXPECT_EQ(Narrow(FormatSkinText(u"%d", BuiltIn, {0})), "0");
}

TEST(FormatSkinText, ABuiltInTextThatDoesNotMatchComesBackAsItStands) {
  // When the built-in format does not fit either, as "%s" against an integer, it comes back
  // unfilled; an empty argument list fits a text with no conversions.
  EXPECT_EQ(Narrow(FormatSkinText(u"%s", u"count %s", {2})), "count %s");
  EXPECT_EQ(Narrow(FormatSkinText(u"plain", u"no fields", {})), "plain");
}

}  // namespace
}  // namespace QvTests
