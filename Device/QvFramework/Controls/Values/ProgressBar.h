// The progress bar: a bar that fills from the left with the value (range 0 to 100), a percentage
// text and, when asked to, an estimate of the time remaining in the words of the application's
// string table. The skin's children draw it: the "activeOverlay" panel sized to the progress, the
// "percentCompleteLabel" and "timeRemainingLabel" labels; a child missing or of another class is
// not used.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LLabel;
class LPanel;

class LProgressBar : public LControl {
 public:
  LProgressBar(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Sizes the overlay, writes the percentage and, while estimating, the time remaining.
  void OnValueChanged() override;
  // The control's; then the children, the seven words, the value 0 in the range 0 to 100 (or the
  // skin's "INITIAL_VALUE", a fraction of the range). The control's result.
  QVRESULT Initialize() override;
  // Unfocusable, then the first drawing. 0.
  QVRESULT BindChildren() override;

  // Shows the time label with the text for the seconds: "1 Hour 2 Minutes 5 Seconds Remaining"
  // in the application's words; a negative count reads as 0 seconds.
  virtual void ShowTimeRemaining(LONG seconds);
  // On: the estimate starts from now and the present value. Nothing when unchanged.
  virtual void SetEstimating(bool estimating);
  bool IsEstimating() const { return m_estimating; }

 private:
  // The estimate for the value at the application's present time.
  void UpdateEstimate(double value);

  RCPtr<LPanel> m_activeOverlay;
  RCPtr<LLabel> m_timeLabel;
  RCPtr<LLabel> m_percentLabel;
  String m_hour, m_hours, m_minute, m_minutes, m_second, m_seconds, m_remaining;
  double m_startTime = 0.0;
  double m_startValue = 0.0;
  double m_sampleTime = 0.0;
  double m_sampleValue = 0.0;
  bool m_estimating = false;
};

}  // namespace Qv
