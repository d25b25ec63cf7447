// The Panel's application run in the calling process on an X display, as the program runs it
// (start-up with its device engine, main window and main control shown and drawn, MFC's loop turns
// with the framework's idle pass), for tests and the demo that change the simulated device mid-run.
// The calling thread is the UI thread: it turns the loop itself, so it reads the control tree
// between turns; input comes from xdotool, as a user's. Real time: every wait has a bound.
//
// The caller loads the program's resources (the Panel's descriptor) into its own program, installs
// the device-control library where the registry names it, and gives a call that returns once the
// library has delivered every batch (its LinkbaySimulation_WaitIdle).
// GoogleTest before Xlib (in the tests that include this), whose None macro would rewrite theirs.
#pragma once

#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PanelTesting {

// A rectangle of the main window, in its pixels.
struct WindowArea {
  int x;
  int y;
  int width;
  int height;
};

class PanelSession {
 public:
  // The Panel's windows go to the display; `waitForLibrary` returns once the library is idle.
  PanelSession(std::string display, std::function<void()> waitForLibrary)
      : display_(std::move(display)), waitForLibrary_(std::move(waitForLibrary)) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr);
  }
  // A run still going is ended as Alt+F4 ends it; the application goes.
  ~PanelSession() {
    if (app_ && !ended_) {
      Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
      RunUntilEnd();
    }
    Release();
    if (gdiplusToken_ != 0) Gdiplus::GdiplusShutdown(gdiplusToken_);
    Platform::Win32::UseHeadlessWindows();
  }
  PanelSession(const PanelSession&) = delete;
  PanelSession& operator=(const PanelSession&) = delete;

  // What the shell does up to its loop: the application of the program's resources, its start-up,
  // the main window and the main control, shown and drawn; then the Panel settles. The step that
  // failed, or empty.
  std::string Start() {
    if (!Platform::Win32::UseX11Windows(display_)) return "the X display " + display_ + " cannot be opened";
    factory_ = Qv::LControlFactory::Create(u"Kestrel Control Panel");
    if (factory_->LoadApplication(u"::", GetUserDefaultLangID()) != S_OK) return "the descriptor does not load";
    app_ = new LApplication(factory_, Qv::GetFrameworkStringTable(), u"Panel.exe");
    app_->ParseCommandLine(u"Panel.exe");
    if (app_->RunApplicationStartup() != 0) return "the application's start-up fails";
    app_->ExecuteCommandLine(u"Panel.exe");
    if (app_->CreateMainWindow(app_->GetRendererType()) != 0 || app_->GetMainWindow() == nullptr) {
      return "the main window cannot be made";
    }
    Qv::OSWindow* window = app_->GetMainWindow();
    const Qv::RCPtr<Qv::LRootWindow>& rootWindow = window->GetRootWindow();
    top_ = factory_->CreateControl(app_->GetMainControlName(), rootWindow, nullptr);
    if (!top_ || rootWindow->SetRootControl(top_) != 0) return "the main control cannot be made";
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
    handle_ = window->GetSafeHwnd();
    if (!Platform::Win32::X11WindowOf(handle_, &xDisplay_, &xWindow_)) return "the main window is no X window";
    rootWindow->RedrawAll();
    app_->OnIdle(true);
    return Settle() ? "" : "the Panel does not settle";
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
      SyncWithServer();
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

  // Turns the loop until WM_QUIT, takes it and shuts the application down as the shell does; false
  // when the loop runs on for ten seconds.
  bool RunUntilEnd() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Turn()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      SyncWithServer();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MSG quit{};
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    ended_ = true;
    // The program's run ends with an idle pass, in which the windows closed by the exit go.
    app_->OnIdle(true);
    app_->Shutdown();
    return true;
  }

  // Lets the application, its control tree and the loaded descriptor go.
  void Release() {
    top_ = nullptr;
    app_ = nullptr;
    factory_ = nullptr;
    Qv::SetApplicationDescriptor(nullptr);
  }

  // xdotool's words (a key, a click ...), then the Panel settles.
  bool User(const std::vector<std::string>& words) {
    return Platform::Win32::Testing::RunXdotool(display_, words) && Settle();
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
    const Qv::RCPtr<Qv::LComboBox> combo(dynamic_cast<Qv::LComboBox*>(Find(comboName).Get()));
    if (!combo || !ClickOn(*combo) || !combo->IsShowingDropDown()) return false;
    int x = 0;
    int y = 0;
    return RowPoint(*combo->GetListBox(), item, x, y) && ClickAt(x, y);
  }

  // Waits until the window has the keyboard: it shows before the program activates it.
  bool WaitForKeyboard() {
    return Until([&] {
      std::string focus;
      return Platform::Win32::Testing::RunXdotool(display_, {"getwindowfocus"}, &focus) &&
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

  // The window's pixels as the server shows them, rows top down, 0xRRGGBB; its width in `width`.
  std::vector<uint32_t> WindowPixels(int& width) {
    std::vector<uint32_t> pixels;
    RECT client{};
    if (!Platform::Win32::ReadX11WindowPixels(handle_, pixels) || !GetClientRect(handle_, &client)) return {};
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
    width = client.right;
    return pixels;
  }
  // The pixels of the area.
  std::vector<uint32_t> PixelsOf(const WindowArea& area) {
    int width = 0;
    const std::vector<uint32_t> window = WindowPixels(width);
    std::vector<uint32_t> pixels;
    if (window.empty()) return pixels;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) pixels.push_back(window[static_cast<size_t>(y) * width + x]);
    }
    return pixels;
  }

  // The one control of the name in the main control's tree; null for none or several.
  Qv::RCPtr<Qv::LControl> Find(const char16_t* name) const {
    Qv::RCPtrArray<Qv::LControl, 1, 0> found;
    if (top_) top_->FindDescendantsByName(name, found);
    return found.GetCount() == 1 ? found.GetAt(0) : Qv::RCPtr<Qv::LControl>();
  }
  std::string Text(const char16_t* name) const {
    const Qv::RCPtr<Qv::LControl> control = Find(name);
    return control ? Platform::ToUtf8(control->GetText().GetCString()) : "";
  }

  const Qv::RCPtr<Qv::LControl>& Top() const { return top_; }
  HWND Handle() const { return handle_; }
  unsigned long XWindow() const { return xWindow_; }
  const std::string& DisplayName() const { return display_; }

 private:
  // Every batch of the library delivered and every event of the server taken in.
  void SyncWithServer() {
    waitForLibrary_();
    if (xDisplay_ != nullptr) XSync(xDisplay_, False);
  }

  std::string display_;
  std::function<void()> waitForLibrary_;
  Qv::LFrameworkAppLayers layers_;
  ULONG_PTR gdiplusToken_ = 0;
  Qv::RCPtr<Qv::LControlFactory> factory_;
  Qv::RCPtr<LApplication> app_;
  Qv::RCPtr<Qv::LControl> top_;
  HWND handle_ = nullptr;
  ::Display* xDisplay_ = nullptr;
  unsigned long xWindow_ = 0;
  bool ended_ = false;
};

}  // namespace PanelTesting
