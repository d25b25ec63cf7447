// The context menu of a designer panel's name box: one entry ("Rename Part...", "Rename
// NonClientList...") that posts "NID_RENAME_COMPONENT" to the panel, which then opens the rename
// dialog. Menus post their entries' names to whatever receiver they were given, so the panel acts
// only on the activation of this menu's own entry (IsActivation): the parameter a menu entry
// carries, of this menu (or the copy a popup shows, which shares its tag), naming that entry.
//
// The box holds the panel as its menu receiver: a reference the panel counts as internal, given
// back by Detach from the panel's last-release hook. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class RenameMenu {
 public:
  using String = StringT<WCHAR, char>;

  // Gives the box a menu of the one entry and makes the owner its receiver; the owner's handler
  // table takes "NID_RENAME_COMPONENT" from no sender (RegisterForNotificationByName). Nothing for
  // a null box.
  void Attach(const RCPtr<LControl>& box, LControl& owner, const String& label);
  // Clears the box's receiver and the owner's internal reference; nothing when not attached.
  void Detach(LControl& owner);
  // The notification is the activation of this menu's entry: an LMenuActivationParam of this
  // menu or a copy of it, its index on the entry.
  bool IsActivation(const ConstNotificationRCPtr& notification) const;

  // Runs the rename dialog ("dialogRenameSkin" of the designer skin) for the kind of object, its
  // current name and the names in use: true, the name set, when the user chose OK with a name that
  // is not empty and does not begin with "*" (names of objects nobody named are never given).
  // False when there is no such dialog, on Cancel, or for such a name.
  static bool AskNewName(const String& kind, const String& current, const StringArrayT<WCHAR, char>& names,
                         String& newName);

 private:
  RCPtr<LControl> m_box;
  RCPtr<LMenuDescriptor> m_menu;
  bool m_attached = false;
};

}  // namespace Qv
