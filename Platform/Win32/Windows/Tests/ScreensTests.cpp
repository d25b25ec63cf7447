/*
 * Tests the headless screen model: monitor information and DPI, display-change notices, window
 * placement, minimising and restoring, and system cursors. SetHeadlessScreen replaces the screen
 * within a test. The fixture's TearDown calls ResetHeadlessScreen so that later tests see the
 * default screen again.
 */
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Screens.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"

#include <gtest/gtest.h>

namespace {

using Platform::Win32::Testing::RecordingWindow;

class ScreensTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void TearDown() override {
    Platform::Win32::ResetHeadlessScreen();
    Win32Test::TearDown();
  }
};

// The default screen is 1920 wide with its work area reaching 1080, is the primary monitor, and
// has 96 DPI.
TEST_F(ScreensTest, TheMonitorHasTheScreenItsWorkAreaAndDpi) {
  RecordingWindow window(10, 10, 100, 50);
  const HMONITOR monitor = MonitorFromWindow(window.Handle(), MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, 1920);
  EXPECT_EQ(info.rcWork.bottom, 1080);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  UINT x = 0;
  UINT y = 0;
  EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 96u);

  // A screen change sends exactly one WM_DISPLAYCHANGE, with the width in the low word and the
  // height in the high word. The monitor's work area, the virtual-screen metric and the window's
  // DPI all follow the change.
  Platform::Win32::SetHeadlessScreen(2560, 1440, RECT{0, 0, 2560, 1400}, 144);
  ASSERT_EQ(window.Received(WM_DISPLAYCHANGE).size(), 1u);
  EXPECT_EQ(window.Received(WM_DISPLAYCHANGE)[0].lParam, MAKELPARAM(2560, 1440));
  ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
  EXPECT_EQ(info.rcWork.bottom, 1400);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2560);
  EXPECT_EQ(GetDpiForWindow(window.Handle()), 144u);

  // A cbSize of 1 is too small and is refused. A null window with MONITOR_DEFAULTTONULL gets no
  // monitor, and a null monitor gets E_INVALIDARG.
  info.cbSize = 1;
  EXPECT_FALSE(GetMonitorInfoW(monitor, &info));
  EXPECT_EQ(MonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
}

TEST_F(ScreensTest, PlacementReadsBackWhatWasSet) {
  RecordingWindow window(30, 40, 200, 100);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window.Handle(), &placement));
  // 44 is sizeof(WINDOWPLACEMENT); the bottom edge 140 is the top, 40, plus the height, 100.
  EXPECT_EQ(placement.length, 44u);
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(placement.rcNormalPosition.left, 30);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 140);
  placement.rcNormalPosition = RECT{5, 6, 105, 56};
  ASSERT_TRUE(SetWindowPlacement(window.Handle(), &placement));
  RECT rect{};
  GetWindowRect(window.Handle(), &rect);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.right, 105);
  // A stored placement is outside input: edges far apart do not overflow into a small size.
  placement.rcNormalPosition = RECT{-2147483647 - 1, 0, 2147483647, 10};
  ASSERT_TRUE(SetWindowPlacement(window.Handle(), &placement));
  GetClientRect(window.Handle(), &rect);
  // The span INT_MAX - INT_MIN does not fit in a LONG, and the width comes out capped at 8192.
  EXPECT_EQ(rect.right, 8192);
  placement.length = 40;
  // Any length other than the structure's size is refused.
  EXPECT_FALSE(SetWindowPlacement(window.Handle(), &placement));
}

// A minimised window stays visible but gives up the activation. SW_SHOW leaves it minimised, and
// only SW_RESTORE brings back both the normal state and the activation. A placement read while the
// window is minimised keeps the normal rectangle and SW_SHOWMINIMIZED.
TEST_F(ScreensTest, AMinimisedWindowSaysSoUntilRestoredAndItsPlacementKeepsIt) {
  RecordingWindow window(30, 40, 200, 100);
  const HWND handle = window.Handle();
  ShowWindow(handle, SW_SHOW);
  ASSERT_EQ(GetActiveWindow(), handle);
  ShowWindow(handle, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(handle));
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_NE(GetActiveWindow(), handle) << "a minimised window gives the activation up";
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(handle, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(placement.rcNormalPosition.left, 30);
  ShowWindow(handle, SW_SHOW);
  EXPECT_TRUE(IsIconic(handle)) << "SW_SHOW keeps the state";
  ShowWindow(handle, SW_RESTORE);
  EXPECT_FALSE(IsIconic(handle));
  EXPECT_EQ(GetActiveWindow(), handle);
  // A saved placement brings the state back.
  ASSERT_TRUE(SetWindowPlacement(handle, &placement));
  EXPECT_TRUE(IsIconic(handle));
  placement.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(handle, &placement));
  EXPECT_FALSE(IsIconic(handle));
  EXPECT_FALSE(IsIconic(nullptr));
}

TEST_F(ScreensTest, SystemCursorsAreTheSameHandleEachTime) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
  EXPECT_NE(LoadCursorW(nullptr, IDC_HAND), arrow);
  // 1 names no system cursor.
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  const HCURSOR before = SetCursor(arrow);
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(SetCursor(before), arrow);
  // The show counter starts at 0, so hiding answers -1 and showing answers 0 again.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

}  // namespace
