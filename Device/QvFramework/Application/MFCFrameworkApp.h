// The program shell: the one MFC application object, which brings the framework up and down for
// the application class (LApplicationBase<Application>'s derived class). Its Main is the program
// entry: GDI+, the control factory with the application loaded from the program's resources, the
// single-instance test (a second start hands its command line to the first and ends), the
// debug-console option, OLE, the profile key; then the application with its start-up, main window
// and main control, the message loop with the framework's idle pass, and the shut-down.
//
// Exit code. A start-up error (the box of InitApplication or InitInstance, or an error raised by
// Run before the loop, which shows the same box) ends the process with ExitCodeStartupError; a
// normal run and a forwarded second start end with ExitCodeNormal.
//
// Hosted mode: another program runs the framework inside its own window. The shell starts hosted,
// and InitApplication, which such a host does not call, clears it; the host sets its window and
// command line and calls InitInstance (factory and descriptor only), Run (the main control's window
// under the host window, run modally until the exit request) and ExitInstance (the release).
//
// The splash window (SplashWindow.h) shows from the start of InitApplication until the main window
// shows, when the program has a "GDIPLUS" resource SPLASH_PNG; the shipped program has none. It is
// closed before any start-up error box.
#pragma once

#include "Device/QvFramework/Application/ApplicationShell.h"
#include "Device/QvFramework/Application/DebugConsoleOption.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/Application/ProgramFolders.h"
#include "Device/QvFramework/Application/SplashWindow.h"
#include "Device/QvFramework/Application/Version.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/System/DebugStream.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Process/CommandLine.h"
#include "Platform/Win32/Process/Locale.h"

#include <memory>

namespace Qv {

template <class Application>
class MFCFrameworkApp : public CWinApp {
 public:
  using String = StringT<WCHAR, char>;

  MFCFrameworkApp() : CWinApp(nullptr) { ApplicationShell::SetHosted(true); }
  ~MFCFrameworkApp() override { ApplicationShell::SetHosted(false); }

  // The program entry: the process's exit code.
  int Main(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    if (AfxWinInit(instance, previous, commandLine, show)) {
      m_languageId = GetUserDefaultLCID() & 0xFFFF;
      m_splashImageName = u"Splash.png";
      if (InitApplication()) {
        if (InitInstance()) {
          Run();
        } else {
          if (m_pMainWnd != nullptr) m_pMainWnd->DestroyWindow();
          ExitInstance();
        }
      }
    }
    ReleaseFramework();
    return m_processExitCode;
  }

  // The application class's start-up options (its static ReadStartupOptions, when it has one, given
  // the process's command line before the control factory is made), GDI+, the control factory with
  // the application of the program's resources and the framework string table; then the
  // single-instance test. False after the start-up error box, and for a second start that handed
  // its command line to the running instance.
  BOOL InitApplication() override {
    try {
      if constexpr (requires(const String& line) { Application::ReadStartupOptions(line); }) {
        Application::ReadStartupOptions(String(GetCommandLineW()));
      }
      CWinApp::InitApplication();
      ApplicationShell::SetHosted(false);
      Gdiplus::GdiplusStartupInput input;
      Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr);
      StoreInstanceHandle();
      ShowSplash();
      LoadApplication();
      if (ApplicationShell::IsFirstInstance()) return TRUE;
      return ApplicationShell::ForwardToRunningInstance(String(GetCommandLineW())) ? FALSE : TRUE;
    } catch (...) {
      ReportStartupError();
      return FALSE;
    }
  }

  // The debug-console option, OLE and the profile key. False after the start-up error box when OLE
  // cannot start.
  BOOL InitInstance() override {
    if (IsHosted()) return InitHostedInstance();
    const std::string commandLine = String(GetCommandLineW()).ToNarrow().GetCString();
    ApplyDebugConsoleOption(ParseDebugConsoleOption(commandLine), GetDebugOutput());
    if (!AfxOleInit()) {
      ReportStartupError();
      return FALSE;
    }
    SetRegistryKey(GetCompanyName().GetCString());
    return TRUE;
  }

