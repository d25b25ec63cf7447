#include "Platform/Win32/Windows/MessageBoxes.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <signal.h>
#include <sys/wait.h>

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

TEST(MessageBoxes, HeadlessBoxesGiveTheScriptedAnswersThenTheirDefaultButtons) {
  TakeMessageBoxes();
  Platform::Win32::ScriptMessageBoxAnswers({IDNO, IDCANCEL});
  const struct {
    UINT type;
    int answer;
  } cases[] = {
      {MB_YESNO, IDNO},
      {MB_OK, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_OK | MB_DEFBUTTON2, IDOK},
  };
  std::vector<MessageBoxRecord> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer);
    expected.push_back({nullptr, u"text", u"caption", c.type, c.answer});
  }
  EXPECT_EQ(TakeMessageBoxes(), expected) << "each answer recorded beside its box";
}

TEST(MessageBoxes, TheTextGoesToStandardError) {
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, u"Startup failed \u00e9", u"Error", MB_ICONERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Startup failed \xc3\xa9\n");
  TakeMessageBoxes();
}

TEST(MessageBoxes, ButtonsStandLeftToRightAtTheBottomRight) {
  const auto buttons = Platform::Win32::ButtonsOfMessageBox(MB_YESNOCANCEL);
  EXPECT_EQ(buttons.answers, (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  EXPECT_EQ(buttons.escape, IDCANCEL);
  const std::vector<RECT> rects = Platform::Win32::MessageBoxButtonRects(buttons, 300, 100);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[2].right, 300 - 12);
  EXPECT_EQ(rects[2].bottom, 100 - 12);
  EXPECT_LT(rects[0].right, rects[1].left);
  EXPECT_LT(rects[1].right, rects[2].left);
}

// The box under the test's X server, answered by xdotool as a user would.
class X11MessageBoxTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  // Starts a shell that waits for the box by its title, with its window as $W, and then runs
  // `script` (xdotool commands) on it; the box's answer. Should the script's input go astray, Escape
  // follows after ten seconds, so that the run fails instead of hanging.
  int AnswerWith(UINT type, const std::string& script) {
    // A title of its own per box: the previous box's window may not have left the server yet.
    const std::string title = "Kestrel question " + std::to_string(++boxes_);
    const std::string whole = "W=$(xdotool search --sync --name '^" + title + "$' | head -n 1); " + script +
                              "; sleep 10; xdotool key --window $W Escape";
    const Platform::Win32::Testing::DisplayEnvironment environment(DisplayName());
    pid_t pid = 0;
    int output = -1;
    if (!Platform::Win32::Testing::SpawnWithOutput({"sh", "-c", whole}, environment.Get(), pid, output)) return -1;
    const int answer = MessageBoxW(nullptr, u"Save the changes?", Platform::ToUtf16(title).c_str(), type);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(output);
    return answer;
  }

  int boxes_ = 0;
};

TEST_F(X11MessageBoxTest, EnterEscapeAndClicksAnswerTheBox) {
  // The last button's middle, from the box's bottom-right corner.
  const auto rects = Platform::Win32::MessageBoxButtonRects(Platform::Win32::ButtonsOfMessageBox(MB_YESNO), 1000, 1000);
  const std::string fromRight = std::to_string(1000 - (rects.back().left + rects.back().right) / 2);
  const std::string fromBottom = std::to_string(1000 - (rects.back().top + rects.back().bottom) / 2);
  const struct {
    const char* name;
    UINT type;
    std::string script;
    int answer;
  } cases[] = {
      {"Enter", MB_YESNO, "xdotool key --window $W Return", IDYES},
      {"Escape", MB_YESNO, "xdotool key --window $W Escape", IDNO},
      {"Enter on the second default", MB_OKCANCEL | MB_DEFBUTTON2, "xdotool key --window $W Return", IDCANCEL},
      {"click on No", MB_YESNO,
       "eval $(xdotool getwindowgeometry --shell $W); xdotool mousemove --window $W $((WIDTH - " + fromRight +
           ")) $((HEIGHT - " + fromBottom + ")) click 1",
       IDNO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerWith(c.type, c.script), c.answer);
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].answer, c.answer);
  }
}

}  // namespace
