// The condition bits of a control, its visible and enabled flags, and its idle requests.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

// Bits 0 to 3 are the focus, pointer and capture flags; GetConditions puts button b's press at bit
// 4+b and its drag at bit 7+b, so bits 4 to 9 hold the three buttons.
constexpr ULONG HasFocusBit = 1u << 0;
constexpr ULONG ContainsFocusBit = 1u << 1;
constexpr ULONG PointerInsideBit = 1u << 2;
constexpr ULONG CaptureBit = 1u << 3;
// Each drag group covers both the press bit and the dragging bit of its button, so its
// notification fires when either one changes: left press is bit 4 and left dragging is bit 7.
constexpr ULONG LeftDragBits = (1u << 4) | (1u << 7);
constexpr ULONG MiddleDragBits = (1u << 5) | (1u << 8);
constexpr ULONG RightDragBits = (1u << 6) | (1u << 9);
constexpr ULONG LeftDraggingBit = 1u << 7;
constexpr ULONG EnabledBit = 1u << 10;
constexpr ULONG ShowingBit = 1u << 11;
constexpr ULONG HoverBit = 1u << 12;

// The notification of each group of bits, in the order they are announced.
struct ConditionNotification {
  ULONG bits;
  const WCHAR* name;
};
// PointerInsideBit has no entry of its own; the pointer entering or leaving is announced by the
// hover entry, unless hover is forced.
constexpr ConditionNotification ConditionNotifications[] = {
    {HasFocusBit, NID_HAS_FOCUS_CONDITION_CHANGE},   {ContainsFocusBit, NID_CONTAINS_FOCUS_CONDITION_CHANGE},
    {HoverBit, NID_HOVER_CONDITION_CHANGE},          {CaptureBit, NID_CAPTURE_CONDITION_CHANGE},
    {LeftDragBits, NID_LEFT_DRAG_CONDITION_CHANGE},  {MiddleDragBits, NID_MIDDLE_DRAG_CONDITION_CHANGE},
    {RightDragBits, NID_RIGHT_DRAG_CONDITION_CHANGE}, {EnabledBit, NID_ENABLED_CONDITION_CHANGE},
    {ShowingBit, NID_VISIBLITY_CONDITION_CHANGE},
};

}  // namespace

// A control is showing only while it is visible and both of its sizes are above zero. With
// withAncestors, every control up to the top must pass as well; without it, only this one is
// checked.
bool LControl::IsShowing(bool withAncestors) const {
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    if (!control->IsVisible() || !(control->m_size.x > 0) || !(control->m_size.y > 0)) return false;
    if (!withAncestors) break;
  }
  return true;
}

bool LControl::IsEnabled(bool withAncestors) const {
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    // A control without a layout counts as disabled.
    if (!control->m_layout || !control->m_layout->Enabled) return false;
    if (!withAncestors) break;
  }
  return true;
}

ULONG LControl::GetConditions() const {
  ULONG conditions = 0;
  if (m_hasFocus) conditions |= HasFocusBit;
  if (m_containsFocus) conditions |= ContainsFocusBit;
  if (m_pointerInside) conditions |= PointerInsideBit;
  if (m_captured) conditions |= CaptureBit;
  // Buttons 0 to 2; for example, a dragging right button (b = 2) sets bit 9.
  for (ULONG button = 0; button < 3; ++button) {
    if (m_pressed[button]) conditions |= 1u << (4 + button);
    if (m_dragging[button]) conditions |= 1u << (7 + button);
  }
  // Hover is set by the pointer or by SetHoverForced, so forcing it while the pointer is inside
  // changes nothing.
  if (m_pointerInside || m_hoverForced) conditions |= HoverBit;
  if (IsEnabled(true)) conditions |= EnabledBit;
  if (IsShowing(true)) conditions |= ShowingBit;
  return conditions;
}

