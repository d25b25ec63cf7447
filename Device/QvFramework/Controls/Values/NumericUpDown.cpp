/*
 * Joins a text box and up and down buttons, found by name, into a numeric field whose value lives
 * in the base panel's range. Each value change rewrites the text and makes the text box commit it.
 * Typed text passes first to the owner through NID_TEXTBOX_VALIDATING, then is parsed, clamped and
 * usually replaced with the formatted value. Auto-repeating buttons step by m_increment, and
 * unmodified Up and Down presses simulate button clicks. The text helpers do nothing until the
 * control is initialized and has a text box.
 */
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

constexpr WCHAR TextBoxName[] = u"textBox";
constexpr WCHAR UpButtonName[] = u"buttonUp";
constexpr WCHAR DownButtonName[] = u"buttonDown";

// Up and Down pressed without modifier.
constexpr ULONG UpKey = KeyCode::DownBit | (ULONG{VK_UP} << 16);
// ProcessKey compares whole codes, so releases and presses with any extra flag do not match.
constexpr ULONG DownKey = KeyCode::DownBit | (ULONG{VK_DOWN} << 16);

// A sign after the first character, a sign or a point alone, or two points: not a number the
// field takes, so the value's own text comes back.
bool IsMisplacedSignOrPoint(const LControl::String& text) {
  // "-" or "." alone is refused; "1-2" and "1.2.3" are refused, while "-1.5" passes.
  if (text == u"-" || text == u".") return true;
  // The search starts at index 1, so a leading minus is allowed.
  if (text.FindFrom(u'-', 1) >= 0) return true;
  const LONG point = text.FindFrom(u'.', 0);
  return point >= 0 && text.FindFrom(u'.', point + 1) >= 0;
}

template <class T>
RCPtr<T> ChildAs(const LControl& control, const WCHAR* name) {
  // dynamic_cast makes a child of another type come back null.
  return RCPtr<T>(dynamic_cast<T*>(control.GetChild(name).Get()));
}

}  // namespace

LNumericUpDown::~LNumericUpDown() {
  // Detaches the table, which was created with this control as its owner.
  if (m_numericHandlers) m_numericHandlers->DetachOwner();
}

void LNumericUpDown::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_numericHandlers) {
    // Local references keep the table and the control alive during Dispatch; a true result skips
    // the panel's handling.
    const RCPtr<NumericHandlers> table = m_numericHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LPanel::ReceiveNotification(distributor, notification);
}

QVRESULT LNumericUpDown::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_numericHandlers) m_numericHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

QVRESULT LNumericUpDown::SetText(const String& text) {
  // _wtof gives 0 for text it cannot read, so such text sets the value to 0. Always returns 0.
  const double value = _wtof(text.GetCString());
  if (!std::isnan(value)) SetNormalizedValue(ValueToNormalized(value));
  return 0;
}

void LNumericUpDown::OnValueChanged() {
  const RCPtr<LControl> keepAlive(this);
  // The text is rewritten before the initialized check, although UpdateText makes the same check
  // itself.
  UpdateText();
  if (!IsInitialized() || !m_textBox) return;
  // The text box commits the new text through its validation, whose notifications go out.
  const RCPtr<LTextBox> textBox = m_textBox;
  textBox->CanLoseFocus();
}

QVRESULT LNumericUpDown::SetValueRange(double minimum, double maximum, LONG mode) {
  // A minimum above the maximum, or a NaN bound, gives E_FAIL; equal bounds are allowed.
  if (!(minimum <= maximum)) return E_FAIL;
  // Positions in the range are computed from the span (the ratio, geometric): one that is not
  // finite would make every value NaN or infinite.
  if (!std::isfinite(maximum - minimum) || (mode == 1 && !std::isfinite(maximum / minimum))) return E_INVALIDARG;
  const QVRESULT result = LPanel::SetValueRange(minimum, maximum, mode);
  if (result != 0) return result;
  // The minimum's sign decides whether '-' is allowed, so the filter follows each range change.
  UpdateAllowedCharacters();
  UpdateText();
  return 0;
}

