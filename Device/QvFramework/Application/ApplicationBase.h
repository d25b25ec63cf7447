// The Windows half of the application object: everything of LFrameworkApp that needs the
// operating system. The main window and its placement, the exit request (also Alt+F4 and the main
// window's close command), the start-up additions (1 ms timer resolution, the exit hot key), the
// version texts, cursors, time, key state, screen rectangles, message boxes and the settings
// manager. The program's application class derives from it and answers the rest (QueryExit,
// GetSettingsFile, GetRendererType and the names), as LApplicationBase<LApplication>.
//
// Exit. "NID_APP_EXIT_REQ" is dropped while an open editor or QueryExit refuses; accepted, the
// framework marks the application as exiting and closes the upper root windows, then WM_CLOSE goes
// to the main window and WM_QUIT ends the message loop.
//
// Hosted (ApplicationShell::IsHosted, inside another program's window): the application starts and
// ends GDI+ itself, the exit request asks root window 0 to close, and the message loop is root
// window 0's modal run.
#pragma once

#include "Device/QvFramework/Application/ApplicationShell.h"
#include "Device/QvFramework/Application/Cursors.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/Application/ProgramFolders.h"
#include "Device/QvFramework/Application/RootWindowCreation.h"
#include "Device/QvFramework/Application/WindowPlacement.h"
#include "Device/QvFramework/Application/WindowStyles.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Utilities/Storage/IniFileManager.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Device/QvFramework/Window/KeyCode.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Avrt/Winmm.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Objects/Time.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/ResourceImages.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Screens.h"

namespace Qv {

// The parts of the application base that do not depend on the application class.
namespace ApplicationBase {

// The 1 ms timer resolution held from start-up to shut-down.
inline constexpr UINT TimerPeriodMs = 1;

// Binds Alt+F4 to "NID_APP_EXIT_REQ" unless the string tables bound the key to something already.
void BindExitHotKey(LGlobalHotKeyManager& hotKeys);
// While a skin root folder is set (the designer's working place), binds Ctrl+Shift+D to
// "NID_OPEN_APP_EDITOR_REQ" unless the string tables bound the key already.
void BindDesignerHotKey(LGlobalHotKeyManager& hotKeys);
// The saved placement of the main window from the MFC profile, checked; none without an
// application object or a whole "WP" record.
std::optional<WINDOWPLACEMENT> ReadSavedPlacement();
// The primary monitor's work area.
RectT<LONG> GetPrimaryWorkArea();
// The value of a key ("CompanyName", "ProductName", "ProductVersion") of the program's version
// information; raises as Version does when the program has none.
StringT<WCHAR, char> GetVersionText(const char* key);
// A font record as the framework's system font: its face, its height in points on that many dots
// per inch (0 for a resolution that is not positive), its style bits.
LFrameworkApp::SystemFont SystemFontOf(const LOGFONTW& font, int dotsPerInch);
// The system's icon-title font: face, points on the screen's vertical DPI, style bits; false when the
// system cannot give it.
bool ReadSystemFont(LFrameworkApp::SystemFont& font);
// The local time now, its fields as Windows' GetLocalTime gives them.
LFrameworkApp::LocalTime ReadLocalTime();
// Seconds since the last call, the millisecond clock's step taken as signed 32 bits, so a wrap of
// the clock between two calls costs nothing.
double SecondsBetween(DWORD start, DWORD now);

}  // namespace ApplicationBase

template <class Application>
class LApplicationBase : public LFrameworkApp {
 public:
  // The command line is kept as UTF-8 by the framework.
  LApplicationBase(const RCPtr<LRefCountedObject>& controlFactory, const ConstRCPtr<LStringTable>& frameworkStringTable,
                   const StringT<WCHAR, char>& commandLine)
      : LFrameworkApp(controlFactory, frameworkStringTable, commandLine.ToNarrow()),
        m_settings(new LIniFileManager()),
        m_startTime(timeGetTime()) {
    if (ApplicationShell::IsHosted()) {
      const Gdiplus::GdiplusStartupInput input;
      Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
    }
  }
  // Closes every settings file first, writing the changed ones; then ends the GDI+ it started.
  ~LApplicationBase() override {
    m_settings->CloseAll();
    if (m_gdiplusToken != 0) Gdiplus::GdiplusShutdown(m_gdiplusToken);
  }

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override {
    if (LNotification::GetName(notification) != NID_APP_EXIT_REQ) {
      LFrameworkApp::ReceiveNotification(distributor, notification);
      return;
    }
    if (!QueryCloseEditors()) return;
    if (!QueryExit()) return;
    LFrameworkApp::ReceiveNotification(distributor, notification);
    if (ApplicationShell::IsHosted()) {
      if (LRootWindow* first = FirstRootWindow()) first->RequestClose(0);
      return;
    }
    // The handle, not the window object: the object deletes itself with its window.
    if (m_mainWindowHandle != nullptr) PostMessageW(m_mainWindowHandle, WM_CLOSE, 0, 0);
    PostQuitMessage(0);
  }

