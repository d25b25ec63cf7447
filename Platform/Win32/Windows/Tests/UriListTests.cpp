/*
 * Tests DecodeFileUriList on a list of URIs, one per line. Lines may end in CRLF or in a bare LF,
 * and '#' lines and other schemes are skipped. A file URI counts only with no host or with
 * localhost in any case, and percent escapes are decoded into raw bytes.
 */
#include "Platform/Win32/Windows/UriList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Win32::DecodeFileUriList;

// A line with a short escape, a non-hex escape, %00, a query, another host or no path gives no
// path. A 400-character name comes back whole, and %C3%A9 becomes its two bytes.
TEST(UriListTest, GivesTheFullDecodedPathOfEachLocalFileUri) {
  const std::string longName(400, 'n');
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> expected;
  } cases[] = {
      {"two files", "file:///tmp/a.wav\r\nfile:///tmp/b.wav\r\n", {"/tmp/a.wav", "/tmp/b.wav"}},
      {"bare line feeds, no last end", "file:///a\nfile:///b", {"/a", "/b"}},
      {"escapes", "file:///tmp/My%20Song%C3%A9%25.wav", {"/tmp/My Song\xC3\xA9%.wav"}},
      {"localhost", "FILE://LocalHost/x", {"/x"}},
      {"one slash", "file:/x", {"/x"}},
      {"comment", "# dragged\r\nfile:///x", {"/x"}},
      {"long path kept whole", "file:///" + longName, {"/" + longName}},
      {"other scheme", "http://example.com/x\r\nfile:///y", {"/y"}},
      {"other host", "file://server/share/x", {}},
      {"localhost lookalike", "file://localhostx/x", {}},
      {"broken escape", "file:///a%2", {}},
      {"not hex", "file:///a%zz", {}},
      {"zero byte", "file:///a%00b", {}},
      {"query", "file:///a?b", {}},
      {"no path", "file://", {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeFileUriList(c.list), c.expected);
  }
}

}  // namespace