QVRESULT LControl::UpdateConditions() {
  const ULONG conditions = GetConditions();
  // Returns 1, and does nothing, when no bit differs from the last announced set.
  if (conditions == m_conditionsParam->Conditions) return 1;
  // The hook, the emits and the child updates can release the last outside reference to this
  // control.
  const RCPtr<LControl> keepAlive(this);
  // changed holds the bits that flipped. For example, when the pointer enters an unforced control,
  // bits 2 and 12 flip, so changed is 0x1004.
  const ULONG changed = conditions ^ m_conditionsParam->Conditions;
  m_conditionsParam->PreviousConditions = m_conditionsParam->Conditions;
  m_conditionsParam->Conditions = conditions;
  m_conditionsParam->Point = m_pressPosition;
  ApplyCursor(changed, conditions);
  // A drag ends before the hook hears of it, and begins after the hook, which may choose the drag
  // mode: a splitter re-attaches in EndDrag and lets its sibling go in the hook.
  const bool dragChanged = (changed & LeftDraggingBit) != 0;
  if (dragChanged && (conditions & LeftDraggingBit) == 0 && m_dragMode != 0) EndDrag();
  OnConditionsChanged(m_conditionsParam);
  Emit(NID_CONDITION_CHANGE, m_conditionsParam);
  for (const ConditionNotification& notification : ConditionNotifications) {
    if ((changed & notification.bits) != 0) Emit(notification.name, m_conditionsParam);
  }
  if (dragChanged && (conditions & LeftDraggingBit) != 0 && m_dragMode != 0) BeginDrag();
  // A control that stopped showing under the pointer, or let the capture go elsewhere, hands the
  // hover to whatever is under the pointer now.
  const bool hiddenUnderPointer =
      m_pointerInside && (changed & ShowingBit) != 0 && (conditions & ShowingBit) == 0 && !m_captured;
  const bool captureEndedOutside = (changed & CaptureBit) != 0 && (conditions & CaptureBit) == 0 && !m_pointerInside;
  if (hiddenUnderPointer || captureEndedOutside) {
    if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) rootWindow->UpdateHoverControl();
  }
  if ((changed & (EnabledBit | ShowingBit)) != 0) {
    // Enabled and showing depend on the ancestors, so each child is recomputed. The walk runs
    // backwards and rechecks the count because a child's update can remove children.
    for (ULONG index = m_children.Count(); index-- > 0;) {
      if (index < m_children.Count()) {
        const RCPtr<LControl> child = m_children.GetAt(index, InsertionOrder);
        child->UpdateConditions();
      }
    }
  }
  return 0;
}

void LControl::ApplyCursor(ULONG changed, ULONG conditions) {
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  // Without a cursor of its own, the control leaves the window's cursor alone.
  if (m_cursor == nullptr || !rootWindow) return;
  const bool pointerChanged = (changed & PointerInsideBit) != 0;
  if (pointerChanged && m_pointerInside && !m_captured) {
    // The cursor this replaces is kept so it can be put back when the pointer leaves. A captured
    // control neither swaps nor restores the cursor until its capture ends.
    m_savedCursor = rootWindow->SetCursor(m_cursor);
  } else if ((pointerChanged && !m_pointerInside && !m_captured) ||
             ((changed & CaptureBit) != 0 && (conditions & CaptureBit) == 0 && !m_pointerInside)) {
    rootWindow->SetCursor(m_savedCursor);
  }
}

void LControl::SetCursor(HCURSOR cursor) {
  if (m_cursor == cursor) return;
  const HCURSOR previous = m_cursor;
  m_cursor = cursor;
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  // The window shows the new cursor only while the pointer is inside. The saved cursor is replaced
  // only when no own cursor was set before, because ApplyCursor saved nothing on entry in that
  // case.
  if (!m_pointerInside || !rootWindow) return;
  const HCURSOR replaced = rootWindow->SetCursor(cursor);
  if (previous == nullptr) m_savedCursor = replaced;
}

QVRESULT LControl::OnMouseEnter() {
  m_pointerInside = true;
  UpdateConditions();
  return 0;
}

QVRESULT LControl::OnMouseLeave() {
  m_pointerInside = false;
  UpdateConditions();
  return 0;
}

