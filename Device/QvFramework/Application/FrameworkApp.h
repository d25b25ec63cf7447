// The framework's application object: one per process, made on the UI thread and reached through
// GetFrameworkApp. It carries the process-wide notification-centre manager with the "application"
// centre, the switching of notification pooling, the exit request, the list of root windows, the
// idle pass that drains the centres' queues and lets every root window do its deferred work, the
// run of the message loop under a catch-all, and the application's string table.
//
// Exit. "NID_APP_EXIT_REQ" delivered to the application marks it as exiting and asks every root
// window but the main one (index 0) to close, the latest first; from then on the message loop's
// idle hook does nothing, so what is posted afterwards stays queued.
//
// Root windows. Walks over the list hold each window for the walk and visit only those still
// listed, so a handler run by one window's step may destroy or unlist any other.
#pragma once

#include "Device/QvFramework/Application/ApplicationWindow.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

class LFrameworkApp : public LNotificationClient {
 public:
  // Idle calls after a message while idle work remains, the first included.
  static constexpr LONG IdleCallsPerWake = 3;

  // Publishes the object as the process's application and makes the notification-centre manager
  // and the "application" centre, which it publishes for the lookups of every thread. The string
  // table is the framework's built-in one.
  explicit LFrameworkApp(const ConstRCPtr<LStringTable>& frameworkStringTable);
  // Unregisters everywhere, withdraws the "application" centre from the lookups, lets the manager
  // and with it every centre go, switches notification pooling off (which empties the pool) and
  // unpublishes the object.
  ~LFrameworkApp() override;

  // The framework's start-up, first step switching notification pooling on; then the application
  // registers for "NID_APP_EXIT_REQ" at its centre. 0, or E_FAIL when that registration failed.
  virtual QVRESULT RunApplicationStartup();

  // One idle pass: delivers what the centres had queued when the pass began ("NID_IDLE" too on a
  // first pass), then runs every root window's idle step, the latest first, whatever the others
  // answer. True while notifications or a window's idle work remain.
  virtual bool OnIdle(bool firstPass);
  // The message loop's idle hook; idleCount is 0 on the first call after messages were handled.
  // Runs an idle pass and answers whether another call is wanted: while idle work remains and fewer
  // than IdleCallsPerWake calls have been made. Does nothing once the application is exiting.
  bool OnMessageLoopIdle(LONG idleCount);

