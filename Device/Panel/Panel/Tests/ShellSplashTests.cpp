// The program shell in a program that carries a splash picture (the "GDIPLUS" resource SPLASH_PNG)
// beside the panel's resources.
#include "Device/Panel/Panel/Testing/ShellTestApplication.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Notes whether the splash still shows when MFC's message loop has ended, and whether the main
// window showed when the splash was closed.
class SplashShell : public Qv::MFCFrameworkApp<ShellTestApplication> {
 public:
  int ExitInstance() override {
    splashAfterLoop = FindWindowW(u"SplashWnd", nullptr) != nullptr;
    return MFCFrameworkApp::ExitInstance();
  }
  void CloseSplash() override {
    if (GetSplash() != nullptr && m_pMainWnd != nullptr) {
      const HWND mainWindow = m_pMainWnd->GetSafeHwnd();
      mainWindowShownAtClose = IsWindowVisible(mainWindow) != FALSE;
      // The user closes the program as soon as it runs.
      PostMessageW(mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    MFCFrameworkApp::CloseSplash();
  }
  bool splashAfterLoop = true;
  bool mainWindowShownAtClose = false;
};

class ShellSplashTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Win32::TakeMessageBoxes();
    ShellTestApplication::duringStartup = [this] {
      const HWND splash = FindWindowW(u"SplashWnd", nullptr);
      m_splashDuringStartup = splash != nullptr && IsWindowVisible(splash) && m_shell.GetSplash() != nullptr;
    };
  }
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
  ShellTestApplication::startupResult = static_cast<QVRESULT>(0x8000A010);
  PostQuitMessage(0);
  EXPECT_EQ(m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_EQ(m_shell.GetSplashImageLocation(), u"::Splash.png");
  EXPECT_TRUE(m_splashDuringStartup);
  EXPECT_FALSE(m_shell.splashAfterLoop);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
}

TEST_F(ShellSplashTest, TheSplashIsClosedOnceTheMainWindowShows) {
  ShellTestApplication::startupResult = 0;
  ShellTestApplication::frameworkStartup = true;
  const int exitCode = m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
  ShellTestApplication::frameworkStartup = false;
  EXPECT_EQ(exitCode, Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_TRUE(m_splashDuringStartup);
  EXPECT_TRUE(m_shell.mainWindowShownAtClose);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
}

TEST_F(ShellSplashTest, AStartUpErrorClosesTheSplashBeforeTheBox) {
  ShellTestApplication::startupResult = E_FAIL;
  bool splashUnderTheBox = false;
  // The box's text also goes to the debugger.
  Platform::Win32::SetDebugOutputSink([&splashUnderTheBox](std::string_view text) {
    if (text.find("encountered problems") != std::string_view::npos) {
      splashUnderTheBox = FindWindowW(u"SplashWnd", nullptr) != nullptr;
    }
  });
  EXPECT_EQ(m_shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeStartupError);
  EXPECT_TRUE(m_splashDuringStartup);
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
  EXPECT_FALSE(splashUnderTheBox);
  EXPECT_EQ(m_shell.GetSplash(), nullptr);
}

}  // namespace
