// The number field with up and down buttons. Least form: its decimal places, its step and the
// value range (minimum, maximum, kind 0 linear or 1 geometric) of the control base; a change of
// the value sends "NID_VALUE_CHANGE" there. The text box and the buttons come with the value
// controls.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ListItemEditor.h"

namespace Qv {

class LNumericUpDown : public LPanel, public IListItemEditor {
 public:
  using LPanel::LPanel;

  // Ignored for a negative count; else stored.
  void SetDecimalPlaces(LONG count);
  LONG GetDecimalPlaces() const { return m_decimalPlaces; }
  // The step of the buttons, stored as given.
  void SetIncrement(double increment) { m_increment = increment; }
  double GetIncrement() const { return m_increment; }

  // --- As a list row's editor: commits each value change ---
  const WCHAR* GetEditCommitNotification() const override;
  // The value without decimals ("3" for 2.6).
  String GetEditText() const override;
  // A text that is not empty becomes the value. 0.
  QVRESULT SetEditText(const String& text) override;
  // "DECIMAL_PLACES", "INCREMENT", "RANGE_MIN", "RANGE_MAX" and "RANGE_TYPE" (0 linear, 1
  // geometric; 2 and above ignored). 0.
  QVRESULT ApplyListItemParams(const LCreateParamTable& params) override;

 private:
  LONG m_decimalPlaces = 0;
  double m_increment = 1.0;
};

}  // namespace Qv
