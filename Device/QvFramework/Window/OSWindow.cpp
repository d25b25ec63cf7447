/*
 * Turns the Win32 messages of one MFC window into calls on its LRootWindow and paints through a
 * renderer and render context. The window also serves as the OLE drop target for dropped files.
 * Initialize creates the renderer, starts the idle timer and attaches the root window, which
 * registers the window for drag and drop. The button, move, capture-change and focus handlers
 * share the capture state in m_captured and m_pressCount. DestroyWindow saves the main window's
 * placement, PostNcDestroy deletes the object, and the destructor unlists the root window and
 * detaches it from this object.
 */
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Window/CopyDataCommandLine.h"
#include "Device/QvFramework/Window/OSWindowInput.h"
#include "Platform/Mfc/PaintDC.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Screens.h"

#include <string>

namespace Qv {
namespace {

// CS_DBLCLKS is what makes Windows send the WM_xBUTTONDBLCLK messages that OnWndMsg handles; the
// redraw styles repaint the whole client area on any resize.
constexpr UINT ClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;

// Client coordinates are signed 16-bit values, so the casts keep positions left of or above the
// client area negative: a low word of 0xFFF6 gives x = -10.
POINT PointOf(LPARAM lParam) {
  return {static_cast<SHORT>(LOWORD(static_cast<ULONG_PTR>(lParam))),
          static_cast<SHORT>(HIWORD(static_cast<ULONG_PTR>(lParam)))};
}

// GetKeyState sets the high bit of its SHORT result for a key that is down, so a negative value
// means pressed, as the thread's message queue last saw it.
bool IsKeyDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }

// Lets capture handling tell whether any drag is still under way before the capture is given up.
bool AnyButtonDown() { return IsKeyDown(VK_LBUTTON) || IsKeyDown(VK_MBUTTON) || IsKeyDown(VK_RBUTTON); }

// A class of the given name with the framework's style and the arrow cursor, registered once.
bool RegisterWindowClass(LPCWSTR name) {
  // Reuses a class already known under this name, so repeated window creation registers the class
  // only once.
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(nullptr, name, &existing)) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = ClassStyle;
  // Only the default procedure: the CWnd that creates the window routes its messages through
  // OnWndMsg.
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

// The dropped files of a CF_HDROP block, each at its full length.
Array<LRootWindow::String> ReadDroppedFiles(IDataObject* data) {
  // Returns an empty array when data is null, offers no HDROP block, or GetData fails.
  Array<LRootWindow::String> files;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data == nullptr || data->QueryGetData(&format) != S_OK || data->GetData(&format, &medium) != S_OK) return files;
  const auto drop = static_cast<HDROP>(medium.hGlobal);
  // Index 0xFFFFFFFF asks DragQueryFileW for the number of files, not for a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    // The length excludes the terminator: the buffer gets room for it, and the resize drops it
    // again using the count of characters actually copied.
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    std::u16string path(length + 1, u'\0');
    path.resize(DragQueryFileW(drop, index, path.data(), length + 1));
    files.AddItem(LRootWindow::String(path.c_str()));
  }
  // Reached only after GetData succeeded, so every medium obtained is released exactly once.
  ReleaseStgMedium(&medium);
  return files;
}

}  // namespace

// The app unlists the root window first, then the root window forgets this object, and only then
// are the context, renderer and root window references dropped.
OSWindow::~OSWindow() {
  if (LFrameworkApp* app = GetFrameworkApp()) app->RemoveRootWindow(m_rootWindow.Get());
  // Whoever still holds the root window must not reach this object through it.
  if (m_rootWindow) m_rootWindow->ForgetOSWindow();
  m_renderContext = nullptr;
  m_renderer = nullptr;
  m_rootWindow = nullptr;
}

// MFC calls this after the last message of the window, so an OSWindow must live on the heap and
// nothing may use it once its window is destroyed.
void OSWindow::PostNcDestroy() { delete this; }

// Only the main class name is kept. Any other name is cleared so the base class supplies its own
// class. The clip styles keep painting from covering sibling and child windows.
BOOL OSWindow::PreCreateWindow(CREATESTRUCTW& create) {
  const bool mainClass = create.lpszClass != nullptr && std::u16string_view(create.lpszClass) == MainWindowClassName;
  if (!mainClass) create.lpszClass = nullptr;
  if (!CWnd::PreCreateWindow(create)) return FALSE;
  create.style |= static_cast<LONG>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  if (mainClass) return RegisterWindowClass(MainWindowClassName) ? TRUE : FALSE;
  return TRUE;
}

