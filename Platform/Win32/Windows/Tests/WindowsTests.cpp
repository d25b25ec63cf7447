/*
 * Tests the window calls of the headless back end: sizes clamped at creation, each window's pixel
 * store, moves, handle lifetime, parent checks, FindWindowA lookup, visibility, the foreground
 * window and concurrent use from several threads. Each test makes windows through MakeWindow or
 * CreateWindowExW, checks them with the Win32 calls and the Platform::Win32 helpers, and destroys
 * them again. Calls on a destroyed handle are expected to fail with ERROR_INVALID_WINDOW_HANDLE
 * and leave their output untouched.
 */
#include "Platform/Win32/Windows/Windows.h"

#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <vector>

#include <thread>

#include <atomic>

namespace {

using Platform::Win32::WindowPixels;

// Creates a top-level overlapped window of the class other tests and threads search for by name,
// so its size arguments reach the sizing rules unchanged.
HWND MakeWindow(int width, int height) {
  return CreateWindowExW(0, u"KestrelTest", u"test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// Each case gives the asked size and the client size it must become: a negative width is cut to 0,
// CW_USEDEFAULT gives 640 x 480, and 100000 is cut to 8192.
TEST(WindowsTest, ClientSizeIsTheAskedSizeCutToItsLimits) {
  const struct {
    int width, height;
    LONG expectedWidth, expectedHeight;
  } cases[] = {
      {200, 100, 200, 100}, {0, 0, 0, 0},         {-5, 7, 0, 7},
      {CW_USEDEFAULT, CW_USEDEFAULT, 640, 480},   {100000, 3, 8192, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    HWND window = MakeWindow(c.width, c.height);
    ASSERT_NE(window, nullptr);
    RECT client{-1, -1, -1, -1};
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, c.expectedWidth);
    EXPECT_EQ(client.bottom, c.expectedHeight);
    // The pixel store has to follow the same clamped size, so a window is never drawn outside its
    // client area.
    const Platform::Win32::PixelStore* pixels = WindowPixels(window);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->Width(), c.expectedWidth);
    EXPECT_EQ(pixels->Height(), c.expectedHeight);
    EXPECT_TRUE(DestroyWindow(window));
  }
}

TEST(WindowsTest, MoveWindowPlacesAndResizesKeepingTheSharedPixels) {
  // With style 0 the window has no frame, so its window rectangle is position plus size: 40 + 3
  // gives the bottom of 43.
  HWND window = CreateWindowExW(0, u"KestrelTest", u"test", 0, 30, 40, 4, 3, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  RECT screen{};
  ASSERT_TRUE(GetWindowRect(window, &screen));
  EXPECT_EQ(screen.left, 30);
  EXPECT_EQ(screen.bottom, 43);
  // Marks one pixel so the test can check that the resize keeps the old pixels in place.
  WindowPixels(window)->Row(1)[1] = 0xFF123456u;
  ASSERT_TRUE(MoveWindow(window, -5, 6, 2, 5, TRUE));
  ASSERT_TRUE(GetWindowRect(window, &screen));
  EXPECT_EQ(screen.left, -5);
  EXPECT_EQ(screen.top, 6);
  // After the move to (-5, 6) with size 2 x 5, right is -5 + 2 = -3 and bottom is 6 + 5 = 11.
  EXPECT_EQ(screen.right, -3);
  EXPECT_EQ(screen.bottom, 11);
  const Platform::Win32::PixelStore& pixels = *WindowPixels(window);
  EXPECT_EQ(pixels.Pixel(1, 1), 0xFF123456u);
  // Row 4 did not exist at the old height of 3, so it is one of the pixels the resize added.
  EXPECT_EQ(pixels.Pixel(1, 4), 0xFF000000u) << "new pixels start opaque black";
  EXPECT_TRUE(DestroyWindow(window));
  // After destruction both calls fail, and the last error is that of the last failing call.
  EXPECT_FALSE(MoveWindow(window, 0, 0, 1, 1, TRUE));
  EXPECT_FALSE(GetWindowRect(window, &screen));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowsTest, HeadlessScreenIsFullHd) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // A metric index the back end does not know answers 0.
  EXPECT_EQ(GetSystemMetrics(99), 0);
}

TEST(WindowsTest, PixelsStartOpaqueBlack) {
  HWND window = MakeWindow(3, 2);
  const Platform::Win32::PixelStore* pixels = WindowPixels(window);
  ASSERT_NE(pixels, nullptr);
  for (LONG y = 0; y < 2; ++y) {
    for (LONG x = 0; x < 3; ++x) EXPECT_EQ(pixels->Pixel(x, y), 0xFF000000u) << x << ", " << y;
  }
  DestroyWindow(window);
}

TEST(WindowsTest, DestroyedHandleNamesNoWindowEvenAfterANewOne) {
  HWND window = MakeWindow(10, 10);
  ASSERT_TRUE(DestroyWindow(window));
  HWND next = MakeWindow(10, 10);
  // The handle just freed is not given to the next window, so a stale handle can never name a
  // newer window.
  EXPECT_NE(next, window) << "handles are not reused";
  EXPECT_FALSE(IsWindow(window));
  RECT client{1, 2, 3, 4};
  SetLastError(0);
  EXPECT_FALSE(GetClientRect(window, &client));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The failing GetClientRect must not write the RECT, so the right edge is still the 3 it was
  // given.
  EXPECT_EQ(client.right, 3) << "left alone";
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(WindowPixels(window), nullptr);
  EXPECT_TRUE(DestroyWindow(next));
}

TEST(WindowsTest, RefusesAParentThatIsNoWindow) {
  // A made-up handle value that no CreateWindowExW call in this test returned.
  HWND bogus = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777770));
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"c", u"w", 0, 0, 0, 10, 10, bogus, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  HWND parent = MakeWindow(10, 10);
  // The same call with a live parent succeeds, so the first refusal is down to the parent alone.
  HWND child = CreateWindowExW(0, u"c", u"w", 0, 0, 0, 4, 4, parent, nullptr, nullptr, nullptr);
  EXPECT_NE(child, nullptr);
  DestroyWindow(child);
  DestroyWindow(parent);
}

