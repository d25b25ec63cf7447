// What the control base asks of the popups it opens for a control: the context menu and the
// tooltip. The menu and tooltip classes above the control base (Controls/Lists, Controls/Text)
// implement them; the control base finds them on the controls the factory made.
#pragma once

#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Notification/NotificationReceiver.h"

namespace Qv {

class LMenuItemUpdater;

class IPopupMenu {
 public:
  virtual ~IPopupMenu() = default;
  // The receiver of the items' notifications (borrowed for the menu's life; null: the menu's own).
  virtual void SetNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver) = 0;
  // The link to the control that decides the items' states each time the menu shows.
  virtual void SetItemUpdater(const RCPtr<LMenuItemUpdater>& updater) = 0;
  // The menu to show (the popup keeps a copy): 0, or a negative result.
  virtual QVRESULT SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor) = 0;
  // Opens at the pointer; the owner decides the items' states as it shows. 0.
  virtual QVRESULT ShowAtCursor() = 0;
};

class IToolTip {
 public:
  virtual ~IToolTip() = default;
  // Starts the tip's way to the screen.
  virtual QVRESULT Show() = 0;
  // Takes the tip down; its parent removes it at its next idle pass.
  virtual QVRESULT Hide() = 0;
};

}  // namespace Qv
