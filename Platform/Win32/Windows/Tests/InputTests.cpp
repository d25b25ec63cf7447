/*
 * Checks how injected input reaches windows: mouse buttons, moves and wheel notches, keys with
 * their characters, focus, activation and capture. Each test makes RecordingWindows or plain
 * windows and injects input with the Inject functions. It then pumps with RunUntilIdle or
 * PeekMessageW and checks the recorded messages and the key states. The fixture resets the shared
 * input state before and after every test, so no key, button or pending double-click passes from
 * one test to the next.
 */
#include "Platform/Win32/Windows/Input.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Platform::Clock::TicksPerMillisecond;
using Platform::Win32::InjectKey;
using Platform::Win32::InjectMouseButton;
using Platform::Win32::InjectMouseMove;
using Platform::Win32::InjectMouseWheel;
using Platform::Win32::MouseButton;
using Platform::Win32::Testing::RecordingWindow;
using Platform::Win32::Testing::RunUntilIdle;

class InputTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    // The reset comes after the base setup, so each test starts with no key or button down.
    Win32Test::SetUp();
    Platform::Win32::ResetInputState();
  }
  void TearDown() override {
    // The reset comes before the base teardown, so a key a test leaves held, such as the Alt in
    // the Alt+F4 test, does not outlive it.
    Platform::Win32::ResetInputState();
    Win32Test::TearDown();
  }
};

// A press and a release at one point; two Clicks in a row make the pair the double-click tests
// time and measure.
void Click(POINT at) {
  InjectMouseButton(MouseButton::Left, true, at);
  InjectMouseButton(MouseButton::Left, false, at);
}

TEST_F(InputTest, ButtonsReachTheWindowUnderThePointerInClientCoordinates) {
  RecordingWindow back(0, 0, 100, 100);
  // The window made later lies on top. front covers screen (50,40) to (80,60), so the press at
  // (60,45) hits it and arrives as client (60-50, 45-40) = (10,5).
  RecordingWindow front(50, 40, 30, 20);
  RunUntilIdle();
  InjectMouseButton(MouseButton::Right, true, POINT{60, 45});
  // (10,10) lies outside front, so with no capture the release goes to back. Its wParam is 0
  // because no button is down after the release, while the press carried MK_RBUTTON.
  InjectMouseButton(MouseButton::Right, false, POINT{10, 10});
  RunUntilIdle();
  ASSERT_EQ(front.Received(WM_RBUTTONDOWN).size(), 1u);
  EXPECT_EQ(front.Received(WM_RBUTTONDOWN)[0].lParam, MAKELPARAM(10, 5));
  EXPECT_EQ(front.Received(WM_RBUTTONDOWN)[0].wParam, MK_RBUTTON);
  ASSERT_EQ(back.Received(WM_RBUTTONUP).size(), 1u) << "no capture: the release goes where the pointer is";
  EXPECT_EQ(back.Received(WM_RBUTTONUP)[0].wParam, 0u);
}