// The main window is the one whose root window is first in the application's root-window list;
// false without a root window, an application or any listed root window.
bool OSWindow::IsMainWindow() const {
  const LFrameworkApp* app = GetFrameworkApp();
  return m_rootWindow && app != nullptr && app->GetRootWindows().GetCount() > 0 &&
         app->GetRootWindows().GetAt(0) == m_rootWindow.Get();
}

BOOL OSWindow::DestroyWindow() {
  // The placement is read while the handle still exists, so it must be saved before the base class
  // destroys the window; only a main window outside a parent frame saves it.
  if (m_hWnd != nullptr && IsMainWindow() && GetParentFrame() == nullptr) SavePlacement();
  return CWnd::DestroyWindow();
}

void OSWindow::SavePlacement() {
  CWinApp* application = AfxGetApp();
  if (application == nullptr) return;
  UpdateWindow();
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(m_hWnd, &placement)) return;
  // rcNormalPosition is in workspace coordinates; for a normally shown window the screen rectangle
  // is stored in its place.
  if (placement.showCmd == SW_SHOWNORMAL) ::GetWindowRect(m_hWnd, &placement.rcNormalPosition);
  // The placement goes to the application profile as one binary entry under the main class name.
  application->WriteProfileBinary(MainWindowClassName, WindowPlacementEntry, reinterpret_cast<const BYTE*>(&placement),
                                  sizeof placement);
}

int OSWindow::ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }

HDC OSWindow::GetDC() { return ::GetDC(m_hWnd); }

BOOL OSWindow::Show(bool show) { return CWnd::ShowWindow(show ? SW_SHOW : SW_HIDE); }

HRESULT OSWindow::Initialize(LONG rendererType) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The renderer may be null; AttachRootWindow then sets up no render context, and OnPaint only
  // validates the window.
  const RCPtr<LRenderer> renderer = LRenderer::Create(rendererType, m_hWnd);
  SetTimer(m_hWnd, IdleTimerId, IdleTimerPeriodMs, nullptr);
  // The result is always 0, as AttachRootWindow returns.
  return AttachRootWindow(renderer);
}

RCPtr<LRootWindow> OSWindow::MakeRootWindow(const RCPtr<LRenderer>& renderer) {
  // The new root window receives this object as its OS window.
  return RCPtr<LRootWindow>(new LRootWindow(renderer, this));
}

HRESULT OSWindow::AttachRootWindow(const RCPtr<LRenderer>& renderer) {
  m_renderer = renderer;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  if (m_renderer) {
    // The viewport starts at the origin with the client area's size; OnSize keeps it in step
    // afterwards.
    const RectT<LONG> viewport{0, 0, client.right - client.left, client.bottom - client.top};
    m_renderer->InitRenderContextInfo(viewport, m_hWnd, false, m_renderContext);
  }
  // The root window lists itself with the application as it is made.
  m_rootWindow = MakeRootWindow(m_renderer);
  // The creation's WM_SIZE came before the root window: it reads the client area now.
  m_rootWindow->GetClientRectOnScreen();
  // Fills in the monitor rectangles and the off-screen state before the first move message.
  OnMove();
  // OLE must be initialized on this thread before RegisterDragDrop; the registration is revoked at
  // WM_DESTROY.
  OleInitialize(nullptr);
  RegisterDragDrop(m_hWnd, this);
  return 0;
}

// Converts the proposed window rectangle to a client size by subtracting the current frame
// thickness, lets the root window constrain it, and converts back keeping left and top. Example: a
// window of 820x640 with a 800x600 client has a frame of 20x40. A proposed 0,0,500,400 gives a
// client of 480x360. If that is raised to 640x480, the rectangle becomes 0,0,660,520.
void OSWindow::LimitWindowRect(RECT& rect) {
  if (!m_rootWindow) return;
  RECT window{};
  RECT client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  const LONG frameWidth = (window.right - window.left) - (client.right - client.left);
  const LONG frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
  LONG width = rect.right - rect.left - frameWidth;
  LONG height = rect.bottom - rect.top - frameHeight;
  // When the root window leaves the size as it is, the proposed rectangle stays untouched.
  if (!m_rootWindow->ConstrainClientSize(width, height)) return;
  rect.right = rect.left + width + frameWidth;
  rect.bottom = rect.top + height + frameHeight;
}

// --- Message map ---

