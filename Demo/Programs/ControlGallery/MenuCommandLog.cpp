/*
 * Logs the menu commands of the shown control tree. Attach gives string-table context menus to
 * controls that have none, with this object as their receiver. WatchMenuBars registers this object
 * at the root window for every command named in the menu bars' menus. Both walk the tree depth
 * first and return counts. ReceiveNotification receives both kinds of command and tells them apart
 * by whether a distributor came with the notification.
 */
#include "Demo/Programs/ControlGallery/MenuCommandLog.h"

#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

#include <string>

namespace Demo {

namespace {

// Registers the client at the window for the menu's commands and its submenus'; the count.
ULONG RegisterCommands(Qv::LNotificationClient& client, const Qv::RCPtr<Qv::LRootWindow>& window,
                       const Qv::LMenuDescriptor& menu) {
  ULONG registered = 0;
  // Items without a notification name are not registered, but their submenus are still searched;
  // only successful registrations count.
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const Qv::ConstRCPtr<Qv::LMenuItemDescriptor>& item = menu.GetItems().GetAt(index);
    if (!item->GetNotification().IsEmpty() &&
        client.RegisterForNotification(Qv::NotificationDistributorRCPtr(window), item->GetNotification().GetCString())) {
      ++registered;
    }
    // The item is passed as a menu descriptor so its submenu is walked; an item with no entries
    // adds 0.
    registered += RegisterCommands(client, window, *item);
  }
  return registered;
}

}  // namespace

ULONG LMenuCommandLog::Attach(const Qv::RCPtr<Qv::LControl>& top) {
  ULONG attached = 0;
  // A control that already has a context menu keeps it, and its children are still visited.
  if (!top->GetContextMenuDescriptor()) {
    Qv::RCPtrArray<Qv::LMenuDescriptor, 1, 0> menus;
    top->BuildMenusFromStringTable(menus);
    if (menus.GetCount() > 0) {
      top->SetContextMenuDescriptor(menus.GetAt(0));
      // The control holds a reference to this log as its menu receiver.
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

ULONG LMenuCommandLog::WatchMenuBars(const Qv::RCPtr<Qv::LRootWindow>& window, const Qv::RCPtr<Qv::LControl>& top) {
  ULONG registered = 0;
  // A control that is not a menu bar registers nothing itself; null top menus of a bar are
  // skipped.
  if (const auto* bar = dynamic_cast<const Qv::LMainMenu*>(top.Get())) {
    for (LONG index = 0; index < bar->GetTopMenuCount(); ++index) {
      if (const Qv::RCPtr<Qv::LMenuDescriptor> menu = bar->GetTopMenu(index)) {
        registered += RegisterCommands(*this, window, *menu);
      }
    }
  }
  const auto& children = top->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    registered += WatchMenuBars(window, children.GetAt(index, Qv::LControl::InsertionOrder));
  }
  return registered;
}

void LMenuCommandLog::ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                                          const Qv::ConstNotificationRCPtr& notification) {
  // Only the window's idle step delivers with a distributor: the menus call the log directly.
  std::string line = std::string(distributor ? "window command " : "menu ") +
                     Qv::LNotification::GetName(notification).ToNarrow().GetCString();
  // A notification without a menu activation parameter is logged by its name alone.
  if (const auto* param = notification ? notification->GetParameterAs<Qv::LMenuActivationParam>() : nullptr) {
    line += " index " + std::to_string(param->Index);
  }
  m_log.Line(line);
}

}  // namespace Demo
