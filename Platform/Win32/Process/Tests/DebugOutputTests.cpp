/*
 * Checks, through a capture or a test sink, that each OutputDebugString call arrives whole with
 * wide text as UTF-8, and that a sink may send text from inside itself.
 */
#include "Platform/Win32/Process/DebugOutput.h"

#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Win32::Testing::DebugOutputCapture;

TEST(DebugOutput, EachCallReachesTheSinkWholeAndWideTextAsUtf8) {
  DebugOutputCapture capture;
  OutputDebugStringA("narrow line\n");
  OutputDebugStringW(u"wide \u00e9\U0001F600\n");
  // An empty text still makes one entry; only the two null calls send nothing.
  OutputDebugStringA("");
  OutputDebugStringA(nullptr);
  OutputDebugStringW(nullptr);
  const std::vector<std::string> expected = {"narrow line\n", "wide \xc3\xa9\xf0\x9f\x98\x80\n", ""};
  EXPECT_EQ(capture.Texts(), expected);
}

TEST(DebugOutput, ASinkMaySendTextItself) {
  std::vector<std::string> texts;
  Platform::Win32::SetDebugOutputSink([&](std::string_view text) {
    texts.emplace_back(text);
    if (text == "first") OutputDebugStringA("from the sink");
  });
  OutputDebugStringA("first");
  // Restored before texts goes out of scope, so the last line reaches the default sink and not the
  // vector.
  Platform::Win32::SetDebugOutputSink(nullptr);
  OutputDebugStringA("after the sink is gone");
  const std::vector<std::string> expected = {"first", "from the sink"};
  EXPECT_EQ(texts, expected);
}

}  // namespace
