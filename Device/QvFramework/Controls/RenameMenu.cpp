/*
 * Builds and recognises the one-entry rename context menu, and runs the rename dialog. Attach
 * gives the box a new menu marked with a new tag and makes the owner its menu receiver, taking an
 * internal reference that Detach returns. IsActivation accepts a notification only for that menu,
 * or for a menu sharing its tag, and only at an entry naming the rename notification. AskNewName
 * does not depend on the other three.
 */
#include "Device/QvFramework/Controls/RenameMenu.h"

#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"

#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {

namespace {

// Marks a menu as the panel's own; copies of the menu share it.
class RenameMenuTag : public LRefCountedObject {};

}  // namespace

void RenameMenu::Attach(const RCPtr<LControl>& box, LControl& owner, const String& label) {
  if (!box) return;
  m_box = box;
  m_menu = RCPtr<LMenuDescriptor>(new LMenuDescriptor());
  // Each Attach makes a fresh tag; IsActivation matches copies by the identity of this tag object,
  // not its contents.
  m_menu->SetTag(ConstRCPtr<LRefCountedObject>(new RenameMenuTag()));
  m_menu->InsertItemDescriptor(0, RCPtr<LMenuItemDescriptor>(new LMenuItemDescriptor(label, NID_RENAME_COMPONENT,
                                                                                     true, false, false)));
  box->SetContextMenuDescriptor(m_menu);
  box->SetMenuNotificationReceiver(RCPtr<LNotificationReceiver>(&owner));
  // Paired with RemoveInternalRefs in Detach; m_attached keeps the pair from being undone twice.
  owner.AddInternalRefs();
  m_attached = true;
}

void RenameMenu::Detach(LControl& owner) {
  if (!m_attached) return;
  m_attached = false;
  m_box->SetMenuNotificationReceiver(nullptr);
  owner.RemoveInternalRefs();
}

bool RenameMenu::IsActivation(const ConstNotificationRCPtr& notification) const {
  const auto* activation = notification ? notification->GetParameterAs<LMenuActivationParam>() : nullptr;
  if (activation == nullptr || !activation->Menu || !m_menu) return false;
  const LMenuDescriptor& menu = *activation->Menu;
  // A popup's copy sits at another address but carries the same tag, so it is accepted; an
  // untagged menu at another address is refused.
  if (&menu != m_menu.Get() && (!menu.GetTag() || menu.GetTag().Get() != m_menu->GetTag().Get())) return false;
  // Guards GetAt against an index outside the menu's items.
  if (activation->Index < 0 || static_cast<ULONG>(activation->Index) >= menu.GetItemCount()) return false;
  const String& name = menu.GetItems().GetAt(static_cast<ULONG>(activation->Index))->GetNotification();
  return !name.IsEmpty() && name == NID_RENAME_COMPONENT;
}

bool RenameMenu::AskNewName(const String& kind, const String& current, const StringArrayT<WCHAR, char>& names,
                            String& newName) {
  const RCPtr<LRenameSkinDlg> dialog = OpenDesignerWindow<LRenameSkinDlg>(u"dialogRenameSkin", DialogWindowFlags);
  if (!dialog) return false;
  dialog->Setup(kind, current, names);
  // Only a modal result of 1 counts as OK.
  if (dialog->DoModal() != 1) return false;
  // The dialog's verdict on a used name is not asked: the registry refuses one itself.
  dialog->GetNewName(newName);
  // Example: a typed "*Copy" is refused and makes the call return false even though newName is
  // set.
  return !newName.IsEmpty() && !newName.StartsWith(u"*");
}

}  // namespace Qv