TEST_F(InputTest, TheCaptureWindowGetsTheMouseEverywhere) {
  RecordingWindow window(100, 100, 20, 20);
  RunUntilIdle();
  // With capture, the press reaches the window even outside it: screen (90,130) less the origin
  // (100,100) gives client (-10,30), so the x must be read as signed.
  SetCapture(window.Handle());
  InjectMouseButton(MouseButton::Left, true, POINT{90, 130});
  RunUntilIdle();
  ASSERT_EQ(window.Received(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(window.Received(WM_LBUTTONDOWN)[0].lParam), -10);
  EXPECT_EQ(GET_Y_LPARAM(window.Received(WM_LBUTTONDOWN)[0].lParam), 30);
  // Released here so the capture does not reach the fixture's teardown.
  ReleaseCapture();
}

// A top-level window of a class with that cursor, drawn by DefWindowProcW.
HWND MakeWindowWithCursor(const char16_t* className, HCURSOR cursor, int x) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // DefWindowProcW as the procedure gives WM_SETCURSOR the default handling, which sets the class
  // cursor stored on the next line.
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hCursor = cursor;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass);
  // 50 by 50 at (x,0): the callers' windows at x 0 and 100 span 0..49 and 100..149, so the points
  // 10, 20, 110 and 120 each fall inside one of them.
  return CreateWindowExW(0, className, u"", WS_VISIBLE, x, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

// The cursor is the process's, yet each window shows what was current while the pointer was in it:
// the pointer entering a window has it set its class's cursor (WM_SETCURSOR), and a cursor made
// current shows in the window the pointer is in, or in the capture window.
TEST_F(InputTest, EachWindowShowsTheCursorOfItsClassOrTheOneSetWhileThePointerIsInIt) {
  using Platform::Win32::CursorShownIn;
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  const HWND left = MakeWindowWithCursor(u"KestrelArrowCursorTest", arrow, 0);
  const HWND right = MakeWindowWithCursor(u"KestrelHandCursorTest", hand, 100);
  RunUntilIdle();
  // Clearing the process cursor makes nullptr the starting value, so the right window, first
  // entered in the third step, shows nullptr until then. The old cursor is restored at the end.
  const HCURSOR before = SetCursor(nullptr);
  struct Step {
    const char* what;
    std::function<void()> action;
    HCURSOR left, right;
  };
  // Each row builds on the rows before it. Entering left shows arrow, and wait set there replaces
  // it in left only. Entering right shows hand in right while left keeps wait, and going back into
  // left resets arrow. Under capture, wait set while the pointer is over right shows in the
  // capturing left, and right keeps hand.
  const Step steps[] = {
      {"into the left window", [] { InjectMouseMove(POINT{10, 10}); }, arrow, nullptr},
      {"the wait cursor made current", [&] { SetCursor(wait); }, wait, nullptr},
      {"into the right window", [] { InjectMouseMove(POINT{110, 10}); }, wait, hand},
      {"back into the left", [] { InjectMouseMove(POINT{20, 10}); }, arrow, hand},
      {"the left captures, the pointer over the right",
       [&] {
         SetCapture(left);
         InjectMouseMove(POINT{120, 20});
         SetCursor(wait);
       },
       wait, hand},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    EXPECT_EQ(CursorShownIn(left), step.left);
    EXPECT_EQ(CursorShownIn(right), step.right);
  }
  // Capture and cursor are put back before the windows go, so what follows starts from the cursor
  // saved earlier.
  ReleaseCapture();
  SetCursor(before);
  DestroyWindow(left);
  DestroyWindow(right);
}

TEST_F(InputTest, DoubleClickNeedsTheClassTheTimeAndTheDistance) {
  RecordingWindow window(0, 0, 100, 100);
  RunUntilIdle();
  // gap is milliseconds and dx, dy are pixels between the two clicks. 500 ms still makes a double
  // and 501 does not; 4 pixels off on both axes still counts, and 5 on either axis does not.
  const struct {
    const char* name;
    LONGLONG gap;
    LONG dx, dy;
    bool isDouble;
  } cases[] = {
      {"at once", 0, 0, 0, true},       {"500 ms later", 500, 0, 0, true}, {"501 ms later", 501, 0, 0, false},
      {"4 pixels off", 10, 4, -4, true}, {"5 pixels off", 10, 5, 0, false}, {"5 pixels down", 10, 0, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 1000 ms step before each case puts the previous case's last click far outside the
    // double-click time, so only this case's two clicks can pair.
    Platform::Clock::AdvanceBy(1000 * TicksPerMillisecond);
    window.Clear();
    Click(POINT{50, 50});
    Platform::Clock::AdvanceBy(c.gap * TicksPerMillisecond);
    Click(POINT{50 + c.dx, 50 + c.dy});
    RunUntilIdle();
    EXPECT_EQ(window.Received(WM_LBUTTONDBLCLK).size(), c.isDouble ? 1u : 0u);
    // A double replaces the second press: one WM_LBUTTONDOWN plus one WM_LBUTTONDBLCLK. Otherwise
    // there are two presses and no double.
    EXPECT_EQ(window.Received(WM_LBUTTONDOWN).size(), c.isDouble ? 1u : 2u);
  }
  window.Clear();
  Platform::Clock::AdvanceBy(1000 * TicksPerMillisecond);
  Click(POINT{50, 50});
  Click(POINT{50, 50});
  // With no time between them, the second press pairs with the first. The third does not pair with
  // the second, so the count stays at one.
  Click(POINT{50, 50});
  RunUntilIdle();
  EXPECT_EQ(window.Received(WM_LBUTTONDBLCLK).size(), 1u) << "the third press starts anew";
}

TEST_F(InputTest, WindowsOfAClassWithoutDoubleClicksGetTwoPresses) {
  HWND window = CreateWindowExW(0, u"KestrelPlain", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  RunUntilIdle();
  int presses = 0;
  Click(POINT{5, 5});
  Click(POINT{5, 5});
  // Messages are counted straight from the queue without dispatching, so the count is what the two
  // clicks queued.
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) presses += message.message == WM_LBUTTONDOWN ? 1 : 0;
  EXPECT_EQ(presses, 2);
  DestroyWindow(window);
}

TEST_F(InputTest, WheelNotchesCarryScreenCoordinates) {
  RecordingWindow window(10, 10, 50, 50);
  RunUntilIdle();
  // The second argument picks the wheel: false gives WM_MOUSEWHEEL, true gives WM_MOUSEHWHEEL, and
  // each delta arrives unscaled.
  InjectMouseWheel(-120, false, POINT{20, 30});
  InjectMouseWheel(240, true, POINT{20, 30});
  RunUntilIdle();
  ASSERT_EQ(window.Received(WM_MOUSEWHEEL).size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window.Received(WM_MOUSEWHEEL)[0].wParam), -120);
  // Unlike the button messages, lParam keeps screen coordinates: (20,30) is not turned into the
  // client (10,20) of a window at (10,10).
  EXPECT_EQ(window.Received(WM_MOUSEWHEEL)[0].lParam, MAKELPARAM(20, 30));
  ASSERT_EQ(window.Received(WM_MOUSEHWHEEL).size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window.Received(WM_MOUSEHWHEEL)[0].wParam), 240);
}

