/*
 * Tests keyboard and pointer input, message waits and window state under the X11 back end, using a
 * live X server and xdotool or a second Xlib connection as the other client. KeySymsTest checks
 * the keysym-to-virtual-key and keysym-to-character tables without a server. Each X11InputTest
 * resets the input state and skips when xdotool is missing. The tests then drive a RecordingWindow
 * from outside and pump messages until its log shows the expected messages, or the server shows
 * the expected attributes, pointer grab, map state or hints.
 */
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/KeySyms.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Platform::Win32::Testing::PumpUntil;
using Platform::Win32::Testing::RunUntilIdle;
using Platform::Win32::Testing::RecordingWindow;
using Platform::Win32::Testing::RunXdotool;

// Letters map to their upper-case virtual key whatever their case, and keypad digits map to
// VK_NUMPAD0 plus the digit. Keysyms in the 0x01000000 Unicode range give their code point with no
// virtual key, and a value past the last Unicode code point gives neither.
TEST(KeySymsTest, KeysReadAsTheirWindowsVirtualKeys) {
  const struct {
    unsigned long keysym;
    BYTE virtualKey;
    char32_t character;
  } cases[] = {
      {XK_a, 'A', U'a'},          {XK_A, 'A', U'A'},         {XK_7, '7', U'7'},
      {XK_F4, VK_F4, 0},          {XK_F24, VK_F24, 0},       {XK_Shift_L, VK_LSHIFT, 0},
      {XK_Control_R, VK_RCONTROL, 0}, {XK_Alt_L, VK_LMENU, 0}, {XK_ISO_Level3_Shift, VK_RMENU, 0},
      {XK_Return, VK_RETURN, U'\r'}, {XK_BackSpace, VK_BACK, U'\b'}, {XK_Escape, VK_ESCAPE, 0x1B},
      {XK_KP_3, VK_NUMPAD0 + 3, U'3'}, {XK_Left, VK_LEFT, 0}, {XK_Super_R, VK_RWIN, 0},
      {XK_semicolon, 0xBA, U';'},  {XK_eacute, 0, U'\u00E9'}, {0x0100263A, 0, U'\u263A'},
      {0x01110000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.keysym);
    EXPECT_EQ(Platform::Win32::VirtualKeyFromKeysym(c.keysym), c.virtualKey);
    EXPECT_EQ(Platform::Win32::CharacterFromKeysym(c.keysym), c.character);
  }
}

class X11InputTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    // Clears focus, capture and click state so they do not carry over from an earlier test.
    Platform::Win32::ResetInputState();
    // The "version" call only checks that xdotool runs at all.
    if (!RunXdotool(DisplayName(), {"version"})) GTEST_SKIP() << "xdotool is not installed: X11 input tests skipped";
  }

  void Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    ASSERT_TRUE(RunXdotool(DisplayName(), arguments, output));
  }
};

// Returns 0 when the window has no X window, because the output is set to 0 first and X11WindowOf
// leaves it as it is when it fails.
unsigned long XWindowOf(HWND window) {
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  Platform::Win32::X11WindowOf(window, &display, &xWindow);
  return xWindow;
}

// With X windows the thread waits in a poll over the display; the queue's order is the same.
TEST_F(X11InputTest, QuitAndPaintKeepTheirPlaceWithXWindows) {
  RecordingWindow window(0, 0, 20, 20);
  PostMessageW(window.Handle(), WM_USER, 0, 0);
  // The posted WM_USER comes before the quit message. The pending first paint is not delivered,
  // because WM_PAINT is only made when the queue is otherwise empty, and the quit ends the loop
  // first.
  PostQuitMessage(4);
  std::vector<UINT> order;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) {
    order.push_back(message.message);
    DispatchMessageW(&message);
  }
  // GetMessageW returns 0 on WM_QUIT, and the exit code given to PostQuitMessage is in wParam.
  EXPECT_EQ(message.wParam, 4u);
  EXPECT_EQ(order, std::vector<UINT>{WM_USER}) << "paint waits until nothing else does";
  // Pumping again afterwards shows that the paint was only held back, not dropped.
  ASSERT_TRUE(PumpUntil([&] { return !window.Received(WM_PAINT).empty(); }));
}

