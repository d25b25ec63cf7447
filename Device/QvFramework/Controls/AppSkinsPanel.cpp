/*
 * Lists an application descriptor's skins in a two-column list: the skin object itself in the
 * first column, its joined suffixes in the second, and the running skin's row marked alternate.
 * Four buttons add or edit a skin through a modal name dialog, remove one after a confirmation, or
 * load the selected skin into the application; each such change emits NID_VALUE_CHANGE. A
 * selection the user makes is passed on as NID_SELECTION_CHANGE, which the m_refreshing flag holds
 * back while the panel fills the list itself. Row indexes equal skin indexes in the descriptor,
 * and selection, removal and loading rely on that.
 */
#include "Device/QvFramework/Controls/AppSkinsPanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"

namespace Qv {
namespace {

const WCHAR CurrentSkinIndexKey[] = u"CurrentSkinIndex";

// The application's current skin index; -1 without application.
LONG ApplicationSkinIndex() {
  LFrameworkApp* application = GetFrameworkApp();
  return application != nullptr ? application->GetCurrentSkinIndex() : -1;
}

// The suffix column: ".Large.Dark".
StringT<WCHAR, char> SuffixColumnText(const AppSkinName& name) {
  StringT<WCHAR, char> text;
  // Each suffix is preceded by the separator and none trails; a name without suffixes gives an
  // empty column.
  for (ULONG index = 0; index < name.Suffixes.GetCount(); ++index) text += SuffixTextSeparator + name.Suffixes.GetAt(index);
  return text;
}

void Enable(const RCPtr<LButton>& button, bool enabled) {
  if (button) button->SetEnabled(enabled);
}

}  // namespace

LAppSkinsPanel::~LAppSkinsPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LAppSkinsPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LAppSkinsPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                   const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LAppSkinsPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // When the base initialization fails, no child is looked up and no handler is made.
  if (result < 0) return result;
  m_handlers = RCPtr<SkinsPanelHandlers>(new SkinsPanelHandlers(this));
  // The flag holds back selection forwarding while the lookups and subscriptions run.
  m_refreshing = true;
  QVRESULT answer = 0;
  try {
    m_list = dynamic_cast<LMultiColumnListBox*>(GetChild(u"multiColumnListBox").Get());
    if (m_list) {
      m_list->SetColumnTitle(0, u"Skin Name");
      m_list->SetColumnTitle(1, u"Skin Suffixes");
    }
    m_addButton = dynamic_cast<LButton*>(GetChild(u"buttonAddSkin").Get());
    m_editButton = dynamic_cast<LButton*>(GetChild(u"buttonEditSkin").Get());
    m_removeButton = dynamic_cast<LButton*>(GetChild(u"buttonRemoveSkin").Get());
    m_loadButton = dynamic_cast<LButton*>(GetChild(u"buttonLoadSelectedSkin").Get());
    // A missing child is refused with E_INVALIDARG and leaves its subscription out.
    for (const RCPtr<LButton>* button : {&m_addButton, &m_editButton, &m_removeButton, &m_loadButton}) {
      m_handlers->RegisterForNotification(&LAppSkinsPanel::OnButtonClick, *button, NID_LEFT_CLICK);
    }
    m_handlers->RegisterForNotification(&LAppSkinsPanel::OnSelectionChange, m_list, NID_SELECTION_CHANGE);
  } catch (const std::exception&) {
    answer = E_FAIL;
  }
  m_refreshing = false;
  return answer;
}