TEST_F(InputTest, AltF4ComesAsASystemKeyAndTheDefaultProcedureCloses) {
  RecordingWindow window(0, 0, 10, 10);
  RunUntilIdle();
  ASSERT_EQ(GetFocus(), window.Handle()) << "a shown top-level window is active and has the focus";
  // Only presses are injected. Alt stays down, and that makes F4 a system key.
  InjectKey(VK_LMENU, true);
  InjectKey(VK_F4, true);
  RunUntilIdle();
  // The default procedure closed and destroyed the window. What it recorded is still readable
  // afterwards.
  EXPECT_FALSE(IsWindow(window.Handle()));
  const auto keys = window.Received(WM_SYSKEYDOWN);
  ASSERT_EQ(keys.size(), 2u);
  // The left Alt arrives as the generic VK_MENU in wParam, while GetKeyState below still tells
  // left from right.
  EXPECT_EQ(keys[0].wParam, VK_MENU);
  EXPECT_EQ(keys[1].wParam, VK_F4);
  // F4's lParam high word carries KF_ALTDOWN alone: no repeat flag, since F4 was not down before,
  // and no up flag.
  EXPECT_EQ(HIWORD(static_cast<ULONG_PTR>(keys[1].lParam)), KF_ALTDOWN);
  // Alt was never released, so it still reads down here; the fixture's reset clears it afterwards.
  EXPECT_LT(GetKeyState(VK_MENU), 0);
  EXPECT_LT(GetKeyState(VK_LMENU), 0);
  EXPECT_GE(GetKeyState(VK_RMENU), 0);
}

TEST_F(InputTest, KeysCarryRepeatUpAndCharacters) {
  RecordingWindow window(0, 0, 10, 10);
  RunUntilIdle();
  InjectKey('A', true, "a");
  InjectKey('A', true, "a");
  InjectKey('A', false);
  InjectKey('B', true, "\xF0\x9D\x84\x9E");  // U+1D11E
  RunUntilIdle();
  const auto downs = window.Received(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u + 1u);
  // The first press has no flags in the high word. The second press of the held key has KF_REPEAT,
  // the previous-state flag.
  EXPECT_EQ(HIWORD(static_cast<ULONG_PTR>(downs[0].lParam)), 0);
  EXPECT_EQ(HIWORD(static_cast<ULONG_PTR>(downs[1].lParam)), KF_REPEAT);
  ASSERT_EQ(window.Received(WM_KEYUP).size(), 1u);
  // The release carries KF_UP, plus KF_REPEAT because the key was down before it.
  EXPECT_EQ(HIWORD(static_cast<ULONG_PTR>(window.Received(WM_KEYUP)[0].lParam)), KF_UP | KF_REPEAT);
  const auto characters = window.Received(WM_CHAR);
  // Four characters: 'a' for each press of A, none for the release, and U+1D11E as a UTF-16
  // surrogate pair. 0x1D11E minus 0x10000 is 0xD11E; its top ten bits, 0x34, give 0xD834 and its
  // low ten bits, 0x11E, give 0xDD1E.
  ASSERT_EQ(characters.size(), 4u);
  EXPECT_EQ(characters[0].wParam, WPARAM{'a'});
  EXPECT_EQ(characters[2].wParam, WPARAM{0xD834});
  EXPECT_EQ(characters[3].wParam, WPARAM{0xDD1E});
}