// A message posted from another thread wakes the poll.
TEST_F(X11InputTest, APostFromAnotherThreadWakesTheWait) {
  RecordingWindow window(0, 0, 20, 20);
  // Validating removes the first paint, so the only way for GetMessageW to return is the post from
  // the other thread.
  ValidateRect(window.Handle(), nullptr);
  const HWND handle = window.Handle();
  std::thread poster([handle] {
    // The delay lets the main thread already be blocked in its wait when the post arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessageW(handle, WM_USER + 1, 0, 0);
  });
  MSG message{};
  do {
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    DispatchMessageW(&message);
  } while (message.message != WM_USER + 1);
  poster.join();
}

TEST_F(X11InputTest, OtherClientsReadTheTitleAsUtf8) {
  RecordingWindow window(0, 0, 50, 40);
  // The title holds a character outside the 16-bit range, written as a surrogate pair, which has
  // to come out as a single four-byte UTF-8 sequence.
  ASSERT_TRUE(SetWindowTextW(window.Handle(), u"Kestrel \u00E9\U0001D11E"));
  Display* other = XOpenDisplay(DisplayName().c_str());
  ASSERT_NE(other, nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads _NET_WM_NAME through a second connection, the way a window manager would, asking for up
  // to 64 32-bit units of type UTF8_STRING.
  ASSERT_EQ(XGetWindowProperty(other, XWindowOf(window.Handle()), XInternAtom(other, "_NET_WM_NAME", False), 0, 64,
                               False, XInternAtom(other, "UTF8_STRING", False), &type, &format, &count, &after, &data),
            Success);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), count), "Kestrel \xC3\xA9\xF0\x9D\x84\x9E");
  XFree(data);
  XCloseDisplay(other);
}

TEST_F(X11InputTest, OnlyAWindowWithASizingFrameMayBeResizedByTheWindowManager) {
  for (const DWORD style : {DWORD{WS_VISIBLE}, DWORD{WS_VISIBLE | WS_THICKFRAME}}) {
    SCOPED_TRACE(style);
    RecordingWindow window(0, 0, 70, 30, style);
    _XDisplay* display = nullptr;
    unsigned long xWindow = 0;
    ASSERT_TRUE(Platform::Win32::X11WindowOf(window.Handle(), &display, &xWindow));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, xWindow, &hints, &supplied));
    const bool fixed = (style & WS_THICKFRAME) == 0;
    // Without WS_THICKFRAME the minimum and maximum size hints are both set to the current size,
    // which keeps the window manager from resizing it; with the frame neither pair is set.
    EXPECT_EQ((hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0, fixed);
    if (!fixed) continue;
    EXPECT_EQ(hints.min_width, 70);
    EXPECT_EQ(hints.max_width, 70);
    EXPECT_EQ(hints.min_height, 30);
    EXPECT_EQ(hints.max_height, 30);
    // The program's own resize to 90 x 40 has to move both hint pairs to the new size.
    ASSERT_TRUE(MoveWindow(window.Handle(), 0, 0, 90, 40, TRUE));
    ASSERT_TRUE(XGetWMNormalHints(display, xWindow, &hints, &supplied));
    EXPECT_EQ(hints.max_width, 90) << "the program's own resize moves the one size along";
    EXPECT_EQ(hints.min_height, 40);
  }
}

TEST_F(X11InputTest, OtherClientsFindAWindowByItsClass) {
  RecordingWindow window(0, 0, 50, 40);
  std::string found;
  // xdotool prints the X ids of matching windows in decimal, which is why the id is compared as
  // text.
  Xdotool({"search", "--class", "KestrelRecordingWindow"}, &found);
  EXPECT_NE(found.find(std::to_string(XWindowOf(window.Handle()))), std::string::npos) << found;
}