  // Draws the main window at once, then the hook OnPreRun, an idle pass, the message loop and a
  // last idle pass, whose answer is the result (1 while idle work remains, else 0). An exception
  // out of the loop shows the "STARTUP_ERROR" box and posts one exit request; the loop is not
  // entered again and nothing is rethrown.
  virtual LONG Run();
  // Called by Run before its first idle pass; nothing here.
  virtual void OnPreRun() {}
  // The platform's message loop; here there is none, and it returns at once.
  virtual void RunMessageLoop() {}
  // A modal message box (MessageBoxW without owner): the button that ended it.
  virtual LONG ShowMessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption, UINT flags);

  virtual bool IsExiting() const { return m_exiting; }

  // Takes "NID_APP_EXIT_REQ" (by the text of its name), which marks the application as exiting and
  // closes the root windows above the main one, the latest first; other names are ignored.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;

  const ConstRCPtr<LStringTable>& GetStringTable() const { return m_frameworkStringTable; }

  // The command line a second start of the program handed over; the framework keeps no use for it.
  virtual void ReceiveCommandLine(const StringT<WCHAR, char>& commandLine) { static_cast<void>(commandLine); }
  // The main window's answer to a power broadcast: 1, granted.
  virtual LONG_PTR OnPowerBroadcast(UINT_PTR event, LONG_PTR data) {
    static_cast<void>(event);
    static_cast<void>(data);
    return 1;
  }

  // Seconds since the application object was made: each call adds the milliseconds since the last
  // one, taken as a signed 32-bit step, so a wrap of the millisecond clock costs nothing. UI thread.
  virtual double GetTimeSeconds();
  // The application's millisecond clock (timeGetTime: 32 bits, wrapping), read by the renderers
  // for their cache purges.
  virtual DWORD GetTimeMilliseconds() const;

  // The renderer that measures fonts: the main window's; without one, the one the application set;
  // else null.
  virtual RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const;
  void SetMeasurementRenderer(const RCPtr<LMeasurementRenderer>& renderer) { m_measurementRenderer = renderer; }

  struct SystemFont {
    StringT<WCHAR, char> faceName;
    float pointSize;
    LONG style;
  };
  // The system font: "DejaVu Sans", 9 points, regular.
  virtual SystemFont GetSystemFont() const;

  // The type handed to LRenderer::Create for each window: 1, GDI+.
  virtual LONG GetRendererType() const { return 1; }

  // The root windows, which add and remove themselves as they are made and go: borrowed, in the
  // order they were made, index 0 the main window. The active one is null when none is active;
  // the layout of a control still being created falls back on the first.
  const Array<IApplicationWindow*>& GetRootWindows() const { return m_rootWindows; }
  // Lists the window once: its index, also when it was listed already. -1 for null.
  virtual LONG AddRootWindow(IApplicationWindow* window);
  // Forgets the window, and its activity: the number of windows left, the later ones one index
  // lower; -1, nothing changed, for a window not listed.
  virtual LONG RemoveRootWindow(IApplicationWindow* window);
  IApplicationWindow* GetActiveRootWindow() const { return m_activeRootWindow; }
  // Takes a listed window or null; false for another.
  bool SetActiveRootWindow(IApplicationWindow* window);

  // The screen's width and height in pixels, that of the window layer's display.
  virtual PointT<LONG> GetScreenSize() const;

  // The control factory the application holds; the control base reads it as its LControlFactory
  // (ControlBase/ControlFactory.h, GetControlFactory), which this layer does not see. Null until
  // set.
  const RCPtr<LRefCountedObject>& GetControlFactory() const { return m_controlFactory; }
  void SetControlFactory(const RCPtr<LRefCountedObject>& factory) { m_controlFactory = factory; }
  // The application-wide hot-key table, offered the keys no control and no window takes; the
  // window layer reads it as its LGlobalHotKeyManager (Window/RootWindow.h,
  // GetGlobalHotKeyManager). Null until set.
  const RCPtr<LRefCountedObject>& GetGlobalHotKeys() const { return m_globalHotKeys; }
  void SetGlobalHotKeys(const RCPtr<LRefCountedObject>& hotKeys) { m_globalHotKeys = hotKeys; }

 private:
  // The listed windows, the latest first, each held for a walk over the list.
  void HoldRootWindowsLatestFirst(RCPtrArray<IApplicationWindow, 1, 0>& held) const;
  bool IsListed(IApplicationWindow* window) const;

  ConstRCPtr<LStringTable> m_frameworkStringTable;
  RCPtr<LNotificationCenterManager> m_notificationCenterManager;
  bool m_exiting = false;
  RCPtr<LMeasurementRenderer> m_measurementRenderer;
  RCPtr<LRefCountedObject> m_controlFactory;
  RCPtr<LRefCountedObject> m_globalHotKeys;
  Array<IApplicationWindow*> m_rootWindows;
  IApplicationWindow* m_activeRootWindow = nullptr;
  // The millisecond clock at the last GetTimeSeconds call (at construction before the first).
  DWORD m_secondsStart = 0;
  double m_seconds = 0.0;
};

// The process's application object, null when there is none. UI thread.
LFrameworkApp* GetFrameworkApp();

// The centre named "application" of the process-wide manager while the application lives, made
// with the application; null before and after it. Any thread; a lookup never makes a centre.
RCPtr<LNotificationCenter> GetApplicationNotificationCenter();

}  // namespace Qv
