#include "Platform/Win32/Windows/MessageBoxes.h"

#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Win32::MessageBoxRecord;
using Platform::Win32::TakeMessageBoxes;

TEST(MessageBoxes, BoxIsRecordedSentToTheDebuggerAndAnsweredOk) {
  TakeMessageBoxes();
  Platform::Win32::Testing::DebugOutputCapture capture;
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  const struct {
    HWND owner;
    LPCWSTR text;
    LPCWSTR caption;
    UINT type;
    MessageBoxRecord recorded;
    std::string debugText;
  } cases[] = {
      {nullptr, u"wglCreateContext failed.", u"OpenGL Error", MB_ICONWARNING,
       {nullptr, u"wglCreateContext failed.", u"OpenGL Error", MB_ICONWARNING}, "OpenGL Error: wglCreateContext failed.\n"},
      {owner, u"100% \u00e9", nullptr, MB_OK, {owner, u"100% \u00e9", u"Error", MB_OK}, "Error: 100% \xc3\xa9\n"},
      {nullptr, nullptr, u"", MB_OK, {nullptr, u"", u"", MB_OK}, ": \n"},
  };
  std::vector<MessageBoxRecord> expected;
  std::vector<std::string> expectedTexts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debugText);
    EXPECT_EQ(MessageBoxW(c.owner, c.text, c.caption, c.type), IDOK);
    expected.push_back(c.recorded);
    expectedTexts.push_back(c.debugText);
  }
  EXPECT_EQ(TakeMessageBoxes(), expected);
  EXPECT_EQ(capture.Texts(), expectedTexts);
  EXPECT_TRUE(TakeMessageBoxes().empty()) << "taking empties the list";
}

TEST(MessageBoxes, BoxesFromSeveralThreadsAreAllRecorded) {
  TakeMessageBoxes();
  constexpr int Threads = 4;
  constexpr int PerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < PerThread; ++i) {
        const std::u16string text = std::u16string(1, static_cast<char16_t>(u'a' + t)) + std::u16string(i % 7, u'x');
        MessageBoxW(nullptr, text.c_str(), u"threads", MB_OK);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<MessageBoxRecord> recorded = TakeMessageBoxes();
  ASSERT_EQ(recorded.size(), static_cast<size_t>(Threads * PerThread));
  std::multiset<char16_t> firsts;
  for (const MessageBoxRecord& box : recorded) firsts.insert(box.text.at(0));
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(firsts.count(static_cast<char16_t>(u'a' + t)), static_cast<size_t>(PerThread));
}

}  // namespace
