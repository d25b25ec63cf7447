#include "Demo/Programs/ControlGallery/MenuCommandLog.h"

#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

#include <string>

namespace Demo {

ULONG LMenuCommandLog::Attach(const Qv::RCPtr<Qv::LControl>& top) {
  ULONG attached = 0;
  if (!top->GetContextMenuDescriptor()) {
    Qv::RCPtrArray<Qv::LMenuDescriptor, 1, 0> menus;
    top->BuildMenusFromStringTable(menus);
    if (menus.GetCount() > 0) {
      top->SetContextMenuDescriptor(menus.GetAt(0));
      top->SetMenuNotificationReceiver(Qv::RCPtr<Qv::LNotificationReceiver>(this));
      ++attached;
    }
  }
  const auto& children = top->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    attached += Attach(children.GetAt(index, Qv::LControl::InsertionOrder));
  }
  return attached;
}

void LMenuCommandLog::ReceiveNotification(const Qv::NotificationDistributorRCPtr&,
                                          const Qv::ConstNotificationRCPtr& notification) {
  std::string line = std::string("menu ") + Qv::LNotification::GetName(notification).ToNarrow().GetCString();
  if (const auto* param = notification ? notification->GetParameterAs<Qv::LMenuActivationParam>() : nullptr) {
    line += " index " + std::to_string(param->Index);
  }
  m_log.Line(line);
}

}  // namespace Demo
