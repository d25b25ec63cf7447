#include "Device/QvFramework/Application/FrameworkApp.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Win32/Objects/Time.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

namespace {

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

bool LFrameworkApp::OnIdle(LONG idleCount) {
  if (m_exiting) return false;
  const bool remaining = m_notificationCenterManager->ProcessQueues(idleCount == 0);
  return remaining && idleCount < IdleCallsPerWake - 1;
}

void LFrameworkApp::ReceiveNotification(const NotificationDistributorRCPtr&,
                                        const ConstNotificationRCPtr& notification) {
  if (LNotification::GetName(notification) == NID_APP_EXIT_REQ) m_exiting = true;
}

DWORD LFrameworkApp::GetTime() const { return timeGetTime(); }

double LFrameworkApp::GetTimeSeconds() {
  const DWORD now = timeGetTime();
  m_seconds += static_cast<LONG>(now - m_secondsStart) / 1000.0;
  m_secondsStart = now;
  return m_seconds;
}

LFrameworkApp::SystemFont LFrameworkApp::GetSystemFont() const { return {u"DejaVu Sans", 9.0f, 0}; }

void LFrameworkApp::AddRootWindow(LRootWindow* window) {
  if (window != nullptr) m_rootWindows.AddItem(window);
}

void LFrameworkApp::RemoveRootWindow(LRootWindow* window) {
  for (ULONG index = m_rootWindows.GetCount(); index-- > 0;) {
    if (m_rootWindows.GetAt(index) == window) m_rootWindows.RemoveItems(index, 1);
  }
  if (m_activeRootWindow == window) m_activeRootWindow = nullptr;
}

bool LFrameworkApp::SetActiveRootWindow(LRootWindow* window) {
  if (window != nullptr && m_rootWindows.Find(window) == 0xFFFFFFFF) return false;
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
