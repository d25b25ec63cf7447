/*
 * Turns a skin's film strip of looks into a rotary control whose value picks the frame shown.
 * Initialize reads the skin parameters and sets the 0 .. 127 range. BindChildren must run after
 * it, because it uses the radial flag and the travel that Initialize leaves. Drags start and end
 * in OnConditionsChanged, and each mouse move goes to the radial or the linear path; a value set
 * from outside during a drag waits in m_pendingValue until the drag ends. Wheel and arrow keys go
 * through StepValue, and m_keyHeld pairs the key-down and key-up notifications.
 */
#include "Device/QvFramework/Controls/Values/Knob.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Base/WideString.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace Qv {

namespace {

// Names looked up in the descriptor's create-parameter table by Initialize.
constexpr WCHAR LinearFullRangeParam[] = u"LINEAR_GESTURE_FULL_RANGE";
constexpr WCHAR StartAngleParam[] = u"RADIAL_GESTURE_START_ANGLE";
constexpr WCHAR EndAngleParam[] = u"RADIAL_GESTURE_END_ANGLE";
constexpr WCHAR FineAdjustParam[] = u"FINE_ADJUST_MULTIPLIER";

// Fallback used when the skin's multiplier is missing, zero, negative or not finite.
constexpr double DefaultFineAdjust = 0.25;
// The linear travel a full turn takes by default, spread over whole pixels per frame.
constexpr double DefaultTravel = 128.0;
// Below two pixels the travel leaves no step to move by: (travel - 1) divides.
constexpr LONG MinimumTravel = 2;
// Top of the 0 .. RangeTop range Initialize sets, so StepValue's one unit is a step in these
// units.
constexpr double RangeTop = 127.0;

// Passed to the application's key-state query to decide whether fine adjustment is on.
constexpr LONG ShiftKey = 16;
constexpr ULONG LeftKey = 0x25;
constexpr ULONG UpKey = 0x26;
constexpr ULONG RightKey = 0x27;
constexpr ULONG DownKey = 0x28;

// std::round takes halfway cases away from zero: 31.5 gives 32, -2.5 gives -3.
double RoundHalfAway(double value) { return std::round(value); }

// True only when an application exists, the query gives a non-negative result and reports the key
// down; the toggled state is ignored.
bool IsShiftDown() {
  const LFrameworkApp* app = GetFrameworkApp();
  bool down = false;
  bool toggled = false;
  return app != nullptr && app->GetKeyState(ShiftKey, &down, &toggled) >= 0 && down;
}

// Relies on the four arrow keys being numbered contiguously from LeftKey to DownKey.
bool IsArrowKey(ULONG virtualKey) { return virtualKey >= LeftKey && virtualKey <= DownKey; }

}  // namespace

// fmod keeps the sign of its first argument, so negatives are shifted up once: -90 gives 270, and
// 450 gives 90.
double LKnob::NormalizeAngle(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  double angle = std::fmod(degrees, 360.0);
  if (angle < 0.0) angle += 360.0;
  // A tiny negative remainder rounds up to 360 itself.
  return angle >= 360.0 ? 0.0 : angle;
}

bool LKnob::IsDragging() const { return (GetConditions() & Conditions::LeftDragging) != 0; }

// The last request during a drag wins; the drag end applies it only if it lies in 0 .. 1, so
// out-of-range requests are dropped rather than clamped.
double LKnob::SetNormalizedValue(double value) {
  if (!IsDragging()) return LControl::SetNormalizedValue(value);
  m_pendingValue = value;
  return GetNormalizedValue();
}

// With 64 frames and value 0.5, (63 * 0.5) = 31.5 rounds to frame 32; a knob without frames
// selects nothing.
void LKnob::OnValueChanged() {
  if (m_frameCount <= 0) return;
  SelectLook(static_cast<LONG>(RoundHalfAway((m_frameCount - 1) * GetNormalizedValue())));
}

