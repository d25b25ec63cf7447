// The root window's drawing, geometry, scale and idle work.
#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/DialogRoot.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/Screens.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Qv {
namespace {

// The class of the plain windows Create makes: their paint draws the root window they belong to.
constexpr const WCHAR* PlainWindowClass = u"QvPlainRootWindow";

// Handles only WM_PAINT and leaves every other message to the default procedure. BeginPaint
// validates the update area, but what gets drawn comes from the root window's own dirty region,
// not from the rectangle in the paint structure.
LRESULT PlainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT paint{};
  BeginPaint(window, &paint);
  // The window lives exactly as long as its root window, which destroys it.
  if (auto* root = reinterpret_cast<LRootWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    // Holds a reference so that the root window cannot be destroyed while it draws.
    const RCPtr<LRootWindow> keepAlive(root);
    root->DrawDirtyRegion();
  }
  EndPaint(window, &paint);
  return 0;
}

bool RegisterPlainWindowClass() {
  // A function-local static, so registration runs once. A failed registration is remembered and
  // never retried, and every later Create then returns null.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PlainWindowProcedure;
    windowClass.lpszClassName = PlainWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

// The controls a drawing pass collected for the overlay pass; shared by every window, since only
// one pass draws at a time, and kept so that a pass allocates nothing.
RCPtrArray<LControl, 1, 0>& OverlayList() {
  // Static, so the list keeps its storage from one pass to the next.
  static RCPtrArray<LControl, 1, 0> overlays;
  return overlays;
}

// Takes items off the end until the count is zero, instead of replacing the array. Each removed
// pointer passes through removed.
void EmptyOverlayList() {
  RCPtrArray<LControl, 1, 0>& overlays = OverlayList();
  RCPtr<LControl> removed;
  while (overlays.GetCount() > 0) overlays.RemoveLastItem(removed);
}

// A control without a layout counts as z order 0.
LONG ZOrderOf(const RCPtr<LControl>& control) {
  const ConstRCPtr<LLayoutDescriptor>& layout = control->GetLayout();
  return layout ? layout->ZOrder : 0;
}

// When the rectangles do not overlap, width or height is clamped to 0 rather than going negative.
// For example, {0,0,10,10} and {5,5,10,10} give {5,5,5,5}. {0,0,10,10} and {20,0,5,5} give left 20
// and width 0.
RectT<double> IntersectRects(const RectT<double>& a, const RectT<double>& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

}  // namespace

RCPtr<LRootWindow> LRootWindow::Create(const RectT<LONG>& clientRect, const String& caption) {
  // Returns null when the class cannot be registered or the window cannot be made. If making the
  // renderer throws, the new window is destroyed and the exception goes on to the caller.
  if (!RegisterPlainWindowClass()) return nullptr;
  const HWND window = CreateWindowExW(0, PlainWindowClass, caption.GetCString(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      clientRect.x, clientRect.y, clientRect.width, clientRect.height, nullptr,
                                      nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  const LFrameworkApp* app = GetFrameworkApp();
  RCPtr<LRenderer> renderer;
  try {
    // The renderer type comes from the application when there is one.
    renderer = LRenderer::Create(app != nullptr ? app->GetRendererType() : 1, window);
  } catch (...) {
    DestroyWindow(window);
    throw;
  }
  const RCPtr<LRootWindow> root(new LRootWindow(renderer));
  root->m_window = window;
  root->m_clientRect = clientRect;
  root->m_caption = caption;
  // The user data is set last. Any WM_PAINT that arrives before this, while the visible window is
  // being created, finds a null pointer and draws nothing.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(root.Get()));
  return root;
}

// --- Invalidation and drawing ---

void LRootWindow::InvalidateRect(LONG x, LONG y, LONG width, LONG height) {
  // Clips the rectangle to the client area before recording it. A negative or zero x or y becomes
  // 0, and the far edges are worked out in 64 bits so that x + width cannot overflow. For example,
  // with a client 100 wide, x = -5 and width = 20 give left 0 and right 15. With x = 90 and width
  // = 20, the right edge is cut to 100. A rectangle with nothing left inside the client is
  // dropped.
  const RectT<LONG> client = GetClientRectOnScreen();
  const LONGLONG left = x < 1 ? 0 : x;
  const LONGLONG top = y < 1 ? 0 : y;
  const LONGLONG right = std::min<LONGLONG>(static_cast<LONGLONG>(x) + width, client.width);
  const LONGLONG bottom = std::min<LONGLONG>(static_cast<LONGLONG>(y) + height, client.height);
  if (right - left < 1 || bottom - top < 1) return;
  // Every value now lies within 0 and the client size.
  const RECT area{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                  static_cast<LONG>(bottom)};
  {
    // The dirty region is read and changed under this lock everywhere in this file.
    const MutexLock lock(m_dirtyRegionLock);
    m_dirtyRegion.AddRect(area.left, area.top, area.right, area.bottom);
  }
  // An OS window takes precedence over the plain window. FALSE asks the plain window not to erase
  // the background.
  if (m_osWindow != nullptr) {
    m_osWindow->InvalidateRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
  } else if (m_window != nullptr) {
    ::InvalidateRect(m_window, &area, FALSE);
  }
}

void LRootWindow::InvalidateRect(const RectT<double>& rectangle) {
  // Each component is rounded on its own by adding 0.5 before truncating, so 10.6 becomes 11.
  // Because of this, the far edge can differ by one from rounding x + width.
  InvalidateRect(TruncateToInt32(rectangle.x + 0.5), TruncateToInt32(rectangle.y + 0.5),
                 TruncateToInt32(rectangle.width + 0.5), TruncateToInt32(rectangle.height + 0.5));
}

void LRootWindow::InvalidateAll() {
  const RectT<LONG> client = GetClientRectOnScreen();
  InvalidateRect(0, 0, client.width, client.height);
}

void LRootWindow::TakeDirtyRegion(RectListRegion& out) {
  // std::exchange clears the full-redraw flag as it reads it. The whole client is added to the
  // dirty region before the region is taken.
  if (std::exchange(m_fullRedraw, false)) {
    const RectT<LONG> client = GetClientRectOnScreen();
    InvalidateRect(0, 0, client.width, client.height);
  }
  // Copies the region out and empties it in a single locked step, so any rectangle added later
  // goes to the next pass.
  const MutexLock lock(m_dirtyRegionLock);
  out.Clear();
  out.AppendCopy(m_dirtyRegion);
  m_dirtyRegion.Clear();
}

void LRootWindow::ClearDirtyRegion() {
  const MutexLock lock(m_dirtyRegionLock);
  // Drops whatever is pending without drawing it.
  m_dirtyRegion.Clear();
}

void LRootWindow::Draw(const RectListRegion& region) {
  // Nothing is drawn without a root control, a renderer or a non-empty region.
  if (!m_rootControl || !m_renderer || region.GetCount() == 0) return;
  const RCPtr<LRootWindow> keepAlive(this);
  // Local references keep the renderer and root control alive even if the members are replaced
  // while drawing.
  const RCPtr<LRenderer> renderer = m_renderer;
  const LRenderContextInfo* current = renderer->GetCurrentContext();
  if (current != nullptr && current->savedStates.GetCount() > 0) {
    // Another window is being drawn with the renderer: this one is painted afterwards.
    if (m_osWindow != nullptr) {
      m_osWindow->Invalidate();
    } else {
      InvalidateAll();
    }
    return;
  }
  const RCPtr<LControl> root = m_rootControl;
  // The clip starts as the root control's rectangle and shrinks to the bounds of the region. For
  // example, a root of 800x600 at 0,0 and bounds 100,50 to 300,150 give a clip of
  // {100,50,200,100}. When GetBounds fails, the clip is the whole root control.
  RectT<double> clip{root->GetPosition().x, root->GetPosition().y, root->GetSize().x, root->GetSize().y};
  RectListRegion::Rect bounds;
  if (region.GetBounds(bounds)) {
    clip = IntersectRects(clip, {double(bounds.left), double(bounds.top), double(bounds.right) - bounds.left,
                                 double(bounds.bottom) - bounds.top});
  }
  // Kept for DrawOverlay, which clips every overlay to it.
  m_drawingClip = clip;
  const PointT<LONG> size = GetClientSize();
  CAutoClip::Descriptor windowClip;
  windowClip.flavor = 1;
  windowClip.area = {0, 0, double(size.x), double(size.y)};
  windowClip.clip = clip;
  windowClip.relative = true;
  // The pushed state covers the client area and stays in force while the tree is drawn.
  const CAutoClip pushed(renderer, windowClip);
  DrawControlTree(root, region, false);
}

void LRootWindow::DrawControlTree(const RCPtr<LControl>& control, const RectListRegion& region, bool overlayPass) {
  if (!control || !m_renderer) return;
  // The control draws itself and appends to the shared list any control it leaves for the overlay
  // pass.
  EmptyOverlayList();
  control->Draw(m_renderer, region, OverlayList(), overlayPass);
  // Taken out of the shared list, which the passes of these controls use in turn.
  std::vector<RCPtr<LControl>> overlays;
  overlays.reserve(OverlayList().GetCount());
  for (ULONG index = 0; index < OverlayList().GetCount(); ++index) overlays.push_back(OverlayList().GetAt(index));
  EmptyOverlayList();
  // Ascending z order, so higher overlays are drawn later and end up on top. stable_sort keeps the
  // collection order among equal z values.
  std::stable_sort(overlays.begin(), overlays.end(),
                   [](const RCPtr<LControl>& a, const RCPtr<LControl>& b) { return ZOrderOf(a) < ZOrderOf(b); });
  for (const RCPtr<LControl>& overlay : overlays) DrawOverlay(overlay, region);
  // Leaves the shared list empty for the next pass.
  EmptyOverlayList();
}

void LRootWindow::DrawOverlay(const RCPtr<LControl>& control, const RectListRegion& region) {
  PointT<double> origin;
  // The origin is the parent's position in the root plus the offset of its client area, minus its
  // scroll offset. A control without a parent draws at 0,0. For example, a parent at (100,40) with
  // its client area at (2,20) and a scroll offset of (0,30) gives the origin (102,30).
  if (const RCPtr<LControl> parent = control->GetParent()) {
    const LControl::RectD client = parent->GetClientRect(-1);
    const PointT<double> position = parent->GetPositionInRoot();
    origin = {position.x + client.x - parent->GetScrollOffset().x, position.y + client.y - parent->GetScrollOffset().y};
  }
  origin = {RoundHalfAway(origin.x), RoundHalfAway(origin.y)};
  // A state of its own: at its parent's client origin, clipped to itself within the pass's clip,
  // whatever the state of the control that collected it.
  const RectT<double> own{control->GetPosition().x, control->GetPosition().y, control->GetSize().x,
                          control->GetSize().y};
  CAutoClip::Descriptor state;
  state.flavor = 1;
  state.area = {origin.x, origin.y, own.width, own.height};
  // The pass clip is moved into the origin's coordinates before it is intersected with the
  // control's own rectangle. For example, a clip of {0,0,800,600} and the origin (102,30) give
  // {-102,-30,800,600}, which leaves an own rectangle of {10,10,50,20} whole.
  state.clip = IntersectRects(own, {m_drawingClip.x - origin.x, m_drawingClip.y - origin.y, m_drawingClip.width,
                                    m_drawingClip.height});
  const CAutoClip pushed(m_renderer, state);
  DrawControlTree(control, region, true);
}

QVRESULT LRootWindow::DrawDirtyRegion() {
  const RCPtr<LRootWindow> keepAlive(this);
  RectListRegion region;
  // The region is taken before the checks below, so an early return leaves the dirty region empty.
  TakeDirtyRegion(region);
  region.Coalesce();
  // Returns 1 when nothing was drawn and 0 after a pass.
  if (region.GetCount() == 0 || !m_renderer || !m_rootControl) return 1;
  const RectT<LONG> viewport{0, 0, m_clientRect.width, m_clientRect.height};
  // The context is rebuilt only when the client size no longer matches its viewport. It is reset
  // first, so a failed init leaves no context and the next call tries again.
  if (!m_context || !(m_context->viewport == viewport)) {
    m_context = nullptr;
    if (m_renderer->InitRenderContextInfo(viewport, m_window, m_window == nullptr, m_context) < 0) return 1;
  }
  m_context->updateRegion.Clear();
  // The context's update region is replaced by this pass's region.
  m_context->updateRegion.AppendCopy(region);
  const RCPtr<LRenderer> renderer = m_renderer;
  const RCPtr<LRenderContextInfo> context = m_context;
  renderer->RenderStart(context);
  try {
    Draw(region);
  } catch (...) {
    // RenderFinish runs on both the normal path and the exception path, so RenderStart is always
    // paired with it.
    renderer->RenderFinish(context);
    throw;
  }
  renderer->RenderFinish(context);
  return 0;
}

void LRootWindow::RedrawAll() {
  const RCPtr<LRootWindow> keepAlive(this);
  // Marks everything dirty and then paints at once. UpdateWindow sends WM_PAINT straight to
  // PlainWindowProcedure, and a window with no system window draws directly.
  InvalidateAll();
  if (m_osWindow != nullptr) {
    m_osWindow->Redraw();
  } else if (m_window != nullptr) {
    UpdateWindow(m_window);
  } else {
    DrawDirtyRegion();
  }
}

// --- Geometry and scale ---

RectT<LONG> LRootWindow::GetClientRectOnScreen() {
  // Without an OS window, the cached rectangle is the answer. With one, the live client size and
  // the screen position of the client origin are read and stored in the cache.
  if (m_osWindow == nullptr) return m_clientRect;
  LONG x = 0;
  LONG y = 0;
  // If the OS window leaves the size untouched, the cached size is kept.
  LONG width = m_clientRect.width;
  LONG height = m_clientRect.height;
  m_osWindow->GetClientRect(x, y, width, height);
  POINT origin{0, 0};
  m_osWindow->ClientToScreen(origin);
  m_clientRect = {origin.x, origin.y, width, height};
  return m_clientRect;
}

PointT<LONG> LRootWindow::GetClientSize() {
  const RectT<LONG> client = GetClientRectOnScreen();
  return {client.width, client.height};
}

// Returns whether anything changed.
bool LRootWindow::SetWindowRect(const RectT<LONG>& rectangle) {
  const RCPtr<LRootWindow> keepAlive(this);
  if (m_osWindow != nullptr) {
    // Compares against the live rectangle, then refreshes the cache and invalidates the whole root
    // control after the move.
    if (rectangle == GetClientRectOnScreen()) return false;
    m_osWindow->SetWindowRect(rectangle.x, rectangle.y, rectangle.width, rectangle.height);
    GetClientRectOnScreen();
    if (m_rootControl) {
      const RCPtr<LControl> control = m_rootControl;
      control->Invalidate({0, 0, control->GetSize().x, control->GetSize().y}, control->GetClipToParent());
    }
    return true;
  }
  if (rectangle == m_clientRect) return false;
  const bool resized = rectangle.width != m_clientRect.width || rectangle.height != m_clientRect.height;
  // The cache is updated before InvalidateAll, so the invalidation uses the new size.
  m_clientRect = rectangle;
  if (m_window != nullptr) MoveWindow(m_window, rectangle.x, rectangle.y, rectangle.width, rectangle.height, TRUE);
  // A move that keeps the size neither repaints nor tells the root control.
  if (!resized) return true;
  InvalidateAll();
  if (m_rootControl) {
    const RCPtr<LControl> control = m_rootControl;
    control->OnWindowResize({rectangle.width, rectangle.height});
  }
  return true;
}

void LRootWindow::OnClientSizeChanged(LONG width, LONG height) {
  if (m_osWindow == nullptr) {
    // Without an OS window, the size goes through SetWindowRect at the current position.
    SetWindowRect({m_clientRect.x, m_clientRect.y, width, height});
    return;
  }
  const RCPtr<LRootWindow> keepAlive(this);
  GetClientRectOnScreen();
  if (!m_rootControl) return;
  const RCPtr<LControl> control = m_rootControl;
  control->OnWindowResize({width, height});
}

// Lets the root control's layout choose the size, then keeps each side at least 1. Returns true
// when the size differs from the one offered. For example, 0x0 offered without a layout becomes
// 1x1 and returns true.
bool LRootWindow::ConstrainClientSize(LONG& width, LONG& height) {
  const LONG offeredWidth = width;
  const LONG offeredHeight = height;
  if (m_rootControl && m_rootControl->GetLayout()) {
    const RCPtr<LControl> control = m_rootControl;
    const RectT<LONG> client = GetClientRectOnScreen();
    LFrameworkApp* app = GetFrameworkApp();
    const PointT<LONG> screen = app != nullptr ? PointT<LONG>{app->GetVirtualScreenRect().width,
                                                              app->GetVirtualScreenRect().height}
                                               : PointT<LONG>{GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                                              GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    POINT cursor{};
    if (app != nullptr) {
      const PointT<LONG> position = app->GetCursorScreenPosition();
      cursor = {position.x, position.y};
    } else {
      ::GetCursorPos(&cursor);
    }
    // The virtual screen is moved by the negative client origin, and the cursor is made
    // client-relative, so the layout works in client coordinates.
    const WindowLayoutFrame frame({-double(client.x), -double(client.y), double(screen.x), double(screen.y)},
                                  {double(width), double(height)},
                                  {double(cursor.x) - client.x, double(cursor.y) - client.y});
    const RectT<double> bounds = control->ComputeBoundsIn(frame);
    width = RoundToInt32(bounds.width);
    height = RoundToInt32(bounds.height);
  }
  width = std::max<LONG>(width, 1);
  height = std::max<LONG>(height, 1);
  return width != offeredWidth || height != offeredHeight;
}

WindowLayoutFrame LRootWindow::GetLayoutFrame() const {
  const LFrameworkApp* app = GetFrameworkApp();
  // Uses the primary screen's size, while ConstrainClientSize uses the virtual screen. The cursor
  // is the cached position, which is already client-relative.
  const PointT<LONG> screen =
      app != nullptr ? app->GetScreenSize() : PointT<LONG>{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return WindowLayoutFrame({-double(m_clientRect.x), -double(m_clientRect.y), double(screen.x), double(screen.y)},
                           {double(m_clientRect.width), double(m_clientRect.height)},
                           {double(m_cursorPosition.x), double(m_cursorPosition.y)});
}

void LRootWindow::UpdateMonitorRect(const RectT<LONG>& monitor, const RectT<LONG>& workArea) {
  m_workArea = workArea;
  const RectT<LONG> old = std::exchange(m_monitorRect, monitor);
  // The application is told the old and new monitor rectangles even when they are equal.
  if (LFrameworkApp* app = GetFrameworkApp()) app->OnRootWindowRectChange(this, old, monitor);
}

float LRootWindow::GetScaleFactor() const {
  PointT<LONG> dpi = m_dpi;
  // A zero DPI means it is not yet known. The OS window is asked once and the answer is cached.
  // Without an OS window, 96 is used each time and nothing is cached.
  if (dpi.x == 0 || dpi.y == 0) {
    dpi = {96, 96};
    if (m_osWindow != nullptr) {
      UINT dpiX = 96;
      UINT dpiY = 96;
      m_osWindow->GetDpi(dpiX, dpiY);
      m_dpi = {SaturateToInt32(dpiX), SaturateToInt32(dpiY)};
      dpi = m_dpi;
    }
  }
  const LFrameworkApp* app = GetFrameworkApp();
  const double scale = app != nullptr ? app->GetScale() : 1.0;
  // The application's scale times the mean of the two DPI values over 96. For example, 144x144 at
  // scale 1 gives 288/192 = 1.5, and 120x96 gives 1.125.
  return static_cast<float>(scale * (static_cast<double>(dpi.x) + dpi.y) / 192.0);
}

void LRootWindow::OnDpiChanged(LONG dpiX, LONG dpiY) {
  if (dpiX == m_dpi.x && dpiY == m_dpi.y) return;
  const RCPtr<LRootWindow> keepAlive(this);
  // The old factor is read before m_dpi changes, so Rescale gets the ratio from the old DPI to the
  // new one.
  const float oldFactor = GetScaleFactor();
  m_dpi = {dpiX, dpiY};
  if (!m_rootControl) return;
  const RCPtr<LControl> control = m_rootControl;
  control->Rescale(oldFactor, GetScaleFactor());
}

// --- Deferred layouts and the idle step ---

LONG LRootWindow::QueueDeferredControl(const RCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  const ULONG count = m_deferredControls.GetCount();
  // A duplicate is caught only when it is the last item. A control queued earlier, with others
  // after it, is added again. Success returns the queue length, which is positive.
  if (count > 0 && m_deferredControls.GetAt(count - 1).Get() == control.Get()) return static_cast<LONG>(count);
  if (m_deferredControls.AddItem(control) < 0) return E_OUTOFMEMORY;
  // Counted as the control's internal reference, so that a queued control whose last outside
  // holder lets go is torn down (and taken off the list) rather than kept with its window.
  control->AddInternalRefs(1);
  return static_cast<LONG>(m_deferredControls.GetCount());
}

LONG LRootWindow::ProcessDeferredControls(LONG count) {
  const RCPtr<LRootWindow> keepAlive(this);
  LONG laidOut = 0;
  // Layouts may queue more; they are taken in the same run.
  while (laidOut < count && m_deferredControls.GetCount() > 0) {
    RCPtr<LControl> control;
    // The queue is first in, first out. The local pointer keeps the control alive through Layout
    // after its internal reference is dropped.
    m_deferredControls.RemoveItem(0, control);
    control->RemoveInternalRefs(1);
    control->Layout();
    ++laidOut;
  }
  return laidOut;
}

void LRootWindow::ForgetDeferredControl(const LControl* control) {
  // Passing null removes every entry. Walking from the end means a removal never moves an entry
  // still to be visited. Every copy of a duplicated control is removed.
  for (ULONG index = m_deferredControls.GetCount(); index-- > 0;) {
    if (control != nullptr && m_deferredControls.GetAt(index).Get() != control) continue;
    RCPtr<LControl> removed;
    m_deferredControls.RemoveItem(index, removed);
    removed->RemoveInternalRefs(1);
  }
}

bool LRootWindow::OnIdle(bool firstPass) {
  const RCPtr<LRootWindow> keepAlive(this);
  // Runs every queued layout, including those queued by layouts along the way.
  const LONG laidOut = ProcessDeferredControls(INT32_MAX);
  const bool stillQueued = ProcessNotifications(firstPass);
  if (m_closeRequested) {
    m_closeRequested = false;
    if (m_osWindow != nullptr) {
      // An OS window ends its modal run with the requested code. Otherwise the root control is
      // removed and the application lets go of this window.
      m_osWindow->EndModal(m_closeCode);
    } else {
      SetRootControl(nullptr);
      if (LFrameworkApp* app = GetFrameworkApp()) app->RemoveRootWindow(this);
    }
  }
  // True while work may still be pending, so the idle loop runs again.
  return laidOut > 0 || stillQueued;
}

QVRESULT LRootWindow::RequestClose(LONG code) {
  // Only a window with an OS window accepts a code. The close itself happens at the next OnIdle.
  if (m_osWindow == nullptr) return E_FAIL;
  m_closeCode = code;
  m_closeRequested = true;
  return 0;
}

void LRootWindow::Close() {
  // A dialog root control closes as a dialog. Anything else closes at the idle step with code 0.
  if (CloseDialog()) return;
  m_closeCode = 0;
  m_closeRequested = true;
}

bool LRootWindow::CloseDialog() {
  auto* dialog = dynamic_cast<IDialogRoot*>(m_rootControl.Get());
  if (dialog == nullptr) return false;
  // Both references are held because EndDialog may release the window or its root control.
  const RCPtr<LRootWindow> keepWindow(this);
  const RCPtr<LControl> keepAlive = m_rootControl;
  // Without OS window there is no modal run to end: the window just goes at its idle step.
  if (dialog->EndDialog(DialogCancelResult) && m_osWindow == nullptr) m_closeRequested = true;
  // Returns true whenever the root control is a dialog, even when EndDialog returns false.
  return true;
}

}  // namespace Qv
