// Test fixture: the Panel's application run in the test process on its own Xvfb, as the program
// runs it (start-up, main window, main control, MFC's loop turns with the framework's idle pass),
// its device engine reaching the simulated Kestrel through the installed library stand-in, whose
// controls the test drives mid-run. The test thread is the UI thread: it turns the loop itself, so
// it reads the control tree between turns; input comes from xdotool, as a user's. Real time: every
// wait has a bound. Without Xvfb or xdotool the tests are skipped with a message.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#pragma once

#include <gtest/gtest.h>

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/Testing/NamedControl.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace PanelTesting {

// A rectangle of the main window, in its pixels.
struct WindowArea {
  int x;
  int y;
  int width;
  int height;
};

class PanelUnderXvfb : public Linkbay::Testing::InstalledLinkbay {
 protected:
  using String = Qv::StringT<WCHAR, char>;

  static void SetUpTestSuite() {
    server_ = std::make_unique<Platform::Win32::Testing::XvfbServer>();
    if (!server_->Start()) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The library installed as the installer leaves it, with the product's code and version.
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    if (!Platform::Win32::Testing::RunXdotool(server_->DisplayName(), {"version"})) {
      GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    }
    InstalledLinkbay::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
    ASSERT_TRUE(DeviceControlTesting::WriteProductValues());
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
    ASSERT_TRUE(Platform::Win32::UseX11Windows(server_->DisplayName()));
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
    Platform::Win32::TakeMessageBoxes();
  }

  // A run still going is ended as Alt+F4 ends it.
  void TearDown() override {
    if (app_ && !ended_) {
      Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
      EXPECT_TRUE(RunUntilEnd()) << "the loop did not end on the exit request";
    }
    Release();
    if (gdiplusToken_ != 0) Gdiplus::GdiplusShutdown(gdiplusToken_);
    gdiplusToken_ = 0;
    if (server_ != nullptr) Platform::Win32::UseHeadlessWindows();
    Qv::SetInstanceHandle(nullptr);
    if (module_ != nullptr) InstalledLinkbay::TearDown();
  }

  // What the shell does up to its loop: the application of the program's resources, its start-up
  // (the device engine), the main window and the main control, shown and drawn; then the Panel
  // settles.
  void Start() {
    factory_ = Qv::LControlFactory::Create(u"Kestrel Control Panel");
    ASSERT_EQ(factory_->LoadApplication(u"::", GetUserDefaultLangID()), S_OK);
    app_ = new LApplication(factory_, Qv::GetFrameworkStringTable(), u"Panel.exe");
    app_->ParseCommandLine(u"Panel.exe");
    ASSERT_EQ(app_->RunApplicationStartup(), 0);
    app_->ExecuteCommandLine(u"Panel.exe");
    ASSERT_EQ(app_->CreateMainWindow(app_->GetRendererType()), 0);
    Qv::OSWindow* window = app_->GetMainWindow();
    ASSERT_NE(window, nullptr);
    const Qv::RCPtr<Qv::LRootWindow>& rootWindow = window->GetRootWindow();
    top_ = factory_->CreateControl(app_->GetMainControlName(), rootWindow, nullptr);
    ASSERT_TRUE(top_);
    ASSERT_EQ(rootWindow->SetRootControl(top_), 0);
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
    handle_ = window->GetSafeHwnd();
    ASSERT_TRUE(Platform::Win32::X11WindowOf(handle_, &display_, &xWindow_));
    rootWindow->RedrawAll();
    app_->OnIdle(true);
    ASSERT_TRUE(Settle());
  }

  // One turn of MFC's loop: every waiting message, then the idle calls it makes after them. False
  // once WM_QUIT is next.
  bool Turn() {
    MSG next{};
    while (PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE)) {
      if (next.message == WM_QUIT) return false;
      Platform::Win32::Testing::PumpOneMessage();
    }
    for (LONG count = 0; app_->OnMessageLoopIdle(count); ++count) {
    }
    return true;
  }

  // The bounded wait until the Panel is idle: the library has delivered every batch, the X server
  // has handed over every event it made (xdotool's too), and twice in a row an idle pass found no
  // message before or after it and no work left (a pass may send a set whose echo the library
  // delivers after it). False when that takes more than ten seconds or the loop ended.
  bool Settle() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int quietPasses = 0;
    while (quietPasses < 2) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      waitIdle();
      XSync(display_, False);
      MSG next{};
      const bool quiet = !PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE) && !app_->OnIdle(true) &&
                         !PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE);
      quietPasses = quiet ? quietPasses + 1 : 0;
      if (!quiet && !Turn()) return false;
    }
    return true;
  }

  // Turns the loop until the condition holds; false after ten seconds or when the loop ended.
  bool Until(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > giveUp || !Settle()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Turns the loop until WM_QUIT, takes it and shuts the application down as the shell does.
  bool RunUntilEnd() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Turn()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      waitIdle();
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    ended_ = true;
    app_->Shutdown();
    return true;
  }

  void Release() {
    top_ = nullptr;
    app_ = nullptr;
    factory_ = nullptr;
    Qv::SetApplicationDescriptor(nullptr);
  }

  // xdotool's words (a key, a click ...), then the Panel settles.
  bool User(std::vector<std::string> words) {
    return Platform::Win32::Testing::RunXdotool(server_->DisplayName(), words) && Settle();
  }
  bool Key(const std::string& key) { return User({"key", key}); }
  bool ClickAt(int x, int y) {
    return User({"mousemove", "--window", std::to_string(xWindow_), std::to_string(x), std::to_string(y), "click",
                 "1"});
  }
  bool ClickOn(const Qv::LControl& control) {
    const WindowArea area = AreaOf(control);
    return ClickAt(area.x + area.width / 2, area.y + area.height / 2);
  }
  // Opens the combo box by a click and clicks the row of the item.
  bool Pick(const char16_t* comboName, LONG item) {
    const Qv::RCPtr<Qv::LComboBox> combo = Combo(comboName);
    if (!combo || !ClickOn(*combo) || !combo->IsShowingDropDown()) return false;
    int x = 0;
    int y = 0;
    return RowPoint(*combo->GetListBox(), item, x, y) && ClickAt(x, y);
  }

  // Waits until the window has the keyboard: it shows before the program activates it.
  bool WaitForKeyboard() {
    return Until([&] {
      std::string focus;
      return Platform::Win32::Testing::RunXdotool(server_->DisplayName(), {"getwindowfocus"}, &focus) &&
             std::stoul(focus) == xWindow_;
    });
  }

  // The control's rectangle in the window.
  static WindowArea AreaOf(const Qv::LControl& control) {
    const Qv::PointT<double> at = control.GetPositionInRoot();
    const Qv::PointT<double> size = control.GetSize();
    return {static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.x), static_cast<int>(size.y)};
  }

  // The middle of the list's row showing the item, in the window, found by the list's own hit test.
  static bool RowPoint(const Qv::LListBox& list, LONG item, int& x, int& y) {
    const WindowArea area = AreaOf(list);
    int first = -1;
    int last = -1;
    for (int row = 0; row < area.height; ++row) {
      if (list.HitTestItem({area.width / 2, row}) != item) continue;
      if (first < 0) first = row;
      last = row;
    }
    if (first < 0) return false;
    x = area.x + area.width / 2;
    y = area.y + (first + last) / 2;
    return true;
  }

  // The pixels the server shows in the area, rows top down, 0xRRGGBB.
  std::vector<uint32_t> PixelsOf(const WindowArea& area) {
    std::vector<uint32_t> window;
    std::vector<uint32_t> pixels;
    if (!Platform::Win32::ReadX11WindowPixels(handle_, window)) return pixels;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) pixels.push_back(window[y * 324 + x] & 0xFFFFFFu);
    }
    return pixels;
  }
  std::vector<uint32_t> PixelsOf(const char16_t* name) { return PixelsOf(AreaOf(*Control(name))); }

  Qv::RCPtr<Qv::LControl> Control(const char16_t* name) const { return OnlyDescendantNamed(*top_, name); }
  Qv::RCPtr<Qv::LComboBox> Combo(const char16_t* name) const {
    return Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(Control(name).Get()));
  }
  std::string Text(const char16_t* name) const {
    const Qv::RCPtr<Qv::LControl> control = Control(name);
    return control ? Platform::ToUtf8(control->GetText().GetCString()) : "";
  }

  static inline std::unique_ptr<Platform::Win32::Testing::XvfbServer> server_;
  Qv::LFrameworkAppLayers layers_;
  ULONG_PTR gdiplusToken_ = 0;
  Qv::RCPtr<Qv::LControlFactory> factory_;
  Qv::RCPtr<LApplication> app_;
  Qv::RCPtr<Qv::LControl> top_;
  HWND handle_ = nullptr;
  Display* display_ = nullptr;
  unsigned long xWindow_ = 0;
  bool ended_ = false;
};

}  // namespace PanelTesting
