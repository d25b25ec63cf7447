/*
 * Implements the create-parameter dialog. It has an id combo, a type combo and four value editors,
 * one per type (boolean combo, integer and real up-downs, text box), and shows only the editor of
 * the selected type. Initialize finds the fields, offers the known ids and the type names, gives
 * both number fields the value range, and hooks the type change, the id validation and the
 * dialog's closing. SetParam, when editing, writes the value text into its type's editor and locks
 * the type; GetParam formats the shown editor's value back into text. The static Read and Format
 * helpers convert between text and values, clamping numbers to ValueMinimum..ValueMaximum.
 */
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/Controls/EntryDialogFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Base/WideString.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

constexpr WCHAR IdBoxName[] = u"comboTextBoxParamID";
constexpr WCHAR TypeBoxName[] = u"comboBoxCreateParamType";
constexpr WCHAR TextValueName[] = u"textBoxParamValue";
constexpr WCHAR BooleanValueName[] = u"comboBoxParamValue";
constexpr WCHAR IntegerValueName[] = u"numericUpDownParamValueInt";
constexpr WCHAR RealValueName[] = u"numericUpDownParamValueReal";
constexpr WCHAR EditTitleId[] = u"LABEL_EDIT_CREATE_PARAM";

// The boolean combo's items.
constexpr LONG FalseItem = 0;
constexpr LONG TrueItem = 1;

// The field's value, mapped back from its normalized position through the field's own conversion.
double FieldValue(const LNumericUpDown& field) { return field.NormalizedToValue(field.GetNormalizedValue()); }

void SetUpNumberField(LNumericUpDown& field) {
  // Both number fields span ValueMinimum..ValueMaximum and start at 0.
  field.SetValueRange(LAddEditCreateParamEntryDlg::ValueMinimum, LAddEditCreateParamEntryDlg::ValueMaximum, 0);
  field.SetRangeValue(0.0);
}

}  // namespace

LAddEditCreateParamEntryDlg::~LAddEditCreateParamEntryDlg() {
  if (m_paramHandlers) m_paramHandlers->DetachOwner();
}

void LAddEditCreateParamEntryDlg::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                      const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_paramHandlers, IsInitialized(), distributor, notification);
}

QVRESULT LAddEditCreateParamEntryDlg::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                const WCHAR* name) {
  return UnregisterThroughClassTable(m_paramHandlers, distributor, name);
}

QVRESULT LAddEditCreateParamEntryDlg::Initialize() {
  const QVRESULT result = LDialog::Initialize();
  // A failing dialog set-up stops here: no field is found and no handler is registered, so later
  // calls see only null fields.
  if (result < 0) return result;
  const RCPtr<LControl> keepAlive(this);
  m_paramHandlers = RCPtr<ParamHandlers>(new ParamHandlers(this));
  m_idBox = EntryDialogFields::FindChild<LComboBox>(*this, IdBoxName);
  m_typeBox = EntryDialogFields::FindChild<LComboBox>(*this, TypeBoxName);
  m_textValue = EntryDialogFields::FindChild<LTextBox>(*this, TextValueName);
  m_booleanValue = EntryDialogFields::FindChild<LComboBox>(*this, BooleanValueName);
  m_integerValue = EntryDialogFields::FindChild<LNumericUpDown>(*this, IntegerValueName);
  m_realValue = EntryDialogFields::FindChild<LNumericUpDown>(*this, RealValueName);
  if (m_idBox) {
    StringArrayT<WCHAR, char> ids;
    for (const String& id : LCreateParamTable::GetKnownIds()) ids.Add(id);
    EntryDialogFields::OfferTexts(*m_idBox, ids);
  }
  if (m_typeBox) {
    StringArrayT<WCHAR, char> names;
    // The type names are added in type order, so a combo item's index is the type number that
    // SetParam selects and GetParam reads back.
    for (int type = 0; type < TypeCount; ++type) {
      String name;
      LCreateParamTable::GetTypeName(type, name);
      names.Add(name);
    }
    m_typeBox->SetItemTexts(names);
  }
  if (m_realValue) {
    SetUpNumberField(*m_realValue);
    // Only the real field is given RealDecimalPlaces.
    m_realValue->SetDecimalPlaces(RealDecimalPlaces);
  }
  if (m_integerValue) SetUpNumberField(*m_integerValue);
  if (m_typeBox) {
    m_paramHandlers->RegisterForNotification(&LAddEditCreateParamEntryDlg::OnTypeChange, m_typeBox,
                                             NID_SELECTION_CHANGE);
  }
  if (m_idBox) {
    m_paramHandlers->RegisterForNotification(&LAddEditCreateParamEntryDlg::OnIdValidating, m_idBox,
                                             NID_TEXTBOX_VALIDATING);
  }
  m_paramHandlers->RegisterForNotification(&LAddEditCreateParamEntryDlg::OnDialogClosing, RCPtr<LControl>(this),
                                           NID_DIALOG_CLOSING);
  // Not yet delivered: the editors keep the visibility the template gives them.
  if (m_typeBox) m_typeBox->SetSelectedIndex(BooleanType);
  return 0;
}

