// The gallery's context menus: a control of the shown tree whose string table describes menus
// ("CONTEXT_MENU" entries) and that attached no menu of its own is given the first of them, as a
// control that wants its string table's menu does, so that a right click opens it. The commands
// chosen in those menus come here and are logged as "menu <name> index <index>" (the entry's index
// in the menu it was chosen in); the controls themselves have no use for them.
// The menu bars of the tree post their commands to the window's queue instead: those are logged as
// "window command <name> index <index>" when the window's idle step delivers them. UI thread.
#pragma once

#include "Demo/Programs/ControlGallery/GalleryLog.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Demo {

class LMenuCommandLog : public Qv::LNotificationClient {
 public:
  // The log is borrowed for the client's life.
  explicit LMenuCommandLog(GalleryLog& log) : m_log(log) {}

  // Gives the control and every control below it its string table's first menu, unless it has a
  // menu already, with this log as the menu's receiver. The number of menus attached.
  ULONG Attach(const Qv::RCPtr<Qv::LControl>& top);
  // Registers at the window for every command of the top menus of each menu bar at or below top,
  // submenus included. The number of registrations made.
  ULONG WatchMenuBars(const Qv::RCPtr<Qv::LRootWindow>& window, const Qv::RCPtr<Qv::LControl>& top);

  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override;

 private:
  GalleryLog& m_log;
};

}  // namespace Demo