QVRESULT LNumericUpDown::ProcessKey(const RCPtr<LKeyParam>& key) {
  // A null key or any other code goes to the panel; a match makes the matching button receive a
  // simulated click.
  const RCPtr<LButton> button = !key                     ? nullptr
                                : key->Key.code == UpKey   ? m_upButton
                                : key->Key.code == DownKey ? m_downButton
                                                           : nullptr;
  if (!button) return LPanel::ProcessKey(key);
  button->ReceiveNotification(nullptr, LNotification::Create(NID_SIMULATE_CLICK));
  return 0;
}

QVRESULT LNumericUpDown::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // The children are looked up even when the panel's Initialize fails; its result is returned
  // unchanged.
  m_textBox = ChildAs<LTextBox>(*this, TextBoxName);
  m_upButton = ChildAs<LButton>(*this, UpButtonName);
  m_downButton = ChildAs<LButton>(*this, DownButtonName);
  UpdateAllowedCharacters();
  m_numericHandlers = RCPtr<NumericHandlers>(new NumericHandlers(this));
  if (m_textBox) {
    m_numericHandlers->RegisterForNotification(&LNumericUpDown::OnTextValidating, m_textBox, NID_TEXTBOX_VALIDATING);
    m_numericHandlers->RegisterForNotification(&LNumericUpDown::OnTextValidated, m_textBox, NID_TEXTBOX_VALIDATED);
  }
  for (const RCPtr<LButton>& button : {m_upButton, m_downButton}) {
    if (!button) continue;
    // Holding a button sends repeated NID_BUTTON_AUTOREPEAT notifications, each stepping the value
    // once in OnButtonRepeat.
    button->SetAutoRepeat(true);
    m_numericHandlers->RegisterForNotification(&LNumericUpDown::OnButtonRepeat, button, NID_BUTTON_AUTOREPEAT);
  }
  return result;
}

void LNumericUpDown::ApplyCreateParams() {
  LPanel::ApplyCreateParams();
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  // Reads the numeric parameters only when the descriptor carries a create-parameter table.
  if (descriptor && descriptor->GetCreateParams()) ApplyNumericCreateParams(*descriptor->GetCreateParams());
}

QVRESULT LNumericUpDown::BindChildren() {
  // The panel itself can take focus, the buttons never.
  SetNotFocusable(false);
  for (const RCPtr<LButton>& button : {m_upButton, m_downButton}) {
    if (button) button->SetNotFocusable(true);
  }
  return 0;
}

QVRESULT LNumericUpDown::ApplyNumericCreateParams(const LCreateParamTable& params) {
  String text;
  // SetDecimalPlaces ignores a negative count.
  if (params.Contains(u"DECIMAL_PLACES", text)) SetDecimalPlaces(_wtoi(text.GetCString()));
  if (params.Contains(u"INCREMENT", text)) {
    const double increment = _wtof(text.GetCString());
    // An increment that is not finite leaves the current one.
    if (std::isfinite(increment)) SetIncrement(increment);
  }
  // Read together and set once: a minimum read alone would meet the maximum in force (0 on a new
  // control) and be refused.
  double minimum = GetMinimum();
  double maximum = GetMaximum();
  LONG mode = GetRangeMode();
  bool ranged = false;
  // Each bound is read on its own; unreadable text gives 0 from _wtof, and that 0 is used.
  for (const auto& [id, bound] : {std::pair<const WCHAR*, double*>{u"RANGE_MIN", &minimum}, {u"RANGE_MAX", &maximum}}) {
    if (!params.Contains(id, text)) continue;
    const double read = _wtof(text.GetCString());
    if (!std::isfinite(read)) continue;
    *bound = read;
    ranged = true;
  }
  if (params.Contains(u"RANGE_TYPE", text)) {
    const LONG kind = _wtoi(text.GetCString());
    // Any value below 2, including negatives, is taken as the mode; others leave the mode
    // unchanged.
    if (kind < 2) {
      mode = kind;
      ranged = true;
    }
  }
  // If SetValueRange refuses the pair, the old range stays and the refusal is not reported.
  if (ranged) SetValueRange(minimum, maximum, mode);
  return 0;
}

void LNumericUpDown::SetDecimalPlaces(LONG count) {
  if (count < 0) return;
  m_decimalPlaces = count;
  UpdateAllowedCharacters();
  UpdateText();
}

