#include "Device/QvFramework/Controls/Text/TextBox.h"

#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

namespace Qv {

namespace {

constexpr ULONG HasFocusCondition = 0x1;

bool ClipboardHoldsText() {
  LClipboard* clipboard = GetApplicationClipboard();
  LTextBox::String text;
  return clipboard != nullptr && ReadTextItem(clipboard->GetText(), text);
}

}  // namespace

QVRESULT LTextBox::SetText(const String& text) {
  const QVRESULT result = LControl::SetText(text);
  if (result == 0) Emit(NID_TEXTBOX_TEXT_CHANGE);
  return result;
}

const WCHAR* LTextBox::GetEditCommitNotification() const { return NID_TEXTBOX_VALIDATED; }

QVRESULT LTextBox::SetEditText(const String& text) {
  SetText(text);
  return 0;
}

QVRESULT LTextBox::SetReadOnly(bool readOnly) {
  m_readOnly = readOnly;
  return 0;
}

bool LTextBox::Validate() {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LTextValidationParams> params(new LTextValidationParams(GetText(), m_committedText));
  Emit(NID_TEXTBOX_VALIDATING, params);
  if (!params->Accept) return false;
  SetText(params->ProposedText);
  m_committedText = params->ProposedText;
  Emit(NID_TEXTBOX_VALIDATED, params);
  return true;
}

void LTextBox::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return;
  const bool hadFocus = (conditions->PreviousConditions & HasFocusCondition) != 0;
  const bool hasFocus = (conditions->Conditions & HasFocusCondition) != 0;
  if (hadFocus && !hasFocus) Validate();
}

bool LTextBox::CanPerformEdit(LONG kind) const {
  const bool hasText = !GetText().IsEmpty();
  switch (kind) {
    case LClipboard::EditCopy:
      return hasText && GetApplicationClipboard() != nullptr;
    case LClipboard::EditCut:
      return hasText && !m_readOnly && GetApplicationClipboard() != nullptr;
    case LClipboard::EditDelete:
      return hasText && !m_readOnly;
    case LClipboard::EditPaste:
      return !m_readOnly && ClipboardHoldsText();
    default:
      return false;
  }
}

QVRESULT LTextBox::PerformEdit(LONG kind) {
  if (!CanPerformEdit(kind)) return 1;
  LClipboard* clipboard = GetApplicationClipboard();
  if (kind == LClipboard::EditCopy || kind == LClipboard::EditCut) clipboard->SetText(MakeTextItem(GetText()));
  if (kind == LClipboard::EditCut || kind == LClipboard::EditDelete) SetText(String());
  String pasted;
  if (kind == LClipboard::EditPaste && ReadTextItem(clipboard->GetText(), pasted)) SetText(pasted);
  return 0;
}

QVRESULT LTextBox::HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>&, LONG, const String& name,
                                          MenuItemState& state) {
  const LONG kind = LClipboard::FindEditKind(name);
  if (kind < 0) return 1;
  state.enabled = LClipboard::CanPerformEditOnFocus(kind);
  return 0;
}

}  // namespace Qv
