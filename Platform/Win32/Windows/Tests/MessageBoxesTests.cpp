/*
 * Checks MessageBoxW: each box is recorded for TakeMessageBoxes and written as "caption: text" to
 * the debugger and to standard error. Without a display, a box is answered from scripted answers
 * and then by its default button; under the test's X server, it is answered by X11 input.
 * TakeMessageBoxes at the start of a test drops what earlier tests left, so the expected lists
 * hold only that test's boxes. Button layout comes from ButtonsOfMessageBox and
 * MessageBoxButtonRects, which the X11 test also uses to aim a click.
 */
#include "Platform/Win32/Windows/MessageBoxes.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <chrono>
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
  // A handle value that is only recorded, never used as a window.
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  // A null caption is recorded as "Error" and a null text as empty. The debugger line is "caption:
  // text" and a newline in UTF-8, so the box with empty strings gives ": \n".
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
    // With nothing scripted, each of these boxes answers IDOK.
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
        // Each text starts with one letter per thread, 'a' + t, followed by 0 to 6 'x's, so its
        // first character tells which thread showed the box.
        const std::u16string text = std::u16string(1, static_cast<char16_t>(u'a' + t)) + std::u16string(i % 7, u'x');
        MessageBoxW(nullptr, text.c_str(), u"threads", MB_OK);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<MessageBoxRecord> recorded = TakeMessageBoxes();
  // 4 × 200 = 800 records: none lost or doubled while boxes come from four threads at once.
  ASSERT_EQ(recorded.size(), static_cast<size_t>(Threads * PerThread));
  std::multiset<char16_t> firsts;
  for (const MessageBoxRecord& box : recorded) firsts.insert(box.text.at(0));
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(firsts.count(static_cast<char16_t>(u'a' + t)), static_cast<size_t>(PerThread));
}

TEST(MessageBoxes, HeadlessBoxesGiveTheScriptedAnswersThenTheirDefaultButtons) {
  TakeMessageBoxes();
  // The scripted answers go, in order, to the next boxes whatever their type, so the MB_OK box
  // gets IDCANCEL. Once they are used up, each box answers its default button: the first unless
  // MB_DEFBUTTON2 or 3 names the second or third. MB_OK with MB_DEFBUTTON2 still answers IDOK, its
  // only button.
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
    // In this form the record also holds the answer the box gave.
    expected.push_back({nullptr, u"text", u"caption", c.type, c.answer});
  }
  EXPECT_EQ(TakeMessageBoxes(), expected) << "each answer recorded beside its box";
}

