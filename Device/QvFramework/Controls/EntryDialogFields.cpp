/*
 * Helpers the add and edit dialogs call on their fields: combos filled or given a selected text,
 * the id combo's validation text forced to upper case, and the OK of a dialog cancelled while its
 * combo shows no text. Each function acts only on the controls passed in and keeps no state of its
 * own.
 */
#include "Device/QvFramework/Controls/EntryDialogFields.h"

#include "Device/QvFramework/Notification/Notification.h"

namespace Qv::EntryDialogFields {

void OfferTexts(LComboBox& combo, const StringArrayT<WCHAR, char>& texts) {
  // Only a combo with a text box is told to take typed text into its items.
  if (combo.HasTextBox()) combo.SetAddTypedText(true);
  combo.SetItemTexts(texts);
}

void SelectOrAppend(LComboBox& combo, const String& text) {
  const RCPtr<LComboBox> keepAlive(&combo);
  const RCPtr<LListBox>& list = combo.GetListBox();
  // Without list box nothing can match, so the text is appended.
  const ULONG count = list ? list->GetItemCount() : 0;
  for (ULONG index = 0; index < count; ++index) {
    const ConstRCPtr<LTaggableObject>& item = list->GetItemAt(index);
    if (item && item->ToString() == text) {
      combo.SetSelectedIndex(static_cast<LONG>(index));
      return;
    }
  }
  const LONG added = combo.AddTextItem(text);
  // A negative result from AddTextItem leaves the selection as it was.
  if (added >= 0) combo.SetSelectedIndex(added);
}

void SetTitleFromStringTable(LControl& dialog, const WCHAR* id) { dialog.SetText(dialog.GetLocalizedString(id)); }

void UpperCaseProposedId(const LComboBox* idBox, const NotificationDistributorRCPtr& distributor,
                         const ConstNotificationRCPtr& notification) {
  // Only a validation pass that the id combo itself distributes is changed.
  if (idBox == nullptr || distributor.Get() != static_cast<const LNotificationDistributor*>(idBox)) return;
  const auto* passed = notification ? notification->GetParameterAs<LTextValidationParams>() : nullptr;
  if (passed == nullptr) return;
  // The pass lends its parameter to every receiver to correct.
  auto* params = const_cast<LTextValidationParams*>(passed);
  params->ProposedText = params->ProposedText.ToUpper();
  params->Accept = true;
}

LCancelArgs* ClosingArgs(const ConstNotificationRCPtr& notification) {
  const auto* args = notification ? notification->GetParameterAs<LCancelArgs>() : nullptr;
  return const_cast<LCancelArgs*>(args);
}

String ComboText(const LComboBox& combo) {
  const RCPtr<LControl>& textBox = combo.GetTextBox();
  return textBox ? textBox->GetText() : combo.GetText();
}

void RefuseOkWithoutText(const LDialog& dialog, const LComboBox* combo, const ConstNotificationRCPtr& notification) {
  // Only a close with result 1 is checked; any other result closes freely.
  if (dialog.GetDialogResult() != 1 || combo == nullptr) return;
  LCancelArgs* args = ClosingArgs(notification);
  if (args != nullptr && ComboText(*combo).IsEmpty()) args->Cancel = true;
}

}  // namespace Qv::EntryDialogFields
