// What the designer's value panels share: children bound by name as the class they use, the
// sender of a child's notification, and values shown in and read from a value control's range.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

#include <cmath>

namespace Qv {

// The direct child of that name as a T; null when the parent is null, or the child is missing or
// of another class.
template <class T>
RCPtr<T> BindChild(const RCPtr<LControl>& parent, const WCHAR* name) {
  return parent ? RCPtr<T>(dynamic_cast<T*>(parent->GetChild(name).Get())) : RCPtr<T>();
}

// Whether the notification comes from that child (null matches nothing).
inline bool IsFrom(const NotificationDistributorRCPtr& distributor, const RCPtr<LControl>& child) {
  return child && distributor.Get() == static_cast<LNotificationDistributor*>(child.Get());
}

// The control shows the value, clamped into its range; a value from a skin that is no number
// shows as 0 (clamped).
inline void ShowRangeValue(LControl& control, double value) {
  control.SetNormalizedValue(control.ValueToNormalized(std::isnan(value) ? 0.0 : value));
}

inline double ReadRangeValue(const LControl& control) {
  return control.NormalizedToValue(control.GetNormalizedValue());
}

}  // namespace Qv
