/*
 * Runs the gallery on MFC's message loop as the framework's test application. Start-up brings up
 * the framework and the Panel's control classes, the loop gives idle time to the framework, and an
 * exit request closes the window given to SetWindow, whose destruction ends the loop.
 */
#include "Demo/Programs/ControlGallery/GalleryApplication.h"

#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/ApplicationBase.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <utility>

namespace Demo {

BOOL GalleryWinApp::OnIdle(LONG count) {
  Qv::LFrameworkApp* app = Qv::GetFrameworkApp();
  // FALSE tells MFC that no more idle calls are wanted until the next message; a framework pass
  // that reports nothing left to do has the same effect.
  if (app == nullptr || app->IsExiting()) return FALSE;
  return app->OnMessageLoopIdle(count) ? TRUE : FALSE;
}

LGalleryApplication::LGalleryApplication(const Qv::RCPtr<Qv::LRefCountedObject>& controlFactory,
                                         std::function<void()> beforeLoop)
    : LTestApplication(Qv::GetFrameworkStringTable(), controlFactory), m_beforeLoop(std::move(beforeLoop)) {}

LGalleryApplication::String LGalleryApplication::GetMainControlName() const { return LApplication::MainControlName; }

QVRESULT LGalleryApplication::RunApplicationStartup() {
  // Each step runs only when the one before it succeeded. The hot key manager and control factory
  // are optional: when one is missing, its step is skipped and start-up still returns 0.
  if (Qv::RunFrameworkStartup(*this) < 0) return E_FAIL;
  if (LFrameworkApp::RunApplicationStartup() < 0) return E_FAIL;
  if (const Qv::RCPtr<Qv::LGlobalHotKeyManager> hotKeys = Qv::GetGlobalHotKeyManager())
    Qv::ApplicationBase::BindExitHotKey(*hotKeys);
  if (const Qv::RCPtr<Qv::LControlFactory> factory = Qv::GetControlFactory()) LApplication::RegisterPanelClasses(*factory);
  return 0;
}

void LGalleryApplication::ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                                              const Qv::ConstNotificationRCPtr& notification) {
  LTestApplication::ReceiveNotification(distributor, notification);
  if (Qv::LNotification::GetName(notification) != Qv::NID_APP_EXIT_REQ) return;
  // The message is posted, not sent, so the window closes from the loop after this notification
  // returns; IsWindow skips a handle that is already destroyed.
  if (m_window != nullptr && IsWindow(m_window)) PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void LGalleryApplication::RunMessageLoop() {
  if (m_beforeLoop) m_beforeLoop();
  // Without an MFC application object the loop does not run and the exit code stays 0.
  if (CWinApp* application = AfxGetApp()) m_exitCode = application->Run();
}

QVRESULT LGalleryApplication::Shutdown() { return Qv::ShutdownFramework(*this); }

}  // namespace Demo
