#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>
#include <climits>

namespace Qv {

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* osWindow)
    : m_renderer(renderer), m_osWindow(osWindow) {
  const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
  m_hotKeys = RCPtr<LGlobalHotKeyManager>(
      new LGlobalHotKeyManager(center ? RCPtr<LNotificationReceiver>(center->GetPostingReceiver()) : nullptr));
  if (LFrameworkApp* app = GetFrameworkApp()) app->AddRootWindow(this);
}

LRootWindow::~LRootWindow() {
  // Unlisted first, so that no walk over the application's windows holds it while it goes.
  if (LFrameworkApp* app = GetFrameworkApp()) app->RemoveRootWindow(this);
  ForgetDeferredControl(nullptr);
  // The context reaches the window; it goes first.
  m_context = nullptr;
  if (m_window != nullptr) DestroyWindow(m_window);
}

RCPtr<LRootWindow> LRootWindow::Create(const RectT<LONG>& clientRect, const String& caption) {
  const HWND window = CreateWindowExW(0, u"QvFrameworkWindow", caption.GetCString(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      clientRect.x, clientRect.y, clientRect.width, clientRect.height, nullptr,
                                      nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  const LFrameworkApp* app = GetFrameworkApp();
  RCPtr<LRenderer> renderer;
  try {
    renderer = LRenderer::Create(app != nullptr ? app->GetRendererType() : 1, window);
  } catch (...) {
    DestroyWindow(window);
    throw;
  }
  const RCPtr<LRootWindow> root(new LRootWindow(renderer));
  root->m_window = window;
  root->m_clientRect = clientRect;
  root->m_caption = caption;
  return root;
}

bool LRootWindow::SetScaleFactor(float factor) {
  if (!(factor > 0)) return false;
  m_scaleFactor = factor;
  return true;
}

WindowLayoutFrame LRootWindow::GetLayoutFrame() const {
  const LFrameworkApp* app = GetFrameworkApp();
  const PointT<LONG> screen =
      app != nullptr ? app->GetScreenSize() : PointT<LONG>{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return WindowLayoutFrame({-double(m_clientRect.x), -double(m_clientRect.y), double(screen.x), double(screen.y)},
                           {double(m_clientRect.width), double(m_clientRect.height)},
                           {double(m_cursorPosition.x), double(m_cursorPosition.y)});
}

bool LRootWindow::SetWindowRect(const RectT<LONG>& rectangle) {
  if (rectangle == m_clientRect) return false;
  const RCPtr<LRootWindow> keepAlive(this);
  const bool resized = rectangle.width != m_clientRect.width || rectangle.height != m_clientRect.height;
  m_clientRect = rectangle;
  if (m_window != nullptr) MoveWindow(m_window, rectangle.x, rectangle.y, rectangle.width, rectangle.height, TRUE);
  if (!resized) return true;
  InvalidateRect(RectT<double>{0, 0, double(rectangle.width), double(rectangle.height)});
  if (m_rootControl) {
    const RCPtr<LControl> control = m_rootControl;
    control->OnWindowResize({rectangle.width, rectangle.height});
  }
  return true;
}

void LRootWindow::RunIdlePass() {
  const RCPtr<LRootWindow> keepAlive(this);
  Notify(LNotification::Create(NID_IDLE));
  ProcessDeferredControls();
  DrawDirtyRegion();
}

bool LRootWindow::OnIdle(bool) {
  const RCPtr<LRootWindow> keepAlive(this);
  RunIdlePass();
  if (m_closeRequested) {
    SetRootControl(nullptr);
    if (LFrameworkApp* app = GetFrameworkApp()) app->RemoveRootWindow(this);
  }
  return m_deferredControls.GetCount() > 0;
}

void LRootWindow::RedrawAll() {
  const RCPtr<LRootWindow> keepAlive(this);
  InvalidateRect({0.0, 0.0, double(m_clientRect.width), double(m_clientRect.height)});
  DrawDirtyRegion();
}

void LRootWindow::ProcessDeferredControls() {
  const RCPtr<LRootWindow> keepAlive(this);
  // Layouts may queue more; they are taken in the same pass.
  while (m_deferredControls.GetCount() > 0) {
    RCPtr<LControl> control;
    m_deferredControls.RemoveItem(0, control);
    control->RemoveInternalRefs(1);
    control->Layout();
  }
}

QVRESULT LRootWindow::DrawDirtyRegion() {
  const RCPtr<LRootWindow> keepAlive(this);
  RectListRegion region;
  region.AppendCopy(m_dirtyRegion);
  m_dirtyRegion.Clear();
  RectListRegion window;
  window.AddRect(0, 0, m_clientRect.width, m_clientRect.height);
  region.Intersect(window);
  region.Coalesce();
  if (region.GetCount() == 0 || !m_renderer || !m_rootControl) return 1;
  const RectT<LONG> viewport{0, 0, m_clientRect.width, m_clientRect.height};
  if (!m_context || !(m_context->viewport == viewport)) {
    m_context = nullptr;
    if (m_renderer->InitRenderContextInfo(viewport, m_window, m_window == nullptr, m_context) < 0) return 1;
  }
  m_context->updateRegion.Clear();
  m_context->updateRegion.AppendCopy(region);
  const RCPtr<LRenderer> renderer = m_renderer;
  const RCPtr<LRenderContextInfo> context = m_context;
  renderer->RenderStart(context);
  try {
    Draw(region);
  } catch (...) {
    renderer->RenderFinish(context);
    throw;
  }
  renderer->RenderFinish(context);
  return 0;
}

void LRootWindow::Draw(const RectListRegion& region) {
  if (!m_renderer || !m_rootControl || region.GetCount() == 0) return;
  const RCPtr<LRootWindow> keepAlive(this);
  const RCPtr<LRenderer> renderer = m_renderer;
  RCPtrArray<LControl, 1, 0> unclipped;
  {
    // The tree within the client area.
    CAutoClip::Descriptor clip;
    clip.flavor = 1;
    clip.area = {0, 0, double(m_clientRect.width), double(m_clientRect.height)};
    clip.clip = clip.area;
    clip.relative = true;
    const CAutoClip windowClip(renderer, clip);
    const RCPtr<LControl> control = m_rootControl;
    control->Draw(renderer, region, unclipped, false);
  }
  DrawUnclipped(unclipped, region);
}

void LRootWindow::TakeDirtyRegion(RectListRegion& out) {
  if (std::exchange(m_fullRedraw, false)) InvalidateAll();
  out.Clear();
  out.AppendCopy(m_dirtyRegion);
  m_dirtyRegion.Clear();
}

void LRootWindow::InvalidateAll() {
  InvalidateRect(RectT<double>{0, 0, double(m_clientRect.width), double(m_clientRect.height)});
}

void LRootWindow::OnClientSizeChanged(LONG width, LONG height) {
  SetWindowRect({m_clientRect.x, m_clientRect.y, width, height});
}

bool LRootWindow::ConstrainClientSize(LONG& width, LONG& height) {
  const LONG offeredWidth = width;
  const LONG offeredHeight = height;
  width = std::max<LONG>(width, 1);
  height = std::max<LONG>(height, 1);
  return width != offeredWidth || height != offeredHeight;
}

void LRootWindow::OnDpiChanged(LONG dpiX, LONG dpiY) {
  if (dpiX > 0 && dpiY > 0) SetScaleFactor(float(dpiX + dpiY) / 192.0f);
}

void LRootWindow::DrawUnclipped(RCPtrArray<LControl, 1, 0>& unclipped, const RectListRegion& region) {
  // The list grows while its controls draw: the count is read at each step.
  for (ULONG index = 0; index < unclipped.GetCount(); ++index) {
    const RCPtr<LControl> control = unclipped.GetAt(index);
    PointT<double> origin;
    if (const RCPtr<LControl>& parent = control->GetParent()) {
      const LControl::RectD client = parent->GetClientRect(-1);
      const PointT<double> position = parent->GetPositionInRoot();
      origin = {position.x + client.x - parent->GetScrollOffset().x, position.y + client.y - parent->GetScrollOffset().y};
    }
    const CAutoClip state(m_renderer, CAutoClip::Descriptor{});
    CAutoClip::Descriptor offset;
    offset.flavor = 2;
    offset.point = origin;
    const CAutoClip moved(m_renderer, offset);
    control->Draw(m_renderer, region, unclipped, true);
  }
}

QVRESULT LRootWindow::QueueDeferredControl(const RCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  const ULONG count = m_deferredControls.GetCount();
  if (count > 0 && m_deferredControls.GetAt(count - 1).Get() == control.Get()) return 0;
  if (m_deferredControls.AddItem(control) < 0) return E_INVALIDARG;
  // Counted as the control's internal reference, so that a queued control whose last outside
  // holder lets go is torn down (and taken off the list) rather than kept with its window.
  control->AddInternalRefs(1);
  return 0;
}

void LRootWindow::ForgetDeferredControl(const LControl* control) {
  for (ULONG index = m_deferredControls.GetCount(); index-- > 0;) {
    if (control != nullptr && m_deferredControls.GetAt(index).Get() != control) continue;
    RCPtr<LControl> removed;
    m_deferredControls.RemoveItem(index, removed);
    removed->RemoveInternalRefs(1);
  }
}

}  // namespace Qv