  String GetCompanyName() const override { return ApplicationBase::GetVersionText("CompanyName"); }
  String GetProductName() const override { return ApplicationBase::GetVersionText("ProductName"); }
  String GetProductVersion() const override { return ApplicationBase::GetVersionText("ProductVersion"); }
  String GetApplicationName() const override { return GetProductName(); }
  HCURSOR GetCursor(const String& name) const override { return Qv::GetCursor(name); }
  LCID GetLocale() const override { return GetUserDefaultLCID() & 0xFFFF; }
  RectT<LONG> GetVirtualScreenRect() const override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }
  // The icon-title font; without one the face empty, size and style 0.
  SystemFont GetSystemFont() const override {
    SystemFont font{String(), 0.0f, 0};
    ApplicationBase::ReadSystemFont(font);
    return font;
  }
  // The program's folders (ProgramFolders.h); the version texts are read only for the data folders.
  String GetFolder(LONG kind) const override {
    if (kind != CommonDataFolder && kind != LocalDataFolder) return GetProgramFolder(kind, String(), String());
    return GetProgramFolder(kind, GetCompanyName(), GetProductName());
  }
  double GetTimeSeconds() override {
    const DWORD now = timeGetTime();
    m_seconds += ApplicationBase::SecondsBetween(m_startTime, now);
    m_startTime = now;
    return m_seconds;
  }
  DWORD GetTimeMilliseconds() const override { return timeGetTime(); }
  LocalTime GetLocalTime() const override { return ApplicationBase::ReadLocalTime(); }
  QVRESULT GetKeyState(LONG virtualKey, bool* down, bool* toggled) const override {
    if (down == nullptr || toggled == nullptr) return E_FAIL;
    const SHORT state = ::GetKeyState(virtualKey);
    *down = (state & 0x8000) != 0;
    *toggled = (state & 1) != 0;
    return 0;
  }
  // Once the main window exists, owned by the window the user works in (the active root window,
  // else root window 0); before it, unowned.
  LONG ShowMessageBox(const String& text, const String& caption, UINT flags) override {
    const CWinApp* application = AfxGetApp();
    const HWND owner = application != nullptr && application->m_pMainWnd != nullptr
                           ? ApplicationBase::ReferenceWindowHandle(*this)
                           : nullptr;
    return MessageBoxW(owner, text.GetCString(), caption.GetCString(), flags);
  }
  // A root window for the descriptor's control (RootWindowCreation.h): 0, or E_FAIL with a null
  // window. Raises "Control descriptor is null" for a null descriptor.
  QVRESULT CreateRootWindow(const ConstRCPtr<LControlDescriptor>& descriptor, const RootWindowParams& params,
                            RCPtr<IApplicationWindow>* window) override {
    const RCPtr<LRootWindow> made = ApplicationBase::CreateRootWindow(*this, descriptor, params, GetApplicationIcon());
    if (window != nullptr) *window = made.Get();
    return made ? 0 : E_FAIL;
  }
  using LFrameworkApp::CreateRootWindow;
  IIniFileManager* GetIniFileManager() override { return m_settings.Get(); }
  LONG ShowCursor(bool show) override { return ::ShowCursor(show ? TRUE : FALSE); }
  QVRESULT SetCursorPosition(LONG x, LONG y) override { return SetCursorPos(x, y) ? 0 : E_FAIL; }
  // Every power event is granted.
  LONG_PTR OnPowerBroadcast(UINT_PTR, LONG_PTR) override { return 1; }

