// The driver's control panel with the real Panel program running on a private X server: the host
// (this test) asks the driver for the panel, and the running Panel's window comes to the front, found
// by its class, without a second Panel being started. Skipped where Xvfb or xdotool is missing.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/Panel/Panel/Testing/PanelProgramRun.h"
#include "Platform/Win32/Modules/Processes.h"
#include "Platform/Win32/Windows/Testing/XStacking.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <X11/Xlib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using AsioTesting::AsioMachineTest;
using PanelTesting::PanelProgramRun;

class ControlPanelX11Test : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    if (!server_.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    if (!Platform::Win32::Testing::RunXdotool(server_.DisplayName(), {"version"})) {
      GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    }
    // The host's windows, and the windows it finds, are the server's.
    ASSERT_TRUE(Platform::Win32::UseX11Windows(server_.DisplayName()));
    display_ = XOpenDisplay(server_.DisplayName().c_str());
    ASSERT_NE(display_, nullptr);
    // The panel's own Windows root and state folder, apart from the host's.
    char pattern[] = "/tmp/ControlPanelX11Test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    panelFolder_ = pattern;
    std::filesystem::create_directories(panelFolder_ / "windows");
    std::filesystem::create_directories(panelFolder_ / "state");
    Platform::Win32::TakeStartedProcesses();
  }

  void TearDown() override {
    panel_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    Platform::Win32::UseHeadlessWindows();
    if (!panelFolder_.empty()) std::filesystem::remove_all(panelFolder_);
    AsioMachineTest::TearDown();
  }

  // The Panel program running with its main window shown; that window's X id, 0 when none came.
  ::Window StartPanel() {
    panel_ = std::make_unique<PanelProgramRun>(
        PANEL_PROGRAM,
        PanelTesting::PanelPlace{server_.DisplayName(), panelFolder_ / "windows", panelFolder_ / "state"});
    if (!panel_->Start()) return 0;
    ::Window window = 0;
    PanelTesting::WaitFor([&] { return (window = PanelTesting::FindMainWindow(server_.DisplayName())) != 0; });
    return window;
  }

  Platform::Win32::Testing::XvfbServer server_;
  Display* display_ = nullptr;
  std::filesystem::path panelFolder_;
  std::unique_ptr<PanelProgramRun> panel_;
};

TEST_F(ControlPanelX11Test, TheRunningPanelComesToTheFrontAndNothingStarts) {
  const ::Window panelWindow = StartPanel();
  ASSERT_NE(panelWindow, 0u) << "no Panel window";
  // Another program's window covers the panel's and has the keyboard.
  const ::Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0, 0, 0);
  XMapRaised(display_, cover);
  XSync(display_, False);
  XSetInputFocus(display_, cover, RevertToParent, CurrentTime);
  XSync(display_, False);
  ASSERT_TRUE(Platform::Win32::Testing::IsStackedAbove(display_, cover, panelWindow));

  IASIO* driver = OpenDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_TRUE(Platform::Win32::Testing::IsStackedAbove(display_, panelWindow, cover)) << "the panel was not raised";
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  EXPECT_EQ(focus, panelWindow) << "the panel did not get the keyboard";
  EXPECT_TRUE(Platform::Win32::TakeStartedProcesses().empty());
  EXPECT_TRUE(panel_->IsRunning());
  driver->Release();
}

}  // namespace
