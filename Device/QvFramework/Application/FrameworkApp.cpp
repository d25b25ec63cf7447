#include "Device/QvFramework/Application/FrameworkApp.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Win32/Objects/Time.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

namespace {

// What Array::Find answers for an item it does not hold.
constexpr ULONG NotFound = 0xFFFFFFFF;

// Only the UI thread touches it.
LFrameworkApp* g_frameworkApp = nullptr;

const WCHAR ApplicationCenterName[] = u"application";

// The application's centre as every thread looks it up: set while the application lives. Worker
// threads post into it while the UI thread makes or ends the application, so it is read and
// written under its lock, and a lookup never reaches the manager (which the UI thread alone
// touches) nor makes a centre nothing would drain.
struct PublishedCentre {
  Mutex lock;
  RCPtr<LNotificationCenter> centre;
};

PublishedCentre& Published() {
  static PublishedCentre published;
  return published;
}

void Publish(const RCPtr<LNotificationCenter>& centre) {
  PublishedCentre& published = Published();
  RCPtr<LNotificationCenter> previous;
  const MutexLock hold(published.lock);
  previous = published.centre;
  published.centre = centre;
}

}  // namespace

LFrameworkApp::LFrameworkApp(const ConstRCPtr<LStringTable>& frameworkStringTable)
    : m_frameworkStringTable(frameworkStringTable), m_secondsStart(timeGetTime()) {
  g_frameworkApp = this;
  m_notificationCenterManager = LNotificationCenterManager::GetInstance();
  Publish(m_notificationCenterManager->GetCenter(ApplicationCenterName));
}

LFrameworkApp::~LFrameworkApp() {
  UnregisterForAllNotifications();
  Publish(nullptr);
  m_notificationCenterManager = nullptr;
  LNotificationCenterManager::ReleaseInstance();
  LNotification::EnablePooling(false);
  g_frameworkApp = nullptr;
}

QVRESULT LFrameworkApp::RunApplicationStartup() {
  LNotification::EnablePooling(true);
  if (RegisterForNotification(GetApplicationNotificationCenter(), NID_APP_EXIT_REQ) == nullptr) return E_FAIL;
  return 0;
}

bool LFrameworkApp::OnIdle(bool firstPass) {
  bool remaining = m_notificationCenterManager->ProcessQueues(firstPass);
  RCPtrArray<IApplicationWindow, 1, 0> windows;
  HoldRootWindowsLatestFirst(windows);
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    IApplicationWindow* window = windows.GetAt(index).Get();
    if (IsListed(window) && window->OnIdle(firstPass)) remaining = true;
  }
  return remaining;
}

bool LFrameworkApp::OnMessageLoopIdle(LONG idleCount) {
  if (m_exiting) return false;
  return OnIdle(idleCount == 0) && idleCount < IdleCallsPerWake - 1;
}

LONG LFrameworkApp::Run() {
  if (m_rootWindows.GetCount() > 0) {
    const RCPtr<IApplicationWindow> main(m_rootWindows.GetAt(0));
    main->RedrawAll();
  }
  OnPreRun();
  OnIdle(true);
  try {
    RunMessageLoop();
  } catch (...) {
    StringT<WCHAR, char> text;
    StringT<WCHAR, char> caption;
    if (m_frameworkStringTable) {
      m_frameworkStringTable->GetString(u"STARTUP_ERROR", &text);
      m_frameworkStringTable->GetString(u"STARTUP_ERROR_CAPTION", &caption);
    }
    ShowMessageBox(text, caption, MB_ICONERROR);
    if (const RCPtr<LNotificationCenter> centre = GetApplicationNotificationCenter()) {
      centre->PostNotification(LNotification::Create(NID_APP_EXIT_REQ));
    }
  }
  return OnIdle(true) ? 1 : 0;
}

LONG LFrameworkApp::ShowMessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption,
                                   UINT flags) {
  return MessageBoxW(nullptr, text.GetCString(), caption.GetCString(), flags);
}

void LFrameworkApp::ReceiveNotification(const NotificationDistributorRCPtr&,
                                        const ConstNotificationRCPtr& notification) {
  if (LNotification::GetName(notification) != NID_APP_EXIT_REQ) return;
  m_exiting = true;
  // The main window stays: the shell closes it after the request.
  RCPtrArray<IApplicationWindow, 1, 0> windows;
  HoldRootWindowsLatestFirst(windows);
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    IApplicationWindow* window = windows.GetAt(index).Get();
    if (IsListed(window) && m_rootWindows.GetAt(0) != window) window->Close();
  }
}

DWORD LFrameworkApp::GetTimeMilliseconds() const { return timeGetTime(); }

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRenderer() const {
  if (m_rootWindows.GetCount() > 0) {
    if (RCPtr<LMeasurementRenderer> renderer = m_rootWindows.GetAt(0)->GetMeasurementRenderer()) return renderer;
  }
  return m_measurementRenderer;
}

double LFrameworkApp::GetTimeSeconds() {
  const DWORD now = timeGetTime();
  m_seconds += static_cast<LONG>(now - m_secondsStart) / 1000.0;
  m_secondsStart = now;
  return m_seconds;
}

LFrameworkApp::SystemFont LFrameworkApp::GetSystemFont() const { return {u"DejaVu Sans", 9.0f, 0}; }

LONG LFrameworkApp::AddRootWindow(IApplicationWindow* window) {
  if (window == nullptr) return -1;
  const ULONG listed = m_rootWindows.Find(window);
  if (listed != NotFound) return static_cast<LONG>(listed);
  m_rootWindows.AddItem(window);
  return static_cast<LONG>(m_rootWindows.GetCount() - 1);
}

LONG LFrameworkApp::RemoveRootWindow(IApplicationWindow* window) {
  const ULONG listed = window != nullptr ? m_rootWindows.Find(window) : NotFound;
  if (listed == NotFound) return -1;
  m_rootWindows.RemoveItems(listed, 1);
  if (m_activeRootWindow == window) m_activeRootWindow = nullptr;
  return static_cast<LONG>(m_rootWindows.GetCount());
}

void LFrameworkApp::HoldRootWindowsLatestFirst(RCPtrArray<IApplicationWindow, 1, 0>& held) const {
  for (ULONG index = m_rootWindows.GetCount(); index-- > 0;) held.AddItem(m_rootWindows.GetAt(index));
}

bool LFrameworkApp::IsListed(IApplicationWindow* window) const { return m_rootWindows.Find(window) != NotFound; }

bool LFrameworkApp::SetActiveRootWindow(IApplicationWindow* window) {
  if (window != nullptr && !IsListed(window)) return false;
  m_activeRootWindow = window;
  return true;
}

PointT<LONG> LFrameworkApp::GetScreenSize() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

LFrameworkApp* GetFrameworkApp() { return g_frameworkApp; }

RCPtr<LNotificationCenter> GetApplicationNotificationCenter() {
  PublishedCentre& published = Published();
  const MutexLock hold(published.lock);
  return published.centre;
}

}  // namespace Qv