  // The main window for the main control's descriptor: its style from the layout, its size and
  // position from the layout's absolute parts, then the saved placement; last the OS window's
  // renderer, timer and root window. E_FAIL when the window cannot be made; raises "Invalid Control
  // Name" without the descriptor.
  QVRESULT CreateMainWindow(LONG rendererType) override {
    RCPtr<LControlFactory> factory = Qv::GetControlFactory();
    RCPtr<LControlDescriptor> descriptor =
        factory != nullptr ? factory->FindRootDescriptor(GetMainControlName()) : nullptr;
    if (descriptor == nullptr) {
      ThrowRuntimeError(QV_FAILURE_TEXT(
          "Runtime Error : Null Pointer : Invalid Control Name : Qv::LApplicationBase<class LApplication>::CreateMainWindow"));
    }
    const LLayoutDescriptor& layout = *descriptor->GetLayoutDescriptor();
    auto window = std::make_unique<OSWindow>();
    const String title = GetCompanyName();
    if (!window->CreateEx(0, MainWindowClassName, title.GetCString(), MainWindowStyle(layout),
                          static_cast<int>(layout.XPosition.AbsoluteOffset),
                          static_cast<int>(layout.YPosition.AbsoluteOffset), static_cast<int>(layout.XSize.AbsoluteOffset),
                          static_cast<int>(layout.YSize.AbsoluteOffset), nullptr, nullptr)) {
      return E_FAIL;
    }
    // From here the window owns itself.
    m_mainWindow = window.release();
    m_mainWindowHandle = m_mainWindow->GetSafeHwnd();
    ApplicationBase::SetWindowIcon(m_mainWindowHandle, GetApplicationIcon());
    if (CWinApp* application = AfxGetApp()) application->m_pMainWnd = m_mainWindow;
    RestoreWindowPlacement();
    return m_mainWindow->Initialize(rendererType);
  }

  // The timer resolution, the framework's start-up (templates, hot keys, clipboard, skin), the exit
  // request, then Alt+F4 as the exit key and, with a skin root, Ctrl+Shift+D as the designer's,
  // whose request (or that of a string table's key) the application hears at its centre. E_FAIL
  // when the framework's start-up or a registration failed.
  QVRESULT RunApplicationStartup() override {
    timeBeginPeriod(ApplicationBase::TimerPeriodMs);
    if (RunFrameworkStartup(*this) < 0) return E_FAIL;
    if (LFrameworkApp::RunApplicationStartup() < 0) return E_FAIL;
    if (auto* hotKeys = dynamic_cast<LGlobalHotKeyManager*>(GetGlobalHotKeys().Get())) {
      ApplicationBase::BindExitHotKey(*hotKeys);
      ApplicationBase::BindDesignerHotKey(*hotKeys);
    }
    if (RegisterForNotification(GetApplicationNotificationCenter(), NID_OPEN_APP_EDITOR_REQ) == nullptr) return E_FAIL;
    return 0;
  }
  // MFC's message loop of the program's application object, without its own Run around it;
  // hosted, the modal run of root window 0's OS window.
  void RunMessageLoop() override {
    if (ApplicationShell::IsHosted()) {
      LRootWindow* first = FirstRootWindow();
      if (first != nullptr && first->GetOSWindow() != nullptr) first->GetOSWindow()->RunModalLoop();
      return;
    }
    if (CWinApp* application = AfxGetApp()) application->CWinApp::Run();
  }
  QVRESULT Shutdown() override {
    ShutdownFramework(*this);
    timeEndPeriod(ApplicationBase::TimerPeriodMs);
    return 0;
  }