  // The application's whole life: made, started, its main window and main control shown, its loop
  // run, shut down and released. An error before the loop shows the start-up error box.
  int Run() override {
    // The control and window layers' side of the application (hot keys, clipboard, windows and
    // skins, the designer's editors): made before the application and gone after it.
    LDesignerAppLayers layers;
    try {
      RunApplication(IsHosted() ? m_hostCommandLine : String(GetCommandLineW()));
    } catch (...) {
      if (m_pMainWnd != nullptr) m_pMainWnd->DestroyWindow();
      m_pMainWnd = nullptr;
      ReportStartupError();
    }
    s_application = nullptr;
    if (m_splash != nullptr) {
      m_splash->Stop();
      m_splash = nullptr;
    }
    return m_processExitCode;
  }

  // MFC's idle hook: the framework's idle pass while the application runs and is not exiting, at
  // most LFrameworkApp::IdleCallsPerWake calls after a message.
  BOOL OnIdle(LONG idleCount) override {
    if (s_application == nullptr || s_application->IsExiting()) return FALSE;
    return s_application->OnMessageLoopIdle(idleCount) ? TRUE : FALSE;
  }

  // Hosted, the host ends the framework here.
  int ExitInstance() override {
    if (IsHosted()) ReleaseFramework();
    return 1;
  }

  // "CompanyName" of the program's version information, empty when absent.
  String GetCompanyName() const { return Version(m_hInstance).GetStringValue("CompanyName"); }

  // Lets the control factory and the string table go, then GDI+ unless hosted (the hosted
  // application ends its own).
  void ReleaseFramework() {
    m_controlFactory = nullptr;
    m_frameworkStringTable = nullptr;
    if (!IsHosted() && m_gdiplusToken != 0) Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
  }

  bool IsHosted() const { return ApplicationShell::IsHosted(); }
  // Hosted: the window the main control's window goes under, and the command line the application
  // gets instead of the process's.
  void SetHostParentWindow(HWND window) { m_hostParentWindow = window; }
  void SetHostCommandLine(const String& commandLine) { m_hostCommandLine = commandLine; }

  // The splash picture's location: "::Splash.png" when the program has the "GDIPLUS" resource
  // SPLASH_PNG, else empty. Empty before Main names the picture.
  virtual String GetSplashImageLocation() {
    if (m_splashImageName == nullptr) return String();
    return ApplicationShell::FindSplashImage(GetProgramFolder(ProgramResourcesFolder, String(), String()),
                                             String(m_splashImageName));
  }

  // With a splash picture, and no splash yet: the splash shows it and runs its bar from 0 to 100
  // over 8 seconds.
  virtual void ShowSplash() {
    const String location = GetSplashImageLocation();
    if (location.IsEmpty() || m_splash != nullptr) return;
    const ConstRCPtr<LBitmap> bitmap = LBitmap::GetCachedBitmap(location);
    if (bitmap == nullptr) return;
    m_splash = std::make_unique<SplashWindow>();
    m_splash->SetImage(*bitmap);
    m_splash->Start();
    m_splash->AnimateProgress(0, 100, SplashSeconds);
  }

  // Fills the bar, stops the splash thread and lets the splash go; nothing without a splash.
  virtual void CloseSplash() {
    if (m_splash == nullptr) return;
    m_splash->SetProgress(100);
    m_splash->Stop();
    m_splash = nullptr;
  }

  // The splash while it shows; null before and after.
  const SplashWindow* GetSplash() const { return m_splash.get(); }

  LCID GetLanguageId() const { return m_languageId; }
  int GetProcessExitCode() const { return m_processExitCode; }
  // The application while it lives; null before and after.
  static const RCPtr<Application>& GetApplication() { return s_application; }

 private:
  // The module's handle kept for the resource lookups.
  void StoreInstanceHandle() {
    m_hInstance = GetInstanceHandle() != nullptr ? GetInstanceHandle() : m_hInstance;
    SetInstanceHandle(m_hInstance);
  }