TEST_F(X11InputTest, ClicksAndWheelArriveAtThePointer) {
  RecordingWindow window(0, 0, 200, 100);
  // Button 3 is the right button, and buttons 4 and 5 are the wheel's up and down steps.
  Xdotool({"mousemove", "30", "40", "click", "3", "click", "4", "click", "5"});
  ASSERT_TRUE(PumpUntil([&] { return window.Received(WM_MOUSEWHEEL).size() == 2; }));
  ASSERT_EQ(window.Received(WM_RBUTTONDOWN).size(), 1u);
  EXPECT_EQ(window.Received(WM_RBUTTONDOWN)[0].lParam, MAKELPARAM(30, 40));
  EXPECT_EQ(window.Received(WM_RBUTTONUP).size(), 1u);
  // Each wheel step is one notch of plus or minus 120. The window lies at (0, 0), so screen and
  // client coordinates are the same point (30, 40).
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window.Received(WM_MOUSEWHEEL)[0].wParam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(window.Received(WM_MOUSEWHEEL)[1].wParam), -120);
  EXPECT_EQ(window.Received(WM_MOUSEWHEEL)[0].lParam, MAKELPARAM(30, 40)) << "screen coordinates";
}

TEST_F(X11InputTest, TwoQuickClicksAreADoubleClick) {
  RecordingWindow window(0, 0, 200, 100);
  // The second press comes 30 ms after the first at the same point, so it is reported as
  // WM_LBUTTONDBLCLK instead of a second WM_LBUTTONDOWN. Both releases still arrive.
  Xdotool({"mousemove", "10", "10", "click", "--repeat", "2", "--delay", "30", "1"});
  ASSERT_TRUE(PumpUntil([&] { return window.Received(WM_LBUTTONUP).size() == 2; }));
  EXPECT_EQ(window.Received(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(window.Received(WM_LBUTTONDBLCLK).size(), 1u);
}

TEST_F(X11InputTest, KeysArriveWithTheirVirtualKeysAndCharacters) {
  RecordingWindow window(0, 0, 200, 100);
  // The newly created window has to hold the keyboard focus, or the keys would not reach it.
  ASSERT_EQ(GetFocus(), window.Handle());
  Xdotool({"key", "a", "shift+b", "F5"});
  // Four releases: a, b, Shift and F5.
  ASSERT_TRUE(PumpUntil([&] { return window.Received(WM_KEYUP).size() == 4; }));
  std::vector<WPARAM> downs;
  for (const auto& each : window.Received(WM_KEYDOWN)) downs.push_back(each.wParam);
  // shift+b presses Shift before B, and the last value is F5's virtual key.
  EXPECT_EQ(downs, (std::vector<WPARAM>{'A', VK_SHIFT, 'B', 0x74}));
  std::u16string typed;
  for (const auto& each : window.Received(WM_CHAR)) typed += static_cast<char16_t>(each.wParam);
  // Only keys with a character make WM_CHAR, and Shift gives the upper-case B.
  EXPECT_EQ(typed, u"aB");
}

TEST_F(X11InputTest, AltF4ClosesThroughTheDefaultProcedure) {
  RecordingWindow window(0, 0, 200, 100);
  Xdotool({"key", "alt+F4"});
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window.Handle()); }));
  // With Alt held, both the Alt and the F4 presses come as WM_SYSKEYDOWN, and the default
  // procedure turns Alt+F4 into closing the window.
  const auto keys = window.Received(WM_SYSKEYDOWN);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].wParam, VK_F4);
  // KF_ALTDOWN lives in the high word of lParam, the key flags.
  EXPECT_NE(HIWORD(static_cast<ULONG_PTR>(keys[1].lParam)) & KF_ALTDOWN, 0);
}