QVRESULT LAddEditCreateParamEntryDlg::SetParam(const String& id, const String& valueText, int type) {
  const RCPtr<LControl> keepAlive(this);
  EntryDialogFields::SetTitleFromStringTable(*this, EditTitleId);
  // Empty id or unknown type fails after the title has changed, with no field touched.
  if (id.IsEmpty() || type < 0 || type >= TypeCount) return E_FAIL;
  switch (type) {
    case BooleanType:
      // Any text other than "true" in any letter case selects False.
      if (m_booleanValue) m_booleanValue->SetSelectedIndex(ReadBooleanValue(valueText) ? TrueItem : FalseItem);
      break;
    case IntegerType:
      if (m_integerValue) m_integerValue->SetRangeValue(ReadIntegerValue(valueText));
      break;
    case RealType:
      if (m_realValue) m_realValue->SetRangeValue(ReadRealValue(valueText));
      break;
    case StringType:
      if (m_textValue) m_textValue->SetText(valueText);
      break;
  }
  if (m_typeBox) {
    m_typeBox->SetSelectedIndex(type);
    // The type is locked, so editing changes only the id and the value.
    m_typeBox->SetEnabled(false);
  }
  // The combo sends no change when the type was selected already.
  ShowEditorOf(type);
  // An id missing from the known ones is appended, then selected.
  if (m_idBox) EntryDialogFields::SelectOrAppend(*m_idBox, id);
  return 0;
}

QVRESULT LAddEditCreateParamEntryDlg::GetParam(String& id, String& valueText, int& type) const {
  if (!m_idBox || !m_typeBox) return E_FAIL;
  const String shownId = EntryDialogFields::ComboText(*m_idBox);
  const LONG selected = m_typeBox->GetSelectedIndex();
  // A null editor covers both a selection outside the four types (-1 with nothing selected) and a
  // field missing from the template, so the switch below may use the editor directly.
  if (shownId.IsEmpty() || GetEditorOf(selected) == nullptr) return E_FAIL;
  switch (selected) {
    case BooleanType:
      // Any item but False reads as "True".
      valueText = m_booleanValue->GetSelectedIndex() == FalseItem ? String(u"False") : String(u"True");
      break;
    case IntegerType:
      // Truncated toward zero and clamped: 12.7 gives "12" and -3.9 gives "-3".
      valueText = FormatIntegerValue(FieldValue(*m_integerValue));
      break;
    case RealType:
      valueText = FormatRealValue(FieldValue(*m_realValue));
      break;
    default:
      valueText = m_textValue->GetText();
  }
  type = static_cast<int>(selected);
  id = shownId;
  return 0;
}

// "True" or "TRUE" give true; "1" or "yes" give false.
bool LAddEditCreateParamEntryDlg::ReadBooleanValue(const String& text) { return text.ToUpper() == u"TRUE"; }

// _wtoi reads the leading digits and gives 0 for text that starts with none: "42px" reads 42,
// "abc" reads 0.
LONG LAddEditCreateParamEntryDlg::ReadIntegerValue(const String& text) { return _wtoi(text.GetCString()); }

double LAddEditCreateParamEntryDlg::ReadRealValue(const String& text) {
  const double value = _wtof(text.GetCString());
  // NaN is turned into 0 here, because std::clamp would return it unchanged.
  if (std::isnan(value)) return 0.0;
  // Text beyond the range reads as the nearer end, e.g. a value above ValueMaximum reads as
  // ValueMaximum.
  return std::clamp(value, ValueMinimum, ValueMaximum);
}

LAddEditCreateParamEntryDlg::String LAddEditCreateParamEntryDlg::FormatIntegerValue(double value) {
  if (std::isnan(value)) value = 0.0;
  // Clamped before the conversion, which is undefined outside the range.
  const double truncated = std::trunc(std::clamp(value, ValueMinimum, ValueMaximum));
  return String::Format(u"%d", static_cast<int>(truncated));
}

LAddEditCreateParamEntryDlg::String LAddEditCreateParamEntryDlg::FormatRealValue(double value) {
  return String::Format(u"%f", value);
}

// The editor of a type; null for a number outside the four types, or for a field the template
// lacks.
LControl* LAddEditCreateParamEntryDlg::GetEditorOf(LONG type) const {
  switch (type) {
    case BooleanType:
      return m_booleanValue.Get();
    case IntegerType:
      return m_integerValue.Get();
    case RealType:
      return m_realValue.Get();
    case StringType:
      return m_textValue.Get();
    default:
      return nullptr;
  }
}

void LAddEditCreateParamEntryDlg::ShowEditorOf(LONG type) {
  // A type outside the range leaves every editor as it was.
  if (type < 0 || type >= TypeCount) return;
  const RCPtr<LControl> keepAlive(this);
  for (LONG each = 0; each < TypeCount; ++each) {
    // Every editor but the type's own is hidden, so at most one shows.
    if (LControl* editor = GetEditorOf(each)) editor->SetVisible(each == type);
  }
}

NHRESULT LAddEditCreateParamEntryDlg::OnTypeChange(const NotificationDistributorRCPtr& distributor,
                                                   const ConstNotificationRCPtr&) {
  // Only the type combo's own selection change switches editors.
  if (m_typeBox && distributor.Get() == static_cast<LNotificationDistributor*>(m_typeBox.Get())) {
    ShowEditorOf(m_typeBox->GetSelectedIndex());
  }
  return 1;
}

NHRESULT LAddEditCreateParamEntryDlg::OnIdValidating(const NotificationDistributorRCPtr& distributor,
                                                     const ConstNotificationRCPtr& notification) {
  // Handed to the shared helper together with the id box; this handler answers 1 whatever the
  // helper does.
  EntryDialogFields::UpperCaseProposedId(m_idBox.Get(), distributor, notification);
  return 1;
}

NHRESULT LAddEditCreateParamEntryDlg::OnDialogClosing(const NotificationDistributorRCPtr&,
                                                      const ConstNotificationRCPtr& notification) {
  // Handed to the shared helper with the id box, whose name says OK is refused while that box
  // shows no text.
  EntryDialogFields::RefuseOkWithoutText(*this, m_idBox.Get(), notification);
  return 1;
}

}  // namespace Qv
