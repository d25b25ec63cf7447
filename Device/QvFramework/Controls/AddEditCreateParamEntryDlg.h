// The designer's dialog adding or editing one create parameter of a control descriptor: an id
// chosen from every create-parameter id met so far or typed (upper case), a type (0 "Boolean",
// 1 "Integer", 2 "Real", 3 "String") fixed while editing, and one value editor per type, of
// which the type shows exactly one: the boolean combo (item 0 false, 1 true), the integer and
// real fields and the text box. The value travels as the create-parameter table's text: "True"
// or "False", "%d", "%f", the string itself.
//
// Value texts come from skin files and the user: the readers below take any text, and numbers
// land inside the fields' range.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv {

class LAddEditCreateParamEntryDlg : public LDialog {
 public:
  using ParamHandlers = LNotificationHandler<LAddEditCreateParamEntryDlg>;

  // Types, as the type combo's indices and the create-parameter table's codes.
  static constexpr int BooleanType = 0;
  static constexpr int IntegerType = 1;
  static constexpr int RealType = 2;
  static constexpr int StringType = 3;
  static constexpr int TypeCount = 4;
  // Both number fields hold what a 32-bit integer can.
  static constexpr double ValueMinimum = -2147483648.0;
  static constexpr double ValueMaximum = 2147483647.0;
  static constexpr LONG RealDecimalPlaces = 4;

  LAddEditCreateParamEntryDlg(const RCPtr<LControl>& parent, const String& name) : LDialog(parent, name) {}
  ~LAddEditCreateParamEntryDlg() override;

  // Through the dialog's own handler table first (once initialised), then the dialog's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The dialog's (a negative result returned at once); then the id combo offering the known ids,
  // the four type names, both fields over the 32-bit range at 0 (the real one with four
  // decimals), the handlers, and type 0 selected before any handler runs. 0.
  QVRESULT Initialize() override;

  // The title from "LABEL_EDIT_CREATE_PARAM" in every case; E_FAIL for an empty id or a type
  // outside 0 to 3, nothing else changed. Otherwise the value read into the type's editor, that
  // editor alone shown, the type selected and its combo disabled, the id selected in its combo
  // (appended when new): 0.
  QVRESULT SetParam(const String& id, const String& valueText, int type);
  // E_FAIL, nothing filled, without id combo, with an empty id, with no type selected or without
  // the selected type's editor. Else the id, the value text of the selected type and the type: 0.
  QVRESULT GetParam(String& id, String& valueText, int& type) const;

  // True for "TRUE" in any mix of cases; false for every other text, the empty one too.
  static bool ReadBooleanValue(const String& text);
  // The decimal integer the text starts with (leading blanks and a sign allowed), saturated to
  // the 32-bit range; 0 when it starts with none.
  static LONG ReadIntegerValue(const String& text);
  // The floating-point number the text starts with, clamped into the fields' range; 0 when it
  // starts with none, and for "nan".
  static double ReadRealValue(const String& text);
  // The integer value text: the value truncated toward zero ("%d"); NaN gives 0.
  static String FormatIntegerValue(double value);
  // The real value text: "%f", six decimals.
  static String FormatRealValue(double value);

 private:
  // "NID_SELECTION_CHANGE" of the type combo: the selected type's editor alone shown. 1.
  NHRESULT OnTypeChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_TEXTBOX_VALIDATING" of the id combo: the id in upper case. 1.
  NHRESULT OnIdValidating(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_DIALOG_CLOSING": OK refused while the id is empty. 1.
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Shows the type's editor and hides the other three; nothing for an index that is no type.
  void ShowEditorOf(LONG type);
  // The editor of a type; null for another index or a missing editor.
  LControl* GetEditorOf(LONG type) const;

  RCPtr<ParamHandlers> m_paramHandlers;
  RCPtr<LComboBox> m_idBox;
  RCPtr<LTextBox> m_textValue;
  RCPtr<LComboBox> m_booleanValue;
  RCPtr<LNumericUpDown> m_integerValue;
  RCPtr<LNumericUpDown> m_realValue;
  RCPtr<LComboBox> m_typeBox;
};

}  // namespace Qv
