// What the designer's edit panels share in finding, filling and reading the controls of their
// templates. A template may lack any child: every operation here takes a null control as "not
// there" and does nothing with it (reads give 0 or off). UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <cmath>

namespace Qv::DesignerFields {

// The direct child of that name as a T; null without parent or child, or for another class.
template <class T>
RCPtr<T> FindChild(const RCPtr<LControl>& parent, const WCHAR* name) {
  if (!parent) return nullptr;
  return RCPtr<T>(dynamic_cast<T*>(parent->GetChild(name).Get()));
}

// The notification came from the control (a null control is no source).
inline bool IsSource(const NotificationDistributorRCPtr& distributor, const RCPtr<LControl>& control) {
  return control && distributor.Get() == static_cast<LNotificationDistributor*>(control.Get());
}

// A toggle button counts as on from 0.5.
inline bool IsOn(const RCPtr<LButton>& button) { return button && button->IsOn(); }
// LButton::SetOn: emits "NID_VALUE_CHANGE" when the state changes.
inline void SetOn(const RCPtr<LButton>& button, bool on) {
  if (button) button->SetOn(on);
}

// A numeric field's value in its range. The control keeps a normalised position, so the value read
// back carries an error far below a millionth (2.5 may read 2.4999999999998): it is taken to six
// decimals, which no field shows.
inline double GetValue(const RCPtr<LControl>& field) {
  if (!field) return 0.0;
  return std::round(field->NormalizedToValue(field->GetNormalizedValue()) * 1e6) / 1e6;
}
// The value as an integer, halves rounded away from zero (-2.5 gives -3).
inline LONG GetRoundedValue(const RCPtr<LControl>& field) { return RoundToInt32(GetValue(field)); }
// Clamped into the field's range.
inline void SetValue(const RCPtr<LControl>& field, double value) {
  if (field) field->SetRangeValue(value);
}
// A linear range; one with the minimum above the maximum is refused and the old one stays.
inline void SetRange(const RCPtr<LControl>& field, double minimum, double maximum) {
  if (field) field->SetValueRange(minimum, maximum, 0);
}

// Opens (grows to its maximum) or closes (shrinks to nothing) a section along the axis (1
// vertical), animated at the application's idle passes.
inline void ShowSection(const RCPtr<LControl>& section, bool open, LONG axis = 1) {
  if (!section) return;
  if (open) {
    section->StartGrowAnimation(axis);
  } else {
    section->StartShrinkAnimation(axis);
  }
}

}  // namespace Qv::DesignerFields
