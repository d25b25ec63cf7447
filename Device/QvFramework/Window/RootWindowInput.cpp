// The root window's input half: the root control's installation and removal, mouse, wheel, key and
// file-drag routing, capture, hover and tooltip source, focus and Tab between windows.
#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Platform/Win32/Windows/Input.h"

#include <climits>
#include <cmath>

namespace Qv {
namespace {

// A position from a skin or layout as a whole pixel, rounded half away from zero; saturated at the
// 32-bit limits, NaN 0.
LONGLONG RoundCoordinate(double value) {
  // std::lround rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3. The limits are
  // checked first so that lround never overflows. For example, 1e12 gives INT32_MAX.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<LONGLONG>(std::lround(value));
}

LONG SaturateToLong(LONGLONG value) {
  if (value < INT32_MIN) return INT32_MIN;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<LONG>(value);
}

// The point relative to the origin, in 64 bits so that no coordinate wraps.
PointT<LONG> Offset(PointT<LONG> point, PointT<double> origin) {
  // For example, x = INT32_MIN with an origin of 10 gives -2147483658 in 64 bits, which saturates
  // to INT32_MIN.
  return {SaturateToLong(static_cast<LONGLONG>(point.x) - RoundCoordinate(origin.x)),
          SaturateToLong(static_cast<LONGLONG>(point.y) - RoundCoordinate(origin.y))};
}

// The control whose tooltip shows for a hovered control: itself unless it has no text and defers
// to its parent; null when the text found is empty.
RCPtr<LControl> GetToolTipSource(const RCPtr<LControl>& hovered) {
  // The control passed in must not be null. The walk goes up while a control has no text, defers
  // to its parent and has a parent.
  RCPtr<LControl> source = hovered;
  while (source->GetToolTipText().IsEmpty() && source->GetUseParentToolTip() && source->GetParent()) {
    source = source->GetParent();
  }
  return source->GetToolTipText().IsEmpty() ? nullptr : source;
}

// Whether the application's keyboard state has the key (or mouse button) down.
bool IsKeyDown(const LFrameworkApp& app, LONG virtualKey) {
  bool down = false;
  bool toggled = false;
  // A failed query counts as up, and the toggle state is ignored.
  return app.GetKeyState(virtualKey, &down, &toggled) >= 0 && down;
}

bool IsButton(LONG button) {
  return button == LControl::LeftButton || button == LControl::MiddleButton || button == LControl::RightButton;
}

// Makes the control fill the window's client area on both axes, keeping the names and docking
// of its records.
void FillClientArea(LControl& control) {
  // Both placements are read first. If either read fails, nothing is changed. Each axis is then
  // set to anchor at the client origin with a size of all of the client, and the rest of each
  // record is kept as read.
  LayoutPosition positions[2];
  LayoutSize sizes[2];
  for (LONG axis = 0; axis < 2; ++axis) {
    if (control.GetPlacement(axis, positions[axis], sizes[axis]) < 0) return;
    positions[axis].Anchor = 0.0f;
    positions[axis].ReferenceKind = LayoutPosition::Client;
    positions[axis].RelativeOffset = 0.0f;
    positions[axis].AbsoluteOffset = 0.0;
    sizes[axis].Kind = LayoutSize::Client;
    sizes[axis].RelativeOffset = 1.0f;
    sizes[axis].AbsoluteOffset = 0.0;
  }
  control.SetPlacementBothAxes(positions[0], sizes[0], positions[1], sizes[1]);
}

}  // namespace

// --- Root control and lifetime ---

QVRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> keepAlive(this);
  // Every pointer into the old control tree is cleared before the old root control goes.
  m_focusControl = nullptr;
  m_savedFocusControl = nullptr;
  m_hoverControl = nullptr;
  m_captureControl = nullptr;
  m_dragTarget = nullptr;
  m_toolTipControl = nullptr;
  if (m_rootControl) {
    // Dropping every deferred layout and the internal reference pairs with the AddInternalRefs
    // below. The member is cleared before Destroy, so callbacks during teardown find no root
    // control.
    ForgetDeferredControl(nullptr);
    RemoveInternalRefs(1);
    const RCPtr<LControl> former = m_rootControl;
    m_rootControl = nullptr;
    former->Destroy();
    if (m_hotKeys) m_hotKeys->Clear();
  }
  // A null control leaves the window empty.
  if (!control) return 0;
  m_rootControl = control;
  const ConstRCPtr<LStringTable>& strings = control->GetStringTable();
  if (strings && m_hotKeys) m_hotKeys->LoadHotKeys(strings, u"GHK");
  // A control already attached to a window keeps that window.
  if (!control->GetRootWindow()) control->SetRootWindow(keepAlive);
  FillClientArea(*control);
  // Focus was cleared above, so this runs unless something set it since. A focused OS window gives
  // the focus to the control; otherwise the OS window is asked for focus.
  if (!m_focusControl && m_osWindow != nullptr) {
    if (m_osWindow->HasFocus()) {
      control->TakeFocus(true);
    } else {
      m_osWindow->SetFocus();
    }
  }
  AddInternalRefs(1);
  // The whole client is marked for the new tree.
  InvalidateRect(RectT<double>{0, 0, static_cast<double>(m_clientRect.width), static_cast<double>(m_clientRect.height)});
  return 0;
}

