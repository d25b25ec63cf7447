// Windows of a UI thread other than the main one under the X11 back end: X windows on a connection
// of the thread's own, whose events that thread reads.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Platform/Win32/Windows/LayeredWindows.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Testing/X11ProgramTest.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/Windows.h"

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace {

using Platform::Win32::Testing::X11WindowTest;

class X11ThreadWindowsTest : public X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    observer_ = XOpenDisplay(DisplayName().c_str());
    ASSERT_NE(observer_, nullptr);
    // Asking after a window that is gone fails the request, not the test program.
    previousHandler_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (observer_ != nullptr) {
      XCloseDisplay(observer_);
      XSetErrorHandler(previousHandler_);
    }
    X11WindowTest::TearDown();
  }

  // The X window as another client sees it; false when the server knows no such window.
  bool Attributes(unsigned long xWindow, XWindowAttributes& attributes) {
    return XGetWindowAttributes(observer_, xWindow, &attributes) != 0;
  }

  Display* observer_ = nullptr;
  int (*previousHandler_)(Display*, XErrorEvent*) = nullptr;
};

TEST_F(X11ThreadWindowsTest, AnotherThreadsWindowIsShownOnAConnectionOfItsOwnAndItsEventsReachThatThread) {
  const HWND mainWindow = CreateWindowExW(0, u"c", u"main", WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mainWindow, nullptr);
  _XDisplay* mainDisplay = nullptr;
  unsigned long mainXWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(mainWindow, &mainDisplay, &mainXWindow));

  std::atomic<unsigned long> xWindow{0};
  std::atomic<bool> ownConnection{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> finished{false};
  std::thread thread([&] {
    struct Finish {
      std::atomic<bool>& flag;
      ~Finish() { flag = true; }
    } finish{finished};
    const HWND window = CreateWindowExW(WS_EX_LAYERED, u"c", u"splash", WS_POPUP | WS_VISIBLE, 300, 200, 40, 20,
                                        nullptr, nullptr, nullptr, nullptr);
    _XDisplay* display = nullptr;
    unsigned long made = 0;
    if (window == nullptr || !Platform::Win32::X11WindowOf(window, &display, &made)) return;
    ownConnection = display != mainDisplay;
    xWindow = made;
    // The close request another client sends comes through this thread's own loop.
    MSG message{};
    while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    closed = !IsWindow(window);
  });
  while (xWindow == 0 && !finished) std::this_thread::yield();
  if (xWindow == 0) {
    thread.join();
    FAIL() << "the thread made no X window";
  }
  EXPECT_TRUE(ownConnection);

  XWindowAttributes attributes{};
  EXPECT_TRUE(Attributes(xWindow, attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.x, 300);
  EXPECT_EQ(attributes.y, 200);
  EXPECT_EQ(attributes.width, 40);
  EXPECT_EQ(attributes.override_redirect, True) << "a layered window is no window manager's";
  EXPECT_TRUE(Attributes(mainXWindow, attributes));
  EXPECT_EQ(attributes.override_redirect, False);

  Platform::Win32::Testing::RequestXWindowClose(observer_, xWindow);
  thread.join();
  EXPECT_TRUE(closed);
  XSync(observer_, False);
  EXPECT_FALSE(Attributes(xWindow, attributes)) << "its X window went with it";
  EXPECT_TRUE(DestroyWindow(mainWindow));
}

}  // namespace
