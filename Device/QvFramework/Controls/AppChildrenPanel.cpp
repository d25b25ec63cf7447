/*
 * Keeps a table of a skin's root controls in step with that skin. Initialize finds the table and
 * buttons by name, titles the columns, and subscribes the remove click, selection changes,
 * right-clicks and each context-menu command. SetAppSkin rebuilds every row from the roots.
 * RemoveSelected deletes a root by the name in the selected row and then calls SetAppSkin again to
 * redraw. Menu commands hand the selected name to the enclosing application editor.
 */
#include "Device/QvFramework/Controls/AppChildrenPanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

// Cell order within each row: SetAppSkin adds the class first and the name second, and removal and
// the menu commands read the name back from column 1.
constexpr ULONG ClassColumn = 0;
constexpr ULONG NameColumn = 1;

void Enable(const RCPtr<LButton>& button, bool enabled) {
  if (button) button->SetEnabled(enabled);
}

// Whether menu is the context menu or one of its submenus.
bool IsWithin(const LMenuDescriptor* menu, const LMenuDescriptor* contextMenu) {
  // Climbs parent links until null; a submenu whose parent is the context menu matches on the
  // second step.
  for (; menu != nullptr; menu = menu->GetParent().Get()) {
    if (menu == contextMenu) return true;
  }
  return false;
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
    // dynamic_cast gives null for a missing child or for one of another class; each later use
    // checks its field.
    m_list = dynamic_cast<LMultiColumnListBox*>(GetChild(u"multiColumnListBox").Get());
    m_addButton = dynamic_cast<LButton*>(GetChild(u"buttonAddChild").Get());
    m_editButton = dynamic_cast<LButton*>(GetChild(u"buttonEditChild").Get());
    m_removeButton = dynamic_cast<LButton*>(GetChild(u"buttonRemoveChild").Get());
    if (m_list) {
      m_list->SetColumnTitle(ClassColumn, u"Control Class");
      m_list->SetColumnTitle(NameColumn, u"Control Name");
    }
    // Adding and editing wait for the add-and-edit control dialog. A missing button is refused
    // with E_INVALIDARG and leaves its subscription out.
    m_handlers->RegisterForNotification(&LAppChildrenPanel::OnButtonClick, m_removeButton, NID_LEFT_CLICK);
    m_handlers->RegisterForNotification(&LAppChildrenPanel::OnSelectionChange, m_list, NID_SELECTION_CHANGE);
    m_handlers->RegisterForNotification(&LAppChildrenPanel::OnItemRightClick, m_list, NID_ITEM_RIGHT_CLICK);

    // The menu is installed and its commands subscribed only when the strings build exactly one
    // menu; zero or several leave the panel without a context menu.
    RCPtrArray<LMenuDescriptor, 1, 0> menus;
    BuildMenusFromStringTable(menus);
    if (menus.GetCount() == 1) {
      const RCPtr<LMenuDescriptor>& menu = menus.GetAt(0);
      SetContextMenuDescriptor(menu);
      // Walks one level of submenus. An entry without subitems subscribes its own notification
      // name, and an entry with subitems subscribes each subitem's instead. Because subscription
      // is by name, OnMenuCommand checks that the activation came from this panel's menu.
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
    // Handlers and children found before the throw stay in place.
    return E_FAIL;
  }
  return 0;
}

QVRESULT LAppChildrenPanel::SetAppSkin(const RCPtr<LAppSkin>& appSkin) {
  if (!appSkin) return E_INVALIDARG;
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  m_appSkin = appSkin;
  if (m_list) {
    // Rebuilt from scratch, one row per root in roots order; a null root gives a row of two empty
    // texts.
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
  // Runs even without a table, in which case both buttons end disabled.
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
  // Removal goes on only when the message box returns 6; any other answer leaves the skin
  // unchanged.
  if (application->ShowMessageBox(question, u"Remove Control", 4) != 6) return;
  // The root is found by the name shown, not by row position; a name the skin no longer has stops
  // here without a change notification.
  const LONG index = m_appSkin->FindRootControlIndex(name);
  if (index < 0) return;
  RCPtr<LControlDescriptor> removed;
  m_appSkin->GetRoots().RemoveItem(static_cast<ULONG>(index), removed);
  // Sent after the root is gone from the skin and before SetAppSkin rebuilds the rows and the
  // button states.
  Emit(NID_VALUE_CHANGE);
  SetAppSkin(m_appSkin);
}

NHRESULT LAppChildrenPanel::OnButtonClick(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr&) {
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const LNotificationDistributor* sender = distributor.Get();
  // Only the remove button is acted on; any other sender is answered 1 with no effect.
  if (sender == m_removeButton.Get()) RemoveSelected();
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
  // Selects starting at the pair's second member before the menu opens, so the commands act on the
  // right-clicked row. Without a parameter the current selection stays and the menu still opens.
  if (item != nullptr && m_list) m_list->SelectRange(item->second, -1, true);
  ShowContextMenu(GetContextMenuDescriptor());
  return 1;
}

NHRESULT LAppChildrenPanel::OnMenuCommand(const NotificationDistributorRCPtr&,
                                          const ConstNotificationRCPtr& notification) {
  const auto* activation = notification->GetParameterAs<LMenuActivationParam>();
  // Example: index 3 on a menu of three entries fails the range check and is ignored.
  if (activation == nullptr || !activation->Menu || !IsWithin(activation->Menu.Get(), GetContextMenuDescriptor().Get()) ||
      activation->Index < 0 || static_cast<ULONG>(activation->Index) >= activation->Menu->GetItemCount()) {
    return 1;
  }
  const String& command = activation->Menu->GetItems().GetAt(static_cast<ULONG>(activation->Index))->GetNotification();
  // GOTO_CONTROL sets live and GOTO_CHILD clears it; any other command from this menu returns
  // here.
  const bool live = command == String(u"NID_MENU_GOTO_CONTROL");
  if (!live && !(command == String(u"NID_MENU_GOTO_CHILD"))) return 1;
  const RCPtr<LAppChildrenPanel> keepAlive(this);
  const LONG row = m_list ? m_list->GetSelectedIndex() : -1;
  // With no selection the editor is still called, with an empty name.
  const String name = row >= 0 ? m_list->GetItemText(NameColumn, static_cast<ULONG>(row)) : String();
  // Nothing happens when the top-level control is not an LAppEditDlg.
  if (auto* editor = dynamic_cast<LAppEditDlg*>(GetTopLevelControl().Get())) editor->OpenControlEditor(name, live);
  return 1;
}

}  // namespace Qv
