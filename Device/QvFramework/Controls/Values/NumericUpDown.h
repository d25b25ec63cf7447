// The number field with up and down buttons. Least form: its decimal places, its step and the
// value range (minimum, maximum, kind 0 linear or 1 geometric) of the control base; a change of
// the value sends "NID_VALUE_CHANGE" there. The text box and the buttons come with the value
// controls.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LNumericUpDown : public LPanel {
 public:
  using LPanel::LPanel;

  // Ignored for a negative count; else stored.
  void SetDecimalPlaces(LONG count);
  LONG GetDecimalPlaces() const { return m_decimalPlaces; }
  // The step of the buttons, stored as given.
  void SetIncrement(double increment) { m_increment = increment; }
  double GetIncrement() const { return m_increment; }

 private:
  LONG m_decimalPlaces = 0;
  double m_increment = 1.0;
};

}  // namespace Qv
