// The program shell over an application whose start-up result a test chooses, in a program that
// carries the panel's resources.
#include "Device/Panel/Panel/Testing/ShellTestApplication.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ShellTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The counters and hook are static members, so each test starts from zero with no hook.
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Win32::TakeMessageBoxes();
    ShellTestApplication::startups = 0;
    ShellTestApplication::duringStartup = nullptr;
  }

  Qv::LFrameworkAppLayers m_layers;
};

TEST_F(ShellTest, AReservedStartUpResultRunsTheLoopWithoutAWindowAndEndsWithZero) {
  ShellTestApplication::startupResult = static_cast<QVRESULT>(0x8000A010);
  Qv::MFCFrameworkApp<ShellTestApplication> shell;
  // The loop ends at once.
  PostQuitMessage(0);
  EXPECT_EQ(shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_EQ(ShellTestApplication::startups, 1);
  EXPECT_EQ(shell.m_pMainWnd, nullptr);
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  // After Main returns, the shell no longer exposes itself as the current application.
  EXPECT_EQ(Qv::MFCFrameworkApp<ShellTestApplication>::GetApplication(), nullptr);
}

TEST_F(ShellTest, AFailedStartUpShowsTheErrorBoxAndEndsWithOne) {
  ShellTestApplication::startupResult = E_FAIL;
  Qv::MFCFrameworkApp<ShellTestApplication> shell;
  EXPECT_EQ(shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeStartupError);
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The application encountered problems during startup and will now close.");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
}

TEST_F(ShellTest, WithoutASplashPictureNoSplashIsEverMade) {
  ShellTestApplication::startupResult = static_cast<QVRESULT>(0x8000A010);
  Qv::MFCFrameworkApp<ShellTestApplication> shell;
  bool splashDuringStartup = true;
  // splashDuringStartup starts true, so the test also fails if the hook never runs.
  ShellTestApplication::duringStartup = [&] {
    splashDuringStartup = shell.GetSplash() != nullptr || FindWindowW(u"SplashWnd", nullptr) != nullptr;
  };
  PostQuitMessage(0);
  EXPECT_EQ(shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_FALSE(splashDuringStartup);
  EXPECT_TRUE(shell.GetSplashImageLocation().IsEmpty()) << "the program has no SPLASH_PNG";
  // Closing when no splash exists must leave the shell without a splash.
  shell.CloseSplash();
  EXPECT_EQ(shell.GetSplash(), nullptr);
}

struct CopiedBlock {
  WPARAM wParam;
  ULONG_PTR identifier;
  std::string bytes;
};
std::vector<CopiedBlock> g_copied;

LRESULT RunningMainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
  const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // Copies exactly cbData bytes, so a trailing NUL sent by the sender is kept in bytes.
  g_copied.push_back({wParam, block->dwData, std::string(static_cast<const char*>(block->lpData), block->cbData)});
  return TRUE;
}

// The main window of an instance already running, by its class.
HWND MakeRunningMainWindow() {
  // The static initialiser registers the class once per process. The class name
  // Qv::MainWindowClassName is what lets ForwardToRunningInstance find this window.
  static const ATOM atom = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RunningMainWindowProcedure;
    windowClass.lpszClassName = Qv::MainWindowClassName;
    return RegisterClassExW(&windowClass);
  }();
  return CreateWindowExW(0, MAKEINTATOM(atom), u"Veloxa", WS_VISIBLE, 0, 0, 324, 200, nullptr, nullptr, nullptr,
                         nullptr);
}

TEST_F(ShellTest, ASecondStartHandsOverOnlyANonEmptyCommandLine) {
  // No such window exists yet, so there is nothing to forward to and the call reports false.
  EXPECT_FALSE(Qv::ApplicationShell::ForwardToRunningInstance(u"Panel.exe -x"));
  HWND running = MakeRunningMainWindow();
  ASSERT_NE(running, nullptr);
  g_copied.clear();
  // An empty command line still counts as handed over, but no WM_COPYDATA is sent.
  EXPECT_TRUE(Qv::ApplicationShell::ForwardToRunningInstance(u""));
  EXPECT_TRUE(g_copied.empty());
  EXPECT_TRUE(Qv::ApplicationShell::ForwardToRunningInstance(u"Panel.exe -Renderer_GDI"));
  ASSERT_EQ(g_copied.size(), 1u);
  EXPECT_EQ(g_copied[0].wParam, 1125u);
  EXPECT_EQ(g_copied[0].identifier, 1125u);
  // "Panel.exe -Renderer_GDI" has 23 characters, so the 24 bytes include its terminating NUL.
  EXPECT_EQ(g_copied[0].bytes, std::string("Panel.exe -Renderer_GDI", 24));
  DestroyWindow(running);
}

TEST_F(ShellTest, ASecondStartRestoresAMinimisedRunningWindow) {
  HWND running = MakeRunningMainWindow();
  ASSERT_NE(running, nullptr);
  // The window starts minimised, so the forward call must be what restores it.
  ShowWindow(running, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(running));
  EXPECT_TRUE(Qv::ApplicationShell::ForwardToRunningInstance(u"Panel.exe"));
  EXPECT_FALSE(IsIconic(running));
  DestroyWindow(running);
}

TEST(ShellResultsTest, SixStartUpResultsMeanNoMainWindow) {
  // Exactly six values are accepted. Neighbouring codes, E_FAIL, 0 and 1 are rejected, and
  // std::hex prints the failing value.
  for (const ULONG result : {0x8000A000u, 0x8000A001u, 0x8000A002u, 0x8000A003u, 0x8000A010u, 0x8000A020u}) {
    EXPECT_TRUE(Qv::ApplicationShell::IsReservedStartupResult(static_cast<QVRESULT>(result))) << std::hex << result;
  }
  for (const ULONG result : {0x80004005u, 0x8000A004u, 0x8000A011u, 0u, 1u}) {
    EXPECT_FALSE(Qv::ApplicationShell::IsReservedStartupResult(static_cast<QVRESULT>(result))) << std::hex << result;
  }
}

}  // namespace