// A program busy while the user typed a quick Shift+Tab takes the Tab's message only after the
// input of all four keys came in: handling the Tab, it must see Shift held, as it was with the Tab.
TEST_F(InputTest, GetKeyStateFollowsTheInputMessagesAsTheThreadTakesThem) {
  RecordingWindow window(0, 0, 10, 10);
  // The move puts the pointer over the window, so the later button press is queued for it.
  InjectMouseMove(POINT{5, 5});
  RunUntilIdle();
  InjectKey(VK_LSHIFT, true);
  InjectKey(VK_TAB, true);
  InjectKey(VK_TAB, false);
  InjectKey(VK_LSHIFT, false);
  InjectMouseButton(MouseButton::Left, true, POINT{5, 5});
  // All five inputs are queued and none is taken. The async state already shows Shift released and
  // the button down, while GetKeyState still shows the state as of the last message taken.
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0) << "released by now";
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "nothing taken yet";
  struct Step {
    UINT message;
    bool shift;
    bool tab;
    bool button;
  };
  // One row per queued message, in queue order, with what GetKeyState must show right after that
  // message is removed: Shift down through the Tab's press and release, then up, then the button
  // down.
  const Step steps[] = {
      {WM_KEYDOWN, true, false, false},
      {WM_KEYDOWN, true, true, false},
      {WM_KEYUP, true, false, false},
      {WM_KEYUP, false, false, false},
      {WM_LBUTTONDOWN, false, false, true},
  };
  const auto down = [](int key) { return GetKeyState(key) < 0; };
  bool shiftBefore = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "message " << std::hex << step.message << " shift " << step.shift);
    MSG message{};
    // A peek without removal must leave GetKeyState as it was; only the removal applies the
    // message's key change.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, step.message);
    // shiftBefore holds the previous row's Shift, that is, the state before this message.
    EXPECT_EQ(down(VK_SHIFT), shiftBefore) << "a message looked at but left changes nothing";
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(down(VK_SHIFT), step.shift);
    EXPECT_EQ(down(VK_LSHIFT), step.shift);
    // Only the left Shift was injected, so the right one never reads down.
    EXPECT_FALSE(down(VK_RSHIFT));
    EXPECT_EQ(down(VK_TAB), step.tab);
    EXPECT_EQ(down(VK_LBUTTON), step.button);
    shiftBefore = step.shift;
  }
  // The low bit of GetKeyState is the toggle, flipped by the single Tab press.
  EXPECT_EQ(GetKeyState(VK_TAB) & 1, 1) << "toggled by the press";
}

TEST_F(InputTest, EachThreadHasTheKeyStateOfTheInputItTook) {
  RecordingWindow window(0, 0, 10, 10);
  RunUntilIdle();
  InjectKey(VK_RSHIFT, true);
  // The right Shift is taken by this thread's pump, so this thread's key state now has it.
  RunUntilIdle();
  ASSERT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  SHORT other = 0;
  SHORT otherAsync = 0;
  // A new thread that took no input: its GetKeyState shows no Shift, while GetAsyncKeyState,
  // common to all threads, shows it down.
  std::thread([&] {
    other = GetKeyState(VK_SHIFT);
    otherAsync = GetAsyncKeyState(VK_SHIFT);
  }).join();
  EXPECT_GE(other, 0) << "its queue took no input";
  EXPECT_LT(otherAsync, 0);
}

