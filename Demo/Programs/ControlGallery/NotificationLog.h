// A notification client that logs what the controls of a tree send: it registers at every control
// for every notification name the program knows, and logs each delivery as
// "notification <name> from <control>" ("... at <x>,<y>" with the sender's new offset for
// "NID_SCROLL_OFFSET_CHANGE", which carries none itself; "... with column <c> item <i>" for a
// table's item notifications). It is called before the controls' own handlers (the
// newest registration is called first) and only logs, so the tree behaves as it would unwatched.
//
// "NID_SIBLING_KEY" is left out: a control offers its keys to the clients registered for it, so a
// client there would take part in the key routing. Controls made after Watch (list rows, popups)
// are not watched. UI thread.
#pragma once

#include "Demo/Programs/ControlGallery/GalleryLog.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/NotificationClient.h"

namespace Demo {

class LNotificationLog : public Qv::LNotificationClient {
 public:
  // The log is borrowed for the client's life.
  explicit LNotificationLog(GalleryLog& log) : m_log(log) {}

  // Registers at the control and every control below it for the program's notification names and
  // every name interned so far (those of the loaded skins among them).
  void Watch(const Qv::RCPtr<Qv::LControl>& top);

  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override;

 private:
  void RegisterAt(const Qv::RCPtr<Qv::LControl>& control, const Qv::StringArrayT<WCHAR, char>& names);

  GalleryLog& m_log;
};

}  // namespace Demo