void LKnob::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return;
  // Holds a reference so the control stays alive while Emit runs handlers below.
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  if (Conditions::BecameSet(before, now, Conditions::LeftDragging)) {
    const PointT<double> position = GetPosition();
    // The press point in the knob's own coordinates: the condition point minus the control's
    // position, rounded.
    const PointT<LONG> press{static_cast<LONG>(RoundHalfAway(conditions->Point.x - position.x)),
                             static_cast<LONG>(RoundHalfAway(conditions->Point.y - position.y))};
    // Both history points start at the press, so the first move's trend term f is just that move's
    // own difference.
    m_lastPoint = m_previousPoint = press;
    // A radial knob jumps to the pressed angle at once; a linear one waits for movement.
    if (m_radial) SetValueFromAngle(press.x, press.y);
    // Drops a pending value left from an earlier drag, so only requests made during this drag are
    // applied.
    m_pendingValue = -1.0;
    EmitCapture(true);
  } else if (Conditions::BecameClear(before, now, Conditions::LeftDragging)) {
    // Read and reset before applying; the sentinel -1 fails the range check, so a drag without
    // requests leaves the value alone.
    const double pending = m_pendingValue;
    m_pendingValue = -1.0;
    if (pending >= 0.0 && pending <= 1.0) LControl::SetNormalizedValue(pending);
    EmitCapture(false);
  } else if (Conditions::BecameClear(before, now, Conditions::HasFocus) && m_keyHeld) {
    m_keyHeld = false;
    Emit(NID_VALUE_CHANGE_KEY_UP);
  }
  // XOR keeps only the bits that flipped. Both overlays use the same per-frame overlay slot, so
  // when both flip in one call the disabled one, applied last, wins.
  const ULONG changed = before ^ now;
  if ((changed & Conditions::HasFocus) != 0 && m_focusLook > 0) {
    SetFrameOverlays((now & Conditions::HasFocus) != 0 ? m_focusLook : -1);
  }
  if ((changed & Conditions::Enabled) != 0 && m_disabledLook > 0) {
    SetFrameOverlays((now & Conditions::Enabled) == 0 ? m_disabledLook : -1);
  }
}

// The flag travels in a holder as the notification parameter: true at drag start, false at drag
// end.
void LKnob::EmitCapture(bool captured) {
  const RCPtr<LHolder<bool>> capture(new LHolder<bool>());
  capture->GetValue() = captured;
  Emit(NID_VALUE_CHANGE_CAPTURE, capture);
}

// Moves count only while the left-drag condition is set; the radial path uses the absolute point,
// the linear path the step since the last point.
void LKnob::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!param || !IsDragging()) return;
  if (m_radial) {
    SetValueFromAngle(param->Point.x, param->Point.y);
    return;
  }
  MoveLinearly(param->Point);
}

void LKnob::MoveLinearly(PointT<LONG> point) {
  const bool fine = IsShiftDown();
  // d and e are this move's steps (e positive downward); f is the rightward minus the downward
  // movement over the last two moves.
  double d = static_cast<double>(point.x) - m_lastPoint.x;
  double e = static_cast<double>(point.y) - m_lastPoint.y;
  const double f = (static_cast<double>(point.x) - m_previousPoint.x) - (static_cast<double>(point.y) - m_previousPoint.y);
  // A move whose parts disagree with the trend of the last two moves keeps only the part that
  // agrees, so a hand drawing a diagonal does not turn the knob back and forth.
  if (d > 0 && e > 0) {
    if (f > 0 && e > d) {
      e = 0;
    } else if (f < 0 && d > e) {
      d = 0;
    }
  } else if (d < 0 && e < 0) {
    if (f > 0 && e > d) {
      d = 0;
    } else if (f < 0 && d > e) {
      e = 0;
    }
  }
  const double travel = m_linearFullRange;
  // Right raises and down lowers the value, so a net move of travel - 1 pixels crosses the whole
  // range: with travel 128, 127 pixels right gives t = 1.
  double t = (d - e) / (travel - 1.0);
  if (fine) t *= m_fineAdjustMultiplier;
  const double v = std::clamp(GetNormalizedValue() + t, 0.0, 1.0);
  // The result snaps to steps levels: travel 128 gives 127 steps, and with multiplier 0.25 it
  // gives 511. For example, v = 0.5 with 127 steps: round(63.5) = 64, giving 64/127.
  double steps = fine ? travel / m_fineAdjustMultiplier - 1.0 : travel - 1.0;
  // A multiplier as large as the travel leaves less than one step: the whole range is one.
  if (!(steps >= 1.0)) steps = 1.0;
  // If travel / multiplier overflows to infinity, the value is left unsnapped.
  LControl::SetNormalizedValue(std::isfinite(steps) ? RoundHalfAway(v * steps) / steps : v);
  // The history shifts only after the value is set, so the next f spans this move and the next.
  m_previousPoint = m_lastPoint;
  m_lastPoint = point;
}

