// What the designer's add and edit dialogs share about their fields: an editable id combo that
// takes a typed id into its list, the item a setter selects or appends, ids forced to upper case
// while typed, an OK refused while the id is empty, and the edit title from the dialog's string
// table. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"

namespace Qv::EntryDialogFields {

using String = StringT<WCHAR, char>;

// The child of that name as a T; null when missing or of another class.
template <class T>
RCPtr<T> FindChild(const LControl& parent, const WCHAR* name) {
  return RCPtr<T>(dynamic_cast<T*>(parent.GetChild(name).Get()));
}

// An editable combo adds a typed text that matches no item and selects it; every combo gets the
// texts as its items, in order.
void OfferTexts(LComboBox& combo, const StringArrayT<WCHAR, char>& texts);
// Selects the first item whose text equals the text unit for unit; none: appends the text as a
// new last item and selects that.
void SelectOrAppend(LComboBox& combo, const String& text);
// The dialog's text becomes the string table's text of the id (empty without one).
void SetTitleFromStringTable(LControl& dialog, const WCHAR* id);
// A validation pass of the id combo: its proposed text in upper case, accepted. Nothing for
// another sender or parameter.
void UpperCaseProposedId(const LComboBox* idBox, const NotificationDistributorRCPtr& distributor,
                         const ConstNotificationRCPtr& notification);
// What an editable combo shows: its text box's text (typed, or the item chosen); otherwise the
// chosen item's text.
String ComboText(const LComboBox& combo);
// "NID_DIALOG_CLOSING" of an OK while the combo shows no text cancelled; nothing without combo.
void RefuseOkWithoutText(const LDialog& dialog, const LComboBox* combo, const ConstNotificationRCPtr& notification);
// The closing arguments a "NID_DIALOG_CLOSING" carries; null for any other parameter.
LCancelArgs* ClosingArgs(const ConstNotificationRCPtr& notification);

}  // namespace Qv::EntryDialogFields
