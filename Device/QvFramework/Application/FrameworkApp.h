// The framework's application object: one per process, made on the UI thread and reached through
// GetFrameworkApp. So far it carries what the notification system needs of it: the process-wide
// notification-centre manager with the "application" centre, the switching of notification
// pooling, the exit request, the idle pass that drains the centres' queues, and the application's
// string table. There is no window layer yet: the caller runs the idle pass as the message loop
// would.
//
// Exit. "NID_APP_EXIT_REQ" delivered to the application marks it as exiting; from then on the idle
// pass does nothing, so what is posted afterwards stays queued.
#pragma once

#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

class LRootWindow;

class LFrameworkApp : public LNotificationClient {
 public:
  // Idle calls after a message while notifications remain, the first included.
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

  // One idle call of the message loop; idleCount is 0 on the first call after messages were
  // handled. Delivers what the centres had queued when the call began ("NID_IDLE" too on the first
  // call) and answers whether another idle call is wanted: while notifications remain and fewer
  // than IdleCallsPerWake calls have been made. Does nothing once the application is exiting.
  virtual bool OnIdle(LONG idleCount);

  virtual bool IsExiting() const { return m_exiting; }

  // Takes "NID_APP_EXIT_REQ" (by the text of its name), which marks the application as exiting;
  // other names are ignored.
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

  // The application's millisecond clock (timeGetTime: 32 bits, wrapping), read by the renderers
  // for their cache purges.
  virtual DWORD GetTime() const;
  // Seconds since the application object was made: each call adds the milliseconds since the last
  // one, taken as a signed 32-bit step, so a wrap of the millisecond clock costs nothing. UI thread.
  virtual double GetTimeSeconds();

  // The renderer that measures fonts; null until the application sets one.
  const RCPtr<LMeasurementRenderer>& GetMeasurementRenderer() const { return m_measurementRenderer; }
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
  // order they were made. The active one is null when none is active; the layout of a control
  // still being created falls back on the first.
  const Array<LRootWindow*>& GetRootWindows() const { return m_rootWindows; }
  void AddRootWindow(LRootWindow* window);
  // Forgets the window, and its activity.
  void RemoveRootWindow(LRootWindow* window);
  LRootWindow* GetActiveRootWindow() const { return m_activeRootWindow; }
  // Takes a listed window or null; false for another.
  bool SetActiveRootWindow(LRootWindow* window);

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
  ConstRCPtr<LStringTable> m_frameworkStringTable;
  RCPtr<LNotificationCenterManager> m_notificationCenterManager;
  bool m_exiting = false;
  RCPtr<LMeasurementRenderer> m_measurementRenderer;
  RCPtr<LRefCountedObject> m_controlFactory;
  RCPtr<LRefCountedObject> m_globalHotKeys;
  Array<LRootWindow*> m_rootWindows;
  LRootWindow* m_activeRootWindow = nullptr;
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
