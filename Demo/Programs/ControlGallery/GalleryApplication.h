// The gallery's application: the framework application of tests and demos, started as the Panel
// starts (the framework's start-up, the exit request with Alt+F4 bound to it, the Panel's control
// classes), with MFC's message loop and the framework's idle pass in it. The exit request, from
// Alt+F4 or the window's close button, closes the gallery's window, whose end ends the loop.
// UI thread.
#pragma once

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Platform/Mfc/WinApp.h"

#include <functional>

namespace Demo {

// MFC's application object of the gallery: its loop runs the framework's idle pass while the
// framework application lives and is not exiting.
class GalleryWinApp : public CWinApp {
 public:
  GalleryWinApp() : CWinApp(u"ControlGallery") {}
  BOOL OnIdle(LONG count) override;
};

class LGalleryApplication : public Qv::LTestApplication {
 public:
  // beforeLoop runs once the first idle pass is over, just before the loop: the tree is laid out.
  LGalleryApplication(const Qv::RCPtr<Qv::LRefCountedObject>& controlFactory, std::function<void()> beforeLoop);

  // The Panel's main control.
  String GetMainControlName() const override;
  // The framework's start-up, the exit request, Alt+F4 as the exit key unless the skin bound it,
  // then the Panel's control classes. E_FAIL when a framework step failed.
  QVRESULT RunApplicationStartup() override;
  // The exit request closes the window as well.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override;
  // beforeLoop, then MFC's loop until WM_QUIT.
  void RunMessageLoop() override;
  QVRESULT Shutdown() override;

  // The window the exit request closes; null: none.
  void SetWindow(HWND window) { m_window = window; }
  // WM_QUIT's code once the loop ended.
  int GetExitCode() const { return m_exitCode; }

 private:
  std::function<void()> m_beforeLoop;
  HWND m_window = nullptr;
  int m_exitCode = 0;
};

}  // namespace Demo
