/*
 * Edits a control's look list in a dialog: one row per look index, with a label and a look chosen
 * from a drop-down. The rows work on a private copy of the entries, and GetLookList builds the
 * result from it and the choices shown. Insert, remove and copy each read the rows back with
 * GetLookList, change that list and refill through SetLookList. The context menu is tagged with a
 * fresh token and the row it was built for, so its requests only act while that menu and that
 * selection still hold.
 */
#include "Device/QvFramework/Controls/EditLookListDlg.h"

#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {

namespace {

using String = LEditLookListDlg::String;

constexpr ULONG LabelColumn = 0;
constexpr ULONG LookColumn = 1;

// The name a row shows for an entry.
String EntryLookName(const ConstRCPtr<LLookDescriptor>& entry) {
  // A null entry stands for "no look" and shows NoLookName; otherwise the base look's name is
  // shown.
  return entry ? entry->GetBaseLook()->GetName() : String(LEditLookListDlg::NoLookName);
}

// The application's looks a row may name: "*" looks are the skin reader's own.
StringArrayT<WCHAR, char> OfferedLookNames() {
  StringArrayT<WCHAR, char> names;
  LLookDescriptorBase::GetLookNames(names, false);
  StringArrayT<WCHAR, char> offered;
  for (ULONG index = 0; index < names.GetCount(); ++index) {
    const String& name = names.GetAt(index);
    if (!name.IsEmpty() && name.GetCString()[0] != u'*') offered.AddItem(name);
  }
  return offered;
}

// A copy of the list's entries (none for null).
RCPtr<LookList> CopyEntries(const ConstRCPtr<LookList>& lookList) {
  const RCPtr<LookList> copy(new LookList());
  // The new list holds the same entries as the given one, in the same order; a null list yields an
  // empty one.
  for (ULONG index = 0; lookList && index < lookList->GetCount(); ++index) copy->AddItem(lookList->GetAt(index));
  return copy;
}

}  // namespace

LEditLookListDlg::~LEditLookListDlg() {
  // The handler table was made with this dialog as its owner, so it is detached here to stop it
  // reaching the dialog after destruction.
  if (m_handlers) m_handlers->DetachOwner();
}

void LEditLookListDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                           const ConstNotificationRCPtr& notification) {
  // Every notification is dispatched through the handler table, which is also told whether the
  // dialog is initialized.
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LEditLookListDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                     const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LEditLookListDlg::Initialize() {
  // A negative result from the base dialog is returned before any handler or child is set up.
  const QVRESULT result = LDialog::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<Handlers>(new Handlers(this));
  if (!m_handlers) return E_FAIL;
  // A missing child, or one of another class, stays null. The operations below check for it, so
  // the dialog still works without it.
  m_addButton = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(u"buttonAddLook").Get()));
  m_removeButton = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(u"buttonRemoveLook").Get()));
  m_lookTable =
      RCPtr<LMultiColumnListBox>(dynamic_cast<LMultiColumnListBox*>(GetChild(u"multiColumnListBoxLooksLookNames").Get()));
  if (m_addButton) m_handlers->RegisterForNotification(&LEditLookListDlg::OnButtonClick, m_addButton, NID_LEFT_CLICK);
  if (m_removeButton) {
    m_handlers->RegisterForNotification(&LEditLookListDlg::OnButtonClick, m_removeButton, NID_LEFT_CLICK);
  }
  if (m_lookTable) {
    m_handlers->RegisterForNotification(&LEditLookListDlg::OnItemRightClick, m_lookTable, NID_ITEM_RIGHT_CLICK);
  }
  // These requests are registered by name and not against a distributor, so a request from any
  // menu arrives here. OnMenuRequest therefore filters them through IsRequestOfCurrentMenu.
  for (const WCHAR* request : {NID_INSERT_LOOK_REQ, NID_REMOVE_LOOK_REQ, NID_COPY_TO_LOOK_REQ, NID_COPY_FROM_LOOK_REQ}) {
    m_handlers->RegisterForNotificationByName(&LEditLookListDlg::OnMenuRequest, request);
  }
  return result;
}

