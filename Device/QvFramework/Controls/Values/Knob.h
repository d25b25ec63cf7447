// The rotary knob drawn as a film strip: its looks 0 .. N-1 are the frames of a turning knob, N
// being the looks before the first missing entry of the look list; the look after that missing
// entry, when present, lays its client picture over every frame while the knob has the focus, the
// one after it while the knob is disabled. The value (range 0 .. 127) picks the frame.
//
// The user turns it by dragging, either along a line (right and up increase; Shift, through the
// application's key state, for fine steps) or around its centre between a start and an end angle
// (degrees, 0 straight up, clockwise), and with the arrow keys and the wheel. While dragging,
// values set from outside wait as the pending value, applied when the drag ends.
//
// Numbers from the skin are taken whatever they hold: an angle that is not finite counts as 0, a
// fine-adjust multiplier that is not a positive finite number as 0.25, a linear travel below 2
// pixels as 2; a knob without frames shows no frame.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LKnob : public LControl {
 public:
  LKnob(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // While dragging, stores the value as pending and answers the stored one; otherwise the base's.
  double SetNormalizedValue(double value) override;
  // Shows the frame of the value.
  void OnValueChanged() override;
  // Drag start and end, the arrow key held when the focus goes, the overlays.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The drag gestures.
  void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // One range unit up (away from the user, right) or down. 0.
  QVRESULT OnWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  QVRESULT OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // The arrow keys without modifiers step one range unit; their releases end the key hold. 1 for
  // other keys.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // The base's; then the create parameters "LINEAR_GESTURE_FULL_RANGE",
  // "RADIAL_GESTURE_START_ANGLE", "RADIAL_GESTURE_END_ANGLE" and "FINE_ADJUST_MULTIPLIER" and the
  // range. A failing base result is returned at once.
  QVRESULT Initialize() override;
  // Counts the frames, finds the overlay looks, sets the default travel and the centre. 0.
  QVRESULT BindChildren() override;

  // Sets the value from the angle of the point (the knob's coordinates) around the centre; in the
  // dead zone between the end and the start angle, the nearer end. 1 for the centre itself
  // (nothing done), else 0.
  QVRESULT SetValueFromAngle(double x, double y);

  // The angle in 0 .. 360 (360 excluded): its floored remainder; 0 when not finite.
  static double NormalizeAngle(double degrees);

  bool IsRadial() const { return m_radial; }
  LONG GetLinearFullRange() const { return m_linearFullRange; }
  double GetStartAngle() const { return m_startAngle; }
  double GetEndAngle() const { return m_endAngle; }
  double GetFineAdjustMultiplier() const { return m_fineAdjustMultiplier; }
  LONG GetFrameCount() const { return m_frameCount; }
  LONG GetFocusLook() const { return m_focusLook; }
  LONG GetDisabledLook() const { return m_disabledLook; }
  // -1 when none waits.
  double GetPendingValue() const { return m_pendingValue; }
  PointT<LONG> GetCentre() const { return m_centre; }

 private:
  bool IsDragging() const;
  // Whether the look at index is there (not a missing entry of the look list).
  bool HasLookAt(LONG index) const;
  // Puts the look's client picture over every frame, or takes the overlay off (index -1).
  void SetFrameOverlays(LONG overlayLook);
  // "NID_VALUE_CHANGE_CAPTURE" with the flag.
  void EmitCapture(bool captured);
  // The arrow key step: the first press sends "NID_VALUE_CHANGE_KEY_DOWN".
  void NoteKeyDown(const RCPtr<LKeyParam>& key);
  // The linear gesture for the point in the knob; the travel is at least 2 once BindChildren ran.
  void MoveLinearly(PointT<LONG> point);
  // Adds the range units to the value through SetNormalizedValue.
  void StepValue(double units);

  bool m_radial = false;
  LONG m_linearFullRange = 0;
  double m_startAngle = 0.0;
  double m_endAngle = 0.0;
  double m_fineAdjustMultiplier = 0.0;
  LONG m_frameCount = 0;
  PointT<LONG> m_lastPoint;
  PointT<LONG> m_previousPoint;
  PointT<LONG> m_centre;
  double m_pendingValue = -1.0;
  LONG m_focusLook = -1;
  LONG m_disabledLook = -1;
  bool m_keyHeld = false;
};

}  // namespace Qv
