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

QVRESULT LRootWindow::TabToNextRootWindow(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const bool backward = (key->Key.code & KeyCode::ShiftBit) != 0;
  LFrameworkApp* app = GetFrameworkApp();
  const LONG count = app ? static_cast<LONG>(app->GetRootWindows().GetCount()) : 0;
  LONG index = 0;
  while (index < count && app->GetRootWindows().GetAt(static_cast<ULONG>(index)) != this) ++index;
  if (count > 1 && index < count) {
    const LONG next = ((backward ? index - 1 : index + 1) % count + count) % count;
    return RCPtr<LRootWindow>(From(app->GetRootWindows().GetAt(static_cast<ULONG>(next))))->Activate();
  }
  const RCPtr<LControl> control = m_rootControl;
  if (!control) return 1;
  control->KillFocus();
  return control->TakeFocus(!backward);
}

QVRESULT LRootWindow::Activate() {
  const RCPtr<LRootWindow> keepAlive(this);
  if (LFrameworkApp* app = GetFrameworkApp()) app->SetActiveRootWindow(this);
  const RCPtr<LControl> control = m_rootControl;
  if (!control) return 1;
  control->KillFocus();
  return control->TakeFocus(true);
}

LONG LRootWindow::HandleHotKey(const KeyCode& key) const {
  if (m_hotKeys && m_hotKeys->HandleKey(key) != 1) return 0;
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  return global ? global->HandleKey(key) : 1;
}

RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return nullptr;
  return RCPtr<LGlobalHotKeyManager>(dynamic_cast<LGlobalHotKeyManager*>(app->GetGlobalHotKeys().Get()));
}

void LRootWindow::HideToolTip() {
  if (!m_toolTipControl) return;
  const RCPtr<LControl> control = m_toolTipControl;
  control->CreateToolTip(false);
}

PointT<LONG> LRootWindow::ToCaptureControl(PointT<LONG> position) const {
  const PointT<LONG> origin = ToIntPoint(m_captureControl->GetPositionInRoot());
  return ToIntPoint({static_cast<double>(position.x) - origin.x, static_cast<double>(position.y) - origin.y});
}

RCPtr<LControl> LRootWindow::GetControlAtPoint(PointT<LONG> point, PointT<LONG>& local, bool updateHover) {
  const RCPtr<LRootWindow> keepAlive(this);
  local = {0, 0};
  if (!m_rootControl) return nullptr;
  const RCPtr<LControl> root = m_rootControl;
  const PointT<LONG> origin = ToIntPoint(root->GetPosition());
  const PointT<LONG> inRoot = ToIntPoint({static_cast<double>(point.x) - origin.x, static_cast<double>(point.y) - origin.y});
  LONG bestZ = INT_MIN;
  const RCPtr<LControl> hit = root->HitTest(inRoot, true, local, bestZ);
  if (updateHover) SetHoverControl(hit);
  return hit;
}

void LRootWindow::OnMouseButton(LONG kind, LONG button, ULONG modifiers, PointT<LONG> position, LONG pointerIndex) {
  if (kind < 0 || kind > 2) return;
  if (button != LControl::LeftButton && button != LControl::MiddleButton && button != LControl::RightButton) return;
  const RCPtr<LRootWindow> keepAlive(this);
  if (!(GetCursorPosition() == position)) OnMouseMove(position, modifiers, pointerIndex);
  HideToolTip();
  const ULONG bit = static_cast<ULONG>(button);
  if (kind == 1) {
    if (pointerIndex == 0) m_pressedButtons &= ~bit;
    if (!m_captureControl) return;
    const RCPtr<LControl> target = m_captureControl;
    const LONG doubleClick = (m_doubleClickButtons & bit) != 0 ? 1 : 0;
    m_doubleClickButtons &= ~bit;
    target->OnMouseUp(LMouseButtonParam::Create(button, ToCaptureControl(position), modifiers, doubleClick,
                                                GetMouseButtons(), pointerIndex));
    return;
  }
  if (pointerIndex == 0) m_pressedButtons |= bit;
  PointT<LONG> local;
  RCPtr<LControl> target = m_captureControl;
  if (target) {
    local = ToCaptureControl(position);
  } else {
    target = GetControlAtPoint(position, local, true);
  }
  if (!target) return;
  if (kind == 2) {
    m_doubleClickButtons |= bit;
  } else {
    m_doubleClickButtons &= ~bit;
  }
  target->OnMouseDown(
      LMouseButtonParam::Create(button, local, modifiers, kind == 2 ? 1 : 0, GetMouseButtons(), pointerIndex));
}

void LRootWindow::OnMouseMove(PointT<LONG> position, ULONG modifiers, LONG pointerIndex) {
  const RCPtr<LRootWindow> keepAlive(this);
  m_cursorPosition = position;
  PointT<LONG> local;
  if (m_captureControl) {
    GetControlAtPoint(position, local, true);
    if (!m_captureControl) return;
    const RCPtr<LControl> target = m_captureControl;
    target->OnMouseMove(LPointWithModifiersParam::Create(ToCaptureControl(position), modifiers, pointerIndex));
    return;
  }
  const RCPtr<LControl> target = GetControlAtPoint(position, local, true);
  if (target) target->OnMouseMove(LPointWithModifiersParam::Create(local, modifiers, pointerIndex));
}