BOOL OSWindow::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  // TRUE ends the message with *result; FALSE lets MFC send it to the default procedure as well.
  switch (message) {
    // Reported as erased without filling anything, so no background flashes before OnPaint draws.
    case WM_ERASEBKGND:
      *result = 1;
      return TRUE;
    case WM_PAINT:
      OnPaint();
      return TRUE;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Never to the default procedure: Alt, F10 and Alt+F4 are the framework's hot keys.
      DeliverKey(KeyCodeFromKeyMessage(message, wParam, lParam, ReadKeyboardState()));
      return TRUE;
    case WM_CHAR:
      // The character goes to the root window and then to the default procedure as well.
      DeliverKey(KeyCodeFromCharMessage(wParam, lParam, ReadKeyboardState()));
      *result = Default();
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      // The button masks 1, 2 and 4 for left, middle and right are the same bits that
      // GetMouseButtons reports.
      OnMouseButton(message, wParam, lParam, 1);
      *result = Default();
      return TRUE;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      OnMouseButton(message, wParam, lParam, 2);
      *result = Default();
      return TRUE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      OnMouseButton(message, wParam, lParam, 4);
      *result = Default();
      return TRUE;
    case WM_NCLBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
      // Focus returns to the root window's control, and FALSE lets the default move or resize
      // handling go on.
      if (m_rootWindow) m_rootWindow->RestoreFocus();
      return FALSE;
    case WM_SIZING:
      // lParam points to the rectangle being dragged, which LimitWindowRect changes in place.
      if (lParam != 0) LimitWindowRect(*reinterpret_cast<RECT*>(lParam));
      return FALSE;
    case WM_SIZE:
      OnSize(wParam, LOWORD(static_cast<ULONG_PTR>(lParam)), HIWORD(static_cast<ULONG_PTR>(lParam)));
      return FALSE;
    case WM_MOVE:
      OnMove();
      return FALSE;
    case WM_CLOSE:
      // Kept from the default procedure, which would destroy the window outright; Close first ends
      // any modal run.
      Close();
      return TRUE;
    case WM_DESTROY:
      // The handle is still valid during WM_DESTROY, so the drop target registration ends here.
      RevokeDragDrop(m_hWnd);
      return FALSE;
    case WM_MOUSEMOVE:
      OnMouseMove(wParam, lParam);
      *result = Default();
      return TRUE;
    case WM_MOUSEWHEEL:
      // Wheel messages carry screen coordinates, which OnWheel converts to client coordinates.
      OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), wParam, lParam, false);
      return FALSE;
    case WM_MOUSEHWHEEL:
      OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), wParam, lParam, true);
      return TRUE;
    case WM_CAPTURECHANGED:
      // lParam names the new capture holder. Only a loss to another window resets the press count
      // and capture flag, so the next press takes capture anew.
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) {
        m_pressCount = 0;
        m_captured = false;
        if (m_rootWindow) m_rootWindow->OnCaptureLost();
      }
      return TRUE;
    case WM_KICKIDLE: {
      LFrameworkApp* app = GetFrameworkApp();
      // lParam is MFC's idle count; the application says whether it wants more idle calls, and
      // KickIdleAnswer turns that into the reply.
      const bool more = app != nullptr && app->OnMessageLoopIdle(static_cast<LONG>(lParam));
      *result = KickIdleAnswer(more, lParam);
      return TRUE;
    }
    case WM_SETFOCUS:
      if (m_rootWindow) m_rootWindow->RestoreFocus();
      return FALSE;
    case WM_KILLFOCUS:
      // A capture taken by this window ends when the window loses the focus.
      if (m_captured) {
        m_captured = false;
        ReleaseCapture();
      }
      if (m_rootWindow) m_rootWindow->OnLoseFocus();
      return FALSE;
    case WM_SYSCOMMAND:
      // Only SC_CLOSE is handled here; every other system command goes to the default procedure.
      if (wParam != SC_CLOSE) return FALSE;
      OnSysClose();
      return TRUE;
    case WM_COPYDATA:
      OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return FALSE;
    case WM_DESTROYCLIPBOARD:
      // When clipboard ownership passes elsewhere, the framework clipboard's own text is cleared.
      OnDestroyClipboard();
      return TRUE;
    case WM_RENDERFORMAT:
    // Requests for delayed clipboard formats are consumed here and never reach the default
    // procedure.
    case WM_RENDERALLFORMATS:
      return TRUE;
    case WM_DISPLAYCHANGE:
      if (m_rootWindow) m_rootWindow->InvalidateAll();
      *result = 1;
      return TRUE;
    case WM_DPICHANGED:
      if (!m_rootWindow) return FALSE;
      // lParam holds the suggested window rectangle in screen coordinates. The window moves there
      // before the root window learns the new x and y DPI from the two words of wParam.
      if (lParam != 0) {
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      m_rootWindow->OnDpiChanged(LOWORD(wParam), HIWORD(wParam));
      *result = 1;
      return TRUE;
    case WM_POWERBROADCAST:
      *result = OnPowerBroadcast(wParam, lParam);
      return TRUE;
    default:
      return CWnd::OnWndMsg(message, wParam, lParam, result);
  }
}