TEST(WindowsTest, HeadlessWindowHasNoXWindow) {
  // The rest holds only for the headless back end, hence the assertion first.
  ASSERT_EQ(Platform::Win32::CurrentWindowBackEnd(), Platform::Win32::WindowBackEnd::Headless);
  HWND window = MakeWindow(5, 5);
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  EXPECT_FALSE(Platform::Win32::X11WindowOf(window, &display, &xWindow));
  std::vector<uint32_t> pixels;
  EXPECT_FALSE(Platform::Win32::ReadX11WindowPixels(window, pixels));
  // Reporting changed pixels still succeeds headless, even though no X window is there to update.
  EXPECT_TRUE(Platform::Win32::WindowPixelsChanged(window, RECT{0, 0, 5, 5}));
  DestroyWindow(window);
}

// A null class or title matches any. Matching ignores case but needs the whole name, so
// "FindProbe_Clas" and "FindProbe_Classes" find nothing. When several windows match, the one
// created first is returned.
TEST(WindowsTest, FindWindowMatchesClassAndTitleInAnyCaseOldestFirst) {
  HWND first = CreateWindowExW(0, u"FindProbe_Class", u"First", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, u"FindProbe_Class", u"Second", 0, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  const struct {
    const char* className;
    const char* title;
    HWND expected;
  } cases[] = {
      {"FindProbe_Class", nullptr, first}, {"findprobe_CLASS", "second", second}, {nullptr, "Second", second},
      {"FindProbe_Class", "Third", nullptr}, {"FindProbe_Clas", nullptr, nullptr}, {"FindProbe_Classes", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.className ? c.className : "(any)") << " / " << (c.title ? c.title : "(any)"));
    SetLastError(0);
    EXPECT_EQ(FindWindowA(c.className, c.title), c.expected);
    if (c.expected == nullptr) {
      // A failed lookup must set ERROR_FILE_NOT_FOUND, so the last error is cleared before each
      // case.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
  }
  DestroyWindow(first);
  EXPECT_EQ(FindWindowA("FindProbe_Class", nullptr), second) << "a destroyed window is not found";
  DestroyWindow(second);
  EXPECT_EQ(FindWindowA("FindProbe_Class", nullptr), nullptr);
}

TEST(WindowsTest, ShowWindowAnswersThePreviousVisibility) {
  HWND hidden = MakeWindow(4, 4);
  HWND shown = CreateWindowExW(0, u"c", u"w", WS_VISIBLE, 0, 0, 4, 4, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_TRUE(IsWindowVisible(shown));
  // ShowWindow returns whether the window was visible before the call, not whether it is now.
  EXPECT_FALSE(ShowWindow(hidden, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(hidden));
  EXPECT_TRUE(ShowWindow(hidden, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(hidden));
  DestroyWindow(hidden);
  SetLastError(0);
  EXPECT_FALSE(ShowWindow(hidden, SW_SHOW));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(IsWindowVisible(hidden));
  DestroyWindow(shown);
}

TEST(WindowsTest, ForegroundWindowIsTheLastBroughtForwardWhileItLives) {
  HWND a = MakeWindow(4, 4);
  HWND b = MakeWindow(4, 4);
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_TRUE(SetForegroundWindow(b));
  EXPECT_EQ(GetForegroundWindow(), b);
  // Destroying the foreground window clears it, and a destroyed handle cannot be brought forward.
  DestroyWindow(b);
  EXPECT_FALSE(SetForegroundWindow(b));
  EXPECT_EQ(GetForegroundWindow(), nullptr) << "a destroyed window is no foreground window";
  DestroyWindow(a);
}

// The table of windows is shared by the UI threads: each makes, finds and destroys its own windows
// while the others do.
TEST(WindowsTest, SeveralThreadsMakeAndDestroyWindowsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kWindows = 200;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < kWindows; ++i) {
        const HWND window = MakeWindow(8, 8);
        // FindWindowW looks across every thread's windows, so at least this thread's own live
        // window must be found.
        if (window == nullptr || FindWindowW(u"KestrelTest", nullptr) == nullptr || !IsWindow(window)) ++failures;
        if (!DestroyWindow(window)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