void LRootWindow::OnMouseWheel(PointT<LONG> position, ULONG modifiers, LONG direction) {
  if (direction < 0 || direction > 3) return;
  const RCPtr<LRootWindow> keepAlive(this);
  HideToolTip();
  PointT<LONG> local;
  const RCPtr<LControl> target = m_captureControl ? m_captureControl : GetControlAtPoint(position, local, true);
  if (!target) return;
  const ConstRCPtr<LMouseWheelParam> param(new LMouseWheelParam(position, modifiers, direction));
  const bool vertical = direction < 2;
  const QVRESULT result = vertical ? target->OnMouseWheel(param) : target->OnHorizontalMouseWheel(param);
  if (result != 1) return;
  const RCPtr<LControl> focused = GetFocusedControl();
  if (!focused) return;
  if (vertical) {
    focused->OnMouseWheel(param);
  } else {
    focused->OnHorizontalMouseWheel(param);
  }
}

void LRootWindow::OnKeyEvent(const RCPtr<LKeyParam>& key) {
  const RCPtr<LRootWindow> keepAlive(this);
  HideToolTip();
  const RCPtr<LControl> focused = GetFocusedControl();
  if (key && focused) focused->OnKeyInput(key);
}

QVRESULT LRootWindow::SetCaptureControl(const RCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  const RCPtr<LRootWindow> keepAlive(this);
  if (m_captureControl) {
    const RCPtr<LControl> former = m_captureControl;
    former->ReleaseCapture();
  }
  m_captureControl = control;
  return 0;
}

QVRESULT LRootWindow::ReleaseCaptureControl() {
  m_captureControl = nullptr;
  return 0;
}

namespace {

// The control whose tooltip shows for a hovered control: itself unless it has no text and defers
// to its parent; null when the text found is empty.
RCPtr<LControl> GetToolTipSource(const RCPtr<LControl>& hovered) {
  RCPtr<LControl> source = hovered;
  while (source->GetToolTipText().IsEmpty() && source->GetUseParentToolTip() && source->GetParent()) {
    source = source->GetParent();
  }
  return source->GetToolTipText().IsEmpty() ? nullptr : source;
}

}  // namespace

QVRESULT LRootWindow::SetHoverControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> keepAlive(this);
  RCPtr<LControl> hovered = control;
  if (m_captureControl && hovered != m_captureControl) hovered = nullptr;
  if (hovered == m_hoverControl) return 0;
  const RCPtr<LControl> source =
      hovered && hovered != m_captureControl ? GetToolTipSource(hovered) : RCPtr<LControl>();
  if (source != m_toolTipControl) {
    HideToolTip();
    m_toolTipControl = source;
    if (source) source->CreateToolTip(true);
  }
  const RCPtr<LControl> former = std::exchange(m_hoverControl, hovered);
  if (former && (former->GetParent() || former->GetRootWindow().Get() == this)) former->OnMouseLeave();
  // A leave handler may have moved the hover on already.
  if (hovered && m_hoverControl == hovered) hovered->OnMouseEnter();
  return 0;
}

void LRootWindow::UpdateHoverControl() {
  PointT<LONG> local;
  GetControlAtPoint(m_cursorPosition, local, true);
}

RCPtr<LControl> LRootWindow::GetFocusedControl() const {
  RCPtr<LControl> control = m_rootControl;
  while (control && !control->HasFocus()) control = control->ContainsFocus() ? control->FindFocusedChild() : nullptr;
  return control;
}

QVRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> keepAlive(this);
  m_captureControl = nullptr;
  m_hoverControl = nullptr;
  m_toolTipControl = nullptr;
  if (m_rootControl) {
    ForgetDeferredControl(nullptr);
    RemoveInternalRefs(1);
    const RCPtr<LControl> former = m_rootControl;
    m_rootControl = nullptr;
    former->Destroy();
    if (m_hotKeys) m_hotKeys->Clear();
  }
  if (!control) return 0;
  m_rootControl = control;
  const ConstRCPtr<LStringTable>& strings = control->GetStringTable();
  if (strings && m_hotKeys) m_hotKeys->LoadHotKeys(strings, u"GHK");
  if (!control->GetRootWindow()) control->SetRootWindow(keepAlive);
  AddInternalRefs(1);
  InvalidateRect(RectT<double>{0, 0, static_cast<double>(m_clientRect.width), static_cast<double>(m_clientRect.height)});
  return 0;
}

void LRootWindow::RestoreFocus() {
  if (!m_rootControl) return;
  const RCPtr<LControl> control = m_rootControl;
  control->TakeFocus(true);
}

void LRootWindow::OnLoseFocus() { SetHoverControl(nullptr); }

void LRootWindow::OnCaptureLost() { ReleaseCaptureControl(); }

void LRootWindow::OnDragEnter(const Array<String>& files) { m_droppedFiles = files; }

bool LRootWindow::OnDragOver(PointT<LONG> point) {
  static_cast<void>(point);
  return false;
}

void LRootWindow::OnDragLeave() { m_droppedFiles.SetCount(0); }

void LRootWindow::OnDrop() {}

QVRESULT LRootWindow::CheckUnique() {
  DisconnectAllClients();
  SetRootControl(nullptr);
  return GetRefCount() == 1 && GetInternalRefCount() == 0 ? S_OK : E_FAIL;
}

}  // namespace Qv
