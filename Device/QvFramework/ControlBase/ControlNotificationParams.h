// The parameter objects of the control base that refer to a control: the sibling key offered to a
// control's siblings, and the menu item updater through which a menu asks its control about its
// items; and those of the controls' own notifications: a text box's validation, a cancellable
// close. Plain allocations; their text is the base text. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Window/KeyCode.h"

namespace Qv {

class LControl;

// A key one control offers its siblings ("NID_SIBLING_KEY"): the key, the control it comes from,
// and the result, -1 until a receiver takes the key and sets it to 0.
class LSiblingKeyParam : public virtual LRefCountedObject {
 public:
  LSiblingKeyParam(const KeyCode& key, const RCPtr<LControl>& source);
  ~LSiblingKeyParam() override;

  KeyCode Key;
  RCPtr<LControl> Source;
  LONG Result = -1;
};

// The link from a menu to the control it works for. It holds the control, and the control counts
// that reference as an internal one: the control's tear-down clears the link and lets the updater
// go, so a menu that keeps the updater does not keep the control alive.
class LMenuItemUpdater : public virtual LRefCountedObject {
 public:
  // Holds the control; counts one internal reference on it.
  explicit LMenuItemUpdater(LControl* control);
  ~LMenuItemUpdater() override;

  // The control; null once it has gone.
  const RCPtr<LControl>& GetControl() const { return m_control; }
  // Drops the link and the internal reference it counted.
  void ClearControl();

 private:
  RCPtr<LControl> m_control;
};

// A text box's text on its way to being committed ("NID_TEXTBOX_VALIDATING", then
// "NID_TEXTBOX_VALIDATED"): a receiver of the first may change the proposed text or clear the
// accept flag to refuse it.
class LTextValidationParams : public virtual LRefCountedObject {
 public:
  LTextValidationParams(const StringT<WCHAR, char>& proposedText, const StringT<WCHAR, char>& committedText)
      : ProposedText(proposedText), CommittedText(committedText) {}

  StringT<WCHAR, char> ProposedText;
  StringT<WCHAR, char> CommittedText;
  bool Accept = true;
};

// The parameter of a notification a receiver may refuse ("NID_DIALOG_CLOSING") by setting Cancel.
class LCancelArgs : public virtual LRefCountedObject {
 public:
  bool Cancel = false;
};

}  // namespace Qv
