// The framework's application object: one per process, made on the UI thread and reached through
// GetFrameworkApp. It carries the process-wide notification-centre manager with the "application"
// centre, the switching of notification pooling, the exit request, the list of root windows, the
// idle pass that drains the centres' queues and lets every root window do its deferred work, the
// run of the message loop under a catch-all, the skin switching and the application's string
// tables. The operations that need the operating system are pure: the platform's application
// class provides them (Application/Testing/TestApplication.h for tests).
//
// Exit. "NID_APP_EXIT_REQ" delivered to the application marks it as exiting and asks every root
// window but the main one (index 0) to close, the latest first; from then on the message loop's
// idle hook does nothing, so what is posted afterwards stays queued.
//
// Root windows. Walks over the list hold each window for the walk and visit only those still
// listed, so a handler run by one window's step may destroy or unlist any other.
//
// The control and window layers lie above the application: it reaches them through
// IApplicationLayersAbove (Application/ApplicationLayersAbove.h).
#pragma once

#include "Device/QvFramework/Application/ApplicationStatusBar.h"
#include "Device/QvFramework/Application/ApplicationWindow.h"
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/IIniFileManager.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/Messages.h"

namespace Qv {

class LAppSkin;
class LControlDescriptor;

// How a root window's OS window is made: a top-level window (sizable when its layout is) or one
// owned by the window the user works in, with the title bar's buttons asked for.
struct RootWindowParams {
  bool topLevel = false;
  bool systemMenu = true;
  bool minimizeBox = false;
  bool maximizeBox = false;
};

class LFrameworkApp : public LNotificationClient {
 public:
  using String = StringT<WCHAR, char>;

  // Idle calls after a message while idle work remains, the first included.
  static constexpr LONG IdleCallsPerWake = 3;
  // Style bits of GetSystemFont and of the skin font.
  static constexpr LONG FontBold = 1;
  static constexpr LONG FontItalic = 2;
  static constexpr LONG FontUnderline = 4;
  static constexpr LONG FontStrikeout = 8;
  // Bits of GetMouseButtons.
  static constexpr ULONG MouseLeft = 1;
  static constexpr ULONG MouseMiddle = 2;
  static constexpr ULONG MouseRight = 4;
  // Kinds of GetSettingsFile.
  static constexpr LONG ApplicationSettings = 0;
  static constexpr LONG UserSettings = 1;

  struct SystemFont {
    String faceName;
    float pointSize;
    LONG style;
  };
  struct LocalTime {
    LONG year;
    LONG month;
    LONG dayOfWeek;
    LONG day;
    LONG hour;
    LONG minute;
    LONG second;
    LONG milliseconds;
  };

  // Publishes the object as the process's application and makes the notification-centre manager
  // and the "application" centre, which it publishes for the lookups of every thread; then the
  // global hot-key manager, posting to that centre, and the clipboard of the layers above, and
  // takes the string table of the factory's current skin. The factory is the control factory
  // (ControlBase/ControlFactory.h), null for none; the string table is the framework's built-in
  // one; the command line is the process's, in UTF-8.
  LFrameworkApp(const RCPtr<LRefCountedObject>& controlFactory, const ConstRCPtr<LStringTable>& frameworkStringTable,
                const StringT<char, WCHAR>& commandLine);
  // Unregisters everywhere, withdraws the "application" centre from the lookups, lets the manager
  // and with it every centre go, switches notification pooling off (which empties the pool),
  // unpublishes the object and lets its members go.
  ~LFrameworkApp() override;

  // The virtual operations, in the order of the application's interface.

