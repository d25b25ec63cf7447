/*
 * Implements LFrameworkApp, the UI-thread application object. The constructor stores it in a
 * file-level pointer, publishes the application notification centre under a mutex for other
 * threads, and takes hot keys, the clipboard and the skin string table from the layers above. Root
 * windows live in a list. Each walk first copies the list into a reference-holding array and
 * rechecks membership, because a window's step may change the list. Window-layer work goes through
 * the IApplicationLayersAbove pointer, with fallbacks when it is null. Run draws the main window,
 * idles once, runs the message loop, then idles again.
 */
#include "Device/QvFramework/Application/FrameworkApp.h"

#include "Device/QvFramework/Application/ApplicationLayersAbove.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Windows.h"

namespace Qv {

namespace {

// What Array::Find answers for an item it does not hold.
constexpr ULONG NotFound = 0xFFFFFFFF;

// Only the UI thread touches it.
LFrameworkApp* g_frameworkApp = nullptr;

const WCHAR ApplicationCenterName[] = u"application";
const WCHAR CurrentSkinIndexKey[] = u"CurrentSkinIndex";

// Installed by the layers above; UI thread.
IApplicationLayersAbove* g_layersAbove = nullptr;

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
  // Declared before the lock, so the old centre is released after the lock has been dropped.
  RCPtr<LNotificationCenter> previous;
  const MutexLock hold(published.lock);
  previous = published.centre;
  published.centre = centre;
}

}  // namespace

void SetApplicationLayersAbove(IApplicationLayersAbove* layers) { g_layersAbove = layers; }

IApplicationLayersAbove* GetApplicationLayersAbove() { return g_layersAbove; }

LFrameworkApp::LFrameworkApp(const RCPtr<LRefCountedObject>& controlFactory,
                             const ConstRCPtr<LStringTable>& frameworkStringTable,
                             const StringT<char, WCHAR>& commandLine)
    : m_controlFactory(controlFactory),
      m_commandLine(commandLine),
      m_frameworkStringTable(frameworkStringTable),
      m_startTime(Platform::Clock::Now()) {
  // Set first so that GetFrameworkApp already answers inside the layers-above calls below.
  g_frameworkApp = this;
  m_notificationCenterManager = LNotificationCenterManager::GetInstance();
  const RCPtr<LNotificationCenter> centre = m_notificationCenterManager->GetCenter(ApplicationCenterName);
  Publish(centre);
  // Without layers above, the application has no hot keys, clipboard or skin string table.
  if (g_layersAbove == nullptr) return;
  // Global hot keys arrive as notifications posted to the application centre, delivered at idle.
  m_globalHotKeys = g_layersAbove->CreateGlobalHotKeyManager(centre->GetPostingReceiver());
  m_clipboard = g_layersAbove->GetClipboard();
  m_skinStringTable = g_layersAbove->GetCurrentSkinStringTable(*this);
}

double LFrameworkApp::GetElapsedTime() const {
  // Ticks are divided by TicksPerSecond: one and a half seconds' worth of ticks gives 1.5.
  return static_cast<double>(Platform::Clock::Now() - m_startTime) / Platform::Clock::TicksPerSecond;
}

LFrameworkApp::~LFrameworkApp() {
  // Notifications stop first. The centre is then unpublished before the manager is released, so no
  // thread can look up a centre whose manager is going away. The global pointer is cleared last.
  UnregisterForAllNotifications();
  Publish(nullptr);
  m_notificationCenterManager = nullptr;
  LNotificationCenterManager::ReleaseInstance();
  LNotification::EnablePooling(false);
  g_frameworkApp = nullptr;
}

QVRESULT LFrameworkApp::RunApplicationStartup() {
  LNotification::EnablePooling(true);
  // Failing to listen for exit requests on its own centre fails start-up.
  if (RegisterForNotification(GetApplicationNotificationCenter(), NID_APP_EXIT_REQ) == nullptr) return E_FAIL;
  return 0;
}

QVRESULT LFrameworkApp::Shutdown() { return 0; }

LONG LFrameworkApp::ParseCommandLine(const String&) { return 0; }

LONG LFrameworkApp::ExecuteCommandLine(const String&) { return 0; }

LONG LFrameworkApp::ReceiveCommandLine(const String&) { return 0; }

