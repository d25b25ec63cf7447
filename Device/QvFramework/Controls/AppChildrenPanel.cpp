#include "Device/QvFramework/Controls/AppChildrenPanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

constexpr ULONG ClassColumn = 0;
constexpr ULONG NameColumn = 1;

void Enable(const RCPtr<LButton>& button, bool enabled) {
  if (button) button->SetEnabled(enabled);
}

// Whether menu is the context menu or one of its submenus.
bool IsWithin(const LMenuDescriptor* menu, const LMenuDescriptor* contextMenu) {
  for (; menu != nullptr; menu = menu->GetParent().Get()) {
    if (menu == contextMenu) return true;
  }
  return false;
}

// A skin of the control's own, "class:name", on one look: the first look name known, or the empty
// entry when no look is known at all.
RCPtr<LSkinDescriptor> CreateOwnSkin(const String& className, const String& controlName) {
  const RCPtr<LSkinDescriptor> skin =
      LSkinDescriptor::Create(className + String(u":") + controlName, className, String(), String(), String());
  const RCPtr<LookList> looks(new LookList());
  StringArrayT<WCHAR, char> names;
  LLookDescriptorBase::GetLookNames(names, false);
  looks->AddItem(names.GetCount() > 0 ? LLookDescriptor::Create(LLookDescriptorBase::Find(names.GetAt(0), true))
                                      : RCPtr<LLookDescriptor>());
  skin->SetLookList(looks);
  return skin;
}

}  // namespace

LAppChildrenPanel::~LAppChildrenPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LAppChildrenPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LAppChildrenPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                      const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LAppChildrenPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<ChildrenPanelHandlers>(new ChildrenPanelHandlers(this));
  try {
    m_list = dynamic_cast<LMultiColumnListBox*>(GetChild(u"multiColumnListBox").Get());
    m_addButton = dynamic_cast<LButton*>(GetChild(u"buttonAddChild").Get());
    m_editButton = dynamic_cast<LButton*>(GetChild(u"buttonEditChild").Get());
    m_removeButton = dynamic_cast<LButton*>(GetChild(u"buttonRemoveChild").Get());
    if (m_list) {
      m_list->SetColumnTitle(ClassColumn, u"Control Class");
      m_list->SetColumnTitle(NameColumn, u"Control Name");
    }
    // A missing child is refused with E_INVALIDARG and leaves its subscription out.
    for (const RCPtr<LButton>* button : {&m_addButton, &m_editButton, &m_removeButton}) {
      m_handlers->RegisterForNotification(&LAppChildrenPanel::OnButtonClick, *button, NID_LEFT_CLICK);
    }
    m_handlers->RegisterForNotification(&LAppChildrenPanel::OnSelectionChange, m_list, NID_SELECTION_CHANGE);
    m_handlers->RegisterForNotification(&LAppChildrenPanel::OnItemRightClick, m_list, NID_ITEM_RIGHT_CLICK);

    RCPtrArray<LMenuDescriptor, 1, 0> menus;
    BuildMenusFromStringTable(menus);
    if (menus.GetCount() == 1) {
      const RCPtr<LMenuDescriptor>& menu = menus.GetAt(0);
      SetContextMenuDescriptor(menu);
      for (ULONG index = 0; index < menu->GetItemCount(); ++index) {
        const LMenuItemDescriptor& item = *menu->GetItems().GetAt(index);
        if (item.GetItemCount() == 0) {
          QV_THROW_IF_FAILED(m_handlers->RegisterForNotificationByName(&LAppChildrenPanel::OnMenuCommand,
                                                                       item.GetNotification().GetCString()),
                             "Qv::LAppChildrenPanel::Initialize");
          continue;
        }
        for (ULONG sub = 0; sub < item.GetItemCount(); ++sub) {
          QV_THROW_IF_FAILED(m_handlers->RegisterForNotificationByName(
                                 &LAppChildrenPanel::OnMenuCommand, item.GetItems().GetAt(sub)->GetNotification().GetCString()),
                             "Qv::LAppChildrenPanel::Initialize");
        }
      }
    }
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return 0;
}

QVRESULT LAppChildrenPanel::SetAppSkin(const RCPtr<LAppSkin>& appSkin) {
  if (!appSkin) return E_INVALIDARG;
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  m_appSkin = appSkin;
  if (m_list) {
    m_list->RemoveAllItems();
    const LAppSkin::Roots& roots = appSkin->GetRoots();
    for (ULONG index = 0; index < roots.GetCount(); ++index) {
      const LControlDescriptor* root = roots.GetAt(index).Get();
      const RCPtr<LMultiColumnListBox::Items> row(new LMultiColumnListBox::Items());
      row->AddItem(new LStringWrapper(root != nullptr ? root->GetClassName() : String()));
      row->AddItem(new LStringWrapper(root != nullptr ? root->GetName() : String()));
      m_list->InsertRow(m_list->GetItemCount(), row);
    }
    if (roots.GetCount() > 0 && m_list->GetSelectedIndex() < 0) m_list->SelectRange(0, -1, true);
  }
  UpdateButtons();
  return 0;
}

void LAppChildrenPanel::UpdateButtons() {
  const bool selected = m_list && m_list->GetSelectedIndex() >= 0;
  Enable(m_editButton, selected);
  Enable(m_removeButton, selected);
}