// True only for a point inside the window rectangle but outside the client area, with right and
// bottom edges exclusive; any point outside the window gives false.
bool OSWindow::IsOverNonClientArea(POINT screen) const {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const bool inWindow =
      screen.x >= window.left && screen.x < window.right && screen.y >= window.top && screen.y < window.bottom;
  if (!inWindow) return false;
  POINT client = screen;
  ::ScreenToClient(m_hWnd, &client);
  RECT clientRect{};
  ::GetClientRect(m_hWnd, &clientRect);
  const bool inClient = client.x >= clientRect.left && client.x < clientRect.right && client.y >= clientRect.top &&
                        client.y < clientRect.bottom;
  return !inClient;
}

// m_captured records captures taken here; WM_CAPTURECHANGED, focus loss and releases outside clear
// it.
void OSWindow::TakeCapture() {
  m_captured = true;
  SetCapture(m_hWnd);
}

void OSWindow::OnMouseButton(UINT message, WPARAM wParam, LPARAM lParam, ULONG button) {
  const POINT position = PointOf(lParam);
  m_lastMousePosition = position;
  const bool release = message == WM_LBUTTONUP || message == WM_MBUTTONUP || message == WM_RBUTTONUP;
  const bool doubleClick = message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK || message == WM_RBUTTONDBLCLK;
  if (release) {
    m_buttonFlags &= ~button;
  } else {
    // A press while no control has the focus gives the OS focus to this window; WM_SETFOCUS then
    // restores the root window's focus.
    if (m_rootWindow && !m_rootWindow->GetFocusedControl()) CWnd::SetFocus();
    m_buttonFlags |= button;
  }
  if (!m_rootWindow) return;
  // The local reference keeps the root window alive through its handlers even if one of them
  // clears m_rootWindow.
  const RCPtr<LRootWindow> root = m_rootWindow;
  const ULONG modifiers = MouseModifiers(wParam, ReadKeyboardState());
  const PointT<LONG> point{position.x, position.y};
  // Kind 0 is a press, 1 a release and 2 a double click.
  const LONG kind = release ? 1 : (doubleClick ? 2 : 0);
  if (!release) {
    // The first press takes capture, so moves and the release still arrive when the pointer leaves
    // the client area.
    if (m_pressCount == 0 && !m_captured) TakeCapture();
    ++m_pressCount;
    root->OnMouseButton(kind, static_cast<LONG>(button), modifiers, point, 0);
    return;
  }
  POINT screen = position;
  ::ClientToScreen(m_hWnd, &screen);
  // A release ends the capture only when the pointer is over another window, no button is still
  // down, and a press was counted. A release never lowers m_pressCount; it returns to zero only
  // here and on WM_CAPTURECHANGED.
  const bool releasedOutside = WindowFromPoint(screen) != m_hWnd && !AnyButtonDown() && m_pressCount != 0;
  if (!releasedOutside) {
    root->OnMouseButton(kind, static_cast<LONG>(button), modifiers, point, 0);
    return;
  }
  m_pressCount = 0;
  m_captured = false;
  // The release is delivered before ReleaseCapture, which sends this window WM_CAPTURECHANGED.
  root->OnMouseButton(kind, static_cast<LONG>(button), modifiers, point, 0);
  ReleaseCapture();
}

void OSWindow::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  const POINT position = PointOf(lParam);
  POINT screen = position;
  ::ClientToScreen(m_hWnd, &screen);
  if (m_captured) {
    // With capture held, it is released once no button is down and the pointer is over another
    // window or over this window's frame.
    const bool elsewhere = WindowFromPoint(screen) != m_hWnd || IsOverNonClientArea(screen);
    if (!AnyButtonDown() && elsewhere) {
      m_captured = false;
      ReleaseCapture();
    }
  } else {
    const HWND foreground = GetForegroundWindow();
    const CWnd* frame = GetParentFrame();
    const bool frameInFront = frame != nullptr && foreground == frame->GetSafeHwnd();
    // Without capture, it is taken while the parent frame is in front, or while this window is in
    // front with the pointer in its client area.
    if (frameInFront || (foreground == m_hWnd && !IsOverNonClientArea(screen))) TakeCapture();
  }
  m_lastMousePosition = position;
  if (!m_rootWindow) return;
  const RCPtr<LRootWindow> root = m_rootWindow;
  root->OnMouseMove({position.x, position.y}, MouseModifiers(wParam, ReadKeyboardState()), 0);
}