TEST_F(X11InputTest, ACloseRequestOfTheServerIsSystemClose) {
  RecordingWindow window(0, 0, 50, 40);
  Display* other = XOpenDisplay(DisplayName().c_str());
  ASSERT_NE(other, nullptr);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = XWindowOf(window.Handle());
  request.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
  // Format 32 makes the server send data.l as 32-bit values, which is where the protocol atom
  // goes.
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(XInternAtom(other, "WM_DELETE_WINDOW", False));
  XSendEvent(other, request.xclient.window, False, NoEventMask, &request);
  XCloseDisplay(other);
  // The delete request comes in as SC_CLOSE, and the default procedure then destroys the window.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window.Handle()); }));
  ASSERT_EQ(window.Received(WM_SYSCOMMAND).size(), 1u);
  EXPECT_EQ(window.Received(WM_SYSCOMMAND)[0].wParam, SC_CLOSE);
}

// A window manager or the user's drag moves the window from outside: the window learns its new
// place (and its saved placement is where the user left it).
TEST_F(X11InputTest, AMoveByAnotherClientIsTheWindowsNewPlace) {
  RecordingWindow window(10, 20, 50, 40);
  Xdotool({"windowmove", std::to_string(XWindowOf(window.Handle())), "200", "150"});
  const auto lastMoveIs = [&](int x, int y) {
    const auto moves = window.Received(WM_MOVE);
    return !moves.empty() && moves.back().lParam == MAKELPARAM(x, y);
  };
  ASSERT_TRUE(PumpUntil([&] { return lastMoveIs(200, 150); }));
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window.Handle(), &rect));
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.top, 150);
  EXPECT_EQ(rect.right - rect.left, 50) << "a move keeps the size";
  // The program's own move is not reported a second time when the server confirms it: the server's
  // events come in order, so once the next outside move arrived, the confirmation was seen.
  const size_t moves = window.Received(WM_MOVE).size();
  ASSERT_TRUE(MoveWindow(window.Handle(), 30, 40, 50, 40, TRUE));
  Xdotool({"windowmove", std::to_string(XWindowOf(window.Handle())), "60", "70"});
  ASSERT_TRUE(PumpUntil([&] { return lastMoveIs(60, 70); }));
  // MoveWindow reports one WM_MOVE and the outside move one more. The server confirming the
  // program's own move adds none.
  EXPECT_EQ(window.Received(WM_MOVE).size(), moves + 2);
}

// A window manager or the user's drag sizes the window from outside: the size goes through the
// window's limits (WM_SIZING) as a drag of its frame would, the server's window is held to what the
// window took, and every pixel of it is painted.
TEST_F(X11InputTest, ASizeByAnotherClientKeepsToTheWindowsLimitsAndIsPaintedWhole) {
  constexpr uint32_t Paint = 0xFF3366CC;
  RecordingWindow window(10, 20, 50, 40);
  RECT proposed{};
  // WM_SIZING caps the width at 80 and raises the height to at least 40, so 120 x 30 becomes 80 x
  // 40.
  window.handler = [&](UINT message, WPARAM, LPARAM lParam, LRESULT&) {
    if (message == WM_SIZING) {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      proposed = *rect;
      rect->right = rect->left + std::min<LONG>(rect->right - rect->left, 80);
      rect->bottom = rect->top + std::max<LONG>(rect->bottom - rect->top, 40);
    } else if (message == WM_PAINT) {
      PAINTSTRUCT paint{};
      BeginPaint(window.Handle(), &paint);
      // Paints every pixel of the update area and reports it changed, so the count below finds any
      // pixel left unpainted.
      Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window.Handle());
      for (LONG y = paint.rcPaint.top; y < paint.rcPaint.bottom; ++y) {
        std::fill(pixels.Row(y) + paint.rcPaint.left, pixels.Row(y) + paint.rcPaint.right, Paint);
      }
      Platform::Win32::WindowPixelsChanged(window.Handle(), paint.rcPaint);
      EndPaint(window.Handle(), &paint);
      return true;
    }
    return false;
  };
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window.Handle(), &display, &xWindow));
  const auto serverSize = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, xWindow, &attributes);
    return std::pair{attributes.width, attributes.height};
  };
  const struct {
    int width, height;
    int limitedWidth, limitedHeight;
  } cases[] = {{70, 60, 70, 60}, {120, 30, 80, 40}, {200, 10, 80, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    proposed = {};
    Xdotool({"windowsize", std::to_string(xWindow), std::to_string(c.width), std::to_string(c.height)});
    ASSERT_TRUE(PumpUntil([&] {
      // Waits both for WM_SIZING to see the size xdotool asked for and for the server's window to
      // be set back to the limited size.
      return proposed.right - proposed.left == c.width && proposed.bottom - proposed.top == c.height &&
             serverSize() == std::pair{c.limitedWidth, c.limitedHeight};
    })) << serverSize().first << " x " << serverSize().second;
    // The paint of the new area runs only once the queue is idle, so it has to be let through
    // before the pixels are read.
    RunUntilIdle();
    RECT client{};
    ASSERT_TRUE(GetClientRect(window.Handle(), &client));
    EXPECT_EQ(client.right, c.limitedWidth);
    EXPECT_EQ(client.bottom, c.limitedHeight);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(window.Handle(), shown));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Paint), c.limitedWidth * c.limitedHeight) << "unpainted pixels";
  }
}

