// The slider: a "thumb" button slides along a straight track from the child "thumbStart" (value 0)
// to the child "thumbEnd" (value 1); horizontal, vertical and slanted sliders differ only in where
// the skin puts those two, which stay hidden. The thumb is a copy of "thumbStart" made at
// Initialize. Its value is the normalised value on the range 0 .. 127 (owners set their own),
// related to the track position linearly or, with the square law, by its square.
//
// Input: dragging the thumb (values set from outside meanwhile wait for the release); a click on
// the channel steps one page towards the pointer, and holding it repeats after 0.3 s, then every
// 0.1 s, on the application clock; the arrow keys the thumb passes on and the wheel step by 1 in
// range units. Announced through the slider's distributor: "NID_VALUE_CHANGE" (the base's, and
// once more at the end of a drag with notify on release), "NID_VALUE_CHANGE_CAPTURE" (true at the
// start of a drag, false at its end), "NID_VALUE_CHANGE_KEY_DOWN" and "NID_VALUE_CHANGE_KEY_UP".
//
// A slider without both track ends or without a button thumb stays inert: nothing moves, steps or
// drags. A zero-length track reads as position 0.
//
// Reentry: a handler may destroy the slider; each entry holds it for its call. UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LButton;

class LSlider : public LPanel {
 public:
  using SliderHandlers = LNotificationHandler<LSlider>;

  // Looks.
  static constexpr LONG NormalLook = 0;
  static constexpr LONG FocusedLook = 1;
  static constexpr LONG DisabledLook = 2;

  LSlider(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LSlider() override;

  // Through the slider's own handler table first, then the panel's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // While dragging: kept unchanged as the pending value, nothing moves. Otherwise
  // ApplyNormalizedValue. The stored value.
  double SetNormalizedValue(double value) override;
  // Binds a child "thumb" while there is no thumb, then places the thumb from the value.
  void CheckClientAreaChanged() override;
  // Channel press and release, focus and enabled looks.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Direction 1 adds 1 in range units, any other subtracts 1: 0, handled.
  QVRESULT OnWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // Direction 3 adds 1 in range units, any other subtracts 1: 0, handled.
  QVRESULT OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) override;
  // A click on the channel: StepTowardPoint at the click.
  void LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) override;
  // Right and Up add 1, Left and Down subtract 1 (presses without modifiers); releases of the four
  // arrows end the held key. Other keys go to the panel.
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // The channel's press-and-hold repeat.
  void OnTimer() override;
  // The panel's (E_FAIL when it fails), then binds the track ends and builds the thumb; the range
  // becomes 0 .. 127, linear, and a press on the slider drags at once.
  QVRESULT Initialize() override;
  // A "thumb" child without descriptor gets the thumb's descriptor made from "thumbStart"; any
  // other such child E_FAIL. With a descriptor, or without child, the base's.
  QVRESULT CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Hides the track ends and takes the hot spot from "thumbStart". 0.
  QVRESULT BindChildren() override;

  // The base's SetNormalizedValue, then the thumb follows. The stored value.
  virtual double ApplyNormalizedValue(double value);
  // The value of the thumb's place.
  virtual void UpdateValueFromThumb();
  // Moves the thumb to the place of the value; nothing while dragging.
  virtual void UpdateThumbFromValue();
  // Where the thumb goes for the pointer at (x, y) (the children's frame): along the track,
  // within the box the track ends span. The thumb's own place without track ends.
  virtual PointT<LONG> ConstrainThumbPosition(LONG x, LONG y);
  // The share of the track from its start to (x, y), not clamped: the distance over the track's
  // length (with square law, both squared). 0 for a zero-length track or without track ends.
  virtual double PositionToNormalized(LONG x, LONG y);

  // One page step towards the point, never past the point's own value. Points, like the track
  // ends' and the thumb's positions, count from the client area's origin (the frame the children
  // are placed in), not from the slider's corner.
  void StepTowardPoint(LONG x, LONG y);

  void SetApplyExternalValueOnRelease(bool apply) { m_applyExternalValueOnRelease = apply; }
  void SetNotifyOnRelease(bool notify) { m_notifyOnRelease = notify; }
  // A change places the thumb again.
  void SetSquareLaw(bool squareLaw);
  void SetPageStep(double step) { m_pageStep = step; }

  double GetPageStep() const { return m_pageStep; }
  bool IsDragging() const { return m_dragging; }
  bool IsChannelPressed() const { return m_channelPressed; }
  bool IsKeyHeld() const { return m_keyHeld; }
  PointT<LONG> GetHotSpot() const { return m_hotSpot; }
  const RCPtr<LButton>& GetThumb() const { return m_thumb; }

 protected:
  const RCPtr<LControl>& GetThumbStart() const { return m_thumbStart; }
  const RCPtr<LControl>& GetThumbEnd() const { return m_thumbEnd; }

 private:
  // Both track ends and a button thumb: what placing, dragging and stepping need.
  bool HasTrack() const { return m_thumb && m_thumbStart && m_thumbEnd; }
  // The thumb's descriptor: a copy of "thumbStart" named "thumb", undocked, tab stop 0, anchored
  // and offset from the start of its reference; null without "thumbStart".
  RCPtr<LControlDescriptor> MakeThumbDescriptor() const;
  // A point of the slider's own coordinates in the children's frame.
  PointT<LONG> ToTrackFrame(PointT<double> point) const;
  // Writes the thumb's absolute offsets so that it lands on the point.
  void PlaceThumbAt(PointT<LONG> point);
  // The value moved by delta in range units.
  void StepInRange(double delta);
  // Look 0 or 2 by the enabled state, look 1 with the focus.
  void SelectLookForState(bool containsFocus);

  NHRESULT OnThumbMouseMove(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnThumbLeftDragConditionChange(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr& notification);

  RCPtr<SliderHandlers> m_sliderHandlers;
  RCPtr<LButton> m_thumb;
  RCPtr<LControl> m_thumbStart;
  RCPtr<LControl> m_thumbEnd;
  bool m_dragging = false;
  PointT<LONG> m_grabOffset;
  double m_pageStep = 0.1;
  bool m_channelPressed = false;
  double m_repeatLastTime = 0.0;
  double m_repeatCountdown = 0.0;
  double m_pendingValue = -1.0;
  bool m_applyExternalValueOnRelease = true;
  bool m_notifyOnRelease = false;
  bool m_keyHeld = false;
  bool m_squareLaw = false;
  PointT<LONG> m_hotSpot;
};

}  // namespace Qv
