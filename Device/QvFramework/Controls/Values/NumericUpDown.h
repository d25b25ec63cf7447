// The number field: a text box ("textBox") in which the user types a number and two buttons
// ("buttonUp", "buttonDown") that step it, with the control base's value range (minimum,
// maximum, kind 0 linear or 1 geometric), a step and a number of decimal places. The text box
// always shows the value with its decimals and lets through only the characters a number in the
// range can have; a typed number is validated, clamped into the range and shown formatted again
// (a typed text that already reads as the value, inside the range, stays as typed). The buttons
// repeat while held; Up and Down click them. A missing text box or button switches its part off.
//
// Create parameters and typed text are outside input: numbers that are not finite never become
// the value, a bound or the step, and formatting is bounded. UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

namespace Qv {

class LNumericUpDown : public LPanel, public IListItemEditor {
 public:
  using NumericHandlers = LNotificationHandler<LNumericUpDown>;

  LNumericUpDown(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LNumericUpDown() override;

  // Through the control's own handler table first, then the panel's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The text read as a number (_wtof) becomes the value; the control keeps no text of its own. 0.
  QVRESULT SetText(const String& text) override;
  // The text box shows the new value and validates it.
  void OnValueChanged() override;
  // E_FAIL unless minimum <= maximum; E_INVALIDARG for a mode other than 0, or 1 without both
  // bounds above 0, and for bounds whose span (or ratio, geometric) is not a finite number.
  // Otherwise stores the three, then the allowed characters and the text follow: 0.
  QVRESULT SetValueRange(double minimum, double maximum, LONG mode) override;
  // Up and Down without modifier click the up and down buttons; other keys go to the panel.
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // The panel's; then binds the text box and the buttons (repeating), gives the text box its
  // allowed characters and registers for their notifications. The panel's result.
  QVRESULT Initialize() override;
  // The panel's, then the numeric ones of the descriptor.
  void ApplyCreateParams() override;
  // The control may take the focus, which goes to its text box; the buttons may not. 0.
  QVRESULT BindChildren() override;

  // "DECIMAL_PLACES" (negative ignored), "INCREMENT", then one SetValueRange of "RANGE_MIN",
  // "RANGE_MAX" and "RANGE_TYPE" (below 2), each absent one kept as it is; a refused range
  // changes nothing. A number that is not finite counts as absent. 0.
  QVRESULT ApplyNumericCreateParams(const LCreateParamTable& params);
  // Ignored for a negative count; else stored, and the allowed characters and the text follow.
  void SetDecimalPlaces(LONG count);
  LONG GetDecimalPlaces() const { return m_decimalPlaces; }
  // The step of the buttons and keys, stored as given; text and value stay.
  void SetIncrement(double increment) { m_increment = increment; }
  double GetIncrement() const { return m_increment; }

  // The value with the decimal places ("12.50" for 2).
  String FormatValue() const;
  // Puts FormatValue into the text box once the control is created: the text box's answer; 1
  // before, or without text box.
  QVRESULT UpdateText();
  // The digits, "." with decimal places, "-" when the minimum is below 0.
  String GetAllowedCharacters() const;
  // Once the control is created, the text box lets only GetAllowedCharacters be typed.
  void UpdateAllowedCharacters();

  const RCPtr<LTextBox>& GetTextBox() const { return m_textBox; }
  const RCPtr<LButton>& GetUpButton() const { return m_upButton; }
  const RCPtr<LButton>& GetDownButton() const { return m_downButton; }

  // --- As a list row's editor: commits each value change ---
  const WCHAR* GetEditCommitNotification() const override;
  // The value without decimals ("3" for 2.6).
  String GetEditText() const override;
  // A text that is not empty becomes the value. 0.
  QVRESULT SetEditText(const String& text) override;
  // ApplyNumericCreateParams: 0.
  QVRESULT ApplyListItemParams(const LCreateParamTable& params) override;

 private:
  // "NID_TEXTBOX_VALIDATING": passed on through the control's own distributor, then the typed
  // number checked, clamped and set. 1.
  NHRESULT OnTextValidating(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_TEXTBOX_VALIDATED": passed on. 1.
  NHRESULT OnTextValidated(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_BUTTON_AUTOREPEAT": one step up or down. 1.
  NHRESULT OnButtonRepeat(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<NumericHandlers> m_numericHandlers;
  RCPtr<LTextBox> m_textBox;
  RCPtr<LButton> m_upButton;
  RCPtr<LButton> m_downButton;
  double m_increment = 1.0;
  LONG m_decimalPlaces = 0;
};

}  // namespace Qv