QVRESULT LKnob::SetValueFromAngle(double x, double y) {
  const double dx = x - m_centre.x;
  const double dy = y - m_centre.y;
  // The centre has no angle; returns 1 and leaves the value alone.
  if (dx == 0.0 && dy == 0.0) return 1;
  // Converts atan2 into degrees measured clockwise from straight up (screen y grows downward),
  // then normalizes to 0 .. 360.
  double a = NormalizeAngle((std::atan2(dy, dx) + 1.5707963267948966) * 57.29577951308232);
  const double s = m_startAngle;
  double e = m_endAngle;
  // An end not above the start wraps through 0: start 225 and end 135 give end 495. Equal angles
  // make a full turn.
  if (!(e > s)) e += 360.0;
  // A point at or below the start is unwrapped as well: with start 225, a = 10 becomes 370, and g
  // = 145 / 270.
  if (!(a > s)) a += 360.0;
  if (s <= a && a <= e) {
    const double g = (a - s) / (e - s);
    if (g >= 0.0 && g <= 1.0) LControl::SetNormalizedValue(g);
    return 0;
  }
  // The dead zone runs from e to s + 360 and is split at its middle: with s = 225 and e = 495, a
  // up to 540 gives 1, beyond that 0.
  LControl::SetNormalizedValue(a <= e + (s + 360.0 - e) * 0.5 ? 1.0 : 0.0);
  return 0;
}

// Adds in range units and converts back, through this class's own SetNormalizedValue, so during a
// drag the step becomes the pending value.
void LKnob::StepValue(double units) {
  SetNormalizedValue(ValueToNormalized(NormalizedToValue(GetNormalizedValue()) + units));
}

QVRESULT LKnob::OnWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  if (!param) return 1;
  // Direction 1 steps up; every other direction steps down.
  StepValue(param->Direction == 1 ? 1.0 : -1.0);
  return 0;
}

QVRESULT LKnob::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  if (!param) return 1;
  // Direction 3 steps up; every other direction steps down.
  StepValue(param->Direction == 3 ? 1.0 : -1.0);
  return 0;
}

void LKnob::NoteKeyDown(const RCPtr<LKeyParam>& key) {
  // Only the first press of a hold sends key-down; repeated presses step silently until a release
  // clears the flag.
  if (m_keyHeld) return;
  m_keyHeld = true;
  Emit(NID_VALUE_CHANGE_KEY_DOWN, key);
}

QVRESULT LKnob::OnKey(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const ULONG code = key->Key.code;
  // The virtual key sits in the masked bits above bit 16.
  const ULONG virtualKey = (code & KeyCode::VirtualKeyMask) >> 16;
  // A code with neither NoKeyBit nor DownBit set is an arrow release; it sends key-up even if no
  // key-down was sent.
  if (virtualKey != 0 && (code & (KeyCode::NoKeyBit | KeyCode::DownBit)) == 0 && IsArrowKey(virtualKey)) {
    m_keyHeld = false;
    Emit(NID_VALUE_CHANGE_KEY_UP, key);
    return 0;
  }
  // Matches only codes equal to those built with a zero second argument; the same key with other
  // flags falls through and gets 1.
  if (key->Key == KeyCode::FromVirtualKey(RightKey, 0) || key->Key == KeyCode::FromVirtualKey(UpKey, 0)) {
    NoteKeyDown(key);
    StepValue(1.0);
    return 0;
  }
  if (key->Key == KeyCode::FromVirtualKey(LeftKey, 0) || key->Key == KeyCode::FromVirtualKey(DownKey, 0)) {
    NoteKeyDown(key);
    StepValue(-1.0);
    return 0;
  }
  return 1;
}