bool LFrameworkApp::OnIdle(bool firstPass) {
  // Queued notifications are delivered before any window idles. The windows then go newest first.
  bool remaining = m_notificationCenterManager->ProcessQueues(firstPass);
  RCPtrArray<IApplicationWindow, 1, 0> windows;
  HoldRootWindows(windows, WalkOrder::LatestFirst);
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    IApplicationWindow* window = windows.GetAt(index).Get();
    // A window removed by an earlier step of this pass is skipped, while the held array keeps it
    // alive until the loop ends.
    if (IsListed(window) && window->OnIdle(firstPass)) remaining = true;
  }
  return remaining;
}

bool LFrameworkApp::OnMessageLoopIdle(LONG idleCount) {
  // Once an exit request has arrived, idle work stops.
  if (m_exiting) return false;
  // Only call 0 of a wake is a first pass. Call IdleCallsPerWake - 1 returns false even with work
  // left, so a wake gets at most IdleCallsPerWake idle calls.
  return OnIdle(idleCount == 0) && idleCount < IdleCallsPerWake - 1;
}

LONG LFrameworkApp::Run() {
  if (m_rootWindows.GetCount() > 0) {
    // The main window is held in an RCPtr while it draws.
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
  // The last idle pass delivers anything still queued, including a posted exit request. The result
  // is 1 if work still remains.
  return OnIdle(true) ? 1 : 0;
}

void LFrameworkApp::ReceiveNotification(const NotificationDistributorRCPtr&,
                                        const ConstNotificationRCPtr& notification) {
  const String name = LNotification::GetName(notification);
  if (name == NID_OPEN_APP_EDITOR_REQ) {
    if (g_layersAbove != nullptr) g_layersAbove->OpenApplicationEditor();
    return;
  }
  if (name != NID_APP_EXIT_REQ) return;
  // Set before the windows close, so that OnMessageLoopIdle stops idling.
  m_exiting = true;
  // The main window stays: the shell closes it after the request.
  RCPtrArray<IApplicationWindow, 1, 0> windows;
  HoldRootWindows(windows, WalkOrder::LatestFirst);
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    IApplicationWindow* window = windows.GetAt(index).Get();
    // The main window is the first listed. A window is known to be listed before GetAt(0) is read,
    // so the list is not empty there.
    if (IsListed(window) && m_rootWindows.GetAt(0) != window) window->Close();
  }
}

RCPtr<LMeasurementRenderer> LFrameworkApp::GetMeasurementRenderer() const {
  if (m_rootWindows.GetCount() > 0) {
    // The main window's renderer is preferred. When it has none, or there is no window,
    // m_measurementRenderer answers.
    if (RCPtr<LMeasurementRenderer> renderer = m_rootWindows.GetAt(0)->GetMeasurementRenderer()) return renderer;
  }
  return m_measurementRenderer;
}

RCPtr<IApplicationStatusBar> LFrameworkApp::GetStatusBar() const { return nullptr; }

LONG LFrameworkApp::GetCurrentSkinIndex() {
  // The layers above give a factory default, or -1 when there are none.
  const LONG factoryIndex = g_layersAbove != nullptr ? g_layersAbove->GetCurrentSkinIndex(*this) : -1;
  IIniFileManager::Handle settings = GetSettingsFile(UserSettings);
  IIniFileManager* manager = GetSettings();
  // Without a settings file or manager, the factory index is returned as it is, even -1.
  if (settings == nullptr || manager == nullptr) return factoryIndex;
  // The user setting is read with the factory index (or 0 when there is none) passed in along with
  // it.
  int index = factoryIndex >= 0 ? factoryIndex : 0;
  manager->GetInt(settings, CurrentSkinIndexKey, index, &index);
  return index;
}

