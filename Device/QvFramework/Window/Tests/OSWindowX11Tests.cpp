/*
 * Runs OS windows on an X11 server driven by xdotool, checking what other X11 clients see and what
 * their input does. SetUp makes one main window with a recording root window unless the fixture
 * skips. TearDown destroys it only if it still exists, then releases the app. The tests cover how
 * a main window is found by its class, how clicks, wheel and keys reach the root log, and saving
 * the placement on close.
 */
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/Window/OSWindowInput.h"
#include "Device/QvFramework/Window/Tests/RecordingOSWindow.h"
#include "Device/QvFramework/Window/Tests/XdotoolWindowTest.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QvOSWindowTests {
namespace {

using Platform::Win32::Testing::PumpUntil;

class OSWindowX11Test : public QvWindowTesting::XdotoolWindowTest {
 protected:
  void SetUp() override {
    XdotoolWindowTest::SetUp();
    // When skipped, nothing is made and handle_ stays null, and TearDown checks for that.
    if (IsSkipped()) return;
    app_ = Qv::RCPtr<RecordingApp>(new RecordingApp);
    window_ = new TestWindow(log_);
    ASSERT_TRUE(window_->CreateEx(0, Qv::MainWindowClassName, u"main", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    handle_ = window_->GetSafeHwnd();
    window_->AttachRootWindow(nullptr);
  }

  void TearDown() override {
    // A test may already have destroyed the window by closing it.
    if (handle_ != nullptr && IsWindow(handle_)) ::DestroyWindow(handle_);
    app_ = nullptr;
    OleUninitialize();
    XdotoolWindowTest::TearDown();
  }

  RootLog log_;
  Qv::RCPtr<RecordingApp> app_;
  TestWindow* window_ = nullptr;
  HWND handle_ = nullptr;
};

TEST_F(OSWindowX11Test, OtherProgramsFindTheMainWindowByItsClass) {
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  // This looks up the X11 window that backs the Win32 handle, which is what xdotool reports.
  ASSERT_TRUE(Platform::Win32::X11WindowOf(handle_, &display, &xWindow));
  std::string found;
  // xdotool takes a pattern: the braces of the class name are left to the end that matches.
  Xdotool({"search", "--class", "_ControlPanel$"}, &found);
  EXPECT_NE(found.find(std::to_string(xWindow)), std::string::npos) << found;
}

TEST_F(OSWindowX11Test, ClicksWheelAndKeysReachTheRootWindowAtTheirPoints) {
  // Click 1 gives a press and a release. Button 4 is the X11 wheel-up button, and F5 is sent as a
  // key down and a key up.
  Xdotool({"mousemove", "30", "40", "click", "1", "click", "4", "key", "F5"});
  // The pump waits until every expected event has been logged, since X11 delivers them
  // asynchronously.
  ASSERT_TRUE(PumpUntil([&] { return log_.buttons.size() == 2 && !log_.wheels.empty() && log_.keys.size() >= 2; }));
  EXPECT_EQ(log_.buttons[0].kind, 0);
  EXPECT_EQ(log_.buttons[0].button, 1);
  EXPECT_EQ(log_.buttons[0].position, (Qv::PointT<LONG>{30, 40}));
  EXPECT_EQ(log_.buttons[1].kind, 1);
  EXPECT_EQ(log_.wheels[0], LONG{Qv::WheelUp});
  // VK_F5 sits in the third byte with DownBit.
  EXPECT_EQ(log_.keys[0].code, Qv::KeyCode::DownBit | (0x74u << 16)) << "F5 down";
}

TEST_F(OSWindowX11Test, ClosingTheMainWindowWritesItsPlacement) {
  CWinApp application(u"Panel");
  application.SetRegistryKey(u"KestrelX11Tests");
  SendMessageW(handle_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(handle_));
  std::unique_ptr<BYTE[]> saved;
  UINT bytes = 0;
  ASSERT_TRUE(application.GetProfileBinary(Qv::MainWindowClassName, Qv::WindowPlacementEntry, saved, bytes));
  // The full size of WINDOWPLACEMENT is read back, as in the Win32 test.
  EXPECT_EQ(bytes, 44u);
}

}  // namespace
}  // namespace QvOSWindowTests