// --- The rows ---

QVRESULT LEditLookListDlg::SetLookList(const ConstRCPtr<LookList>& lookList, const RCPtr<LControl>& liveControl) {
  // Holds a reference to the dialog while the rows are rebuilt.
  const RCPtr<LControl> keepAlive(this);
  m_liveControl = liveControl;
  m_rowEntries = CopyEntries(lookList);
  // Dropping the token makes any menu that is still open stop acting, because its tag no longer
  // matches. This also covers the refill that follows each menu action.
  m_menuToken = nullptr;
  m_menuRow = -1;
  const ULONG count = GetRowCount();
  // Remove is enabled only from two rows up, so the list never loses its last row. This is set
  // even when the table is missing.
  if (m_removeButton) m_removeButton->SetEnabled(count >= 2);
  if (!m_lookTable) return 0;
  m_lookTable->RemoveAllItems();
  const StringArrayT<WCHAR, char> names = OfferedLookNames();
  StringArrayT<WCHAR, char> choices;
  choices.AddItem(NoLookName);
  for (ULONG index = 0; index < names.GetCount(); ++index) choices.AddItem(names.GetAt(index));
  const ConstRCPtr<LChoiceItem::Choices> rowChoices = MakeStringableArray(choices);
  // Row 0 always names a look while the application has one.
  const ConstRCPtr<LChoiceItem::Choices> firstRowChoices = MakeStringableArray(names.GetCount() > 0 ? names : choices);
  m_lookTable->SetRowCount(count);
  // Rows are filled from the last to the first. Example: entries [null, A] with offered names {A,
  // B}: row 1 shows A, and row 0, which has no look, shows the first offered name A.
  for (ULONG row = count; row-- > 0;) {
    String lookName = EntryLookName(m_rowEntries->GetAt(row));
    if (row == 0 && lookName == NoLookName && names.GetCount() > 0) lookName = names.GetAt(0);
    const RCPtr<LMultiColumnListBox::Items> cells(new LMultiColumnListBox::Items());
    cells->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(GetRowLabel(row))));
    cells->AddItem(RCPtr<LTaggableObject>(new LChoiceItem(row == 0 ? firstRowChoices : rowChoices, lookName)));
    m_lookTable->SetRow(row, cells);
  }
  // Every refill ends with row 0 selected, so callers that keep a different selection select their
  // row again afterwards.
  if (count > 0) SelectRow(0);
  return 0;
}

QVRESULT LEditLookListDlg::GetLookList(RCPtr<LookList>& lookList) const {
  // A null list is made here; a given list is emptied first, so it ends up holding exactly one
  // entry per row.
  if (!lookList) lookList = RCPtr<LookList>(new LookList());
  lookList->RemoveAll();
  for (ULONG row = 0; row < GetRowCount(); ++row) {
    const RCPtr<LLookDescriptor>& given = m_rowEntries->GetAt(row);
    const String lookName = GetRowLookName(row);
    // A row still showing its entry's name keeps the entry's own descriptor. A row whose choice
    // changed gets a new descriptor built from the named base look. The substituted first name on
    // an empty row 0 counts as a change.
    if (lookName == EntryLookName(given)) {
      lookList->AddItem(given);
      continue;
    }
    lookList->AddItem(LLookDescriptor::Create(LLookDescriptorBase::Find(lookName, true)));
  }
  return 0;
}

