// The first half of a control subclass's receiving body when the subclass keeps a handler table of
// its own before its base class's (the designer's dialogs and panels, the Panel's views). UI
// thread.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

// Offers the notification to the subclass's table while enabled (not before the control's
// Initialize has run): true when a handler answered other than NH_FORWARD_TO_BASE, which ends the
// dispatch; false when the base class is to have it. The control and the table are held for the call.
template <class T>
bool DispatchThroughClassTable(LControl& control, const RCPtr<LNotificationHandler<T>>& table, bool enabled,
                               const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification) {
  if (!enabled || !table) return false;
  const RCPtr<LNotificationHandler<T>> held = table;
  const RCPtr<LControl> keepAlive(&control);
  return held->Dispatch(distributor, notification);
}

}  // namespace Qv