LControl::String LNumericUpDown::FormatValue() const {
  // The places go in as an argument: a format built from them could be anything.
  return String::Format(u"%.*f", static_cast<int>(m_decimalPlaces), NormalizedToValue(GetNormalizedValue()));
}

QVRESULT LNumericUpDown::UpdateText() {
  // 1 when not initialized or without a text box; else the text box's result.
  if (!IsInitialized() || !m_textBox) return 1;
  const RCPtr<LTextBox> textBox = m_textBox;
  return textBox->SetText(FormatValue());
}

LControl::String LNumericUpDown::GetAllowedCharacters() const {
  // For example, with 2 places and minimum -10 the filter is "0123456789.-".
  String allowed(u"0123456789");
  if (m_decimalPlaces > 0) allowed += u".";
  if (GetMinimum() < 0.0) allowed += u"-";
  return allowed;
}

void LNumericUpDown::UpdateAllowedCharacters() {
  if (!IsInitialized() || !m_textBox) return;
  m_textBox->SetCharacterFilter(GetAllowedCharacters(), true);
}

NHRESULT LNumericUpDown::OnTextValidating(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* passed = notification ? notification->GetParameterAs<LTextValidationParams>() : nullptr;
  if (passed == nullptr) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The owner sees the text first and may refuse or change it.
  const RCPtr<LTextValidationParams> params(const_cast<LTextValidationParams*>(passed));
  Emit(NID_TEXTBOX_VALIDATING, params);
  // An owner that sets Accept to false ends validation here.
  if (!params->Accept) return 1;
  const String typed = params->ProposedText;
  const double current = NormalizedToValue(GetNormalizedValue());
  bool showValue = typed.IsEmpty() || IsMisplacedSignOrPoint(typed);
  double candidate = current;
  if (!showValue) {
    candidate = _wtof(typed.GetCString());
    // What reads as no number is 0.
    if (std::isnan(candidate)) candidate = 0.0;
  }
  const double clamped = candidate < GetMinimum() ? GetMinimum() : std::min(candidate, GetMaximum());
  // With range 0 .. 100, typing "150" sets 100 and shows "100". Typing "050" while the value is 50
  // leaves the value alone and keeps the typed text.
  if (clamped != current) {
    SetNormalizedValue(ValueToNormalized(clamped));
    showValue = true;
  } else if (current == GetMinimum() || current == GetMaximum() || clamped == 0.0) {
    showValue = true;
  }
  if (showValue) {
    params->ProposedText = FormatValue();
    params->Accept = true;
  }
  return 1;
}

NHRESULT LNumericUpDown::OnTextValidated(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const RCPtr<LControl> keepAlive(this);
  // Forwards the text box's parameter as it came.
  Emit(NID_TEXTBOX_VALIDATED, notification ? notification->GetParameter() : nullptr);
  return 1;
}

NHRESULT LNumericUpDown::OnButtonRepeat(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  const LNotificationDistributor* sender = distributor.Get();
  const double value = NormalizedToValue(GetNormalizedValue());
  // The sender is compared with both buttons; the increment is in range units.
  if (m_upButton && sender == m_upButton.Get()) SetNormalizedValue(ValueToNormalized(value + m_increment));
  if (m_downButton && sender == m_downButton.Get()) SetNormalizedValue(ValueToNormalized(value - m_increment));
  return 1;
}

const WCHAR* LNumericUpDown::GetEditCommitNotification() const { return NID_VALUE_CHANGE; }

LControl::String LNumericUpDown::GetEditText() const {
  return String::Format(u"%.*Lf", 0, NormalizedToValue(GetNormalizedValue()));
}

QVRESULT LNumericUpDown::SetEditText(const String& text) {
  // Empty text leaves the value; other text is parsed and set as a range value.
  if (!text.IsEmpty()) SetRangeValue(_wtof(text.GetCString()));
  return 0;
}

// List items take the same parameters as the control's own create parameters.
QVRESULT LNumericUpDown::ApplyListItemParams(const LCreateParamTable& params) { return ApplyNumericCreateParams(params); }

}  // namespace Qv
