#include "Demo/Programs/ControlGallery/NotificationLog.h"

#include "Demo/Programs/ControlGallery/ControlTreeLog.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"

namespace Demo {

void LNotificationLog::Watch(const Qv::RCPtr<Qv::LControl>& top) {
  for (const WCHAR* name : Qv::NotificationNames) Qv::LNotification::InternName(name);
  Qv::StringArrayT<WCHAR, char> names;
  {
    const Qv::ScopedLock<Qv::Mutex> lock(Qv::LNotification::GetLock());
    names = Qv::LNotification::GetNameTable();
  }
  RegisterAt(top, names);
}

void LNotificationLog::RegisterAt(const Qv::RCPtr<Qv::LControl>& control, const Qv::StringArrayT<WCHAR, char>& names) {
  const Qv::LNotification::String siblingKey(Qv::NID_SIBLING_KEY);
  for (ULONG index = 0; index < names.GetCount(); ++index) {
    if (names.GetAt(index) == siblingKey) continue;
    RegisterForNotification(control, names.GetAt(index).GetCString());
  }
  const auto& children = control->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    RegisterAt(children.GetAt(index, Qv::LControl::InsertionOrder), names);
  }
}

void LNotificationLog::ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                                           const Qv::ConstNotificationRCPtr& notification) {
  const auto* sender = dynamic_cast<const Qv::LControl*>(distributor.Get());
  m_log.Line("notification " + std::string(Qv::LNotification::GetName(notification).ToNarrow().GetCString()) +
             " from " + ControlLabel(sender));
}

}  // namespace Demo