bool LControl::StartsNotFocusableChain() const {
  // Walks upward until it reaches a not-focusable control (true), a focus boundary, or the top
  // (false). A boundary's own flag is still checked before the walk stops there.
  for (const LControl* control = this;; control = control->m_parent.Get()) {
    if (control->m_notFocusable) return true;
    if (control->m_focusBoundary || !control->m_parent) return false;
  }
}

bool LControl::HasFocusableDescendant() const {
  if (m_notFocusable || !IsShowing(true) || !IsEnabled(true)) return false;
  for (ULONG index = m_children.Count(); index-- > 0;) {
    const RCPtr<LControl>& child = m_children.GetAt(index, InsertionOrder);
    // Children are checked in reverse insertion order, and the check is recursive, so any
    // focusable control in the subtree counts.
    if (child->IsFocusTarget() || child->HasFocusableDescendant()) return true;
  }
  return false;
}

bool LControl::IsFocusTarget() const {
  // A control with focusable descendants is never a target itself, so the focus always goes down
  // to the deepest candidates.
  if (m_notFocusable || !IsShowing(true) || !IsEnabled(true) || HasFocusableDescendant()) return false;
  // A not-focusable ancestor blocks the focus only up to the nearest boundary; a boundary control,
  // or the top one, is always reachable.
  return !m_parent || m_focusBoundary || !m_parent->StartsNotFocusableChain();
}

RCPtr<LControl> LControl::FindFocusedChild() const {
  for (ULONG index = m_children.Count(); index-- > 0;) {
    const RCPtr<LControl>& child = m_children.GetAt(index, InsertionOrder);
    if (child->m_hasFocus || child->m_containsFocus) return child;
  }
  return nullptr;
}

RCPtr<LControl> LControl::FirstFocusableChild() const {
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl>& child = m_children.GetAt(index, TabOrder);
    if (child->IsFocusTarget() || child->HasFocusableDescendant()) return child;
  }
  return nullptr;
}

RCPtr<LControl> LControl::LastFocusableChild() const {
  for (ULONG index = m_children.Count(); index-- > 0;) {
    const RCPtr<LControl>& child = m_children.GetAt(index, TabOrder);
    if (child->IsFocusTarget() || child->HasFocusableDescendant()) return child;
  }
  return nullptr;
}

QVRESULT LControl::TakeFocus(bool forward) {
  const RCPtr<LControl> keepAlive(this);
  if (!m_hasFocus) {
    const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
    const RCPtr<LControl> focused = rootWindow ? rootWindow->GetFocusedControl() : nullptr;
    // Another control can refuse to give up the focus; then nothing changes.
    if (focused && !focused->CanLoseFocus()) return E_FAIL;
  } else if (IsFocusTarget()) {
    return 0;
  }
  if (HasFocusableDescendant()) {
    RCPtr<LControl> child;
    if (m_containsFocus) {
      child = FindFocusedChild();
      if (!child) return E_FAIL;
      // A child that holds the focus but can no longer take it is passed over for the first or
      // last child in tab order.
      if (!child->IsFocusTarget() && !child->HasFocusableDescendant()) child = nullptr;
    }
    if (!child) child = forward ? FirstFocusableChild() : LastFocusableChild();
    // The focus is passed down recursively until it reaches a target.
    return child ? child->TakeFocus(forward) : E_FAIL;
  }
  if (IsFocusTarget()) {
    m_hasFocus = true;
    QVRESULT result = 0;
    if (m_containsFocus) {
      m_containsFocus = false;
      const RCPtr<LControl> child = FindFocusedChild();
      // When this control held the focus inside a child, the focus moves up onto it and the
      // child's focus is killed. Otherwise the parent chain is told, and a parent that removed a
      // sibling's focus makes the result 1.
      result = child ? child->KillFocus() : E_FAIL;
    } else if (m_parent) {
      result = m_parent->AdoptChildFocus(this) ? 1 : 0;
    }
    if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) rootWindow->SetFocusControl(keepAlive);
    UpdateConditions();
    return result;
  }
  if (!m_parent) return E_FAIL;
  const RCPtr<LControl> top = GetTopLevelControl();
  // A control that cannot take the focus sends it back to its top-level control, which then picks
  // its first focusable descendant.
  if (!m_hasFocus && (top->m_hasFocus || top->m_containsFocus)) return top->TakeFocus(true);
  return 1;
}