  // The rest of the interface.

  // The primary monitor's work area.
  virtual RectT<LONG> GetWorkArea() const { return ApplicationBase::GetPrimaryWorkArea(); }
  // The root descriptor of the name in the current skin made into a control without parent and
  // without root window; null when no descriptor has the name.
  virtual RCPtr<LControl> CreateControl(const String& name) {
    const RCPtr<LControlFactory> factory = Qv::GetControlFactory();
    return factory ? factory->CreateControl(name, nullptr, nullptr) : nullptr;
  }
  // The control in a new owned window run modally (RootWindowCreation.h): the run's result, E_FAIL
  // when no window could be made.
  virtual LONG RunModal(const RCPtr<LControl>& control, bool systemMenu) {
    return ApplicationBase::RunModal(*this, control, systemMenu, GetApplicationIcon());
  }
  // The control in a new top-level window without owner: its root-window index, or E_FAIL.
  virtual LONG CreateTopLevelRootWindow(const RCPtr<LControl>& control, bool systemMenu, bool minimizeBox,
                                        bool maximizeBox) {
    return CreateRootWindowFromName(control, {true, systemMenu, minimizeBox, maximizeBox}, nullptr, String());
  }
  // May the program exit now.
  virtual bool QueryExit() = 0;
  // Icon 128 of the program; null without one.
  virtual HICON GetApplicationIcon() const { return LoadIconW(GetInstanceHandle(), MAKEINTRESOURCEW(128)); }

  // Puts the main window where the saved placement says (restored when it was saved minimised),
  // else leaves it where it is, and keeps it on the screen: on the virtual screen after a saved
  // placement (which may lie on a monitor left of the primary one), else on the work area; cut
  // where it is larger than that area.
  void RestoreWindowPlacement() {
    if (m_mainWindow == nullptr) return;
    RectT<LONG> area = GetVirtualScreenRect();
    if (const auto placement = ApplicationBase::ReadSavedPlacement()) {
      SetWindowPlacement(m_mainWindowHandle, &*placement);
    } else {
      area = GetWorkArea();
    }
    // A window closed while minimised comes back restored.
    if (IsIconic(m_mainWindowHandle)) ShowWindow(m_mainWindowHandle, SW_RESTORE);
    RECT window{};
    GetWindowRect(m_mainWindowHandle, &window);
    window = CutWindowToArea(window, area);
    m_mainWindow->LimitWindowRect(window);
    window = KeepWindowOnArea(window, area);
    MoveWindow(m_mainWindowHandle, window.left, window.top, window.right - window.left, window.bottom - window.top,
               TRUE);
  }

  // A root window for the control, or under a host window for the named root descriptor
  // (RootWindowCreation.h): its root-window index, or E_FAIL.
  LONG CreateRootWindowFromName(const RCPtr<LControl>& control, const RootWindowParams& params, HWND hostWindow,
                                const String& name) {
    return ApplicationBase::CreateRootWindowFromName(*this, control, params, hostWindow, name, GetApplicationIcon());
  }

  // The main window; null before CreateMainWindow. Borrowed: it deletes itself with its window.
  OSWindow* GetMainWindow() const { return m_mainWindow; }

 private:
  LRootWindow* FirstRootWindow() const {
    return GetRootWindows().GetCount() > 0 ? LRootWindow::From(GetRootWindows().GetAt(0)) : nullptr;
  }

  OSWindow* m_mainWindow = nullptr;
  HWND m_mainWindowHandle = nullptr;
  RCPtr<LIniFileManager> m_settings;
  DWORD m_startTime;
  double m_seconds = 0.0;
  // The start of GDI+ made by a hosted application; 0 for none.
  ULONG_PTR m_gdiplusToken = 0;
};

}  // namespace Qv
