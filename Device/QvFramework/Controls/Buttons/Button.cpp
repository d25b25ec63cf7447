/*
 * Implements the button's state looks, auto-repeat, simulated clicks and radio exclusivity on top
 * of the control base. Value changes, condition changes and enabling all end in UpdateLook, which
 * turns the on state and the pointer, focus and capture conditions into one of the fourteen looks
 * through SelectStateLook. OnConditionsChanged, SimulateClick and OnTimer share the timing through
 * the idle request and the repeat and press fields; OnTimer does the stepping on idle passes.
 * Every path that emits or clicks runs through StaysPlacedAfter, so it can stop when a handler
 * moved or destroyed the button.
 */
#include "Device/QvFramework/Controls/Buttons/Button.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Buttons/ApplicationClock.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <stdexcept>

namespace Qv {

namespace {

// Indexed by 7 x state + sub-look.
constexpr const WCHAR* LookNames[2 * LButton::LooksPerState] = {
    u"BUTTON_OFF",          u"BUTTON_OFF_HOVER",         u"BUTTON_OFF_PRESSED",
    u"BUTTON_OFF_FOCUSED",  u"BUTTON_OFF_FOCUSED_HOVER", u"BUTTON_OFF_FOCUSED_PRESSED",
    u"BUTTON_OFF_DISABLED", u"BUTTON_ON",                u"BUTTON_ON_HOVER",
    u"BUTTON_ON_PRESSED",   u"BUTTON_ON_FOCUSED",        u"BUTTON_ON_FOCUSED_HOVER",
    u"BUTTON_ON_FOCUSED_PRESSED", u"BUTTON_ON_DISABLED",
};

// Create-parameter keys read by ApplyButtonParams; their values go through ReadBoolean.
constexpr WCHAR AutoValueSetParam[] = u"AUTO_VALUE_SET";
constexpr WCHAR IsRadioParam[] = u"IS_RADIO";

// Enter without modifier.
const KeyCode EnterKey = KeyCode::FromVirtualKey(VK_RETURN, 0);

}  // namespace

// The table can outlive the button, since ReceiveNotification holds its own reference during a
// dispatch, so it is detached from this owner here.
LButton::~LButton() {
  if (m_buttonHandlers) m_buttonHandlers->DetachOwner();
}

void LButton::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification) {
  // Before Initialize there is no table, so notifications go straight to the base. The local
  // references keep the table and the button alive if a handler releases either during the
  // dispatch; a handled notification stops here.
  if (IsInitialized() && m_buttonHandlers) {
    const RCPtr<ButtonHandlers> table = m_buttonHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LButton::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // The name is removed from the button's own table as well as the base's, since it may be
  // registered in either.
  if (m_buttonHandlers) m_buttonHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LButton::Initialize() {
  // The base initializes first; a negative result is returned before the table exists, so
  // ReceiveNotification keeps using only the base's handlers.
  const QVRESULT result = LControl::Initialize();
  if (result < 0) return result;
  m_buttonHandlers = RCPtr<ButtonHandlers>(new ButtonHandlers(this));
  // A failed registration throws instead of returning a result.
  QV_THROW_IF_FAILED(m_buttonHandlers->RegisterForNotificationByName(&LButton::OnSimulateClick, NID_SIMULATE_CLICK),
                     "Qv::LButton::Initialize");
  // A runtime_error while reading the parameters is swallowed, so Initialize still returns the
  // base's result and auto value set and radio stay off.
  try {
    ApplyButtonParams();
  } catch (const std::runtime_error&) {
    // A table that cannot be read leaves the defaults.
  }
  return result;
}

void LButton::ApplyButtonParams() {
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  // Without create parameters both flags keep their values; each parameter is applied only when it
  // is present.
  if (!descriptor || !descriptor->GetCreateParams()) return;
  String value;
  if (descriptor->GetCreateParams()->Contains(AutoValueSetParam, value)) SetAutoValueSet(ReadBoolean(value));
  if (descriptor->GetCreateParams()->Contains(IsRadioParam, value)) SetIsRadio(ReadBoolean(value));
}

NHRESULT LButton::OnSimulateClick(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // A button that is disabled, or lies under a disabled parent, ignores the request, but the
  // notification still counts as handled.
  if (IsEnabled(true)) SimulateClick();
  return 1;
}

QVRESULT LButton::SetAutoValueSet(bool autoValueSet) {
  m_autoValueSet = autoValueSet;
  return 0;
}

QVRESULT LButton::SetIsRadio(bool radio) {
  m_radio = radio;
  return 0;
}

// The answer compares what SetNormalizedValue returns with 0.5, the same threshold IsOn uses.
bool LButton::SetOn(bool on) { return SetNormalizedValue(on ? 1.0 : 0.0) >= 0.5; }

void LButton::SetAutoRepeat(bool autoRepeat) {
  m_autoRepeat = autoRepeat;
  // Turning auto-repeat on or off forgets a repeat in progress, so OnTimer stops stepping it.
  m_repeating = false;
}

void LButton::SetAutoRepeatTiming(double period, double delay) {
  m_repeatPeriod = period;
  m_repeatDelay = delay;
}

// Disabled wins over every condition. Example: focus and pointer inside, not pressing and no
// capture gives FocusedHoverLook (4); with capture held but not pressing it gives FocusedLook (3).
LONG LButton::ChooseSubLook(ULONG conditions, bool pressing) const {
  const bool focus = (conditions & Conditions::HasFocus) != 0;
  const bool inside = (conditions & Conditions::PointerInside) != 0;
  if (!IsEnabled(true)) return DisabledLook;
  if (pressing) {
    // With keep pressed outside, the pressed look stays while the captured pointer is dragged out;
    // otherwise the look falls back to hover.
    if (inside || m_keepPressedOutside) return focus ? FocusedPressedLook : PressedLook;
    return focus ? FocusedHoverLook : HoverLook;
  }
  if (inside && (conditions & Conditions::Capture) == 0) return focus ? FocusedHoverLook : HoverLook;
  return focus ? FocusedLook : NormalLook;
}

QVRESULT LButton::UpdateLook() {
  // State 0 is off and 1 is on; the look index is 7 x state + sub-look, so an on button under the
  // pointer gets 8.
  const LONG state = IsOn() ? 1 : 0;
  // A display-only button shows only the plain look of its state, whatever its conditions.
  if (m_displayOnly) {
    SelectStateLook(state, NormalLook);
    return 0;
  }
  // While a simulated press shows, its pressed look stays until OnTimer ends the press and calls
  // UpdateLook again.
  if (m_simulatedPress) return 0;
  const ULONG conditions = GetConditions();
  // Pressing needs capture together with the left button pressed or dragging; capture alone only
  // suppresses the hover look.
  const bool pressing = (conditions & Conditions::Capture) != 0 &&
                        (conditions & (Conditions::LeftPressed | Conditions::LeftDragging)) != 0;
  SelectStateLook(state, ChooseSubLook(conditions, pressing));
  return 0;
}

void LButton::OnValueChanged() {
  // Only turning on clears the siblings; a radio button turning off leaves the others as they are.
  if (m_radio && IsOn()) ClearRadioSiblings();
  UpdateLook();
}

void LButton::ClearRadioSiblings() {
  const RCPtr<LControl> parent = GetParent();
  if (!parent) return;
  const RCPtr<LControl> keepAlive(this);
  // A sibling's handler may add or remove children during the walk.
  for (ULONG index = parent->GetChildren().Count(); index-- > 0;) {
    // The count is read again at each step: when a handler shrank the list, indexes past its end
    // are skipped instead of read.
    if (index >= parent->GetChildren().Count()) continue;
    const RCPtr<LControl> sibling = parent->GetChildren().GetAt(index, InsertionOrder);
    auto* button = dynamic_cast<LButton*>(sibling.Get());
    // Only other buttons flagged radio are cleared; other children and this button are skipped.
    if (button == nullptr || button == this || !button->IsRadio()) continue;
    button->SetNormalizedValue(0.0);
  }
}

// The three branches exclude each other in this order: entering hover, left press, capture
// release; only one runs per change.
void LButton::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (conditions) {
    const RCPtr<LControl> keepAlive(this);
    const ULONG before = conditions->PreviousConditions;
    const ULONG now = conditions->Conditions;
    // Entering hover re-bases the repeat clock, so time spent outside, when OnTimer skips
    // stepping, is not subtracted from the countdown.
    if (m_autoRepeat && Conditions::BecameSet(before, now, Conditions::Hover)) {
      m_repeatLastTime = GetApplicationSeconds();
    } else if (Conditions::BecameSet(before, now, Conditions::LeftPressed)) {
      // The first repeat is emitted at once, then OnTimer waits the delay before the next; with
      // the defaults that is 0.3 s, then every 0.1 s.
      if (m_autoRepeat && IsEnabled(true) && !m_repeating) {
        m_repeating = true;
        EnableIdle();
        m_repeatLastTime = GetApplicationSeconds();
        m_repeatCountdown = m_repeatDelay;
        // When a handler took the button out of its place, the look is not updated.
        if (!EmitAndStay(NID_BUTTON_AUTOREPEAT)) return;
      }
    } else if (Conditions::BecameClear(before, now, Conditions::Capture)) {
      // Releasing the capture ends the repeat; the idle request stays while a simulated press
      // still needs it.
      if (m_autoRepeat && m_repeating) {
        m_repeating = false;
        if (!m_simulatedPress) DisableIdle();
      }
    }
  }
  UpdateLook();
}

LControl::String LButton::GetLookIndexName(LONG index) const {
  // Indexes 0 to 13 index the name table directly; any other goes to the base.
  if (index >= 0 && index < 2 * LooksPerState) return LookNames[index];
  return LControl::GetLookIndexName(index);
}

QVRESULT LButton::SetEnabled(bool enabled) {
  const QVRESULT result = LControl::SetEnabled(enabled);
  // The look is chosen again after the base's change, so the disabled sub-look appears or clears
  // at once; the base's result is returned unchanged.
  UpdateLook();
  return result;
}

void LButton::LeftClickAction(const ConstRCPtr<LMouseButtonParam>&) {
  if (!m_autoValueSet) return;
  // A radio button always sets 1.0; any other toggles, so on (0.8, say) becomes 0.0 and off
  // becomes 1.0.
  SetNormalizedValue(!m_radio && IsOn() ? 0.0 : 1.0);
}

bool LButton::ContainsPoint(PointT<LONG> point) const {
  // Display-only buttons take no part in hit testing, matching the fixed look UpdateLook gives
  // them.
  return !m_displayOnly && LControl::ContainsPoint(point);
}

QVRESULT LButton::OnKey(const RCPtr<LKeyParam>& key) {
  // Returning 1 leaves the key to others; only an unmodified Enter is taken.
  if (!key || !(key->Key == EnterKey)) return 1;
  SimulateClick();
  return 0;
}

bool LButton::StaysPlacedAfter(const std::function<void()>& call) {
  // The parent and root window are compared by address before and after the call; keepAlive keeps
  // this valid to ask even when the call dropped every other reference.
  const RCPtr<LControl> keepAlive(this);
  const LControl* parent = GetParent().Get();
  const LRootWindow* rootWindow = GetRootWindow().Get();
  call();
  return GetParent().Get() == parent && GetRootWindow().Get() == rootWindow;
}

bool LButton::EmitAndStay(const WCHAR* name) {
  return StaysPlacedAfter([this, name] { Emit(name); });
}

bool LButton::ClickFromCode() {
  return StaysPlacedAfter(
      [this] { OnLeftClick(LMouseButtonParam::Create(LeftButton, {0, 0}, LRootWindow::QueryModifierKeys(), 0, 0, 0)); });
}

void LButton::SelectStateLook(LONG state, LONG subLook) {
  // Computed in 64 bits, so a huge state times 7 cannot overflow before the range check; state 1
  // with sub-look 2 gives index 9.
  const LONGLONG index = static_cast<LONGLONG>(LooksPerState) * state + subLook;
  if (index < 0 || index >= static_cast<LONGLONG>(GetLookCount())) return;
  SelectLook(static_cast<LONG>(index));
}

// The pressed look here ignores focus.
void LButton::SelectSimulatedPressLook() { SelectStateLook(IsOn() ? 1 : 0, PressedLook); }

QVRESULT LButton::SimulateClick() {
  const RCPtr<LControl> keepAlive(this);
  // A second simulated click while one still shows first completes that one (a repeat, then the
  // click), so two presses never overlap.
  const bool pressShowing = m_simulatedPress;
  if (pressShowing) {
    if (m_autoRepeat && !EmitAndStay(NID_BUTTON_AUTOREPEAT)) return 1;
    if (!ClickFromCode()) return 1;
  }
  m_simulatedPress = true;
  TakeFocus(true);
  // The press still showing holds its idle request: one request per showing press.
  if (!pressShowing) EnableIdle();
  // OnTimer clicks once the press duration (0.15 s by default) has passed since this time.
  m_pressStart = GetApplicationSeconds();
  SelectSimulatedPressLook();
  // Only the button's own rectangle is repainted, clipped when its layout asks for clipping.
  const bool clip = GetLayout() && GetLayout()->Clip;
  return Invalidate({0.0, 0.0, GetSize().x, GetSize().y}, clip);
}

void LButton::OnTimer() {
  const RCPtr<LControl> keepAlive(this);
  // The idle request is released only when no repeat also holds one, and the look is restored
  // before the click, so the click's handlers see the normal look.
  if (m_simulatedPress && GetApplicationSeconds() - m_pressStart >= m_pressDuration) {
    m_simulatedPress = false;
    if (!m_repeating) DisableIdle();
    m_pressStart = 0.0;
    UpdateLook();
    // Like a held auto-repeat button, a simulated press emits one repeat before its click.
    if (m_autoRepeat && !EmitAndStay(NID_BUTTON_AUTOREPEAT)) return;
    if (!ClickFromCode()) return;
  }
  // The repeat steps only while the pointer is inside and the button is enabled up the tree.
  if (!m_repeating || !IsPointerInside() || !IsEnabled(true)) return;
  const double now = GetApplicationSeconds();
  // Example: countdown 0.3 and idle passes 0.2 s apart leave 0.1 after the first pass and -0.1
  // after the second, which emits and resets the countdown to the period.
  m_repeatCountdown -= now - m_repeatLastTime;
  m_repeatLastTime = now;
  if (m_repeatCountdown > 0.0) return;
  m_repeatCountdown = m_repeatPeriod;
  if (!EmitAndStay(NID_BUTTON_AUTOREPEAT)) return;
  // Read again after the emit, so time spent in handlers is not charged to the next period.
  m_repeatLastTime = GetApplicationSeconds();
}

LControl::String LButton::GetToolTipText() const {
  // Clipped text is shown whole in the tooltip.
  return IsTextClipped() ? GetText() : LControl::GetToolTipText();
}

}  // namespace Qv
