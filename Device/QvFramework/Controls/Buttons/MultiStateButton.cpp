/*
 * Extends the button to more than two states: the state is the rounded ranged value, clicks
 * advance it in a cycle and the look takes the state in place of on or off. Its handler table and
 * Initialize run after the button's, so the button's notifications and create parameters still
 * apply.
 */
#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Platform/Base/WideString.h"

#include <algorithm>

namespace Qv {

namespace {

constexpr WCHAR NumberOfStatesParam[] = u"NUMBER_OF_STATES";

}  // namespace

LMultiStateButton::~LMultiStateButton() {
  if (m_multiStateHandlers) m_multiStateHandlers->DetachOwner();
}

void LMultiStateButton::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_multiStateHandlers) {
    const RCPtr<MultiStateHandlers> table = m_multiStateHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LButton::ReceiveNotification(distributor, notification);
}

QVRESULT LMultiStateButton::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                      const WCHAR* name) {
  if (m_multiStateHandlers) m_multiStateHandlers->UnregisterForNotification(distributor.Get(), name);
  return LButton::UnregisterForNotification(distributor, name);
}

QVRESULT LMultiStateButton::Initialize() {
  const QVRESULT result = LButton::Initialize();
  // A failed button initialize returns before this table exists.
  if (result < 0) return result;
  m_multiStateHandlers = RCPtr<MultiStateHandlers>(new MultiStateHandlers(this));
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  String value;
  if (descriptor && descriptor->GetCreateParams() && descriptor->GetCreateParams()->Contains(NumberOfStatesParam, value)) {
    // Fewer than one state would give a negative range, whose last state has no unsigned index.
    const LONG states = std::max(1, _wtoi(value.GetCString()));
    // For example "3" gives the range 0 to 2; "0" or text _wtoi cannot read gives one state, range
    // 0 to 0.
    SetValueRange(0.0, states - 1.0, 0);
  }
  // Returns 0 instead of the button's result, so a positive base result is not passed on.
  return 0;
}

LONG LMultiStateButton::GetState() const { return RoundToInt32(NormalizedToValue(GetNormalizedValue())); }

void LMultiStateButton::LeftClickAction(const ConstRCPtr<LMouseButtonParam>&) {
  if (!GetAutoValueSet()) return;
  const LONG current = GetState();
  // The last state is the value at normalised 1.0, floored at 0; with range 0 to 2, state 1 goes
  // to ValueToNormalized(2.0) and state 2 wraps to 0.0.
  const LONG last = RoundToInt32(std::max(0.0, NormalizedToValue(1.0)));
  SetNormalizedValue(current < last ? ValueToNormalized(current + 1.0) : 0.0);
}

QVRESULT LMultiStateButton::UpdateLook() {
  // A display-only button, or one whose simulated press shows, keeps its present look.
  if (IsDisplayOnly() || IsSimulatedPressShowing()) return 0;
  const ULONG conditions = GetConditions();
  // Only dragging under capture counts as pressing here, so a press without movement keeps the
  // hover look.
  const bool dragging = (conditions & Conditions::Capture) != 0 && (conditions & Conditions::LeftDragging) != 0;
  SelectStateLook(GetState(), ChooseSubLook(conditions, dragging));
  return 0;
}

void LMultiStateButton::SelectSimulatedPressLook() {
  // This pressed look takes the focus into account, unlike the button's.
  SelectStateLook(GetState(), HasFocus() ? FocusedPressedLook : PressedLook);
}

}  // namespace Qv