QVRESULT LFrameworkApp::SetSkin(LONG index) {
  // The system font is asked only for what the skin leaves open: its lookup goes through the
  // system's whole font configuration, several milliseconds of a start whose skin names its font.
  constexpr float OpenSize = -1.0f;
  constexpr LONG OpenStyle = -1;
  String face;
  float size = OpenSize;
  LONG style = OpenStyle;
  if (g_layersAbove != nullptr) g_layersAbove->SelectSkin(*this, index, face, size, style);
  // GetSystemFont is called only when the skin leaves at least one of face, size or style open.
  if (face.IsEmpty() || size == OpenSize || style == OpenStyle) {
    const SystemFont system = GetSystemFont();
    if (face.IsEmpty()) face = system.faceName;
    if (size == OpenSize) size = system.pointSize;
    if (style == OpenStyle) style = system.style;
  }
  // Equal face, size and style reuse the registered font, so reapplying a skin makes no new font.
  m_skinFont = LFont::FindOrCreate(face, size, style);
  if (g_layersAbove != nullptr) {
    RCPtrArray<IApplicationWindow, 1, 0> windows;
    HoldRootWindows(windows, WalkOrder::FirstToLast);
    for (ULONG position = 0; position < windows.GetCount(); ++position) {
      IApplicationWindow* window = windows.GetAt(position).Get();
      // Every listed root window except designer windows gets the skin again, in list order.
      if (IsListed(window) && !g_layersAbove->IsDesignerWindow(*window)) g_layersAbove->ReapplySkin(*this, *window);
    }
  }
  IIniFileManager::Handle settings = GetSettingsFile(UserSettings);
  IIniFileManager* manager = GetIniFileManager();
  // The index is stored after the skin has been applied. A missing settings file or manager skips
  // storing, and the call still returns 0.
  if (settings != nullptr && manager != nullptr) manager->SetInt(settings, CurrentSkinIndexKey, index);
  return 0;
}

IIniFileManager* LFrameworkApp::GetSettings() { return GetIniFileManager(); }

QVRESULT LFrameworkApp::CreateRootWindow(const String& name, const ConstRCPtr<LAppSkin>& skin,
                                         const RootWindowParams& params, RCPtr<IApplicationWindow>* window) {
  return CreateRootWindowInSkin(name, skin.Get(), params, window);
}

QVRESULT LFrameworkApp::CreateRootWindow(const String& name, const RootWindowParams& params,
                                         RCPtr<IApplicationWindow>* window) {
  return CreateRootWindowInSkin(name, nullptr, params, window);
}

QVRESULT LFrameworkApp::CreateRootWindowInSkin(const String& name, const LAppSkin* skin,
                                               const RootWindowParams& params, RCPtr<IApplicationWindow>* window) {
  // The output is cleared first, so a failing call never leaves an old window in it.
  if (window != nullptr) *window = nullptr;
  if (g_layersAbove == nullptr) return E_FAIL;
  return g_layersAbove->CreateRootWindow(*this, name, skin, params, window);
}

PointT<LONG> LFrameworkApp::GetCursorScreenPosition() {
  IApplicationWindow* active = GetActiveRootWindow();
  // For an active window the layers above answer. Otherwise the OS cursor position in screen
  // coordinates is used.
  if (active != nullptr && g_layersAbove != nullptr) return g_layersAbove->GetCursorScreenPosition(*active);
  POINT position{};
  GetCursorPos(&position);
  return {position.x, position.y};
}

ULONG LFrameworkApp::GetMouseButtons() {
  IApplicationWindow* active = GetActiveRootWindow();
  if (active != nullptr && g_layersAbove != nullptr) return g_layersAbove->GetMouseButtons(*active);
  struct Button {
    LONG virtualKey;
    ULONG bit;
  };
  static constexpr Button buttons[] = {{VK_LBUTTON, MouseLeft}, {VK_MBUTTON, MouseMiddle}, {VK_RBUTTON, MouseRight}};
  ULONG held = 0;
  for (const Button& button : buttons) {
    bool down = false;
    bool toggled = false;
    // A button counts only when the key-state query succeeds and reports it down. Left and right
    // held together give MouseLeft | MouseRight.
    if (GetKeyState(button.virtualKey, &down, &toggled) >= 0 && down) held |= button.bit;
  }
  return held;
}

QVRESULT LFrameworkApp::OnRootWindowRectChange(IApplicationWindow*, const RectT<LONG>&, const RectT<LONG>&) {
  return 0;
}