QVRESULT LRootWindow::CreateRootControl(const String& name) {
  const RCPtr<LRootWindow> keepAlive(this);
  RCPtr<LControl> control;
  if (!name.IsEmpty()) {
    // An empty name or a missing factory leaves the control null, so SetRootControl removes the
    // current root.
    if (const RCPtr<LControlFactory> factory = GetControlFactory()) control = factory->CreateControl(name, keepAlive, nullptr);
  }
  return SetRootControl(control);
}

QVRESULT LRootWindow::CheckUnique() {
  // Tears the window down whatever the outcome. S_OK then means that only the caller's reference
  // is left and no internal references remain.
  DisconnectAllClients();
  m_osWindow = nullptr;
  CreateRootControl(String());
  ResetDistributor();
  return GetRefCount() == 1 && GetInternalRefCount() == 0 ? S_OK : E_FAIL;
}

// --- Mouse, wheel and keys ---

bool LRootWindow::TakesMouseInput() const { return m_osWindow == nullptr || m_osWindow->IsActive(); }

void LRootWindow::HideToolTip() {
  if (!m_toolTipControl) return;
  // Only hides the tooltip. m_toolTipControl keeps its value until SetHoverControl replaces it.
  const RCPtr<LControl> control = m_toolTipControl;
  control->CreateToolTip(false);
}

PointT<LONG> LRootWindow::ToCaptureControl(PointT<LONG> position) const {
  // Needs a capture control.
  return Offset(position, m_captureControl->GetPositionInRoot());
}

RCPtr<LControl> LRootWindow::GetControlAtPoint(PointT<LONG> point, PointT<LONG>& local, bool updateHover) {
  const RCPtr<LRootWindow> keepAlive(this);
  local = {0, 0};
  if (!m_rootControl) return nullptr;
  const RCPtr<LControl> root = m_rootControl;
  // Starting at INT_MIN lets any z order win the first hit. HitTest fills local with the point in
  // the hit control's coordinates.
  LONG bestZ = INT_MIN;
  const RCPtr<LControl> hit = root->HitTest(Offset(point, root->GetPosition()), true, local, bestZ);
  // Drag-over asks with updateHover false, so the hover and tooltip stay as they are.
  if (updateHover) SetHoverControl(hit);
  return hit;
}

// The application answers for an inactive window through its active root window: when that is
// this window, asking the application would come back here without end, so the system answers.
bool LRootWindow::IsApplicationsActiveWindow(const LFrameworkApp& app) const {
  return app.GetActiveRootWindow() == static_cast<const IApplicationWindow*>(this);
}