TEST(MessageBoxes, TheTextGoesToStandardError) {
  // gtest captures standard error; TakeMessageBoxes afterwards drops the box's record so it does
  // not reach the next test.
  testing::internal::CaptureStderr();
  MessageBoxW(nullptr, u"Startup failed \u00e9", u"Error", MB_ICONERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Startup failed \xc3\xa9\n");
  TakeMessageBoxes();
}

TEST(MessageBoxes, ButtonsStandLeftToRightAtTheBottomRight) {
  const auto buttons = Platform::Win32::ButtonsOfMessageBox(MB_YESNOCANCEL);
  // MB_YESNOCANCEL's buttons, left to right; Escape answers Cancel.
  EXPECT_EQ(buttons.answers, (std::vector<int>{IDYES, IDNO, IDCANCEL}));
  EXPECT_EQ(buttons.escape, IDCANCEL);
  const std::vector<RECT> rects = Platform::Win32::MessageBoxButtonRects(buttons, 300, 100);
  ASSERT_EQ(rects.size(), 3u);
  // The last button's right and bottom edges sit 12 pixels in from the right and bottom of a 300
  // by 100 box, and each earlier button stands wholly to the left of the next.
  EXPECT_EQ(rects[2].right, 300 - 12);
  EXPECT_EQ(rects[2].bottom, 100 - 12);
  EXPECT_LT(rects[0].right, rects[1].left);
  EXPECT_LT(rects[1].right, rects[2].left);
}

// The box under the test's X server, answered by another client: a thread with a connection of its
// own that finds the box by its title and sends it a key or a click, as a user's input arrives.
class X11MessageBoxTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  struct Input {
    // A keysym to type, or 0 for a click of the first button at (x, y) from the bottom-right corner.
    KeySym key = 0;
    int fromRight = 0;
    int fromBottom = 0;
  };

  // Shows a box of the type and answers it with the input; the box's answer.
  int AnswerWith(UINT type, const Input& input) {
    // The counter gives each box a new title, so FindByTitle cannot find an earlier box.
    const std::string title = "Kestrel question " + std::to_string(++boxes_);
    // The user thread holds title and input by reference; joining it before returning keeps both
    // alive while it runs. MessageBoxW blocks here until that input answers the box.
    std::thread user([&] { Send(title, input); });
    const int answer = MessageBoxW(nullptr, u"Save the changes?", Platform::ToUtf16(title).c_str(), type);
    user.join();
    return answer;
  }

 private:
  // The top-level window with the title, waited for up to ten seconds; 0 without.
  static ::Window FindByTitle(Display* display, const std::string& title) {
    // 1000 tries 10 ms apart: about ten seconds.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      ::Window root = 0;
      ::Window parent = 0;
      ::Window* children = nullptr;
      unsigned int count = 0;
      ::Window found = 0;
      // Only the root's direct children are searched, that is, the top-level windows.
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr && title == name) found = children[i];
        // XFetchName's string is freed whether or not it matched.
        if (name != nullptr) XFree(name);
      }
      if (children != nullptr) XFree(children);
      if (found != 0) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  void Send(const std::string& title, const Input& input) {
    // A connection of its own, separate from the box's, as another client has.
    Display* display = XOpenDisplay(DisplayName().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window box = FindByTitle(display, title);
    // An ASSERT here returns from Send alone; the box then gets no input from this thread.
    ASSERT_NE(box, 0u) << title;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, box, &attributes);
    XEvent event{};
    event.xany.window = box;
    if (input.key != 0) {
      event.xkey.type = KeyPress;
      event.xkey.root = DefaultRootWindow(display);
      // The keysym is mapped to this server's keycode; a press and then a release go to the box.
      event.xkey.keycode = XKeysymToKeycode(display, input.key);
      event.xkey.same_screen = True;
      XSendEvent(display, box, False, KeyPressMask, &event);
      event.xkey.type = KeyRelease;
      XSendEvent(display, box, False, KeyReleaseMask, &event);
    } else {
      event.xbutton.type = ButtonPress;
      event.xbutton.root = DefaultRootWindow(display);
      event.xbutton.button = Button1;
      // The click point is measured back from the box's bottom-right corner, using the box's
      // actual size.
      event.xbutton.x = attributes.width - input.fromRight;
      event.xbutton.y = attributes.height - input.fromBottom;
      event.xbutton.same_screen = True;
      XSendEvent(display, box, False, ButtonPressMask, &event);
      event.xbutton.type = ButtonRelease;
      XSendEvent(display, box, False, ButtonReleaseMask, &event);
    }
    XCloseDisplay(display);
  }

  int boxes_ = 0;
};

TEST_F(X11MessageBoxTest, EnterEscapeAndClicksAnswerTheBox) {
  // The last button's middle, from the box's bottom-right corner.
  const auto rects = Platform::Win32::MessageBoxButtonRects(Platform::Win32::ButtonsOfMessageBox(MB_YESNO), 1000, 1000);
  // Button rects are anchored at the bottom right, as the previous test checks. So the offset of
  // the last button's middle from the corner of a 1000 by 1000 box also holds for the box shown.
  const int fromRight = 1000 - (rects.back().left + rects.back().right) / 2;
  const int fromBottom = 1000 - (rects.back().top + rects.back().bottom) / 2;
  const struct {
    const char* name;
    UINT type;
    Input input;
    int answer;
  } cases[] = {
      {"Enter", MB_YESNO, {XK_Return}, IDYES},
      {"Escape", MB_YESNO, {XK_Escape}, IDNO},
      {"Enter on the second default", MB_OKCANCEL | MB_DEFBUTTON2, {XK_Return}, IDCANCEL},
      {"click on No", MB_YESNO, {0, fromRight, fromBottom}, IDNO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerWith(c.type, c.input), c.answer);
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].answer, c.answer);
  }
}

}  // namespace