bool LControl::AdoptChildFocus(const LControl* child) {
  const RCPtr<LControl> keepAlive(this);
  bool result = true;
  if (m_containsFocus) {
    RCPtr<LControl> other;
    // The walk stops at the first other child that holds the focus itself or inside it.
    for (ULONG index = m_children.Count(); index-- > 0 && !other;) {
      const RCPtr<LControl>& sibling = m_children.GetAt(index, InsertionOrder);
      if (sibling.Get() != child && (sibling->m_hasFocus || sibling->m_containsFocus)) other = sibling;
    }
    // False when no other child held the focus.
    result = other && other->KillFocus() >= 0;
  } else {
    m_containsFocus = true;
    if (m_hasFocus) {
      m_hasFocus = false;
    } else if (m_parent) {
      // Marking continues up the chain until an ancestor that already contained the focus or held
      // it itself; that ancestor then gives the focus down.
      m_parent->AdoptChildFocus(this);
    }
  }
  UpdateConditions();
  return result;
}

QVRESULT LControl::KillFocus() {
  const RCPtr<LControl> keepAlive(this);
  if (m_hasFocus) {
    m_hasFocus = false;
    // Kept by the window for when it gets the focus back; a control the focus moved on from
    // already is no longer its focus control.
    const RCPtr<LRootWindow> rootWindow = GetRootWindow();
    // Only clears the window's focus when the window still names this control.
    if (rootWindow && rootWindow->GetFocusControl().Get() == this) rootWindow->SaveAndClearFocus();
    UpdateConditions();
    return 1;
  }
  m_containsFocus = false;
  const RCPtr<LControl> child = FindFocusedChild();
  // Returns 0 only when this control claimed to contain the focus but no child holds it; otherwise
  // 1.
  const QVRESULT childResult = child ? child->KillFocus() : E_FAIL;
  UpdateConditions();
  return childResult >= 0 ? 1 : 0;
}

void LControl::MoveFocusAfterStateChange(bool losing) {
  if (!m_parent) return;
  const RCPtr<LControl> parent = m_parent;
  if (losing) {
    // The parent takes the focus back, which sends it to another focusable child, or keeps it on
    // the parent when there is none.
    if (m_hasFocus || m_containsFocus) parent->TakeFocus(true);
  } else if ((IsFocusTarget() || HasFocusableDescendant()) && parent->m_hasFocus) {
    TakeFocus(true);
  }
}

void LControl::SetNotFocusable(bool notFocusable) {
  // The sign of TabStop mirrors the flag: negative means not focusable.
  const bool signAgrees = !m_layout || (m_layout->TabStop < 0) == notFocusable;
  if (m_notFocusable == notFocusable && signAgrees) return;
  const RCPtr<LControl> keepAlive(this);
  m_notFocusable = notFocusable;
  // Flipping negates the value, so 3 becomes -3 and back to 3; 0 becomes -1, and flipping that
  // gives 1, not 0.
  if (!signAgrees) m_layout->TabStop = m_layout->TabStop == 0 ? -1 : -m_layout->TabStop;
  // Marks the parent's child list as changed, since its tab order depends on focusability.
  if (m_parent) m_parent->m_children.MarkChanged();
  if (m_parent && m_parent->m_hasFocus && (IsFocusTarget() || HasFocusableDescendant())) {
    TakeFocus(true);
  } else if (notFocusable && m_hasFocus && m_parent) {
    const RCPtr<LControl> parent = m_parent;
    parent->TakeFocus(true);
  }
}

