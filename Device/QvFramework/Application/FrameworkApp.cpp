#include "Device/QvFramework/Application/FrameworkApp.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Time.h"

namespace Qv {

namespace {

// Only the UI thread touches it.
LFrameworkApp* g_frameworkApp = nullptr;

const WCHAR ApplicationCenterName[] = u"application";

}  // namespace

LFrameworkApp::LFrameworkApp(const ConstRCPtr<LStringTable>& frameworkStringTable)
    : m_frameworkStringTable(frameworkStringTable) {
  g_frameworkApp = this;
  m_notificationCenterManager = LNotificationCenterManager::GetInstance();
  GetApplicationNotificationCenter();
}

LFrameworkApp::~LFrameworkApp() {
  UnregisterForAllNotifications();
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

LFrameworkApp::SystemFont LFrameworkApp::GetSystemFont() const { return {u"DejaVu Sans", 9.0f, 0}; }

LFrameworkApp* GetFrameworkApp() { return g_frameworkApp; }

RCPtr<LNotificationCenter> GetApplicationNotificationCenter() {
  return LNotificationCenterManager::GetInstance()->GetCenter(ApplicationCenterName);
}

}  // namespace Qv