ULONG LRootWindow::GetMouseButtons() const {
  // Without an OS window, the buttons are those OnMouseButton recorded for pointer 0.
  if (m_osWindow == nullptr) return m_pressedButtons[0];
  if (m_osWindow->IsActive()) return m_osWindow->GetMouseButtons();
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return 0;
  if (!IsApplicationsActiveWindow(*app)) return app->GetMouseButtons();
  // The key state is read directly here, because asking the application would come back to this
  // window.
  ULONG buttons = 0;
  if (IsKeyDown(*app, VK_LBUTTON)) buttons |= LControl::LeftButton;
  if (IsKeyDown(*app, VK_MBUTTON)) buttons |= LControl::MiddleButton;
  if (IsKeyDown(*app, VK_RBUTTON)) buttons |= LControl::RightButton;
  return buttons;
}

PointT<LONG> LRootWindow::GetCursorPosition() const {
  // Without an OS window, the answer is the position cached by OnMouseMove. Every path returns
  // client coordinates.
  if (m_osWindow == nullptr) return m_cursorPosition;
  if (m_osWindow->IsActive()) {
    PointT<LONG> position;
    m_osWindow->GetCursorPos(position.x, position.y);
    return position;
  }
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return m_cursorPosition;
  POINT client{};
  if (IsApplicationsActiveWindow(*app)) {
    ::GetCursorPos(&client);
  } else {
    const PointT<LONG> screen = app->GetCursorScreenPosition();
    client = {screen.x, screen.y};
  }
  m_osWindow->ScreenToClient(client);
  return {client.x, client.y};
}

ULONG LRootWindow::GetPressedButtons(LONG pointerIndex) const {
  // A pointer out of range has no buttons.
  return pointerIndex >= 0 && pointerIndex < PointerCount ? m_pressedButtons[pointerIndex] : 0;
}

ULONG LRootWindow::QueryModifierKeys() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return 0;
  ULONG modifiers = 0;
  // Each held key sets its own bit. Without an application, no keys are reported.
  if (IsKeyDown(*app, VK_CONTROL)) modifiers |= 0x1;
  if (IsKeyDown(*app, VK_SHIFT)) modifiers |= 0x8;
  if (IsKeyDown(*app, VK_MENU)) modifiers |= 0x40;
  return modifiers;
}

RCPtr<LControl> LRootWindow::GetLiveCaptureControl() {
  // The capture stands only while its control still belongs to this window. Otherwise it is
  // dropped here.
  if (!m_captureControl || m_captureControl->GetRootWindow().Get() == this) return m_captureControl;
  const RCPtr<LControl> former = std::exchange(m_captureControl, nullptr);
  // Unless its new window gave it the capture, the control hears that it lost it.
  const RCPtr<LRootWindow>& elsewhere = former->GetRootWindow();
  if (!elsewhere || elsewhere->GetCaptureControl() != former) former->ReleaseCapture();
  return nullptr;
}

RCPtr<LControl> LRootWindow::GetButtonTarget(PointT<LONG> position, PointT<LONG>& local) {
  const RCPtr<LControl> capture = GetLiveCaptureControl();
  if (!capture) return GetControlAtPoint(position, local, true);
  local = ToCaptureControl(position);
  return capture;
}