bool LFrameworkApp::QueryCloseEditors() {
  if (g_layersAbove == nullptr) return true;
  RCPtrArray<IApplicationWindow, 1, 0> windows;
  HoldRootWindows(windows, WalkOrder::LatestFirst);
  for (ULONG index = 0; index < windows.GetCount(); ++index) {
    IApplicationWindow* window = windows.GetAt(index).Get();
    if (!IsListed(window) || m_rootWindows.GetAt(0) == window) continue;
    // The first editor found, newest first, decides the answer alone; windows after it are not
    // asked.
    if (g_layersAbove->IsApplicationEditor(*window)) return g_layersAbove->CloseEditorForExit(*window);
  }
  return true;
}

QVRESULT LFrameworkApp::SetStatusText(const String& text, bool immediately) {
  // With no root window the status bar is not even asked for. GetStatusBar in this class answers
  // null, so without another bar the result is E_FAIL.
  if (m_rootWindows.GetCount() == 0) return E_FAIL;
  const RCPtr<IApplicationStatusBar> bar = GetStatusBar();
  if (!bar) return E_FAIL;
  return immediately ? bar->SetTextImmediately(text) : bar->QueueText(text);
}

QVRESULT LFrameworkApp::ResetStatusText(bool immediately) {
  const RCPtr<IApplicationStatusBar> bar = GetStatusBar();
  // Without a bar an empty text goes on, and SetStatusText then reports E_FAIL.
  return SetStatusText(bar ? bar->GetIdleText() : String(), immediately);
}

LONG LFrameworkApp::AddRootWindow(IApplicationWindow* window) {
  if (window == nullptr) return -1;
  const ULONG listed = m_rootWindows.Find(window);
  // Adding a window that is already listed returns its index and does not add it twice.
  if (listed != NotFound) return static_cast<LONG>(listed);
  m_rootWindows.AddItem(window);
  return static_cast<LONG>(m_rootWindows.GetCount() - 1);
}

LONG LFrameworkApp::RemoveRootWindow(IApplicationWindow* window) {
  const ULONG listed = window != nullptr ? m_rootWindows.Find(window) : NotFound;
  if (listed == NotFound) return -1;
  m_rootWindows.RemoveItems(listed, 1);
  // The active window is forgotten when it leaves the list. The result is the number of windows
  // left, not an index.
  if (m_activeRootWindow == window) m_activeRootWindow = nullptr;
  return static_cast<LONG>(m_rootWindows.GetCount());
}

void LFrameworkApp::HoldRootWindows(RCPtrArray<IApplicationWindow, 1, 0>& held, WalkOrder order) const {
  const ULONG count = m_rootWindows.GetCount();
  for (ULONG step = 0; step < count; ++step) {
    // Example: with three windows, LatestFirst holds indices 2, 1, 0.
    held.AddItem(m_rootWindows.GetAt(order == WalkOrder::FirstToLast ? step : count - 1 - step));
  }
}

bool LFrameworkApp::IsListed(IApplicationWindow* window) const { return m_rootWindows.Find(window) != NotFound; }

IApplicationWindow* LFrameworkApp::GetActiveRootWindow() const {
  IApplicationWindow* activated = nullptr;
  for (ULONG index = m_rootWindows.GetCount(); index-- > 0;) {
    IApplicationWindow* window = m_rootWindows.GetAt(index);
    // The layers above answer true, false, or nothing. Without layers above, every window gets
    // nothing.
    const std::optional<bool> active = g_layersAbove != nullptr ? g_layersAbove->IsActive(*window) : std::nullopt;
    if (active.value_or(false)) return window;
    // Only when the layers above give no answer does the remembered m_activeRootWindow count, and
    // a later true from any window still wins over it.
    if (!active.has_value() && window == m_activeRootWindow) activated = window;
  }
  return activated;
}

bool LFrameworkApp::SetActiveRootWindow(IApplicationWindow* window) {
  // Null is accepted and clears the active window. An unlisted window is refused.
  if (window != nullptr && !IsListed(window)) return false;
  m_activeRootWindow = window;
  return true;
}

PointT<LONG> LFrameworkApp::GetScreenSize() const {
  // The size of the primary screen in pixels, as GetSystemMetrics reports it.
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

LFrameworkApp* GetFrameworkApp() { return g_frameworkApp; }

RCPtr<LNotificationCenter> GetApplicationNotificationCenter() {
  PublishedCentre& published = Published();
  const MutexLock hold(published.lock);
  // A copy is taken under the lock. It is null before the application is constructed and after it
  // is destroyed.
  return published.centre;
}

}  // namespace Qv