  // Takes "NID_APP_EXIT_REQ" (by the text of its name), which marks the application as exiting and
  // closes the root windows above the main one, the latest first, and "NID_OPEN_APP_EDITOR_REQ",
  // which opens the application editor; other names are ignored.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // The command line at start-up: read it (0 here).
  virtual LONG ParseCommandLine(const String& commandLine);
  // The command line after a successful start-up: act on it (0 here).
  virtual LONG ExecuteCommandLine(const String& commandLine);
  // The command line a second start of the program handed over (0 here).
  virtual LONG ReceiveCommandLine(const String& commandLine);
  // Draws the main window at once, then the hook OnPreRun, an idle pass, the message loop and a
  // last idle pass, whose answer is the result (1 while idle work remains, else 0). An exception
  // out of the loop shows the "STARTUP_ERROR" box and posts one exit request; the loop is not
  // entered again and nothing is rethrown.
  virtual LONG Run();
  virtual bool IsExiting() const { return m_exiting; }
  // The texts of the program's version information.
  virtual String GetCompanyName() const = 0;
  virtual String GetProductName() const = 0;
  virtual String GetProductVersion() const = 0;
  // The version under which the user settings are kept.
  virtual String GetSettingsVersion() const = 0;
  virtual String GetApplicationName() const = 0;
  // The name of the control descriptor the main window shows.
  virtual String GetMainControlName() const = 0;
  // The cursor of a "UI_CURSOR_" name.
  virtual HCURSOR GetCursor(const String& name) const = 0;
  // The status bar the texts go to; nothing sets one, so null.
  virtual RCPtr<IApplicationStatusBar> GetStatusBar() const;
  // The user's default locale.
  virtual LCID GetLocale() const = 0;
  // The system's icon-title font (style bits FontBold and the others).
  virtual SystemFont GetSystemFont() const = 0;
  // The rectangle all monitors cover.
  virtual RectT<LONG> GetVirtualScreenRect() const = 0;
  // A folder of the program, by kind.
  virtual String GetFolder(LONG kind) const = 0;
  // The renderer that measures fonts: the main window's; without one, the one the application set;
  // else null.
  virtual RCPtr<LMeasurementRenderer> GetMeasurementRenderer() const;
  // The skin the user chose: "CurrentSkinIndex" of the user settings, with the factory's index
  // (0 for a negative one) when the key is absent; the factory's index without user settings.
  // Not checked against the skins.
  virtual LONG GetCurrentSkinIndex();
  // Makes the skin current (the index unchecked), takes its font (the system font with the skin's
  // family, size and style over it; the system font is not asked when the skin gives all three)
  // as the skin font, re-skins and repaints every root window but
  // the designer's under a "Loading Skin..." busy scope, and writes "CurrentSkinIndex" to the
  // user settings. 0.
  virtual QVRESULT SetSkin(LONG index);
  // Seconds since the application object was made.
  virtual double GetTimeSeconds() = 0;
  // The application's millisecond clock (timeGetTime: 32 bits, wrapping), read by the renderers
  // for their cache purges.
  virtual DWORD GetTimeMilliseconds() const = 0;
  virtual LocalTime GetLocalTime() const = 0;
  // Whether the virtual key is down and toggled; 0, or E_FAIL.
  virtual QVRESULT GetKeyState(LONG virtualKey, bool* down, bool* toggled) const = 0;
  // A modal message box: the button that ended it.
  virtual LONG ShowMessageBox(const String& text, const String& caption, UINT flags) = 0;
  // Lists the window once: its index, also when it was listed already. -1 for null. Borrowed:
  // the windows add and remove themselves as they are made and go.
  virtual LONG AddRootWindow(IApplicationWindow* window);
  // Forgets the window, and its activity: the number of windows left, the later ones one index
  // lower; -1, nothing changed, for a window not listed.
  virtual LONG RemoveRootWindow(IApplicationWindow* window);
  // The settings manager: GetIniFileManager.
  virtual IIniFileManager* GetSettings();
  virtual IIniFileManager* GetIniFileManager() = 0;
  // The settings file of a kind (UserSettings, ApplicationSettings); null when there is none.
  virtual IIniFileManager::Handle GetSettingsFile(LONG kind) = 0;
  // Makes an OS window and a root window showing the descriptor's control; the window in *window,
  // null on failure.
  virtual QVRESULT CreateRootWindow(const ConstRCPtr<LControlDescriptor>& descriptor, const RootWindowParams& params,
                                    RCPtr<IApplicationWindow>* window) = 0;
  // The same for the top-level descriptor of the name in the skin, the current one when null;
  // E_FAIL without such a descriptor.
  virtual QVRESULT CreateRootWindow(const String& name, const ConstRCPtr<LAppSkin>& skin,
                                    const RootWindowParams& params, RCPtr<IApplicationWindow>* window);
  // The same in the current skin.
  virtual QVRESULT CreateRootWindow(const String& name, const RootWindowParams& params,
                                    RCPtr<IApplicationWindow>* window);
  // Shows or hides the cursor: the display count.
  virtual LONG ShowCursor(bool show) = 0;
  // Moves the pointer to the screen position: 0, or E_FAIL.
  virtual QVRESULT SetCursorPosition(LONG x, LONG y) = 0;
  // The pointer on the screen: through the active root window, else the system's position.
  virtual PointT<LONG> GetCursorScreenPosition();
  // The mouse buttons held (MouseLeft and the others): the active root window's, else the keys'.
  virtual ULONG GetMouseButtons();
  // One idle pass: delivers what the centres had queued when the pass began ("NID_IDLE" too on a
  // first pass), then runs every root window's idle step, the latest first, whatever the others
  // answer. True while notifications or a window's idle work remain.
  virtual bool OnIdle(bool firstPass);
  // The type handed to LRenderer::Create for each window: 0 OpenGL, 1 GDI+, 2 Direct3D 9.
  virtual LONG GetRendererType() const = 0;
  // The application-wide drawing scale, 1.0 at first; any value is taken.
  virtual float GetScale() const { return m_scale; }
  // Seconds of the platform clock since the application was made.
  double GetElapsedTime() const;
  virtual QVRESULT SetScale(float scale) {
    m_scale = scale;
    return 0;
  }
  // A root window's monitor rectangle changed; nothing here. 0.
  virtual QVRESULT OnRootWindowRectChange(IApplicationWindow* window, const RectT<LONG>& oldRect,
                                          const RectT<LONG>& newRect);
  // The main window's answer to a power broadcast.
  virtual LONG_PTR OnPowerBroadcast(UINT_PTR event, LONG_PTR data) = 0;
  // Makes the main window drawing with the renderer type.
  virtual QVRESULT CreateMainWindow(LONG rendererType) = 0;
  // The framework's start-up, first step switching notification pooling on; then the application
  // registers for "NID_APP_EXIT_REQ" at its centre. 0, or E_FAIL when that registration failed.
  virtual QVRESULT RunApplicationStartup();
  // Called by Run before its first idle pass; nothing here.
  virtual void OnPreRun() {}
  // The platform's message loop.
  virtual void RunMessageLoop() = 0;
  // The framework's shut-down. 0.
  virtual QVRESULT Shutdown();

