// The popup menu a control opens as its context menu: it is given a menu descriptor, asks the
// control it works for (its parent) about each item before it shows, and sends the items'
// notifications to its receiver. It takes the focus itself inside any group (a focus boundary).
//
// This form keeps the items' availability and shows itself; drawing the rows, choosing an item,
// placement and closing grow with the menu controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/PopupControls.h"

#include <vector>

namespace Qv {

class LPopupMenu : public LControl, public IPopupMenu {
 public:
  LPopupMenu(const RCPtr<LControl>& parent, const String& name);

  void SetNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver) override { m_receiver = receiver; }
  const RCPtr<LNotificationReceiver>& GetNotificationReceiver() const { return m_receiver; }
  // Takes the items; each starts with the availability its descriptor gives it.
  void SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor) override;
  const ConstRCPtr<LMenuDescriptor>& GetMenuDescriptor() const { return m_descriptor; }
  // Asks the parent's menu item updater about the items, the last first, then shows. 0.
  QVRESULT Open() override;
  // Whether the item at index can be chosen now; false beyond the items.
  bool IsItemAvailable(ULONG index) const { return index < m_available.size() && m_available[index]; }

 private:
  ConstRCPtr<LMenuDescriptor> m_descriptor;
  RCPtr<LNotificationReceiver> m_receiver;
  std::vector<bool> m_available;
};

}  // namespace Qv
