/*
 * Draws a progress bar from the control base's normalised value. Initialize binds the overlay
 * panel and the two labels by name and class, loads the seven time words and resets the value.
 * Each OnValueChanged then resizes the overlay, rewrites the percentage and, while estimating,
 * feeds UpdateEstimate. The estimate keeps two points: a start point, set by SetEstimating, for
 * the average rate, and a sample point that gates updates. ShowTimeRemaining turns the seconds
 * into words.
 */
#include "Device/QvFramework/Controls/Values/ProgressBar.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/Controls/Buttons/ApplicationClock.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <cmath>

namespace Qv {

namespace {

// The word for the id from the application's string table; it stays empty without an application
// or a string table.
LFrameworkApp::String ApplicationWord(const WCHAR* id) {
  LFrameworkApp::String word;
  LFrameworkApp* app = GetFrameworkApp();
  if (app != nullptr && app->GetStringTable()) app->GetStringTable()->GetString(id, &word);
  return word;
}

// The named child when it is of class T, else null, so a skin child of the wrong class counts as
// absent.
template <class T>
RCPtr<T> ChildOfClass(const LControl& control, const WCHAR* name) {
  return RCPtr<T>(dynamic_cast<T*>(control.GetChild(name).Get()));
}

}  // namespace

QVRESULT LProgressBar::Initialize() {
  const QVRESULT result = LControl::Initialize();
  m_activeOverlay = ChildOfClass<LPanel>(*this, u"activeOverlay");
  m_timeLabel = ChildOfClass<LLabel>(*this, u"timeRemainingLabel");
  if (m_timeLabel) m_timeLabel->SetVisible(false);
  m_percentLabel = ChildOfClass<LLabel>(*this, u"percentCompleteLabel");
  m_hour = ApplicationWord(u"HOURS_SINGULAR");
  m_hours = ApplicationWord(u"HOURS_PLURAL");
  m_minute = ApplicationWord(u"MINUTES_SINGULAR");
  m_minutes = ApplicationWord(u"MINUTES_PLURAL");
  m_second = ApplicationWord(u"SECONDS_SINGULAR");
  m_seconds = ApplicationWord(u"SECONDS_PLURAL");
  m_remaining = ApplicationWord(u"REMAINING");
  SetNormalizedValue(0.0);
  SetValueRange(0.0, 100.0, 0);
  // The reset above would drop the value the skin starts the bar at.
  String initial;
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  if (descriptor && descriptor->GetCreateParams() && descriptor->GetCreateParams()->Contains(u"INITIAL_VALUE", initial)) {
    SetNormalizedValue(ReadNumber(initial));
  }
  return result;
}

QVRESULT LProgressBar::BindChildren() {
  SetNotFocusable(true);
  OnValueChanged();
  return 0;
}

void LProgressBar::OnValueChanged() {
  const RCPtr<LControl> keepAlive(this);
  const double value = GetNormalizedValue();
  const double percent = value * 100.0;
  if (m_activeOverlay) {
    // The overlay's width is the bar's width times the value: a 200-pixel bar at 0.25 gets 50
    // pixels. A width of 0 or below hides the overlay and leaves its placement as it was.
    const LONG width = RoundToInt32(GetSize().x * percent / 100.0);
    m_activeOverlay->SetVisible(width > 0);
    LayoutPosition position;
    LayoutSize size;
    if (width > 0 && m_activeOverlay->GetPlacement(0, position, size) >= 0) {
      size.Kind = LayoutSize::Self;
      size.AbsoluteOffset = width;
      m_activeOverlay->SetPlacement(0, position, size);
    }
  }
  if (m_percentLabel) m_percentLabel->SetText(String(percent, 0));
  if (m_estimating) UpdateEstimate(value);
}

void LProgressBar::UpdateEstimate(double value) {
  const double now = GetApplicationSeconds();
  // An estimate needs the value to have risen past the last sample and time to have passed since
  // it. The rate is the average since the start, and the sample moves only after more than a
  // second. Example: from 0 at 0 s to 0.25 at 10 s the rate is 0.025 per second, and 0.75 / 0.025
  // gives 30 seconds.
  if (value - m_sampleValue > 0.0 && now - m_sampleTime > 0.0) {
    const double rate = (value - m_startValue) / (now - m_startTime);
    if (now - m_sampleTime > 1.0) {
      m_sampleValue = value;
      m_sampleTime = now;
    }
    // A rate that is no positive finite number gives no estimate; a tiny one saturates.
    if (std::isfinite(rate) && rate > 0.0) ShowTimeRemaining(RoundToInt32((1.0 - value) / rate));
  }
  if (value >= 1.0) m_estimating = false;
}

void LProgressBar::SetEstimating(bool estimating) {
  if (estimating == m_estimating) return;
  m_estimating = estimating;
  // Turning it off only stops updates; the time label keeps its text and visibility.
  if (!estimating) return;
  m_startTime = m_sampleTime = GetApplicationSeconds();
  m_startValue = m_sampleValue = GetNormalizedValue();
}

void LProgressBar::ShowTimeRemaining(LONG seconds) {
  if (!m_timeLabel) return;
  const RCPtr<LControl> keepAlive(this);
  m_timeLabel->SetVisible(true);
  const auto number = [](LONG value) { return String(static_cast<int>(value), -1); };
  // Each part is 0 below its unit, so a negative count gives 0 seconds. Example: 3725 gives 1
  // hour, 2 minutes, 5 seconds; 3605 gives 1 hour, then "0" minutes from the line below, then 5
  // seconds.
  const LONG hours = seconds >= 3600 ? seconds / 3600 : 0;
  const LONG minutes = seconds >= 60 ? seconds % 3600 / 60 : 0;
  const LONG rest = seconds >= 1 ? seconds % 60 : 0;
  String text;
  if (hours > 0) {
    // The singular word is used for exactly 1 and the plural otherwise. The seconds part is always
    // shown, even at 0.
    text += number(hours) + u" " + (hours == 1 ? m_hour : m_hours) + u" ";
    if (minutes == 0) text += String(u"0 ") + m_minutes + u" ";
  }
  if (minutes >= 1) text += number(minutes) + u" " + (minutes == 1 ? m_minute : m_minutes) + u" ";
  text += number(rest) + u" " + (rest == 1 ? m_second : m_seconds) + u" " + m_remaining;
  m_timeLabel->SetText(text);
}

}  // namespace Qv