TEST_F(InputTest, AKeyReleasedWhereNoWindowTakesItIsReleasedAllTheSame) {
  struct Case {
    const char* what;
    bool disableFirst;
  };
  // Both cases press left Ctrl while the window takes input, then release it where it cannot
  // arrive. In the first the window is disabled; in the second the release is still queued when
  // the window is destroyed at the end of its scope.
  const Case cases[] = {{"the window disabled before the release", true},
                        {"the window gone before it took the release", false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Reset for each case, so the outcome of the first case cannot make the second pass.
    Platform::Win32::ResetInputState();
    {
      RecordingWindow window(0, 0, 10, 10);
      RunUntilIdle();
      InjectKey(VK_LCONTROL, true);
      RunUntilIdle();
      ASSERT_LT(GetKeyState(VK_CONTROL), 0);
      if (test.disableFirst) EnableWindow(window.Handle(), FALSE);
      InjectKey(VK_LCONTROL, false);
    }
    // The pump runs only after the window is gone; the release must still clear Ctrl from this
    // thread's key state.
    RunUntilIdle();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  }
}

TEST_F(InputTest, FocusMovesWithKillAndSetFocus) {
  RecordingWindow first(0, 0, 10, 10);
  // Style 0: second is not shown at creation, so first keeps the activation and the focus.
  RecordingWindow second(20, 0, 10, 10, 0);
  RunUntilIdle();
  // Dropping the creation messages leaves only what the focus change sends.
  first.Clear();
  // SetFocus returns the old focus. Given a window that is not active, it also activates second,
  // so first receives WM_ACTIVATE with WA_INACTIVE.
  EXPECT_EQ(SetFocus(second.Handle()), first.Handle());
  EXPECT_EQ(GetActiveWindow(), second.Handle());
  ASSERT_EQ(first.Received(WM_KILLFOCUS).size(), 1u);
  // Each message of the pair names the other window: WM_KILLFOCUS carries the new focus,
  // WM_SETFOCUS the old one.
  EXPECT_EQ(first.Received(WM_KILLFOCUS)[0].wParam, reinterpret_cast<WPARAM>(second.Handle()));
  ASSERT_EQ(second.Received(WM_SETFOCUS).size(), 1u);
  EXPECT_EQ(second.Received(WM_SETFOCUS)[0].wParam, reinterpret_cast<WPARAM>(first.Handle()));
  EXPECT_EQ(first.Received(WM_ACTIVATE)[0].wParam, WA_INACTIVE);
  EnableWindow(second.Handle(), FALSE);
  EXPECT_EQ(GetFocus(), nullptr) << "a disabled window keeps no focus";
  InjectKey('A', true);
  // (25,5) lies inside second's 20..30, so the click would reach second if it were enabled.
  InjectMouseButton(MouseButton::Left, true, POINT{25, 5});
  RunUntilIdle();
  EXPECT_TRUE(second.Received(WM_LBUTTONDOWN).empty()) << "a disabled window gets no input";
  EXPECT_TRUE(second.Received(WM_SYSKEYDOWN).empty());
}

TEST_F(InputTest, LosingTheCaptureIsAnnounced) {
  RecordingWindow first(0, 0, 10, 10);
  RecordingWindow second(20, 0, 10, 10);
  // SetCapture returns the previous capture, which is none at first.
  EXPECT_EQ(SetCapture(first.Handle()), nullptr);
  EXPECT_EQ(SetCapture(second.Handle()), first.Handle());
  ASSERT_EQ(first.Received(WM_CAPTURECHANGED).size(), 1u);
  // The window that loses the capture is told who took it. On release, lParam is 0 because no
  // window takes it.
  EXPECT_EQ(first.Received(WM_CAPTURECHANGED)[0].lParam, reinterpret_cast<LPARAM>(second.Handle()));
  ReleaseCapture();
  ASSERT_EQ(second.Received(WM_CAPTURECHANGED).size(), 1u);
  EXPECT_EQ(second.Received(WM_CAPTURECHANGED)[0].lParam, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

// A background thread's window, as a splash screen's, never reaches the user's input.
TEST_F(InputTest, AWindowOfAnotherThreadShowsWithoutTakingTheActivation) {
  RecordingWindow mine(0, 0, 50, 50);
  ASSERT_EQ(GetActiveWindow(), mine.Handle());
  mine.Clear();
  // Atomics, as both threads read and write these flags.
  std::atomic<bool> done = false;
  std::atomic<bool> shown = false;
  std::thread other([&] {
    const HWND window = CreateWindowExW(0, u"Other", nullptr, WS_POPUP | WS_VISIBLE, 100, 100, 20, 20, nullptr,
                                        nullptr, nullptr, nullptr);
    shown = IsWindowVisible(window) != FALSE;
    // The other thread's window tries to take the foreground; this thread's activation and focus
    // must stay as they were, with no WM_ACTIVATE to mine.
    SetForegroundWindow(window);
    DestroyWindow(window);
    done = true;
  });
  // Pumped meanwhile, as a UI thread is: whatever the other thread sends here is answered.
  MSG message{};
  while (!done) PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  other.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(GetActiveWindow(), mine.Handle());
  EXPECT_EQ(GetFocus(), mine.Handle());
  EXPECT_TRUE(mine.Received(WM_ACTIVATE).empty());
}

}  // namespace