QVRESULT LKnob::Initialize() {
  const QVRESULT result = LControl::Initialize();
  // On a failing base result, the skin's parameters are not read and the range is not set.
  if (result < 0) return result;
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  if (descriptor && descriptor->GetCreateParams()) {
    const LCreateParamTable& params = *descriptor->GetCreateParams();
    String value;
    try {
      if (params.Contains(LinearFullRangeParam, value)) {
        // The travel may still be below 2 here; BindChildren raises it.
        m_linearFullRange = Platform::SaturatingAtoi(value.ToNarrow().GetCString());
      }
      // std::atof gives 0 for text it cannot read.
      if (params.Contains(StartAngleParam, value)) m_startAngle = std::atof(value.ToNarrow().GetCString());
      if (params.Contains(EndAngleParam, value)) m_endAngle = std::atof(value.ToNarrow().GetCString());
      if (params.Contains(FineAdjustParam, value)) m_fineAdjustMultiplier = std::atof(value.ToNarrow().GetCString());
    } catch (const std::runtime_error&) {
      // A table that cannot be read leaves what was read so far.
    }
  }
  // Radial is decided before normalizing, so 360 and 0 still make a radial knob, and the
  // normalized angles 0 and 0 give a full turn.
  m_radial = m_startAngle != 0.0 || m_endAngle != 0.0;
  m_startAngle = NormalizeAngle(m_startAngle);
  m_endAngle = NormalizeAngle(m_endAngle);
  if (!(std::isfinite(m_fineAdjustMultiplier) && m_fineAdjustMultiplier > 0.0)) {
    m_fineAdjustMultiplier = DefaultFineAdjust;
  }
  // Mode 0, with the value range 0 .. RangeTop.
  SetValueRange(0.0, RangeTop, 0);
  return result;
}

bool LKnob::HasLookAt(LONG index) const {
  // A look counts only when its index is in range, the entry is non-null and it has a descriptor.
  return index >= 0 && static_cast<ULONG>(index) < GetLookCount() && GetLook(index) && GetLook(index)->GetDescriptor();
}

// Callers pass -1 or an index HasLookAt confirmed; GetLook's result is not checked here. A null
// picture with resize type 0 takes the overlay off.
void LKnob::SetFrameOverlays(LONG overlayLook) {
  ConstRCPtr<LBitmap> picture;
  LONG resizeType = 0;
  if (overlayLook >= 0) {
    const RCPtr<LVisualPart>& client = GetLook(overlayLook)->GetClientPart();
    if (client) {
      picture = client->GetBitmap();
      resizeType = client->GetResizeType();
    }
  }
  // Counts down from the last frame to 0; with no frames nothing is set.
  for (LONG frame = m_frameCount; frame-- > 0;) SetLookOverlayBitmap(picture, resizeType, frame, false);
}

QVRESULT LKnob::BindChildren() {
  LONG frames = 0;
  while (HasLookAt(frames)) ++frames;
  m_frameCount = frames;
  m_focusLook = -1;
  m_disabledLook = -1;
  // Applies the overlay for the current state now, because OnConditionsChanged reacts only to
  // later flips.
  if (HasLookAt(frames + 1)) {
    m_focusLook = frames + 1;
    if (HasFocus()) SetFrameOverlays(m_focusLook);
  }
  if (HasLookAt(frames + 2)) {
    m_disabledLook = frames + 2;
    if (!IsEnabled(true)) SetFrameOverlays(m_disabledLook);
  }
  if (!m_radial && m_linearFullRange == 0 && frames > 0) {
    // The default travel is a whole multiple of the frame count near DefaultTravel: 36 frames
    // gives round(3.56) = 4, so the travel is 144.
    m_linearFullRange = static_cast<LONG>(frames * RoundHalfAway(DefaultTravel / frames));
  }
  // On every path the travel ends at least 2, so MoveLinearly divides by at least 1.
  m_linearFullRange = std::max(m_linearFullRange, MinimumTravel);
  const RCPtr<LLook>& look = GetLook(-1);
  if (look) {
    const RectT<LONG>& client = look->GetClientRect();
    // The centre is the midpoint of the client rect of the look at index -1, cut toward zero;
    // without that look, the midpoint of the control's size.
    m_centre = {static_cast<LONG>(client.x + client.width * 0.5), static_cast<LONG>(client.y + client.height * 0.5)};
  } else {
    const PointT<double> size = GetSize();
    m_centre = {static_cast<LONG>(size.x * 0.5), static_cast<LONG>(size.y * 0.5)};
  }
  return 0;
}

}  // namespace Qv