QVRESULT LEditLookListDlg::InsertLook() {
  const LONG selected = GetSelectedRow();
  if (selected < 0) return E_FAIL;
  RCPtr<LookList> lookList;
  GetLookList(lookList);
  // The selected entry is duplicated at its own index, so the two neighbours are equal and the
  // copy acts as the row after. Example: [A, B, C] with row 2 selected gives [A, B, C, C], and row
  // 2 is selected again.
  lookList->InsertItem(static_cast<ULONG>(selected), lookList->GetAt(static_cast<ULONG>(selected)));
  const QVRESULT result = SetLookList(lookList, m_liveControl);
  SelectRow(selected);
  return result;
}

QVRESULT LEditLookListDlg::RemoveLook() {
  const LONG selected = GetSelectedRow();
  if (selected < 0 || GetRowCount() < 2) return E_FAIL;
  RCPtr<LookList> lookList;
  GetLookList(lookList);
  RCPtr<LLookDescriptor> removed;
  lookList->RemoveItem(static_cast<ULONG>(selected), removed);
  const QVRESULT result = SetLookList(lookList, m_liveControl);
  // The selection stays at its index, clamped to the new last row: removing row 2 of three selects
  // row 1.
  SelectRow(std::min<LONG>(selected, static_cast<LONG>(GetRowCount()) - 1));
  return result;
}

QVRESULT LEditLookListDlg::CopyLook(LONG source, LONG target) {
  const LONG count = static_cast<LONG>(GetRowCount());
  // Either index outside the rows gives E_INVALIDARG and nothing changes.
  if (source < 0 || source >= count || target < 0 || target >= count) return E_INVALIDARG;
  const LONG selected = GetSelectedRow();
  RCPtr<LookList> lookList;
  GetLookList(lookList);
  // The target entry becomes the source's descriptor pointer, and the selection in place before
  // the copy is restored.
  lookList->GetAt(static_cast<ULONG>(target)) = lookList->GetAt(static_cast<ULONG>(source));
  const QVRESULT result = SetLookList(lookList, m_liveControl);
  SelectRow(selected);
  return result;
}

// --- The context menu ---

RCPtr<LMenuDescriptor> LEditLookListDlg::BuildContextMenu() {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  const LONG selected = GetSelectedRow();
  // Without a selection the menu is empty and the old token is left as it was.
  if (selected < 0) return menu;
  // A new token on each build, together with the row it was built for, lets only this menu's items
  // act later.
  m_menuToken = ConstRCPtr<LRefCountedObject>(new LTaggableObject());
  m_menuRow = selected;
  menu->SetTag(m_menuToken);
  const ULONG count = GetRowCount();
  menu->InsertItem(0, u"Insert After", NID_INSERT_LOOK_REQ, true, false);
  menu->InsertItem(1, u"Remove Selected", NID_REMOVE_LOOK_REQ, count >= 2, false);
  const RCPtr<LMenuItemDescriptor> copyTo(
      new LMenuItemDescriptor(u"Copy Look To (Replaces Look)", String(), true, false, false));
  const RCPtr<LMenuItemDescriptor> copyFrom(
      new LMenuItemDescriptor(u"Copy Look From (Replaces Look)", String(), true, false, false));
  for (ULONG row = 0; row < count; ++row) {
    const String label = m_lookTable ? m_lookTable->GetItemText(LabelColumn, row) : GetRowLabel(row);
    // The selected row is disabled in both submenus, since a look is never copied onto itself.
    const bool enabled = static_cast<LONG>(row) != selected;
    copyTo->InsertItem(row, label, NID_COPY_TO_LOOK_REQ, enabled, false);
    copyFrom->InsertItem(row, label, NID_COPY_FROM_LOOK_REQ, enabled, false);
  }
  if (copyTo->GetItemCount() > 0) {
    menu->InsertSeparator(menu->GetItemCount());
    menu->InsertItemDescriptor(menu->GetItemCount(), copyTo);
    menu->InsertItemDescriptor(menu->GetItemCount(), copyFrom);
  }
  return menu;
}

