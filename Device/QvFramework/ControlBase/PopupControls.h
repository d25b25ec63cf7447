// What the control base asks of the popups it opens for a control: the context menu and the
// tooltip. The menu and tooltip classes above the control base (Controls/Menus, Controls/Text)
// implement them; the control base finds them on the controls the factory made.
#pragma once

#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Notification/NotificationReceiver.h"

namespace Qv {

class IPopupMenu {
 public:
  virtual ~IPopupMenu() = default;
  // The receiver of the items' notifications (borrowed for the menu's life; null: the menu's own).
  virtual void SetNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver) = 0;
  // The items to show.
  virtual void SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor) = 0;
  // Asks the owner about each item, then shows. 0.
  virtual QVRESULT Open() = 0;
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