// A hidden window is not on the screen: its X window is mapped when it shows, where the program put
// it meanwhile, with the keyboard, and unmapped when it hides.
TEST_F(X11InputTest, AHiddenWindowIsOffTheScreenUntilShownWhereItWasPut) {
  RecordingWindow window(10, 20, 50, 40, 0);
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window.Handle(), &display, &xWindow));
  const auto mapState = [&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, xWindow, &attributes);
    return attributes.map_state;
  };
  EXPECT_EQ(mapState(), IsUnmapped);
  // Moving a hidden window only records the place; its X window stays unmapped.
  ASSERT_TRUE(MoveWindow(window.Handle(), 200, 150, 50, 40, TRUE));
  EXPECT_EQ(mapState(), IsUnmapped);

  ShowWindow(window.Handle(), SW_SHOW);
  EXPECT_EQ(mapState(), IsViewable);
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // Translating (0, 0) into root coordinates gives the position the mapped window actually has on
  // the screen.
  XTranslateCoordinates(display, xWindow, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Showing the window also gives it the keyboard focus.
  EXPECT_EQ(focus, xWindow);

  ShowWindow(window.Handle(), SW_HIDE);
  EXPECT_EQ(mapState(), IsUnmapped);
}

// Without the server's grab, the pointer outside the window would reach nobody.
TEST_F(X11InputTest, TheCaptureWindowSeesThePointerOutsideIt) {
  RecordingWindow window(0, 0, 60, 60);
  SetCapture(window.Handle());
  // (200, 150) lies outside the 60 x 60 window, so this move reaches it only through the capture.
  Xdotool({"mousemove", "200", "150"});
  ASSERT_TRUE(PumpUntil([&] {
    const auto moves = window.Received(WM_MOUSEMOVE);
    return !moves.empty() && moves.back().lParam == MAKELPARAM(200, 150);
  }));
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
}

// The server ends a grab whose window is unmapped: the capture is lost, and the window told.
TEST_F(X11InputTest, ACaptureTheServerEndsIsLost) {
  RecordingWindow window(0, 0, 60, 60);
  Xdotool({"mousemove", "30", "30"});
  // Waits until the window gets pointer events, so it is mapped and under the pointer before the
  // capture is taken.
  ASSERT_TRUE(PumpUntil([&] { return !window.Received(WM_MOUSEMOVE).empty(); }));
  SetCapture(window.Handle());
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window.Handle(), &display, &xWindow));
  // The test unmaps the window directly through Xlib, so the program learns of the lost grab only
  // from the server.
  XUnmapWindow(display, xWindow);
  XFlush(display);
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
  EXPECT_EQ(window.Received(WM_CAPTURECHANGED).size(), 1u);
}

}  // namespace
