// The scroll bar as the scroll view uses it: a control whose normalised value is the scroll
// position, with a line and a page step and the share of the channel its thumb covers. Its looks
// and its own input come later; a change of the normalised value sends "NID_VALUE_CHANGE" (the
// control's own SetNormalizedValue).
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LScrollbar : public LControl {
 public:
  LScrollbar(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Steps are fractions of the normalised range.
  void SetLineStep(double step) { m_lineStep = step; }
  void SetPageStep(double step) { m_pageStep = step; }
  double GetLineStep() const { return m_lineStep; }
  double GetPageStep() const { return m_pageStep; }
  // Kept within 0 ... 1; NaN counts as 1, a thumb filling the channel.
  void SetThumbProportion(double proportion);
  double GetThumbProportion() const { return m_thumbProportion; }
  // Sizes the child named "thumb" along the bar's longer side to the proportion of the bar's
  // client length, in whole pixels: 0; 1 without thumb.
  QVRESULT UpdateThumbSize();

 private:
  double m_lineStep = 0.0;
  double m_pageStep = 0.0;
  double m_thumbProportion = 1.0;
};

}  // namespace Qv
