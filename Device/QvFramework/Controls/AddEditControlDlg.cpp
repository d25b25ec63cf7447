/*
 * Implements the control dialog. Initialize finds the class combo, the name box and the skin list
 * by their template names, fills the combo with every descriptor class, and hooks the combo's
 * selection change, the name box's text change and the dialog's closing. A class change refills
 * the skin list. A name change enables OK only for an allowed name not already used. Closing with
 * OK is refused while the class or the name is empty, or while the class has skins but none is
 * selected. The handler table is made in Initialize and detached from the dialog in the
 * destructor.
 */
#include "Device/QvFramework/Controls/AddEditControlDlg.h"

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/EntryDialogFields.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

namespace Qv {

namespace {

// Child names from the dialog's template, and the string-table id of the edit title.
constexpr WCHAR ClassComboName[] = u"comboTextBoxControlClassName";
constexpr WCHAR NameBoxName[] = u"textBoxControlName";
constexpr WCHAR SkinListName[] = u"listBoxSkinName";
constexpr WCHAR OkButtonName[] = u"buttonOK";
constexpr WCHAR EditTitleId[] = u"LABEL_EDIT_CHILD_DIALOG";

// GetNameCharacters derives the upper-case letters from these lower-case ones.
constexpr WCHAR LowerCaseLetters[] = u"abcdefghijklmnopqrstuvwxyz";
constexpr WCHAR Digits[] = u"1234567890";

}  // namespace

LAddEditControlDlg::~LAddEditControlDlg() {
  if (m_controlDlgHandlers) m_controlDlgHandlers->DetachOwner();
}

void LAddEditControlDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                             const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_controlDlgHandlers, IsInitialized(), distributor, notification);
}

QVRESULT LAddEditControlDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                       const WCHAR* name) {
  return UnregisterThroughClassTable(m_controlDlgHandlers, distributor, name);
}

LAddEditControlDlg::String LAddEditControlDlg::GetNameCharacters() {
  const String lower(LowerCaseLetters);
  // 26 lower-case, 26 upper-case and 10 digits: 62 characters.
  return lower + lower.ToUpper() + String(Digits);
}

bool LAddEditControlDlg::IsAllowedName(const String& name) {
  if (name.IsEmpty()) return false;
  const String allowed = GetNameCharacters();
  for (ULONG index = 0; index < name.GetLength(); ++index) {
    // Each character must occur somewhere in the allowed text; "my_box" is refused at '_'.
    if (allowed.FindFrom(name.GetCString()[index], 0) < 0) return false;
  }
  return true;
}

QVRESULT LAddEditControlDlg::Initialize() {
  // A failure of the dialog's own set-up leaves the fields usable: the dialog goes on.
  LDialog::Initialize();
  const RCPtr<LControl> keepAlive(this);
  m_controlDlgHandlers = RCPtr<ControlDlgHandlers>(new ControlDlgHandlers(this));
  m_classCombo = EntryDialogFields::FindChild<LComboBox>(*this, ClassComboName);
  m_nameBox = EntryDialogFields::FindChild<LTextBox>(*this, NameBoxName);
  m_skinList = EntryDialogFields::FindChild<LListBox>(*this, SkinListName);
  // The 62 characters are the box's allow list, so typed characters outside them are refused;
  // pasted text is checked in OnNameTextChange.
  if (m_nameBox) m_nameBox->SetCharacterFilter(GetNameCharacters(), true);
  if (m_classCombo) {
    StringArrayT<WCHAR, char> classNames;
    LControlDescriptor::GetAllClassNames(classNames);
    EntryDialogFields::OfferTexts(*m_classCombo, classNames);
    m_controlDlgHandlers->RegisterForNotification(&LAddEditControlDlg::OnClassSelectionChange, m_classCombo,
                                                  NID_SELECTION_CHANGE);
  }
  if (m_nameBox) {
    m_controlDlgHandlers->RegisterForNotification(&LAddEditControlDlg::OnNameTextChange, m_nameBox,
                                                  NID_TEXTBOX_TEXT_CHANGE);
  }
  // Registered on the dialog itself, so the check runs whenever it closes.
  m_controlDlgHandlers->RegisterForNotification(&LAddEditControlDlg::OnDialogClosing, RCPtr<LControl>(this),
                                                NID_DIALOG_CLOSING);
  if (m_classCombo) {
    // The skins of class 0 are listed directly, whether or not the selection change reaches the
    // handler during set-up.
    m_classCombo->SetSelectedIndex(0);
    FillSkinList(EntryDialogFields::ComboText(*m_classCombo));
  }
  // OK starts disabled until a name box change enables it.
  if (const RCPtr<LButton> ok = EntryDialogFields::FindChild<LButton>(*this, OkButtonName)) ok->SetEnabled(false);
  return 0;
}