void OSWindow::OnWheel(LONG delta, WPARAM wParam, LPARAM lParam, bool horizontal) {
  // Each axis keeps its own remainder, passed by reference to TakeWheelEvent; no event is
  // delivered when it yields no direction.
  LONG& remainder = horizontal ? m_horizontalWheelRemainder : m_wheelRemainder;
  const std::optional<ULONG> direction = TakeWheelEvent(remainder, delta, horizontal);
  if (!direction) return;
  POINT position = PointOf(lParam);
  ::ScreenToClient(m_hWnd, &position);
  m_lastMousePosition = position;
  if (!m_rootWindow) return;
  const RCPtr<LRootWindow> root = m_rootWindow;
  // The low word of a wheel message's wParam holds the mouse-key flags; the high word holds the
  // delta.
  root->OnMouseWheel({position.x, position.y}, MouseModifiers(LOWORD(wParam), ReadKeyboardState()),
                     static_cast<LONG>(*direction));
}

void OSWindow::DeliverKey(const std::optional<KeyCode>& key) {
  // Key messages that convert to no key are dropped, as is any key arriving while no root window
  // exists.
  if (!key || !m_rootWindow) return;
  const RCPtr<LRootWindow> root = m_rootWindow;
  root->OnKeyEvent(RCPtr<LKeyParam>(new LKeyParam(*key, 1)));
}

void OSWindow::OnPaint() {
  if (!m_rootWindow || !m_renderer || !m_renderContext) {
    // Nothing draws here: the area is valid all the same, or WM_PAINT would come forever.
    ValidateRect(m_hWnd, nullptr);
    return;
  }
  const RCPtr<LRootWindow> root = m_rootWindow;
  RECT update{};
  // FALSE asks for the system's invalid rectangle without erasing it.
  GetUpdateRect(m_hWnd, &update, FALSE);
  RectListRegion region;
  root->TakeDirtyRegion(region);
  RectListRegion& contextRegion = m_renderContext->updateRegion;
  // The context's region becomes the root window's dirty region plus the system's rectangle,
  // coalesced into as few rectangles as possible.
  contextRegion.Clear();
  contextRegion.AppendCopy(region);
  contextRegion.AddRect(update.left, update.top, update.right, update.bottom);
  contextRegion.Coalesce();
  {
    CPaintDC paint(this);
    // The device context of BeginPaint is lent to the renderer only between RenderStart and
    // RenderFinish.
    m_renderContext->deviceContext = paint.GetSafeHdc();
    m_renderer->RenderStart(m_renderContext);
    try {
      const RectT<LONG>& viewport = m_renderContext->viewport;
      RectListRegion::Rect bounds;
      // Example: with a viewport of 0,0,800,600, a region that coalesces to exactly 0,0,800,600 is
      // drawn whole. A dirty 10,10,50,50 plus a system 100,100,200,200 stays two rectangles, so
      // only 10,10,50,50 is drawn.
      const bool wholeViewport = contextRegion.GetCount() == 1 && contextRegion.GetBounds(bounds) &&
                                 bounds == RectListRegion::Rect{viewport.x, viewport.y, viewport.x + viewport.width,
                                                                viewport.y + viewport.height};
      // Areas invalid only for the system are presented again from what the renderer holds.
      root->Draw(wholeViewport ? contextRegion : region);
    } catch (...) {
      // On an exception, rendering is finished and the device context cleared before rethrowing,
      // and CPaintDC still ends the paint.
      m_renderer->RenderFinish(m_renderContext);
      m_renderContext->deviceContext = nullptr;
      throw;
    }
    m_renderer->RenderFinish(m_renderContext);
    m_renderContext->deviceContext = nullptr;
    ValidateRect(m_hWnd, nullptr);
  }
}

void OSWindow::OnSize(WPARAM type, LONG width, LONG height) {
  if (!m_rootWindow) return;
  const RCPtr<LRootWindow> root = m_rootWindow;
  // Only restored and maximized sizes reach the root window and force a full redraw; a minimized
  // window reports no size.
  if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) {
    root->OnClientSizeChanged(width, height);
    root->SetFullRedraw();
  }
  root->ConstrainClientSize(width, height);
  // The viewport takes the sizes as ConstrainClientSize leaves them.
  if (m_renderContext) m_renderContext->viewport = {0, 0, width, height};
}

