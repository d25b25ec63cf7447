// The text box. Least form: its text with the text-change notification, read-only, the commit of
// the text when it loses the focus ("NID_TEXTBOX_VALIDATING", then "NID_TEXTBOX_VALIDATED"), and
// the four edits through the application's clipboard. Until the text box has a caret and a
// selection, an edit works on the whole text. Typing and its looks come with the text controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"

namespace Qv {

class LTextBox : public LControl, public IListItemEditor {
 public:
  using LControl::LControl;

  // The control's; a change sends "NID_TEXTBOX_TEXT_CHANGE". 0 changed, 1 the same text.
  QVRESULT SetText(const String& text) override;
  // A read-only text box neither cuts, deletes nor pastes. 0.
  QVRESULT SetReadOnly(bool readOnly);
  bool IsReadOnly() const { return m_readOnly; }

  // Sends "NID_TEXTBOX_VALIDATING" with an LTextValidationParams, whose receivers may change the
  // proposed text or refuse it. Accepted: the proposed text becomes the text and the committed
  // one, and "NID_TEXTBOX_VALIDATED" follows with the same parameter: true. Refused: the text
  // stays as it is, uncommitted: false.
  bool Validate();
  const String& GetCommittedText() const { return m_committedText; }
  // Losing the focus validates.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;

  // --- Edits (kinds of LClipboard) ---
  // --- As a list row's editor: commits what it validated ---
  const WCHAR* GetEditCommitNotification() const override;
  String GetEditText() const override { return GetText(); }
  QVRESULT SetEditText(const String& text) override;

  bool IsEditTarget() const override { return true; }
  // Copy: a text and a clipboard; cut: the same, not read-only; delete: a text, not read-only;
  // paste: a text on the clipboard, not read-only.
  bool CanPerformEdit(LONG kind) const override;
  // The edit when it can be done now: 0; 1 otherwise.
  QVRESULT PerformEdit(LONG kind) override;
  // The four edit requests of its context menu are available when the clipboard finds a focused
  // edit target that can do them now: 0. Other names: 1.
  QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                  MenuItemState& state) override;

 private:
  bool m_readOnly = false;
  String m_committedText;
};

}  // namespace Qv
