// The framework's scroll bar: a track ("channel", a plain panel) with a draggable "thumb" button
// and the step buttons "dec" and "inc", all optional children found at Initialize. Its value is
// the normalised value, 0 at the track's start and 1 at its end; the base announces every change
// as "NID_VALUE_CHANGE". The scroll views drive it: they set the steps and the visible fraction,
// then the range and the value.
//
// Step buttons repeat line steps while held; a press on the track pages towards the pointer at
// once, after 0.4 s and then every 0.2 s (idle passes), with the channel's look 1 drawn over the
// pressed part through look regions; dragging the thumb sets the value from its place (the thumb's
// "NID_MOUSE_MOVE" reaches its later listeners with the point in the bar's coordinates), and
// values set from outside meanwhile wait for the release (the last one wins). Keys come as
// "NID_SIBLING_KEY", from the parent or delivered straight.
//
// Reentry: a "NID_VALUE_CHANGE" handler may destroy the bar; each entry holds the bar for its call.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LButton;

class LScrollbar : public LControl {
 public:
  using ScrollbarHandlers = LNotificationHandler<LScrollbar>;

  // Orientations.
  static constexpr LONG Horizontal = 0;
  static constexpr LONG Vertical = 1;
  // Parts of the track a press can hold.
  static constexpr LONG NoPart = 0;
  static constexpr LONG BeforeThumb = 1;
  static constexpr LONG AfterThumb = 2;

  // The range starts as 0 .. 100, linear.
  LScrollbar(const RCPtr<LControl>& parent, const String& name);
  ~LScrollbar() override;

  // Through the bar's own handler table first, then the base's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // While dragging: kept as the deferred value (unclamped), the present value answered. Otherwise
  // clamped to 0 .. 1, stored by the base, and the thumb follows. The stored value.
  double SetNormalizedValue(double value) override;
  // Keeps the ranged value across the change (clamped into the new range); a refused range
  // (E_INVALIDARG) re-applies it under the old one.
  QVRESULT SetValueRange(double minimum, double maximum, LONG mode) override;
  // The channel geometry, thumb size and place again; nothing without thumb or channel.
  void CheckClientAreaChanged() override;
  // Page repeat while the track is held.
  void OnTimer() override;
  // Binds the parts, takes the orientation from the step buttons and subscribes the keys (once).
  // E_FAIL when the base fails.
  QVRESULT Initialize() override;
  // No part takes the focus; the thumb's thickness becomes the minimum thumb length. 0.
  QVRESULT BindChildren() override;

  // Steps are fractions of the normalised range; the visible fraction is the thumb's share of the
  // track, kept within 0 .. 1 (NaN counts as 1, a thumb filling the track). Nothing is recomputed.
  void SetLineStep(double step) { m_lineStep = step; }
  void SetPageStep(double step) { m_pageStep = step; }
  void SetVisibleFraction(double fraction);
  double GetLineStep() const { return m_lineStep; }
  double GetPageStep() const { return m_pageStep; }
  double GetVisibleFraction() const { return m_visibleFraction; }
  // Sizes the thumb to the visible fraction of the track (at least the minimum length), then
  // places it: 0; 1 without thumb or channel.
  QVRESULT UpdateThumbSize();
  // Moves the thumb to the place of the value (not while dragging). A thumb that fills the track,
  // or is longer, sits at the track's start.
  void UpdateThumbPosition();

  LONG GetOrientation() const { return m_orientation; }
  double GetThumbLength() const { return m_thumbLength; }
  LONG GetPressedPart() const { return m_pressedPart; }
  bool IsDragging() const { return m_dragging; }
  const RCPtr<LButton>& GetThumb() const { return m_thumb; }

 private:
  // The track: the channel child (the thumb's parent once bound).
  RCPtr<LControl> GetChannel() const;
  // Along the bar's axis.
  LONG Axis() const { return m_orientation == Vertical ? 1 : 0; }
  // The travel of the thumb's start: 0 or less when the thumb fills the track.
  double GetTravel() const { return m_channelEnd - m_channelStart - m_thumbLength; }
  // The thumb's offset from the track's start.
  double GetThumbOffset() const;
  // Writes the offset into the thumb's layout along the axis.
  void PlaceThumb(double offset);
  // The part of the track at the point (the channel's client coordinates).
  LONG HitTestTrack(PointT<LONG> point) const;
  // The part under the window's pointer; no part without root window.
  LONG HitTestTrackAtCursor() const;
  // Look 1 over the pressed part while the pointer holds it there, else look 0 alone.
  void RefreshChannelLook();
  // One page towards the pressed part.
  void StepPage();

  NHRESULT OnChannelDragCondition(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  NHRESULT OnChannelHover(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnThumbDragCondition(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  NHRESULT OnThumbMove(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnStepButton(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // 0: the key was matched (consumed) or not.
  NHRESULT OnSiblingKey(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<ScrollbarHandlers> m_barHandlers;
  LONG m_orientation = Vertical;
  RCPtr<LButton> m_thumb;
  double m_lineStep = 0.02;
  double m_pageStep = 0.2;
  double m_visibleFraction = 0.1;
  double m_minimumThumbLength = 10.0;
  double m_thumbLength = 0.0;
  double m_channelStart = 0.0;
  double m_channelEnd = 0.0;
  double m_channelOrigin = 0.0;
  bool m_dragging = false;
  PointT<LONG> m_grabOffset;
  LONG m_pressedPart = NoPart;
  double m_pageRepeatPeriod = 0.2;
  double m_pageRepeatDelay = 0.4;
  double m_pageRepeatLastTime = 0.0;
  double m_pageRepeatCountdown = 0.0;
  double m_deferredValue = -1.0;
  ULONG m_keyMask = 0;
};

}  // namespace Qv
