// Whatever a notification can be delivered to: a client that handles it (LNotificationClient and
// every class with a handler table) or a queue's posting receiver, which queues it instead.
#pragma once

#include "Device/QvFramework/Notification/Notification.h"

namespace Qv {

class LNotificationReceiver : public virtual LRefCountedObject {
 public:
  // Delivery of one notification from a distributor (null when the sender hands the notification
  // to the receiver directly). The receiver may register, unregister and deliver further
  // notifications from here; no notification lock is held.
  virtual void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification) = 0;
  // Asks the receiver to give up its registration for the (interned) name at the distributor.
  virtual QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) = 0;
};

}  // namespace Qv