void LRootWindow::OnMouseButton(LONG kind, LONG button, ULONG modifiers, PointT<LONG> position, LONG pointerIndex) {
  // kind 1 is a release, 2 a double click and 0 a press. Other kinds, values other than the three
  // buttons, and a window not taking mouse input are ignored.
  if (kind < 0 || kind > 2 || !IsButton(button) || !TakesMouseInput()) return;
  const RCPtr<LRootWindow> keepAlive(this);
  // A move is synthesized first, so hover and capture match the click position.
  if (!(GetCursorPosition() == position)) OnMouseMove(position, modifiers, pointerIndex);
  HideToolTip();
  const ULONG bit = static_cast<ULONG>(button);
  // A pointer out of range still gets the event, but its buttons are not recorded.
  const bool counted = pointerIndex >= 0 && pointerIndex < PointerCount;
  if (kind == 1) {
    if (counted) m_pressedButtons[pointerIndex] &= ~bit;
    // A release goes only to the capture control. Without one, no up event is sent.
    const RCPtr<LControl> target = GetLiveCaptureControl();
    if (!target) return;
    // Tells the receiver whether this release ends a double click. The mark is cleared so the next
    // release is plain.
    const LONG doubleClick = (m_doubleClickButtons & bit) != 0 ? 1 : 0;
    m_doubleClickButtons &= ~bit;
    target->OnMouseUp(LMouseButtonParam::Create(button, ToCaptureControl(position), modifiers, doubleClick,
                                                GetMouseButtons(), pointerIndex));
    return;
  }
  // A double click comes while its button is down again, as a press does.
  if (counted) m_pressedButtons[pointerIndex] |= bit;
  PointT<LONG> local;
  const RCPtr<LControl> target = GetButtonTarget(position, local);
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
  if (!TakesMouseInput()) return;
  const RCPtr<LRootWindow> keepAlive(this);
  m_cursorPosition = position;
  PointT<LONG> local;
  // While the capture stands, the hit test still runs so that hover is kept up to date.
  // SetHoverControl allows only the capture control to be hovered.
  if (GetLiveCaptureControl()) {
    GetControlAtPoint(position, local, true);
    // Handlers run by the hover update may have released the capture.
    if (!m_captureControl) return;
    const RCPtr<LControl> target = m_captureControl;
    target->OnMouseMove(LPointWithModifiersParam::Create(ToCaptureControl(position), modifiers, pointerIndex));
    return;
  }
  const RCPtr<LControl> target = GetControlAtPoint(position, local, true);
  if (target) target->OnMouseMove(LPointWithModifiersParam::Create(local, modifiers, pointerIndex));
}

void LRootWindow::OnMouseWheel(PointT<LONG> position, ULONG modifiers, LONG direction) {
  // Directions 0 and 1 are vertical, 2 and 3 horizontal, and any other is ignored.
  if (direction < 0 || direction > 3 || !TakesMouseInput()) return;
  const RCPtr<LRootWindow> keepAlive(this);
  HideToolTip();
  PointT<LONG> local;
  const RCPtr<LControl> capture = GetLiveCaptureControl();
  const RCPtr<LControl> target = capture ? capture : GetControlAtPoint(position, local, true);
  if (!target) return;
  // The parameter carries the window position, not a position local to the control.
  const ConstRCPtr<LMouseWheelParam> param(new LMouseWheelParam(position, modifiers, direction));
  const bool vertical = direction < 2;
  const QVRESULT result = vertical ? target->OnMouseWheel(param) : target->OnHorizontalMouseWheel(param);
  // A result of 1 means the target did not take the wheel, so the focused control is given it.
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

// --- Capture and hover ---

QVRESULT LRootWindow::SetCaptureControl(const RCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  const RCPtr<LRootWindow> keepAlive(this);
  if (m_captureControl) {
    // The former holder is told first. The new control is then set, even when it is the same
    // control.
    const RCPtr<LControl> former = m_captureControl;
    former->ReleaseCapture();
  }
  m_captureControl = control;
  // While a control holds the capture no other control is hovered: one hovered before leaves now.
  if (m_hoverControl && m_hoverControl != m_captureControl) UpdateHoverControl();
  return 0;
}

QVRESULT LRootWindow::ReleaseCaptureControl() {
  // The control is not notified.
  m_captureControl = nullptr;
  return 0;
}

QVRESULT LRootWindow::SetHoverControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> keepAlive(this);
  RCPtr<LControl> hovered = control;
  // While a capture stands, only the capture control can be hovered.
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
  // Leave is sent only while the former control is still attached, either with a parent or as a
  // control of this window.
  if (former && (former->GetParent() || former->GetRootWindow().Get() == this)) former->OnMouseLeave();
  // A leave handler may have moved the hover on already.
  if (hovered && m_hoverControl == hovered) hovered->OnMouseEnter();
  return 0;
}

