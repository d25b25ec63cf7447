// The slider whose value runs out from the centre of its track, as a balance does: besides the
// thumb it moves its two range-bound children, "lowRangeBounds" and "highRangeBounds", so that
// they start at the thumb's centre along a horizontal or vertical track; each holds a "fill" that
// the skin draws between the centre and the thumb. Range bounds and fills are left out of hit
// tests for good, so the pointer reaches the slider and its thumb through them. Everything else
// is the slider's.
//
// A range bound without "fill", or a missing range bound, is skipped; without thumb (no
// "thumbStart") the slider stays inert. UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Values/Slider.h"

namespace Qv {

class LCenteredSlider : public LSlider {
 public:
  using CenteredSliderHandlers = LNotificationHandler<LCenteredSlider>;

  LCenteredSlider(const RCPtr<LControl>& parent, const String& name) : LSlider(parent, name) {}
  ~LCenteredSlider() override;

  // Through the centered slider's own handler table first, then the slider's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The slider's (E_FAIL when it fails); then binds and excludes the range bounds and their fills
  // and, when there is a thumb, places them.
  QVRESULT Initialize() override;
  // The slider's; then the range bounds follow the thumb (once there is one).
  double ApplyNormalizedValue(double value) override;

  // Puts the range bounds' position offsets at the thumb's centre: along x on a horizontal track,
  // along y on a vertical one, both for a track of no length, none on a slanted one. Raises
  // "Runtime Error : Null Pointer" without thumb.
  virtual void SetBoundsPosFromThumbPos();

  const RCPtr<LControl>& GetLowRangeBounds() const { return m_lowRangeBounds; }
  const RCPtr<LControl>& GetHighRangeBounds() const { return m_highRangeBounds; }

 private:
  // The range bounds' position offsets along the axis at the thumb's centre.
  void MoveBoundsAlong(LONG axis);
  // The thumb's moves, dragging or not, place the range bounds; then on to the slider.
  NHRESULT OnThumbMouseMove(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<CenteredSliderHandlers> m_centeredHandlers;
  RCPtr<LControl> m_lowRangeBounds;
  RCPtr<LControl> m_highRangeBounds;
};

}  // namespace Qv