bool LControl::SetVisible(bool visible) {
  if (!m_layout || m_layout->Visible == visible) return IsShowing(true);
  const RCPtr<LControl> keepAlive(this);
  // The own rectangle as well as the unclipped descendants': a control that clips to its parent
  // has only the former, and is otherwise never repainted when it appears or goes.
  if (!visible) {
    InvalidateAll();
    InvalidateUnclipped();
    m_layout->Visible = false;
    MoveFocusAfterStateChange(true);
  } else {
    m_layout->Visible = true;
    MoveFocusAfterStateChange(false);
    InvalidateAll();
    InvalidateUnclipped();
  }
  UpdateConditions();
  // Returns whether the control shows with its ancestors, even when Visible was already as asked.
  return IsShowing(true);
}

QVRESULT LControl::SetEnabled(bool enabled) {
  // Returns 1 when nothing changed or the control has no layout, and 0 after a change.
  if (!m_layout || m_layout->Enabled == enabled) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_layout->Enabled = enabled;
  if (!enabled) MoveFocusAfterStateChange(true);
  // After disabling, this call does nothing, because a disabled control is neither a target nor
  // has focusable descendants; it matters only when enabling.
  MoveFocusAfterStateChange(false);
  UpdateConditions();
  InvalidateAll();
  InvalidateUnclipped();
  return 0;
}

void LControl::SetHoverForced(bool hoverForced) {
  if (m_hoverForced == hoverForced) return;
  m_hoverForced = hoverForced;
  UpdateConditions();
}

QVRESULT LControl::RegisterIdle() {
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  // Returns 0 without a root window or handler table, so EnableIdle still counts the request.
  if (!rootWindow || !m_handlerTable) return 0;
  return RegisterHandler(&LControl::OnIdleNotification, rootWindow, NID_IDLE);
}

QVRESULT LControl::EnableIdle() {
  ++m_idleCount;
  // Requests are counted, and the handler is registered only on the first one.
  if (m_idleCount > 1) return 0;
  return RegisterIdle();
}

LONG LControl::DisableIdle() {
  if (m_idleCount == 0) return 0;
  --m_idleCount;
  // Unregisters only when the last request is withdrawn. Returns the count left; extra calls at 0
  // return 0.
  if (m_idleCount == 0) {
    const RCPtr<LRootWindow> rootWindow = GetRootWindow();
    if (rootWindow) UnregisterForNotification(rootWindow, NID_IDLE);
  }
  return m_idleCount;
}

void LControl::OnIdle() {
  // Registers again for each control with outstanding requests; a failed registration drops all of
  // its requests.
  if (m_idleCount > 0 && RegisterIdle() < 0) m_idleCount = 0;
  for (ULONG index = m_children.Count(); index-- > 0;) {
    // Recurses through the subtree, backwards, rechecking the count in case a call removed
    // children.
    if (index < m_children.Count()) m_children.GetAt(index, InsertionOrder)->OnIdle();
  }
}

NHRESULT LControl::OnIdleNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  if (m_idleCount == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  for (LONG axis = 0; axis < 2; ++axis) {
    // Axis 0 and axis 1 are each stepped once per idle notification.
    StepAutoScroll(axis);
    StepAnimation(axis);
  }
  ClosePopups();
  // Rechecked because the steps or ClosePopups may have withdrawn the last request.
  if (m_idleCount > 0) OnTimer();
  return 1;
}

NHRESULT LControl::OnSiblingKey(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const LSiblingKeyParam* key = notification ? notification->GetParameterAs<LSiblingKeyParam>() : nullptr;
  if (key == nullptr || !m_localHotKeys) return 1;
  // Only a control that is both enabled and showing through all its ancestors answers sibling
  // keys.
  if ((GetConditions() & (EnabledBit | ShowingBit)) != (EnabledBit | ShowingBit)) return 1;
  const String name = m_localHotKeys->FindNotificationForKey(key->Key);
  if (name.IsEmpty()) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Result is written into the shared parameter before the mapped notification is delivered to
  // this control with the original parameter.
  const_cast<LSiblingKeyParam*>(key)->Result = 0;
  ReceiveNotification(nullptr, LNotification::Create(name.GetCString(), notification->GetParameter()));
  return 1;
}

}  // namespace Qv
