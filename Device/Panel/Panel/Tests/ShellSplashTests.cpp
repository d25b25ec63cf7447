// The program shell in a program that carries a splash picture (the "GDIPLUS" resource SPLASH_PNG)
// beside the panel's resources, headless and on a private X server.
#include "Device/Panel/Panel/Testing/ShellTestApplication.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/SystemParameters.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Notes whether the splash still shows when MFC's message loop has ended, and whether the main
// window showed when the splash was closed.
class SplashShell : public Qv::MFCFrameworkApp<ShellTestApplication> {
 public:
  // Checked before the base ExitInstance runs, so it sees whether the splash window outlived the
  // message loop rather than whether cleanup removed it.
  int ExitInstance() override {
    splashAfterLoop = FindWindowW(u"SplashWnd", nullptr) != nullptr;
    return MFCFrameworkApp::ExitInstance();
  }
  // Reads the main window's visibility before the base class closes the splash. It then posts
  // SC_CLOSE so the message loop ends soon after start-up. The callback runs only after the base
  // close, and only when a splash existed, so it sees the screen without the splash.
  void CloseSplash() override {
    const bool hadSplash = GetSplash() != nullptr;
    if (hadSplash && m_pMainWnd != nullptr) {
      const HWND mainWindow = m_pMainWnd->GetSafeHwnd();
      mainWindowShownAtClose = IsWindowVisible(mainWindow) != FALSE;
      // The user closes the program as soon as it runs.
      PostMessageW(mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    MFCFrameworkApp::CloseSplash();
    if (hadSplash && afterSplashClosed) afterSplashClosed();
  }
  // Starts true, so a test fails if ExitInstance is never reached.
  bool splashAfterLoop = true;
  bool mainWindowShownAtClose = false;
  std::function<void()> afterSplashClosed;
};

class ShellSplashTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // TakeMessageBoxes drains any boxes left from earlier tests, so each test counts only its own.
  // The start-up hook counts the splash only when the window exists, is visible and the shell
  // still holds it.
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Win32::TakeMessageBoxes();
    ShellTestApplication::duringStartup = [this] {
      const HWND splash = FindWindowW(u"SplashWnd", nullptr);
      m_splashDuringStartup = splash != nullptr && IsWindowVisible(splash) && m_shell.GetSplash() != nullptr;
    };
  }
  // The hook and the debug sink are static and capture this test or its locals, so both are
  // cleared before the fixture is destroyed.
  void TearDown() override {
    ShellTestApplication::duringStartup = nullptr;
    Platform::Win32::SetDebugOutputSink({});
    FileSystemTest::TearDown();
  }

  Qv::LFrameworkAppLayers m_layers;
  SplashShell m_shell;
  bool m_splashDuringStartup = false;
};