bool LEditLookListDlg::IsRequestOfCurrentMenu(const ConstNotificationRCPtr& notification, LONG& row) const {
  // A request is refused once the selection has moved off the row the menu was built for.
  if (!notification || !m_menuToken || GetSelectedRow() != m_menuRow) return false;
  const auto* activation = dynamic_cast<const LMenuActivationParam*>(notification->GetParameter().Get());
  if (activation == nullptr || !activation->Menu || activation->Index < 0) return false;
  const LMenuDescriptor& level = *activation->Menu;
  const LMenuDescriptor* root = &level;
  while (root->GetParent()) root = root->GetParent().Get();
  if (root->GetTag().Get() != m_menuToken.Get()) return false;
  const ULONG index = static_cast<ULONG>(activation->Index);
  if (index >= level.GetItemCount()) return false;
  const ConstRCPtr<LMenuItemDescriptor>& item = level.GetItems().GetAt(index);
  if (!item->IsEnabled()) return false;
  // The item at the activated index must be enabled and must name the same notification that
  // arrived.
  if (LNotification::InternName(item->GetNotification().GetCString()) != notification->GetInternedName()) return false;
  // For submenu items the index is the row to copy to or from. For root items the row is not used.
  row = activation->Index;
  return &level == root || row < static_cast<LONG>(GetRowCount());
}

// --- Handlers ---

NHRESULT LEditLookListDlg::OnButtonClick(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  // Each check is made on its own, but a distributor matches at most one button.
  if (m_addButton && distributor.Get() == m_addButton.Get()) InsertLook();
  if (m_removeButton && distributor.Get() == m_removeButton.Get()) RemoveLook();
  return 1;
}

NHRESULT LEditLookListDlg::OnItemRightClick(const NotificationDistributorRCPtr& /*distributor*/,
                                            const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  // With no selection the menu built is empty.
  ShowContextMenu(BuildContextMenu());
  return 1;
}

NHRESULT LEditLookListDlg::OnMenuRequest(const NotificationDistributorRCPtr& /*distributor*/,
                                         const ConstNotificationRCPtr& notification) {
  LONG row = -1;
  if (!IsRequestOfCurrentMenu(notification, row)) return 1;
  const RCPtr<LControl> keepAlive(this);
  const WCHAR* name = notification->GetInternedName();
  // Insert and remove act on the current selection, which the check above proved is still the
  // menu's row.
  if (name == LNotification::InternName(NID_INSERT_LOOK_REQ)) InsertLook();
  if (name == LNotification::InternName(NID_REMOVE_LOOK_REQ)) RemoveLook();
  // Copy To sends the menu's row to the chosen row, and Copy From brings the chosen row onto the
  // menu's row.
  if (name == LNotification::InternName(NID_COPY_TO_LOOK_REQ)) CopyLook(m_menuRow, row);
  if (name == LNotification::InternName(NID_COPY_FROM_LOOK_REQ)) CopyLook(row, m_menuRow);
  return 1;
}

// --- Helpers ---

String LEditLookListDlg::GetRowLabel(ULONG row) const {
  if (m_liveControl) return m_liveControl->GetLookIndexName(static_cast<LONG>(row));
  // Without a live control the label is numbered with two digits: row 3 shows "Look Index 03:".
  return String::Format(u"Look Index %02u:", row);
}

String LEditLookListDlg::GetRowLookName(ULONG row) const {
  // The table's look column shows the current choice, which can differ from the entry once the
  // user picks another look.
  if (m_lookTable) return m_lookTable->GetItemText(LookColumn, row);
  return EntryLookName(m_rowEntries->GetAt(row));
}

LONG LEditLookListDlg::GetSelectedRow() const { return m_lookTable ? m_lookTable->GetSelectedIndex() : -1; }

void LEditLookListDlg::SelectRow(LONG row) {
  // Negative rows, including the -1 of no selection, are ignored; a single row is selected as a
  // one-row range.
  if (m_lookTable && row >= 0) m_lookTable->SelectRange(row, row, true);
}

}  // namespace Qv
