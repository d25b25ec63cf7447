#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"

namespace Qv {

void LNumericUpDown::SetDecimalPlaces(LONG count) {
  if (count < 0) return;
  m_decimalPlaces = count;
}

const WCHAR* LNumericUpDown::GetEditCommitNotification() const { return NID_VALUE_CHANGE; }

LControl::String LNumericUpDown::GetEditText() const {
  return String::Format(u"%.*Lf", 0, NormalizedToValue(GetNormalizedValue()));
}

QVRESULT LNumericUpDown::SetEditText(const String& text) {
  if (!text.IsEmpty()) SetRangeValue(_wtof(text.GetCString()));
  return 0;
}

QVRESULT LNumericUpDown::ApplyListItemParams(const LCreateParamTable& params) {
  String value;
  if (params.Contains(u"DECIMAL_PLACES", value)) SetDecimalPlaces(_wtoi(value.GetCString()));
  if (params.Contains(u"INCREMENT", value)) SetIncrement(_wtof(value.GetCString()));
  if (params.Contains(u"RANGE_MIN", value)) SetValueRange(_wtof(value.GetCString()), GetMaximum(), GetRangeMode());
  if (params.Contains(u"RANGE_MAX", value)) SetValueRange(GetMinimum(), _wtof(value.GetCString()), GetRangeMode());
  if (params.Contains(u"RANGE_TYPE", value)) {
    const LONG kind = _wtoi(value.GetCString());
    if (kind < 2) SetValueRange(GetMinimum(), GetMaximum(), kind);
  }
  return 0;
}

}  // namespace Qv
