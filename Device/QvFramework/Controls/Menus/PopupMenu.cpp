/*
 * Keeps one availability flag per item, copied from the descriptor's enabled states when the
 * descriptor is set. On opening, it lets the control named by the parent's menu item updater
 * revise each flag, the last item first, and then shows the menu.
 */
#include "Device/QvFramework/Controls/Menus/PopupMenu.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"

namespace Qv {

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {
  SetFocusBoundary(true);
}

void LPopupMenu::SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor) {
  m_descriptor = descriptor;
  m_available.clear();
  if (!descriptor) return;
  const LMenuDescriptor::ConstItems& items = descriptor->GetItems();
  for (ULONG index = 0; index < items.GetCount(); ++index) m_available.push_back(items.GetAt(index)->IsEnabled());
}

QVRESULT LPopupMenu::Open() {
  // Holds this menu, so a handler that drops every other reference cannot free it in the middle of
  // the loop.
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> owner = GetParent();
  if (m_descriptor && owner) {
    const RCPtr<LMenuItemUpdater> updater = owner->GetMenuItemUpdater();
    const ConstRCPtr<LMenuDescriptor> menu = m_descriptor;
    for (ULONG index = menu->GetItemCount(); index-- > 0;) {
      // A handler may close the menu or let its control go.
      const RCPtr<LControl> control = updater->GetControl();
      if (!control || index >= m_available.size()) break;
      MenuItemState state;
      menu->GetItemState(index, state);
      state.enabled = m_available[index];
      const String& name = menu->GetItems().GetAt(index)->GetNotification();
      // Only a result of 0 takes the handler's enabled value; any other result keeps the stored
      // flag.
      if (control->HandleMenuNotification(menu, static_cast<LONG>(index), name, state) == 0) {
        m_available[index] = state.enabled;
      }
    }
  }
  SetVisible(true);
  return 0;
}

}  // namespace Qv