QVRESULT LAppSkinsPanel::SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor) {
  // A null descriptor is refused and the list keeps its old rows.
  if (!descriptor) return E_INVALIDARG;
  const RCPtr<LAppSkinsPanel> keepAlive(this);
  m_refreshing = true;
  m_descriptor = descriptor;
  const LONG current = ApplicationSkinIndex();
  const ULONG count = descriptor->GetSkins().GetCount();
  if (m_list) {
    m_list->RemoveAllItems();
    for (ULONG index = 0; index < count; ++index) {
      const RCPtr<LAppSkin>& skin = descriptor->GetSkins().GetAt(index);
      const RCPtr<LMultiColumnListBox::Items> row(new LMultiColumnListBox::Items());
      // The skin object itself sits in the first column; GetSelectedAppSkin reads it back from
      // there.
      row->AddItem(skin);
      row->AddItem(new LStringWrapper(skin ? SuffixColumnText(skin->GetName()) : StringT<WCHAR, char>()));
      m_list->InsertRow(index, row);
      // Only the row whose index equals the application's current skin index is marked.
      m_list->SetItemAlternate(index, static_cast<LONG>(index) == current);
    }
  }
  // An empty descriptor disables edit and remove; the add and load buttons are left as they were.
  if (count == 0) {
    Enable(m_editButton, false);
    Enable(m_removeButton, false);
  } else if (m_list) {
    m_list->SelectRange(-1, -1, true);
    // The index comes from the user's settings file: one naming no skin selects nothing.
    if (current >= 0 && static_cast<ULONG>(current) < count) m_list->SelectRange(current, -1, true);
  }
  m_refreshing = false;
  return 0;
}

LONG LAppSkinsPanel::GetSelectedIndex() const { return m_list ? m_list->GetSelectedIndex() : -1; }

RCPtr<LAppSkin> LAppSkinsPanel::GetSelectedAppSkin() const {
  const LONG row = GetSelectedIndex();
  if (row < 0 || !m_list) return nullptr;
  // The first column of the selected row holds the skin, cast back from the list's item.
  return CastToAppSkin(const_cast<LTaggableObject*>(m_list->GetItemAt(0, static_cast<ULONG>(row)).Get()));
}

const AppSkinName& LAppSkinsPanel::GetSelectedAppSkinName() const {
  // The empty name lives on the heap and is never freed, so the reference returned for no
  // selection stays valid.
  static const AppSkinName* const none = new AppSkinName();
  const RCPtr<LAppSkin> skin = GetSelectedAppSkin();
  // The skin stays alive in the descriptor while the panel shows it.
  return skin ? skin->GetName() : *none;
}

QVRESULT LAppSkinsPanel::RemoveSkinAt(LONG index) {
  if (!m_descriptor) return E_FAIL;
  LApplicationDescriptor::Skins& skins = m_descriptor->GetSkins();
  const ULONG count = skins.GetCount();
  // A negative index turns into a huge ULONG and is refused, and so is any removal that would
  // leave no skin: with a count of 1, E_FAIL.
  if (static_cast<ULONG>(index) >= count || count <= 1) return E_FAIL;
  const RCPtr<LAppSkinsPanel> keepAlive(this);
  const LONG current = ApplicationSkinIndex();
  RCPtr<LAppSkin> removed;
  skins.RemoveItem(static_cast<ULONG>(index), removed);
  if (m_list) {
    m_list->RemoveRow(static_cast<ULONG>(index));
    // The selection moves to the row before the removed one, or to row 0 when the first row was
    // removed.
    m_list->SelectRange(index > 0 ? index - 1 : 0, -1, true);
  }
  // A current index naming no skin is left alone: it shifts only to keep naming the same skin.
  if (index < current && static_cast<ULONG>(current) < count) {
    const LONG shifted = current - 1;
    if (const RCPtr<LControlFactory> factory = GetControlFactory()) factory->SetCurrentSkinIndex(shifted);
    LFrameworkApp* application = GetFrameworkApp();
    IIniFileManager::Handle settings =
        application != nullptr ? application->GetSettingsFile(LFrameworkApp::UserSettings) : nullptr;
    if (settings != nullptr && application->GetIniFileManager() != nullptr) {
      application->GetIniFileManager()->SetInt(settings, CurrentSkinIndexKey, shifted);
    }
  }
  // Emitted after every removal, whether or not the current index shifted.
  Emit(NID_VALUE_CHANGE);
  return 0;
}

Array<AppSkinName> LAppSkinsPanel::GetSkinNames() const {
  Array<AppSkinName> names;
  if (!m_descriptor) return names;
  for (ULONG index = 0; index < m_descriptor->GetSkins().GetCount(); ++index) {
    const RCPtr<LAppSkin>& skin = m_descriptor->GetSkins().GetAt(index);
    names.AddItem(skin ? skin->GetName() : AppSkinName());
  }
  return names;
}

void LAppSkinsPanel::MarkRow(LONG index) {
  if (!m_list) return;
  // At most one row is marked: the one at the index, or none when the index is outside the list.
  for (ULONG row = 0; row < m_list->GetItemCount(); ++row) m_list->SetItemAlternate(row, static_cast<LONG>(row) == index);
}