void LAppChildrenPanel::RemoveSelected() {
  LFrameworkApp* application = GetFrameworkApp();
  const LONG row = m_list ? m_list->GetSelectedIndex() : -1;
  if (row < 0 || application == nullptr || !m_appSkin) return;
  const String name = m_list->GetItemText(NameColumn, static_cast<ULONG>(row));
  const String question = String::Format(u"Are you sure you want to remove Control: %s", name.GetCString());
  if (application->ShowMessageBox(question, u"Remove Control", 4) != 6) return;
  const LONG index = m_appSkin->FindRootControlIndex(name);
  if (index < 0) return;
  RCPtr<LControlDescriptor> removed;
  m_appSkin->GetRoots().RemoveItem(static_cast<ULONG>(index), removed);
  Emit(NID_VALUE_CHANGE);
  SetAppSkin(m_appSkin);
}

void LAppChildrenPanel::AddOrEdit(bool edit) {
  if (!m_appSkin) return;
  const LONG row = m_list ? m_list->GetSelectedIndex() : -1;
  if (edit && row < 0) return;
  const RCPtr<LAddEditControlDlg> dialog = OpenDesignerWindow<LAddEditControlDlg>(u"dialogAddEditChildControl", DialogWindowFlags);
  if (!dialog) return;
  const LAppSkin::Roots& roots = m_appSkin->GetRoots();
  StringArrayT<WCHAR, char> existing;
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    existing.Add(roots.GetAt(index) ? roots.GetAt(index)->GetName() : String());
  }
  String editedName;
  if (edit) {
    const String className = m_list->GetItemText(ClassColumn, static_cast<ULONG>(row));
    editedName = m_list->GetItemText(NameColumn, static_cast<ULONG>(row));
    dialog->SetClassAndName(className, editedName);
    String skinName;
    for (ULONG index = roots.GetCount(); index-- > 0;) {
      const LControlDescriptor* root = roots.GetAt(index).Get();
      if (root == nullptr || !(root->GetName() == editedName) || !(root->GetClassName() == className)) continue;
      if (root->GetSkin()) skinName = root->GetSkin()->GetSkinName();
      break;
    }
    dialog->SelectSkinName(skinName);
  }
  dialog->SetExistingNames(existing);
  if (dialog->DoModal() != 1) return;
  String className;
  String controlName;
  String skinName;
  if (FAILED(dialog->GetClassAndName(className, controlName)) || FAILED(dialog->GetSkinName(skinName))) return;

  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const RCPtr<LSkinDescriptor> skin = skinName.IsEmpty() ? CreateOwnSkin(className, controlName)
                                                         : LSkinDescriptor::CopyOf(className, skinName);
  if (editedName.IsEmpty()) {
    const RCPtr<LControlDescriptor> added(new LControlDescriptor(className, controlName, m_appSkin->GetName()));
    added->SetLayoutDescriptor(new LLayoutDescriptor());
    if (skin) added->SetSkin(skin);
    m_appSkin->GetRoots().AddItem(added);
  } else if (const LONG index = m_appSkin->FindRootControlIndex(editedName); index >= 0) {
    // Taken out and appended again: an edited control moves to the last row. The one change
    // notice follows the edit, so the application never sees the skin without the control.
    RCPtr<LControlDescriptor> edited;
    m_appSkin->GetRoots().RemoveItem(static_cast<ULONG>(index), edited);
    edited->SetClassName(className);
    edited->SetName(controlName);
    if (skin) edited->SetSkin(skin);
    m_appSkin->GetRoots().AddItem(edited);
  }
  Emit(NID_VALUE_CHANGE);
  SetAppSkin(m_appSkin);
}

NHRESULT LAppChildrenPanel::OnButtonClick(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr&) {
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const LNotificationDistributor* sender = distributor.Get();
  if (sender == m_removeButton.Get()) {
    RemoveSelected();
  } else if (sender == m_addButton.Get() || sender == m_editButton.Get()) {
    AddOrEdit(sender == m_editButton.Get());
  }
  return 1;
}

NHRESULT LAppChildrenPanel::OnSelectionChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  UpdateButtons();
  return 0;
}

NHRESULT LAppChildrenPanel::OnItemRightClick(const NotificationDistributorRCPtr&,
                                             const ConstNotificationRCPtr& notification) {
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const auto* item = notification->GetParameterAs<LMultiColumnListBox::ItemPair>();
  if (item != nullptr && m_list) m_list->SelectRange(item->second, -1, true);
  ShowContextMenu(GetContextMenuDescriptor());
  return 1;
}

NHRESULT LAppChildrenPanel::OnMenuCommand(const NotificationDistributorRCPtr&,
                                          const ConstNotificationRCPtr& notification) {
  const auto* activation = notification->GetParameterAs<LMenuActivationParam>();
  if (activation == nullptr || !activation->Menu || !IsWithin(activation->Menu.Get(), GetContextMenuDescriptor().Get()) ||
      activation->Index < 0 || static_cast<ULONG>(activation->Index) >= activation->Menu->GetItemCount()) {
    return 1;
  }
  const String& command = activation->Menu->GetItems().GetAt(static_cast<ULONG>(activation->Index))->GetNotification();
  const bool live = command == String(u"NID_MENU_GOTO_CONTROL");
  if (!live && !(command == String(u"NID_MENU_GOTO_CHILD"))) return 1;
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const LONG row = m_list ? m_list->GetSelectedIndex() : -1;
  const String name = row >= 0 ? m_list->GetItemText(NameColumn, static_cast<ULONG>(row)) : String();
  if (auto* editor = dynamic_cast<LAppEditDlg*>(GetTopLevelControl().Get())) editor->OpenControlEditor(name, live);
  return 1;
}

}  // namespace Qv