void LRootWindow::UpdateHoverControl() {
  PointT<LONG> local;
  // Hit-tests again at the last known cursor position.
  GetControlAtPoint(m_cursorPosition, local, true);
}

void LRootWindow::OnCaptureLost() {
  const RCPtr<LControl> control = GetLiveCaptureControl();
  // Whether this clears m_captureControl is up to the control's ReleaseCapture.
  if (control) control->ReleaseCapture();
}

// --- Focus ---

void LRootWindow::SetFocusControl(const RCPtr<LControl>& control) { m_focusControl = control; }

// Remembered for RestoreFocus.
void LRootWindow::SaveAndClearFocus() { m_savedFocusControl = std::exchange(m_focusControl, nullptr); }

void LRootWindow::SetModalChild(const RCPtr<LRootWindow>& child) { m_modalChild = child; }

RCPtr<LControl> LRootWindow::GetFocusedControl() const {
  RCPtr<LControl> control = m_rootControl;
  while (control && !control->HasFocus()) control = control->ContainsFocus() ? control->FindFocusedChild() : nullptr;
  return control;
}

void LRootWindow::RestoreFocus() {
  const RCPtr<LRootWindow> keepAlive(this);
  // The saved control is used only when nothing has focus and it still belongs to this window.
  // Otherwise the root control takes the focus. The saved pointer is not cleared.
  if (!m_focusControl && m_savedFocusControl && m_savedFocusControl->GetRootWindow().Get() == this) {
    const RCPtr<LControl> saved = m_savedFocusControl;
    saved->TakeFocus(true);
    return;
  }
  if (!m_rootControl) return;
  const RCPtr<LControl> control = m_rootControl;
  control->TakeFocus(true);
}

void LRootWindow::OnLoseFocus() {
  const RCPtr<LRootWindow> keepAlive(this);
  SetHoverControl(nullptr);
  // When the focus lies in the tree, it is pulled up to the root control and then killed there.
  if (!m_rootControl || !(m_rootControl->HasFocus() || m_rootControl->ContainsFocus())) return;
  const RCPtr<LControl> control = m_rootControl;
  control->TakeFocus(true);
  control->KillFocus();
}

RCPtr<LRootWindow> LRootWindow::GetParentRootWindow() const {
  const LFrameworkApp* app = GetFrameworkApp();
  if (m_osWindow == nullptr || app == nullptr) return nullptr;
  const HWND parent = m_osWindow->GetParentHandle();
  if (parent == nullptr) return nullptr;
  const Array<IApplicationWindow*>& windows = app->GetRootWindows();
  // Matches the OS parent handle against the application's root windows, searching from the last.
  for (ULONG index = windows.GetCount(); index-- > 0;) {
    LRootWindow* window = From(windows.GetAt(index));
    if (window->m_osWindow != nullptr && window->m_osWindow->GetWindowHandle() == parent) return RCPtr<LRootWindow>(window);
  }
  return nullptr;
}

void LRootWindow::SetTextInputActive(bool active, const RCPtr<LControl>& control, LONG extra) {
  if (m_osWindow == nullptr) return;
  // Turning text input off is unconditional. Turning it on needs the control to have focus.
  if (!active) {
    m_osWindow->SetTextInputActive(false, extra);
    return;
  }
  if (control && control->HasFocus()) m_osWindow->SetTextInputActive(true, extra);
}