bool LAppSkinsPanel::IsDesignerSkinRow(LONG row) const {
  // The designer skin is recognised by the first column's text alone.
  return m_list && row >= 0 && m_list->GetItemText(0, static_cast<ULONG>(row)) == FrameworkSkinName;
}

void LAppSkinsPanel::RunSkinDialog(bool edit) {
  if (!m_descriptor) return;
  const LONG selected = GetSelectedIndex();
  if (edit && selected < 0) return;
  const RCPtr<LAddEditAppSkinDlg> dialog = OpenDesignerWindow<LAddEditAppSkinDlg>(u"dialogAddEditSkin", DialogWindowFlags);
  if (!dialog) return;
  // Editing passes the selected row, so the dialog knows which name is being changed; adding
  // passes -1.
  dialog->SetSkinNames(GetSkinNames(), edit ? selected : -1);
  // Any result other than 1 abandons the dialog without changes.
  if (dialog->DoModal() != 1) return;
  AppSkinName name;
  if (FAILED(dialog->GetAppSkinName(name))) return;
  RCPtr<LAppSkin> changed;
  if (edit) {
    changed = GetSelectedAppSkin();
    if (!changed) return;
  } else {
    changed = LAppSkin::Create(AppSkinName(), nullptr, nullptr, LAppSkin::Roots());
    // With no row selected there is nothing to copy: the new skin starts empty.
    if (const RCPtr<LAppSkin> source = GetSelectedAppSkin()) changed->CopyFrom(*source);
    m_descriptor->GetSkins().AddItem(changed);
  }
  changed->SetAppSkinName(name);
  // The whole list is rebuilt under m_refreshing, so the rebuild raises no selection forwarding.
  SetApplicationDescriptor(m_descriptor);
  Emit(NID_VALUE_CHANGE, changed);
}

NHRESULT LAppSkinsPanel::OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  const RCPtr<LAppSkinsPanel> keepAlive(this);
  const LNotificationDistributor* sender = distributor.Get();
  const LONG selected = GetSelectedIndex();
  // The pressed button is told apart by comparing the distributor with each button.
  if (sender == m_loadButton.Get()) {
    if (selected < 0) return 1;
    // The row index is used as the application's skin index.
    if (LFrameworkApp* application = GetFrameworkApp()) application->SetSkin(selected);
    MarkRow(selected);
    Emit(NID_VALUE_CHANGE);
  } else if (sender == m_removeButton.Get()) {
    const RCPtr<LAppSkin> skin = GetSelectedAppSkin();
    LFrameworkApp* application = GetFrameworkApp();
    if (!skin || application == nullptr) return 1;
    const StringT<WCHAR, char> question =
        StringT<WCHAR, char>::Format(u"Are you sure you want to remove Skin: %s", skin->GetName().ToString().GetCString());
    if (application->ShowMessageBox(question, u"Remove Skin", 4) == 6) RemoveSkinAt(selected);
  } else if (sender == m_editButton.Get() || sender == m_addButton.Get()) {
    RunSkinDialog(sender == m_editButton.Get());
  }
  return 1;
}

NHRESULT LAppSkinsPanel::OnSelectionChange(const NotificationDistributorRCPtr&,
                                           const ConstNotificationRCPtr& notification) {
  const LONG selected = GetSelectedIndex();
  if (selected < 0) {
    Enable(m_editButton, false);
    Enable(m_removeButton, false);
    Enable(m_loadButton, false);
    return 0;
  }
  const RCPtr<LAppSkinsPanel> keepAlive(this);
  // Forwarded only when the list itself did not change it during a refresh, with the list's own
  // parameter.
  if (!m_refreshing) Emit(NID_SELECTION_CHANGE, notification->GetParameter());
  const bool designerSkin = IsDesignerSkinRow(selected);
  // The running skin and the designer skin can be neither edited nor removed, and the designer
  // skin cannot be loaded.
  Enable(m_editButton, selected != ApplicationSkinIndex() && !designerSkin);
  Enable(m_removeButton, selected != ApplicationSkinIndex() && !designerSkin);
  Enable(m_loadButton, !designerSkin);
  return 0;
}

}  // namespace Qv
