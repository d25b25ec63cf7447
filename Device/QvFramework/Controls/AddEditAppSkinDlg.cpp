/*
 * Implements the skin dialog. Suffix text is split on, and joined with, the suffix separator.
 * Initialize finds the two boxes and hooks the dialog's own closing; SetSkinNames fills the boxes
 * from the edited skin, so it must follow Initialize. Closing with OK reads the boxes back and
 * checks the name against every other skin. Notifications reach the dialog through its handler
 * table, which is made in Initialize and detached from the dialog in the destructor.
 */
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"

namespace Qv {

QVRESULT SplitSkinSuffixes(const StringT<WCHAR, char>& text, StringArrayT<WCHAR, char>& suffixes) {
  // Cleared first, so the empty text leaves no suffixes at all.
  suffixes.RemoveAll();
  // Split makes one empty piece of the empty text, where there is no suffix at all.
  if (!text.IsEmpty()) suffixes.Split(text, SuffixTextSeparator, false, false);
  return 0;
}

StringT<WCHAR, char> JoinSkinSuffixes(const StringArrayT<WCHAR, char>& suffixes) {
  StringT<WCHAR, char> text;
  // For ("Large", "Dark") the loop gives "Large", the separator, then "Dark": a separator goes
  // between pieces, never before the first or after the last.
  for (ULONG index = 0; index < suffixes.GetCount(); ++index) {
    if (index > 0) text += SuffixTextSeparator;
    text += suffixes.GetAt(index);
  }
  return text;
}


LAddEditAppSkinDlg::~LAddEditAppSkinDlg() {
  // The handler table is cut off from the dialog it points back to.
  if (m_handlers) m_handlers->DetachOwner();
}

void LAddEditAppSkinDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                             const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LAddEditAppSkinDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                       const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LAddEditAppSkinDlg::Initialize() {
  // The dialog's own result is kept; the set-up below runs even when it failed, and a positive
  // result is reported as 0.
  const QVRESULT result = LDialog::Initialize();
  m_handlers = RCPtr<SkinDialogHandlers>(new SkinDialogHandlers(this));
  m_nameBox = dynamic_cast<LTextBox*>(GetChild(u"textBoxSkinName").Get());
  m_suffixBox = dynamic_cast<LTextBox*>(GetChild(u"textBoxSkinSuffixes").Get());
  // Registered on the dialog itself, so the check runs whenever it closes.
  m_handlers->RegisterForNotification(&LAddEditAppSkinDlg::OnDialogClosing, this, NID_DIALOG_CLOSING);
  return result < 0 ? result : 0;
}

QVRESULT LAddEditAppSkinDlg::SetSkinNames(const Array<AppSkinName>& names, LONG index) {
  m_skinNames = names;
  // Kept before the index is checked, so a new skin (index -1) still has every name IsNameAllowed
  // compares with, and no entry is skipped.
  m_editIndex = index;
  if (index < 0) return E_FAIL;
  String title;
  // With no string table the title becomes the empty text.
  if (GetStringTable()) GetStringTable()->GetString(u"LABEL_EDIT_SKIN_DIALOG", &title);
  SetText(title);
  // The title has changed even for an index past the names.
  if (static_cast<ULONG>(index) >= names.GetCount()) return E_FAIL;
  const AppSkinName& name = names.GetAt(static_cast<ULONG>(index));
  if (m_nameBox) m_nameBox->SetText(name.Name);
  if (m_suffixBox) m_suffixBox->SetText(JoinSkinSuffixes(name.Suffixes));
  return 0;
}

QVRESULT LAddEditAppSkinDlg::GetAppSkinName(AppSkinName& name) const {
  if (!m_nameBox || !m_suffixBox || m_nameBox->GetText().IsEmpty()) return E_FAIL;
  name.Name = m_nameBox->GetText();
  SplitSkinSuffixes(m_suffixBox->GetText(), name.Suffixes);
  return 0;
}

bool LAddEditAppSkinDlg::IsNameAllowed(const AppSkinName& name) const {
  if (name.Name.IsEmpty() || name.Name.CompareTo(FrameworkSkinName, false) == 0) return false;
  for (ULONG index = 0; index < m_skinNames.GetCount(); ++index) {
    // The edited skin's own entry is skipped, so keeping its name is allowed; with m_editIndex -1
    // every entry is compared.
    if (static_cast<LONG>(index) != m_editIndex && m_skinNames.GetAt(index).MatchesIgnoringCase(name)) return false;
  }
  return true;
}

NHRESULT LAddEditAppSkinDlg::OnDialogClosing(const NotificationDistributorRCPtr&,
                                             const ConstNotificationRCPtr& notification) {
  // Only OK (dialog result 1) is checked, and only with both boxes; other closings pass unchecked.
  if (GetDialogResult() != 1 || !m_nameBox || !m_suffixBox) return 1;
  const auto* closing = notification->GetParameterAs<LCancelArgs>();
  AppSkinName name;
  if (closing != nullptr && (FAILED(GetAppSkinName(name)) || !IsNameAllowed(name))) {
    // The closing parameter is handed over as const; the cancel flag is written through it to keep
    // the dialog open.
    const_cast<LCancelArgs*>(closing)->Cancel = true;
  }
  return 1;
}

}  // namespace Qv
