/*
 * Builds the dialog from its template's named children and moves one entry between them and the
 * caller. Initialize looks up the id combo and both text boxes by name, fills the combo from the
 * string table, and subscribes id validation and closing. SetEntry writes an entry into the boxes
 * and GetEntry reads it back. The value passes through EscapeValue on the way in and UnescapeValue
 * on the way out, and the two undo each other.
 */
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"

#include "Device/QvFramework/Controls/EntryDialogFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include <string>

namespace Qv {

namespace {

// Names the template's children must carry. A child not found leaves its field null, and every
// later use skips that field.
constexpr WCHAR IdBoxName[] = u"comboTextBoxStringTableEntryID";
constexpr WCHAR ValueBoxName[] = u"textBoxStringTableEntryValue";
constexpr WCHAR HelpBoxName[] = u"textBoxStringTableEntryHelp";
constexpr WCHAR EditTitleId[] = u"LABEL_EDIT_STRING_TABLE_ENTRY";

constexpr WCHAR Backslash = u'\\';

}  // namespace

LAddEditStringTableEntryDlg::~LAddEditStringTableEntryDlg() {
  if (m_entryHandlers) m_entryHandlers->DetachOwner();
}

void LAddEditStringTableEntryDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                      const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_entryHandlers, IsInitialized(), distributor, notification);
}

QVRESULT LAddEditStringTableEntryDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                const WCHAR* name) {
  return UnregisterThroughClassTable(m_entryHandlers, distributor, name);
}

QVRESULT LAddEditStringTableEntryDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  if (result < 0) return result;
  const RCPtr<LControl> keepAlive(this);
  m_entryHandlers = RCPtr<EntryHandlers>(new EntryHandlers(this));
  m_idBox = EntryDialogFields::FindChild<LComboBox>(*this, IdBoxName);
  if (m_idBox) EntryDialogFields::OfferTexts(*m_idBox, LStringTable::GetAllStringIds());
  m_valueBox = EntryDialogFields::FindChild<LTextBox>(*this, ValueBoxName);
  m_helpBox = EntryDialogFields::FindChild<LTextBox>(*this, HelpBoxName);
  if (m_helpBox) m_helpBox->SetMultiLine(true);
  if (m_idBox) {
    m_entryHandlers->RegisterForNotification(&LAddEditStringTableEntryDlg::OnIdValidating, m_idBox,
                                             NID_TEXTBOX_VALIDATING);
  }
  // Subscribed on the dialog itself, so it runs even when the id combo is missing.
  m_entryHandlers->RegisterForNotification(&LAddEditStringTableEntryDlg::OnDialogClosing, RCPtr<LControl>(this),
                                           NID_DIALOG_CLOSING);
  return 0;
}

QVRESULT LAddEditStringTableEntryDlg::SetEntry(const String& id, const String& value, const String& help) {
  const RCPtr<LControl> keepAlive(this);
  // Set before the id check, so a call with an empty id still retitles the dialog while leaving
  // every box untouched.
  EntryDialogFields::SetTitleFromStringTable(*this, EditTitleId);
  if (id.IsEmpty()) return E_FAIL;
  if (m_idBox) EntryDialogFields::SelectOrAppend(*m_idBox, id);
  if (m_valueBox) m_valueBox->SetText(EscapeValue(value));
  if (m_helpBox) m_helpBox->SetText(help);
  return 0;
}

QVRESULT LAddEditStringTableEntryDlg::GetEntry(String& id, String& value, String& help) const {
  // Both failure checks come before any output is written, so a failed call leaves id, value and
  // help as the caller passed them.
  if (!m_idBox) return E_FAIL;
  const String shownId = EntryDialogFields::ComboText(*m_idBox);
  if (shownId.IsEmpty()) return E_FAIL;
  value = m_valueBox ? UnescapeValue(m_valueBox->GetText()) : String();
  id = shownId;
  help = m_helpBox ? m_helpBox->GetText() : String();
  return 0;
}

LAddEditStringTableEntryDlg::String LAddEditStringTableEntryDlg::EscapeValue(const String& value) {
  const WCHAR* units = value.GetCString();
  std::u16string escaped;
  // This is only a lower bound, since each escaped unit takes two: a value of backslash, a, tab
  // grows from three units to five.
  escaped.reserve(value.GetLength());
  for (ULONG index = 0; index < value.GetLength(); ++index) {
    switch (units[index]) {
      case Backslash:
        escaped += u"\\\\";
        break;
      case u'\n':
        escaped += u"\\n";
        break;
      case u'\t':
        escaped += u"\\t";
        break;
      default:
        escaped += units[index];
    }
  }
  return String(escaped.c_str());
}

LAddEditStringTableEntryDlg::String LAddEditStringTableEntryDlg::UnescapeValue(const String& typed) {
  const WCHAR* units = typed.GetCString();
  const ULONG length = typed.GetLength();
  std::u16string value;
  value.reserve(length);
  for (ULONG index = 0; index < length; ++index) {
    const WCHAR unit = units[index];
    // Zero past the last unit matches none of the three escape letters, so a trailing backslash is
    // copied as it is.
    const WCHAR next = index + 1 < length ? units[index + 1] : 0;
    // Pairs are consumed from the left. Backslash, backslash, n gives a backslash followed by a
    // plain n, not a line feed; backslash, q stays as both units.
    if (unit != Backslash || (next != Backslash && next != u'n' && next != u't')) {
      value += unit;
      continue;
    }
    value += next == u'n' ? u'\n' : next == u't' ? u'\t' : Backslash;
    // Skips the escape's second unit, which is already turned into one output unit.
    ++index;
  }
  return String(value.c_str());
}

NHRESULT LAddEditStringTableEntryDlg::OnIdValidating(const NotificationDistributorRCPtr& distributor,
                                                     const ConstNotificationRCPtr& notification) {
  EntryDialogFields::UpperCaseProposedId(m_idBox.Get(), distributor, notification);
  return 1;
}

NHRESULT LAddEditStringTableEntryDlg::OnDialogClosing(const NotificationDistributorRCPtr&,
                                                      const ConstNotificationRCPtr& notification) {
  EntryDialogFields::RefuseOkWithoutText(*this, m_idBox.Get(), notification);
  return 1;
}

}  // namespace Qv