QVRESULT LRootWindow::TabToNextRootWindow(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  // Returns 1 for a null key. An inactive or modal window returns 0 without moving focus.
  if (m_osWindow != nullptr && (!m_osWindow->IsActive() || m_osWindow->IsModal())) return 0;
  const RCPtr<LRootWindow> keepAlive(this);
  const bool backward = (key->Key.code & KeyCode::ShiftBit) != 0;
  LFrameworkApp* app = GetFrameworkApp();
  const LONG count = app ? static_cast<LONG>(app->GetRootWindows().GetCount()) : 0;
  // With one window, the focus cycles within it. The key is backward when Shift is held.
  if (count <= 1) {
    const RCPtr<LControl> control = m_rootControl;
    if (!control) return 1;
    control->KillFocus();
    control->TakeFocus(!backward);
    return 0;
  }
  LONG index = count - 1;
  while (index >= 0 && app->GetRootWindows().GetAt(static_cast<ULONG>(index)) != this) --index;
  // The index wraps at both ends. For example, with 3 windows, 2 forward gives 0 and 0 backward
  // gives 2. If this window is not in the list, the index is -1, so forward gives 0 and backward
  // wraps to 2.
  LONG next = backward ? index - 1 : index + 1;
  if (next < 0) next = count - 1;
  if (next >= count) next = 0;
  const RCPtr<LRootWindow> other(From(app->GetRootWindows().GetAt(static_cast<ULONG>(next))));
  IWindowOSServices* otherWindow = other->GetOSWindow();
  // A window without OS window is only driven directly: it is activated in place.
  if (otherWindow == nullptr) return other->Activate() >= 0 ? 0 : 1;
  // An OS window is only given focus. Its own activation makes it active.
  if (!otherWindow->IsActive()) otherWindow->SetFocus();
  return 0;
}

QVRESULT LRootWindow::Activate() {
  const RCPtr<LRootWindow> keepAlive(this);
  // Registers as the application's active root window before the focus is reset to the root
  // control.
  if (LFrameworkApp* app = GetFrameworkApp()) app->SetActiveRootWindow(this);
  const RCPtr<LControl> control = m_rootControl;
  if (!control) return 1;
  control->KillFocus();
  // Returns the result of TakeFocus, or 1 without a root control.
  return control->TakeFocus(true);
}

LONG LRootWindow::HandleHotKey(const KeyCode& key) const {
  // The window's own manager goes first. A result of 1 means it was not handled, so the global
  // manager is asked. Without either manager, the result is 1.
  if (m_hotKeys && m_hotKeys->HandleKey(key) != 1) return 0;
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  return global ? global->HandleKey(key) : 1;
}

RCPtr<LGlobalHotKeyManager> GetGlobalHotKeyManager() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return nullptr;
  // Null without an application, or when its hot keys are not of this type.
  return RCPtr<LGlobalHotKeyManager>(dynamic_cast<LGlobalHotKeyManager*>(app->GetGlobalHotKeys().Get()));
}

// --- Files dragged in from other programs ---

void LRootWindow::OnDragEnter(const Array<String>& files) { m_droppedFiles = files; }

bool LRootWindow::OnDragOver(PointT<LONG> point) {
  const RCPtr<LRootWindow> keepAlive(this);
  PointT<LONG> local;
  const RCPtr<LControl> under = GetControlAtPoint(point, local, false);
  // The control is asked only when the target changes. Otherwise the cached answer is returned.
  if (under == m_dragTarget) return m_dragAnswer;
  m_dragTarget = under;
  if (under) m_dragAnswer = under->CanAcceptFiles(m_droppedFiles);
  return m_dragAnswer;
}

void LRootWindow::OnDragLeave() {
  // Clears the files, target and answer, so the next drag starts over.
  m_droppedFiles.SetCount(0);
  m_dragTarget = nullptr;
  m_dragAnswer = false;
}

void LRootWindow::OnDrop() {
  // A control that declined the files is not handed them.
  if (!m_dragTarget || !m_dragAnswer) return;
  const RCPtr<LRootWindow> keepAlive(this);
  const RCPtr<LControl> target = m_dragTarget;
  target->OnFilesDropped(m_droppedFiles);
}

}  // namespace Qv