  // The control factory with the application of the program's resources, and the framework string
  // table.
  void LoadApplication() {
    const String productName = Version(m_hInstance).GetProductName();
    m_controlFactory = LControlFactory::Create(productName);
    QV_THROW_IF_FAILED(m_controlFactory->LoadApplication(GetProgramFolder(ProgramResourcesFolder, String(), String()),
                                                         m_languageId),
                       "Qv::MFCFrameworkApp<class LApplication>::InitApplication");
    m_frameworkStringTable = GetFrameworkStringTable();
  }

  // Hosted: the framework loaded, no options, OLE or profile key. False after the start-up error
  // box: no error may leave for the host.
  BOOL InitHostedInstance() {
    try {
      StoreInstanceHandle();
      LoadApplication();
      return TRUE;
    } catch (...) {
      ReportStartupError();
      return FALSE;
    }
  }

  void RunApplication(const String& commandLine) {
    RCPtr<Application> application(new Application(m_controlFactory, m_frameworkStringTable, commandLine));
    s_application = application;
    application->ParseCommandLine(String(application->GetCommandLine().GetCString()));
    const QVRESULT startup = application->RunApplicationStartup();
    if (startup < 0) {
      if (!ApplicationShell::IsReservedStartupResult(startup))
        QV_THROW_IF_FAILED(startup, "Qv::MFCFrameworkApp<class LApplication>::Run");
      CloseSplash();
      // A host runs its own loop.
      if (!IsHosted()) CWinApp::Run();
    } else if (IsHosted()) {
      RunHosted(*application);
    } else {
      ShowMainWindow(*application);
    }
    application->Shutdown();
  }

  void ShowMainWindow(Application& application) {
    const String commandLine(application.GetCommandLine().GetCString());
    application.ExecuteCommandLine(commandLine);
    QV_THROW_IF_FAILED(application.CreateMainWindow(application.GetRendererType()),
                       "Qv::MFCFrameworkApp<class LApplication>::Run");
    OSWindow* window = application.GetMainWindow();
    const RCPtr<LRootWindow>& rootWindow = window->GetRootWindow();
    RCPtr<LControl> control = m_controlFactory->CreateControl(application.GetMainControlName(), rootWindow, nullptr);
    if (control == nullptr) QV_THROW_IF_FAILED(E_FAIL, "Qv::MFCFrameworkApp<class LApplication>::Run");
    QV_THROW_IF_FAILED(rootWindow->SetRootControl(control), "Qv::MFCFrameworkApp<class LApplication>::Run");
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
    CloseSplash();
    application.Run();
  }

  // The main control's window under the host window (shown as it is made); then the application's
  // run, whose loop is that window's modal run.
  void RunHosted(Application& application) {
    const String commandLine(application.GetCommandLine().GetCString());
    application.ExecuteCommandLine(commandLine);
    QV_THROW_IF_FAILED(application.CreateRootWindowFromName(nullptr, {false, true, true, false}, m_hostParentWindow,
                                                            application.GetMainControlName()),
                       "Qv::MFCFrameworkApp<class LApplication>::Run");
    application.Run();
  }

  // The splash goes first: it would stay on the screen, over the box, until the process ends.
  void ReportStartupError() {
    CloseSplash();
    ApplicationShell::ShowStartupErrorBox(m_frameworkStringTable.Get());
    m_processExitCode = ApplicationShell::ExitCodeStartupError;
  }

  static constexpr int SplashSeconds = 8;

  RCPtr<LControlFactory> m_controlFactory;
  ConstRCPtr<LStringTable> m_frameworkStringTable;
  ULONG_PTR m_gdiplusToken = 0;
  LCID m_languageId = 0;
  int m_processExitCode = ApplicationShell::ExitCodeNormal;
  HWND m_hostParentWindow = nullptr;
  String m_hostCommandLine;
  std::unique_ptr<SplashWindow> m_splash;
  const WCHAR* m_splashImageName = nullptr;

  static inline RCPtr<Application> s_application;
};

}  // namespace Qv