QVRESULT LAddEditControlDlg::FillSkinList(const String& className) {
  if (!m_skinList) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  // Emptied first, so a class without skins leaves an empty list.
  m_skinList->RemoveAllItems();
  StringArrayT<WCHAR, char> skinNames;
  SkinUtils::GetSkinNamesForClass(className, skinNames);
  // The answer is that of SetItemTexts; the query's own result is not checked.
  const QVRESULT result = m_skinList->SetItemTexts(skinNames);
  // With any skins the first is selected, as SelectSkinName does when no name matches.
  if (m_skinList->GetItemCount() > 0) m_skinList->SelectRange(0, -1, true);
  return result;
}

QVRESULT LAddEditControlDlg::SetClassAndName(const String& className, const String& controlName) {
  const RCPtr<LControl> keepAlive(this);
  EntryDialogFields::SetTitleFromStringTable(*this, EditTitleId);
  // The title is already set when empty input fails.
  if (className.IsEmpty() || controlName.IsEmpty()) return E_FAIL;
  // A class the combo does not list is appended and then selected.
  if (m_classCombo) EntryDialogFields::SelectOrAppend(*m_classCombo, className);
  if (m_nameBox) m_nameBox->SetText(controlName);
  return 0;
}

QVRESULT LAddEditControlDlg::SetExistingNames(const StringArrayT<WCHAR, char>& names) {
  m_existingNames = names;
  return 0;
}

QVRESULT LAddEditControlDlg::SelectSkinName(const String& skinName) {
  // The empty text leaves the selection unchanged and answers 1.
  if (skinName.IsEmpty()) return 1;
  if (!m_skinList) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  if (m_skinList->SelectItemByText(skinName, -1, true) >= 0) return 0;
  // With no match the first skin is selected, so some skin stays chosen, and failure is reported.
  m_skinList->SelectRange(0, -1, true);
  return E_FAIL;
}

QVRESULT LAddEditControlDlg::GetClassAndName(String& className, String& controlName) const {
  if (!m_classCombo || !m_nameBox) return E_FAIL;
  const String shownClass = EntryDialogFields::ComboText(*m_classCombo);
  const String& typedName = m_nameBox->GetText();
  // The outputs are written only after both checks, so a failure leaves them unchanged.
  if (shownClass.IsEmpty() || typedName.IsEmpty()) return E_FAIL;
  className = shownClass;
  controlName = typedName;
  return 0;
}

QVRESULT LAddEditControlDlg::GetSkinName(String& skinName) const {
  // Cleared first, so every path without a current entry answers 1 with an empty name.
  skinName = String();
  const LONG current = m_skinList ? m_skinList->GetCurrentItem() : -1;
  // The current index is checked against the item count before GetItemAt.
  if (current >= 0 && static_cast<ULONG>(current) < m_skinList->GetItemCount()) {
    const ConstRCPtr<LTaggableObject>& item = m_skinList->GetItemAt(static_cast<ULONG>(current));
    if (item) skinName = item->ToString();
  }
  return skinName.IsEmpty() ? 1 : 0;
}

NHRESULT LAddEditControlDlg::OnClassSelectionChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  if (m_classCombo) FillSkinList(EntryDialogFields::ComboText(*m_classCombo));
  return 1;
}

NHRESULT LAddEditControlDlg::OnNameTextChange(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr&) {
  // Only the name box's own text change counts; a change from any other sender is ignored.
  if (!m_nameBox || distributor.Get() != static_cast<LNotificationDistributor*>(m_nameBox.Get())) return 1;
  const RCPtr<LButton> ok = EntryDialogFields::FindChild<LButton>(*this, OkButtonName);
  if (!ok) return 1;
  // A name must be made of allowed characters and not be found in m_existingNames ignoring case:
  // "Button1" against an existing "button1" keeps OK disabled.
  const String& name = m_nameBox->GetText();
  // A paste is not filtered: a name with another character keeps OK disabled too.
  ok->SetEnabled(IsAllowedName(name) && m_existingNames.Find(name, false, 0) < 0);
  return 1;
}

NHRESULT LAddEditControlDlg::OnDialogClosing(const NotificationDistributorRCPtr&,
                                             const ConstNotificationRCPtr& notification) {
  // Only OK (dialog result 1) is checked, and only with both the name box and the class combo.
  if (GetDialogResult() != 1 || !m_nameBox || !m_classCombo) return 1;
  LCancelArgs* args = EntryDialogFields::ClosingArgs(notification);
  if (args == nullptr) return 1;
  String skinName;
  // GetSkinName answers 1 when no skin is selected; that blocks closing only when the list has
  // skins to choose from, so a class without skins may close.
  const bool noSkinThoughListed = GetSkinName(skinName) == 1 && m_skinList && m_skinList->GetItemCount() > 0;
  const bool noClass = EntryDialogFields::ComboText(*m_classCombo).IsEmpty();
  if (noSkinThoughListed || noClass || m_nameBox->GetText().IsEmpty()) args->Cancel = true;
  return 1;
}

}  // namespace Qv