  // The rest of the interface.

  // The message loop's idle hook; idleCount is 0 on the first call after messages were handled.
  // Runs an idle pass and answers whether another call is wanted: while idle work remains and fewer
  // than IdleCallsPerWake calls have been made. Does nothing once the application is exiting.
  bool OnMessageLoopIdle(LONG idleCount);
  // Asks the latest application editor among the windows above the main one whether the program
  // may exit: true without one, false when it refused to close.
  bool QueryCloseEditors();
  // Shows the text in the status bar at once, or at its next idle pass: the bar's result; E_FAIL
  // without root window or status bar.
  QVRESULT SetStatusText(const String& text, bool immediately);
  // The status bar's idle text again, as SetStatusText.
  QVRESULT ResetStatusText(bool immediately);

  const ConstRCPtr<LStringTable>& GetStringTable() const { return m_frameworkStringTable; }
  // The string table of the factory's skin when the application was made.
  const ConstRCPtr<LStringTable>& GetSkinStringTable() const { return m_skinStringTable; }
  // The font of the current skin, null before the first SetSkin.
  const ConstRCPtr<LFont>& GetSkinFont() const { return m_skinFont; }
  // The process command line, in UTF-8.
  const StringT<char, WCHAR>& GetCommandLine() const { return m_commandLine; }
  // The class names of the control templates start-up registered.
  StringArrayT<WCHAR, char>& GetRegisteredClassNames() { return m_registeredClassNames; }

