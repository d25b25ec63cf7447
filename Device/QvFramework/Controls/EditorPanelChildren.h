// The controls whose changes an editor panel of the designer hears: its children, and the children
// of the plain panels among them that only group others ("inheritsFromPanel", "rgbPanel").
// UI thread.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <typeinfo>

namespace Qv {

// Registers the handler in the table for the value, selection and validated-text changes of each
// such control. A control that sends none of them costs an unused entry.
template <class T>
void RegisterForChildChanges(LNotificationHandler<T>& table, const LControl& panel,
                             typename LNotificationHandler<T>::HandlerMethod handler) {
  const LControl::ChildControlList& children = panel.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    const RCPtr<LControl>& child = children.GetAt(index, LControl::TabOrder);
    const LControl& control = *child;
    if (typeid(control) == typeid(LPanel)) {
      RegisterForChildChanges(table, *child, handler);
      continue;
    }
    for (const WCHAR* name : {NID_VALUE_CHANGE, NID_SELECTION_CHANGE, NID_TEXTBOX_VALIDATED}) {
      table.RegisterForNotification(handler, child, name);
    }
  }
}

}  // namespace Qv
