// The level meter: a bar that grows with a level, an optional peak marker and an optional clip
// light that can latch until the user clicks it. It keeps no time of its own: the owner passes the
// level, the peak and a clip counter, and every change on screen follows from those calls. The
// skin's children draw it: the "activeOverlay" label sized to the level (for a vertical meter the
// unlit part above it, so the skin draws the lit bar as the meter's own look), the "peakLo" label
// moved to the peak (with a hidden "peakHi" marking the far end of the peak range) and the
// "clipButton" button, whose on state is the light. Without "activeOverlay" no bar is drawn.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LLabel;

class LLevelMeter : public LControl {
 public:
  using MeterHandlers = LNotificationHandler<LLevelMeter>;

  LLevelMeter(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}
  ~LLevelMeter() override;

  // Through the meter's own handler table first, then the control's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // A value set from outside redraws the bar and hides the peak marker; the clip light keeps its
  // state while the counter is unchanged and latching is on.
  void OnValueChanged() override;
  // The control's; then the handler table and the children "peakLo", "activeOverlay" (labels that
  // show the meter's tooltip) and "clipButton". The control's result.
  QVRESULT Initialize() override;
  // Vertical when taller than wide; hides the overlay and markers, remembers the markers' origins,
  // makes the children and the meter unfocusable and draws the current value. 0.
  QVRESULT BindChildren() override;

  // SetLevelAndClip with the clip counter as it is.
  virtual QVRESULT SetLevel(double value, double peak);
  // A clip counter other than the stored one lights the clip light; an unchanged one puts it out
  // unless latching. The value becomes the meter's (clamped), the overlay takes the value as
  // passed, the peak marker the fraction of the peak range. 0.
  virtual QVRESULT SetLevelAndClip(double value, double peak, LONG clip);
  // Puts the light out and switches latching: a latched light stays on until clicked. E_FAIL
  // without clip light, else 0.
  virtual QVRESULT SetClipLatch(bool latch);
  // The clip light is at least half on; false without one.
  virtual bool IsClipLit() const;
  virtual LONG GetClipCount() const { return m_clipCount; }
  // Stores the counter without touching the light.
  virtual void SetClipCount(LONG count) { m_clipCount = count; }

  bool IsVertical() const { return m_vertical != 0; }
  bool IsClipLatching() const { return m_latching; }

 private:
  // "NID_LEFT_CLICK" from the clip light while latching: a lit light goes out and
  // "NID_CLIPLIGHT_UNLATCHED" goes out. 1.
  NHRESULT OnClipLightClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Sizes the overlay along the meter's axis for the value as passed; hidden below one pixel.
  void PlaceOverlay(double value);
  // Moves the peak marker by the fraction of the peak range; hidden at no offset.
  void PlacePeakMarker(double peak);

  RCPtr<MeterHandlers> m_meterHandlers;
  LONG m_clipCount = 0;
  bool m_latching = false;
  PointT<double> m_peakLoOrigin{};
  PointT<double> m_peakHiOrigin{};
  RCPtr<LLabel> m_peakMarker;
  RCPtr<LLabel> m_activeOverlay;
  RCPtr<LControl> m_clipLight;
  bool m_updating = false;
  LONG m_vertical = 0;
};

}  // namespace Qv
