// The condition bits of a control, its visible and enabled flags, and its idle requests.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

constexpr ULONG HasFocusBit = 1u << 0;
constexpr ULONG ContainsFocusBit = 1u << 1;
constexpr ULONG PointerInsideBit = 1u << 2;
constexpr ULONG CaptureBit = 1u << 3;
constexpr ULONG EnabledBit = 1u << 10;
constexpr ULONG ShowingBit = 1u << 11;
constexpr ULONG HoverBit = 1u << 12;

}  // namespace

ULONG LControl::GetConditions() const {
  ULONG conditions = 0;
  if (m_hasFocus) conditions |= HasFocusBit;
  if (m_containsFocus) conditions |= ContainsFocusBit;
  if (m_pointerInside) conditions |= PointerInsideBit;
  if (m_captured) conditions |= CaptureBit;
  if (m_pointerInside || m_hoverForced) conditions |= HoverBit;
  bool enabled = true;
  bool showing = true;
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    enabled = enabled && control->IsEnabled();
    showing = showing && control->IsVisible();
  }
  if (enabled) conditions |= EnabledBit;
  if (showing) conditions |= ShowingBit;
  return conditions;
}

QVRESULT LControl::UpdateConditions() {
  const ULONG conditions = GetConditions();
  if (conditions == m_conditionsParam->Conditions) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_conditionsParam->PreviousConditions = m_conditionsParam->Conditions;
  m_conditionsParam->Conditions = conditions;
  m_conditionsParam->Point = m_pressPosition;
  OnConditionsChanged(m_conditionsParam);
  Emit(NID_CONDITION_CHANGE, m_conditionsParam);
  return 0;
}

QVRESULT LControl::SetVisible(bool visible) {
  if (!m_layout || m_layout->Visible == visible) return 1;
  if (!visible) InvalidateUnclipped();
  m_layout->Visible = visible;
  if (visible) InvalidateUnclipped();
  UpdateConditions();
  return 0;
}

QVRESULT LControl::SetEnabled(bool enabled) {
  if (!m_layout || m_layout->Enabled == enabled) return 1;
  m_layout->Enabled = enabled;
  InvalidateUnclipped();
  UpdateConditions();
  return 0;
}

void LControl::SetHoverForced(bool hoverForced) {
  if (m_hoverForced == hoverForced) return;
  m_hoverForced = hoverForced;
  UpdateConditions();
}

QVRESULT LControl::RegisterIdle() {
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (!rootWindow || !m_handlerTable) return 0;
  return RegisterHandler(&LControl::OnIdleNotification, rootWindow, NID_IDLE);
}

QVRESULT LControl::EnableIdle() {
  ++m_idleCount;
  if (m_idleCount > 1) return 0;
  return RegisterIdle();
}

LONG LControl::DisableIdle() {
  if (m_idleCount == 0) return 0;
  --m_idleCount;
  if (m_idleCount == 0) {
    const RCPtr<LRootWindow> rootWindow = GetRootWindow();
    if (rootWindow) UnregisterForNotification(rootWindow, NID_IDLE);
  }
  return m_idleCount;
}

void LControl::OnIdle() {
  if (m_idleCount > 0 && RegisterIdle() < 0) m_idleCount = 0;
  for (ULONG index = m_children.Count(); index-- > 0;) {
    if (index < m_children.Count()) m_children.GetAt(index, InsertionOrder)->OnIdle();
  }
}

NHRESULT LControl::OnIdleNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  ClosePopups();
  return 1;
}

NHRESULT LControl::OnSiblingKey(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const LSiblingKeyParam* key = notification ? notification->GetParameterAs<LSiblingKeyParam>() : nullptr;
  if (key == nullptr || !m_localHotKeys) return 1;
  if ((GetConditions() & (EnabledBit | ShowingBit)) != (EnabledBit | ShowingBit)) return 1;
  const String name = m_localHotKeys->FindNotificationForKey(key->Key);
  if (name.IsEmpty()) return 1;
  const RCPtr<LControl> keepAlive(this);
  const_cast<LSiblingKeyParam*>(key)->Result = 0;
  ReceiveNotification(nullptr, LNotification::Create(name.GetCString(), notification->GetParameter()));
  return 1;
}

}  // namespace Qv