void OSWindow::OnMove() {
  if (!m_rootWindow) return;
  // A window that reached past the virtual screen on an earlier move is fully redrawn on the next
  // move.
  if (m_offScreen) {
    m_rootWindow->SetFullRedraw();
    m_offScreen = false;
  }
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const LONG right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const LONG bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // Example: a virtual screen from -1920 to 1920 wide marks a window whose right edge is at 1930
  // as off screen.
  if (window.left < left || window.top < top || window.right > right || window.bottom > bottom) m_offScreen = true;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // The monitor is the one nearest the active window, not necessarily this one.
  if (!GetMonitorInfoW(MonitorFromWindow(GetActiveWindow(), MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& area = monitor.rcMonitor;
  const RECT& work = monitor.rcWork;
  // Monitor and work-area rectangles are handed on as origin plus width and height.
  m_rootWindow->UpdateMonitorRect({area.left, area.top, area.right - area.left, area.bottom - area.top},
                                  {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

void OSWindow::OnSysClose() {
  if (!m_rootWindow) return;
  if (!IsMainWindow()) {
    // Any other root window closes as WM_CLOSE would close it.
    Close();
    return;
  }
  // The exit runs at idle time; the window stays until then.
  if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
    // The exit request is posted as a notification, so it runs later from the notification queue.
    center->PostNotification(LNotification::Create(NID_APP_EXIT_REQ));
  }
}

void OSWindow::Close() {
  // A running modal loop still uses the object: a dialog ends through its listeners, which may
  // refuse, and its root window ends the run at its idle step; any other run ends as cancelled.
  // The run's end destroys the window.
  if ((m_nFlags & WF_MODALLOOP) != 0) {
    const RCPtr<LRootWindow> rootWindow = m_rootWindow;
    if (rootWindow && rootWindow->CloseDialog()) return;
    EndModal(IDCANCEL);
    return;
  }
  // The object is deleted with its window.
  DestroyWindow();
}

void OSWindow::OnCopyData(const COPYDATASTRUCT* data) {
  // A null block is ignored.
  if (data == nullptr) return;
  // Another program's block: read within its size only, and handed on as text.
  const std::optional<std::u16string> commandLine = CommandLineFromCopyData(data->dwData, data->cbData, data->lpData);
  // Text is also dropped while the window is disabled.
  if (!commandLine || !IsWindowEnabled()) return;
  if (LFrameworkApp* app = GetFrameworkApp()) app->ReceiveCommandLine(StringT<WCHAR, char>(commandLine->c_str()));
}

void OSWindow::OnDestroyClipboard() {
  const LFrameworkApp* app = GetFrameworkApp();
  // Only a clipboard that is an LClipboard gets its text cleared.
  auto* clipboard = app != nullptr ? dynamic_cast<LClipboard*>(app->GetClipboard().Get()) : nullptr;
  if (clipboard != nullptr) clipboard->SetText(nullptr);
}

LRESULT OSWindow::OnPowerBroadcast(WPARAM event, LPARAM data) {
  if (!m_rootWindow) return 1;
  const RCPtr<LRootWindow> root = m_rootWindow;
  LFrameworkApp* app = GetFrameworkApp();
  // Only the main window asks the application; every other case answers 1. The root window is
  // fully invalidated after any power event.
  const LRESULT answer = IsMainWindow() && app != nullptr ? app->OnPowerBroadcast(event, data) : 1;
  root->InvalidateAll();
  return answer;
}

// --- Services ---

HRESULT OSWindow::SetWindowText(const StringT<WCHAR, char>& text) {
  if (m_hWnd == nullptr) return E_FAIL;
  ::SetWindowTextW(m_hWnd, text.GetCString());
  const HWND parent = ::GetParent(m_hWnd);
  const CWnd* frame = GetParentFrame();
  // A non-popup window whose direct parent is its frame also sets the frame's title.
  if ((GetStyle() & WS_POPUP) == 0 && frame != nullptr && parent == frame->GetSafeHwnd()) {
    ::SetWindowTextW(parent, text.GetCString());
  }
  return 0;
}

HRESULT OSWindow::Invalidate() {
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}

HRESULT OSWindow::InvalidateRect(LONG x, LONG y, LONG width, LONG height) {
  // Width and height become right and bottom: 10,20,100,50 invalidates 10,20 to 110,70, without
  // erase.
  const RECT area{x, y, x + width, y + height};
  ::InvalidateRect(m_hWnd, &area, FALSE);
  return 0;
}

HRESULT OSWindow::GetClientRect(LONG& x, LONG& y, LONG& width, LONG& height) {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // An inverted rectangle leaves the outputs untouched and still returns 0.
  if (client.right < client.left || client.bottom < client.top) return 0;
  x = client.left;
  y = client.top;
  width = client.right - client.left;
  height = client.bottom - client.top;
  return 0;
}

void OSWindow::ScreenToClient(POINT& point) { ::ScreenToClient(m_hWnd, &point); }

void OSWindow::ClientToScreen(POINT& point) { ::ClientToScreen(m_hWnd, &point); }

HRESULT OSWindow::SetWindowRect(LONG x, LONG y, LONG width, LONG height) {
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  if ((GetStyle() & WS_CHILD) != 0) {
    const HWND parent = GetAncestor(m_hWnd, GA_PARENT);
    RECT parentRect{};
    ::GetWindowRect(parent, &parentRect);
    SetWindowPos(parent, nullptr, parentRect.left + window.left - x, parentRect.top + window.top - y,
                 (parentRect.right - parentRect.left) + (window.right - window.left) - width,
                 (parentRect.bottom - parentRect.top) + (window.bottom - window.top) - height, SWP_NOZORDER);
    return 0;
  }
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  POINT clientOrigin{0, 0};
  ::ClientToScreen(m_hWnd, &clientOrigin);
  // x, y, width and height describe the client area in screen coordinates; the frame offsets turn
  // them into a window rectangle. Example: window left 100 and client origin 108 give an offset of
  // -8, so x = 200 becomes 192; a width of 800 plus a frame 16 wide becomes 816.
  const LONG windowX = x + (window.left - clientOrigin.x);
  const LONG windowY = y + (window.top - clientOrigin.y);
  const LONG windowWidth = width + ((window.right - window.left) - (client.right - client.left));
  const LONG windowHeight = height + ((window.bottom - window.top) - (client.bottom - client.top));
  SetWindowPos(m_hWnd, nullptr, windowX, windowY, windowWidth, windowHeight, SWP_NOZORDER);
  return 0;
}

bool OSWindow::ShowWindow(int command) { return CWnd::ShowWindow(command) != FALSE; }

HRESULT OSWindow::Redraw() {
  // RDW_UPDATENOW paints before returning rather than waiting for WM_PAINT.
  return RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW) ? 0 : E_FAIL;
}

HRESULT OSWindow::BringToTop() {
  if (m_hWnd == nullptr) return E_FAIL;
  BringWindowToTop(m_hWnd);
  return 0;
}

HRESULT OSWindow::SetTopMost(bool topMost) {
  if (m_hWnd == nullptr) return E_FAIL;
  SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  return 0;
}

HRESULT OSWindow::EndModal(LONG resultCode) {
  // m_modal is set only by RunModalLoop. Outside any run the window is destroyed; a run already
  // ending is left to destroy it.
  if (!m_modal) {
    // A run that is ending already destroys the window when its loop returns.
    if ((m_nFlags & WF_MODALLOOP) == 0) DestroyWindow();
    return 0;
  }
  // The run's loop returns, and RunModalLoop then destroys the window.
  EndModalLoop(resultCode);
  m_modal = false;
  return 0;
}

LONG OSWindow::RunModalLoop() {
  m_modal = true;
  const HWND parent = ::GetParent(m_hWnd);
  // The owner is disabled for the run, and re-enabled only when the run ends normally.
  if (parent != nullptr && ::IsWindowEnabled(parent)) ::EnableWindow(parent, FALSE);
  EnableWindow(TRUE);
  // MLF_SHOWONIDLE shows the window when the loop first goes idle.
  const int result = CWnd::RunModalLoop(MLF_SHOWONIDLE);
  // Still flagged as modal after WM_QUIT: the loop outside ends the program, this window stays.
  if ((m_nFlags & WF_MODALLOOP) != 0) return -1;
  if (parent != nullptr) {
    ::EnableWindow(parent, TRUE);
    // Activation goes back to the parent before destruction, so the system does not pick another
    // window.
    if (GetActiveWindow() == m_hWnd) SetActiveWindow(parent);
  }
  // PostNcDestroy deletes the object here, so only the local result is used afterwards.
  DestroyWindow();
  return result;
}

bool OSWindow::IsActive() {
  const HWND active = GetActiveWindow();
  if (active == nullptr) return false;
  // A main window counts as active when the active window is itself or any of its ancestors; any
  // other window only when it is itself active.
  if (!IsMainWindow()) return active == m_hWnd;
  for (HWND window = m_hWnd; window != nullptr; window = ::GetParent(window)) {
    if (window == active) return true;
  }
  return false;
}

bool OSWindow::HasFocus() { return m_hWnd != nullptr && GetFocus() == m_hWnd; }

HRESULT OSWindow::SetFocus() {
  if (m_hWnd == nullptr) return E_FAIL;
  CWnd::SetFocus();
  return 0;
}

HCURSOR OSWindow::SetCursor(HCURSOR cursor) {
  const HCURSOR previous = m_cursor;
  // The same cursor changes nothing. Otherwise the class cursor is replaced too, so the default
  // WM_SETCURSOR handling keeps showing it.
  if (cursor == m_cursor) return previous;
  SetClassLongW(m_hWnd, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<LONG_PTR>(cursor)));
  ::SetCursor(cursor);
  m_cursor = cursor;
  return previous;
}

void OSWindow::GetCursorPos(LONG& x, LONG& y) {
  // While captured, the position from the last mouse message is returned; otherwise the pointer is
  // read now and cached.
  if (!m_captured) {
    POINT screen{};
    ::GetCursorPos(&screen);
    ::ScreenToClient(m_hWnd, &screen);
    m_lastMousePosition = screen;
  }
  x = m_lastMousePosition.x;
  y = m_lastMousePosition.y;
}

ULONG OSWindow::GetMouseButtons() {
  if (!m_captured) {
    // While captured, the flags kept by OnMouseButton are returned; otherwise they are rebuilt
    // from the key state with the same 1, 2 and 4 bits.
    m_buttonFlags = (IsKeyDown(VK_LBUTTON) ? 1u : 0u) | (IsKeyDown(VK_MBUTTON) ? 2u : 0u) |
                    (IsKeyDown(VK_RBUTTON) ? 4u : 0u);
  }
  return m_buttonFlags;
}

HWND OSWindow::GetParentHandle() { return ::GetParent(m_hWnd); }

void OSWindow::SetTextInputActive(bool active, LONG extra) {
  static_cast<void>(active);
  static_cast<void>(extra);
}

void OSWindow::GetDpi(UINT& dpiX, UINT& dpiY) {
  // Falls back to the primary monitor when the window's monitor cannot be found, and reports
  // effective DPI.
  GetDpiForMonitor(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpiX, &dpiY);
}

// --- Drop target ---

HRESULT OSWindow::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Only IUnknown and IDropTarget are answered.
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG OSWindow::AddRef() { return static_cast<ULONG>(++m_dropTargetRefs); }

// The count only records OLE references; the object's life follows its window and ends in
// PostNcDestroy.
ULONG OSWindow::Release() { return static_cast<ULONG>(--m_dropTargetRefs); }

HRESULT OSWindow::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  static_cast<void>(keyState);
  static_cast<void>(point);
  if (effect == nullptr) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  m_dragAccepted = false;
  const Array<LRootWindow::String> files = ReadDroppedFiles(data);
  // The root window hears of a drag only when at least one file name is read.
  if (files.GetCount() != 0 && m_rootWindow) m_rootWindow->OnDragEnter(files);
  return S_OK;
}

HRESULT OSWindow::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  static_cast<void>(keyState);
  if (effect == nullptr) return E_INVALIDARG;
  POINT client{point.x, point.y};
  ::ScreenToClient(m_hWnd, &client);
  // The point arrives in screen coordinates. An accepted drag offers only the copy effect, and
  // only if the source allows it.
  m_dragAccepted = m_rootWindow && m_rootWindow->OnDragOver({client.x, client.y});
  *effect = m_dragAccepted ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT OSWindow::DragLeave() {
  m_dragAccepted = false;
  if (m_rootWindow) m_rootWindow->OnDragLeave();
  return S_OK;
}

HRESULT OSWindow::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) {
  // The data is not read again: the root window got the files at DragEnter.
  static_cast<void>(data);
  static_cast<void>(keyState);
  static_cast<void>(point);
  // A drop counts as delivered only when the last DragOver was accepted, yet the root window is
  // told of every drop.
  const bool delivered = m_dragAccepted && m_rootWindow;
  m_dragAccepted = false;
  if (m_rootWindow) m_rootWindow->OnDrop();
  if (effect != nullptr) *effect = delivered ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

}  // namespace Qv
