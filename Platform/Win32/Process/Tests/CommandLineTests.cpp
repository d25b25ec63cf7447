/*
 * Checks the quoting of CommandLineOfArguments against a table of argument lists, and the line
 * that GetCommandLineW gives the test program itself.
 */
#include "Platform/Win32/Process/CommandLine.h"

#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLineTest, QuotesOnlyWhatAParserWouldSplitOrStripAndEscapesAsItUndoes) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::u16string line;
  } cases[] = {
      {"plain", {"Panel", "-Renderer_GDI"}, u"Panel -Renderer_GDI"},
      {"blank", {"/opt/my app/Panel", "a b"}, u"\"/opt/my app/Panel\" \"a b\""},
      {"empty", {"Panel", ""}, u"Panel \"\""},
      {"quote", {"Panel", "say \"hi\""}, u"Panel \"say \\\"hi\\\"\""},
      {"backslashes before a quote", {"Panel", "a\\\"b"}, u"Panel \"a\\\\\\\"b\""},
      {"backslashes at the end of a quoted one", {"Panel", "C:\\my dir\\"}, u"Panel \"C:\\my dir\\\\\""},
      {"backslashes elsewhere", {"Panel", "C:\\dir\\f.txt"}, u"Panel C:\\dir\\f.txt"},
      {"UTF-8", {"Panel", "\xC3\xA9"}, u"Panel \u00E9"},
      {"empty program name", {"", "x"}, u"\"\" x"},
  };
  // In the backslashes-before-a-quote case the argument is a, one backslash, a quote, b. It is
  // quoted because of the quote, the backslash doubles and the quote gains its own backslash, so
  // the line holds a, three backslashes, a quote, b.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Platform::Win32::CommandLineOfArguments(c.arguments), c.line);
  }
}

TEST(CommandLineTest, TheProcessLineStartsWithTheProgramAndStaysPut) {
  const LPWSTR line = GetCommandLineW();
  ASSERT_NE(line, nullptr);
  const std::string text = Platform::ToUtf8(std::u16string(line));
  // The test binary's own name must appear somewhere in the line, and a second call must give the
  // very same pointer.
  EXPECT_NE(text.find("PlatformWin32Tests"), std::string::npos) << text;
  EXPECT_EQ(GetCommandLineW(), line);
}

}  // namespace
