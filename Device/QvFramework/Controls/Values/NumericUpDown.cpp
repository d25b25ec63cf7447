#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv {

void LNumericUpDown::SetDecimalPlaces(LONG count) {
  if (count < 0) return;
  m_decimalPlaces = count;
}

}  // namespace Qv