  void SetMeasurementRenderer(const RCPtr<LMeasurementRenderer>& renderer) { m_measurementRenderer = renderer; }

  // The root windows in the order they were made, index 0 the main window.
  const Array<IApplicationWindow*>& GetRootWindows() const { return m_rootWindows; }
  // The window the user works in: the latest whose OS window reports itself active; else the one
  // last activated (SetActiveRootWindow) when it has no OS window, as off-screen windows have; null
  // when none. Borrowed.
  IApplicationWindow* GetActiveRootWindow() const;
  // Marks a listed window, or null, as activated; false for another.
  bool SetActiveRootWindow(IApplicationWindow* window);

  // The screen's width and height in pixels, that of the window layer's display.
  virtual PointT<LONG> GetScreenSize() const;

  // The control factory the application holds; the control base reads it as its LControlFactory
  // (ControlBase/ControlFactory.h, GetControlFactory), which this layer does not see. Null when
  // none was given.
  const RCPtr<LRefCountedObject>& GetControlFactory() const { return m_controlFactory; }
  void SetControlFactory(const RCPtr<LRefCountedObject>& factory) { m_controlFactory = factory; }
  // The application-wide hot-key table, offered the keys no control and no window takes; the
  // window layer reads it as its LGlobalHotKeyManager (Window/RootWindow.h,
  // GetGlobalHotKeyManager).
  const RCPtr<LRefCountedObject>& GetGlobalHotKeys() const { return m_globalHotKeys; }
  void SetGlobalHotKeys(const RCPtr<LRefCountedObject>& hotKeys) { m_globalHotKeys = hotKeys; }
  // The process-wide clipboard object (ControlBase/Clipboard.h); null without the layers above.
  const RCPtr<LRefCountedObject>& GetClipboard() const { return m_clipboard; }

 private:
  enum class WalkOrder { FirstToLast, LatestFirst };
  // The listed windows in the order, each held for a walk over the list.
  void HoldRootWindows(RCPtrArray<IApplicationWindow, 1, 0>& held, WalkOrder order) const;
  bool IsListed(IApplicationWindow* window) const;
  // The forms of CreateRootWindow by name; skin borrowed, null for the current one.
  QVRESULT CreateRootWindowInSkin(const String& name, const LAppSkin* skin, const RootWindowParams& params,
                                  RCPtr<IApplicationWindow>* window);

  RCPtr<LRefCountedObject> m_controlFactory;
  StringT<char, WCHAR> m_commandLine;
  Array<IApplicationWindow*> m_rootWindows;
  ConstRCPtr<LStringTable> m_frameworkStringTable;
  ConstRCPtr<LStringTable> m_skinStringTable;
  bool m_exiting = false;
  ConstRCPtr<LFont> m_skinFont;
  float m_scale = 1.0f;
  RCPtr<LRefCountedObject> m_globalHotKeys;
  RCPtr<LRefCountedObject> m_clipboard;
  StringArrayT<WCHAR, char> m_registeredClassNames;
  RCPtr<LNotificationCenterManager> m_notificationCenterManager;
  RCPtr<LMeasurementRenderer> m_measurementRenderer;
  IApplicationWindow* m_activeRootWindow = nullptr;
  LONGLONG m_startTime;
};

// The process's application object, null when there is none. UI thread.
LFrameworkApp* GetFrameworkApp();

// The centre named "application" of the process-wide manager while the application lives, made
// with the application; null before and after it. Any thread; a lookup never makes a centre.
RCPtr<LNotificationCenter> GetApplicationNotificationCenter();

}  // namespace Qv