TEST_F(ShellSplashTest, TheSplashShowsDuringStartUpAndIsGoneBeforeTheLoop) {
  // 0x8000A010 is one of the results IsReservedStartupResult accepts, so no main window is made.
  ShellTestApplication::startupResult = static_cast<QVRESULT>(0x8000A010);
  // Queued before Main, so the message loop quits on its first message and the test does not hang.
  PostQuitMessage(0);
  EXPECT_EQ(m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_EQ(m_shell.GetSplashImageLocation(), u"::Splash.png");
  EXPECT_TRUE(m_splashDuringStartup);
  // Must be false: the splash has to be gone before the loop starts, not merely by the time the
  // shell exits.
  EXPECT_FALSE(m_shell.splashAfterLoop);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
}

TEST_F(ShellSplashTest, TheSplashIsClosedOnceTheMainWindowShows) {
  ShellTestApplication::startupResult = 0;
  // frameworkStartup is static, so it is reset right after Main to keep it from leaking into later
  // tests.
  ShellTestApplication::frameworkStartup = true;
  const int exitCode = m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
  ShellTestApplication::frameworkStartup = false;
  EXPECT_EQ(exitCode, Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_TRUE(m_splashDuringStartup);
  // Shows the splash was closed only after the main window became visible.
  EXPECT_TRUE(m_shell.mainWindowShownAtClose);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
}

TEST_F(ShellSplashTest, AStartUpErrorClosesTheSplashBeforeTheBox) {
  ShellTestApplication::startupResult = E_FAIL;
  bool splashUnderTheBox = false;
  // The box's text also goes to the debugger.
  Platform::Win32::SetDebugOutputSink([&splashUnderTheBox](std::string_view text) {
    // The sink sees every debug line. Only the error box's text triggers the check, so
    // splashUnderTheBox records whether the splash window still existed as the box was raised.
    if (text.find("encountered problems") != std::string_view::npos) {
      splashUnderTheBox = FindWindowW(u"SplashWnd", nullptr) != nullptr;
    }
  });
  EXPECT_EQ(m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeStartupError);
  EXPECT_TRUE(m_splashDuringStartup);
  // A single box is expected, and it must have appeared with no splash beneath it.
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
  EXPECT_FALSE(splashUnderTheBox);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
}

// The same shell on a private X server: the splash thread's window is an X window of its own.
class ShellSplashX11Test : public ShellSplashTest {
 protected:
  // One Xvfb server serves the whole suite. If it fails to start, server_ is reset to null, which
  // makes SetUp skip every test.
  static void SetUpTestSuite() {
    server_ = std::make_unique<Platform::Win32::Testing::XvfbServer>();
    if (!server_->Start()) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Skips before the base SetUp, so no hooks are installed for a skipped test.
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    ShellSplashTest::SetUp();
    // Runs after the base SetUp and before the shell makes any window, so the splash and main
    // window become X windows on this server.
    ASSERT_TRUE(Platform::Win32::UseX11Windows(server_->DisplayName()));
    // A separate client connection is opened so the test can read pixels and the window tree
    // independently of the shell.
    screen_ = XOpenDisplay(server_->DisplayName().c_str());
    ASSERT_NE(screen_, nullptr);
  }
  void TearDown() override {
    // screen_ stays null when SetUp skipped or stopped before XOpenDisplay.
    if (screen_ != nullptr) XCloseDisplay(screen_);
    Platform::Win32::UseHeadlessWindows();
    ShellSplashTest::TearDown();
  }

  // The screen's pixels of the rectangle, 0xRRGGBB, rows top down.
  std::vector<uint32_t> Screenshot(const RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    std::vector<uint32_t> pixels;
    // Reads straight from the root window, so it captures what is composited on screen, not the
    // window's own buffer. A failed read returns an empty vector, which later fails the size check
    // of 800.
    XImage* image = XGetImage(screen_, DefaultRootWindow(screen_), rect.left, rect.top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < height; ++y) {
      // Masks to 24 bits so any alpha or padding bits are dropped. Index y * width + x matches the
      // splash test's lookup.
      for (int x = 0; x < width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return pixels;
  }

  // The X windows the screen shows.
  std::vector<::Window> ShownWindows() {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::vector<::Window> shown;
    // Only direct children of the root are listed, and only mapped, viewable ones are kept. A
    // failed query returns an empty list.
    if (XQueryTree(screen_, DefaultRootWindow(screen_), &root, &parent, &children, &count) == 0) return shown;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(screen_, children[i], &attributes) && attributes.map_state == IsViewable) {
        shown.push_back(children[i]);
      }
    }
    // XQueryTree allocates the child array, and the caller frees it.
    if (children != nullptr) XFree(children);
    return shown;
  }

  static inline std::unique_ptr<Platform::Win32::Testing::XvfbServer> server_;
  Display* screen_ = nullptr;
};

// The 40 x 20 picture centred in the work area; the bar's place (its margin of 40 / 25 = 1 pixel,
// 20 above the bottom, 16 high) is left out, as the bar may come at any moment.
TEST_F(ShellSplashX11Test, ThePictureShowsCentredOnTheScreenWhileItStartsThenOnlyTheMainWindow) {
  bool checked = false;
  // Replaces the fixture's hook, so m_splashDuringStartup is not set here and checked records
  // success instead. An ASSERT failing inside this lambda only returns from the lambda, leaving
  // checked false so the test still fails.
  ShellTestApplication::duringStartup = [&] {
    const HWND splash = FindWindowW(u"SplashWnd", nullptr);
    ASSERT_NE(splash, nullptr);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    RECT place{};
    ASSERT_TRUE(GetWindowRect(splash, &place));
    // Centred with an unsigned halving. For example, for a work area from 0 to 1024 wide, left =
    // (0 + 1024 - 40) >> 1 = 492.
    EXPECT_EQ(place.left, static_cast<LONG>(static_cast<ULONG>(work.left + work.right - 40) >> 1));
    EXPECT_EQ(place.top, static_cast<LONG>(static_cast<ULONG>(work.top + work.bottom - 20) >> 1));
    ASSERT_EQ(place.right - place.left, 40);
    ASSERT_EQ(place.bottom - place.top, 20);
    const std::vector<uint32_t> shot = Screenshot(place);
    const Platform::Win32::PixelStore* picture = Platform::Win32::WindowPixels(splash);
    // 40 × 20 = 800 pixels.
    ASSERT_EQ(shot.size(), 800u);
    ASSERT_NE(picture, nullptr);
    int differing = 0;
    int lit = 0;
    for (LONG y = 0; y < 20; ++y) {
      for (LONG x = 0; x < 40; ++x) {
        // Skips columns 1–38 in rows 0–15. That leaves both edge columns plus rows 16–19, so 20 ×
        // 2 + 4 × 38 = 192 pixels are compared.
        if (x >= 1 && x < 39 && y < 16) continue;
        const uint32_t shown = shot[static_cast<size_t>(y * 40 + x)];
        differing += shown != (picture->Pixel(x, y) & 0xFFFFFF) ? 1 : 0;
        // Guards against a match where both the screen and the picture are black.
        lit += shown != 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 0) << "the picture, not black";
    checked = true;
  };
  std::vector<::Window> shownAfterSplash;
  ::Window mainXWindow = 0;
  // Runs right after the splash closes. Only the main window's X window should still be viewable.
  // If m_pMainWnd is null, mainXWindow stays 0 and the final check fails.
  m_shell.afterSplashClosed = [&] {
    _XDisplay* display = nullptr;
    if (m_shell.m_pMainWnd != nullptr) Platform::Win32::X11WindowOf(m_shell.m_pMainWnd->GetSafeHwnd(), &display, &mainXWindow);
    shownAfterSplash = ShownWindows();
  };
  ShellTestApplication::startupResult = 0;
  ShellTestApplication::frameworkStartup = true;
  const int exitCode = m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
  ShellTestApplication::frameworkStartup = false;
  EXPECT_EQ(exitCode, Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_TRUE(checked);
  EXPECT_NE(mainXWindow, 0u);
  EXPECT_EQ(shownAfterSplash, std::vector<::Window>{mainXWindow});
}

}  // namespace
