/*
 * Shows a level bar, a peak marker and a clip light, all driven by the owner's SetLevel and
 * SetLevelAndClip calls. Initialize finds the children and creates the handler table, and
 * BindChildren hides the markers and records their origins. m_updating separates the meter's own
 * value updates from values set from outside, which redraw with peak 0. The clip light's click
 * handler lives in the meter's own table, registered only while latching, and notifications reach
 * that table before the control's.
 */
#include "Device/QvFramework/Controls/Values/LevelMeter.h"

#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

namespace Qv {

namespace {

// Axis 0 reads x; any other axis reads y.
double Along(PointT<double> point, LONG axis) { return axis == 0 ? point.x : point.y; }

}  // namespace

LLevelMeter::~LLevelMeter() {
  // The table was created with the meter as owner; it is detached here so it no longer refers to
  // the meter.
  if (m_meterHandlers) m_meterHandlers->DetachOwner();
}

void LLevelMeter::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_meterHandlers) {
    // Local references keep the table and the meter alive during Dispatch. A true result means a
    // handler took the notification, and the control's handling is skipped.
    const RCPtr<MeterHandlers> table = m_meterHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LLevelMeter::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // Removes the registration from the meter's table as well as the control's.
  if (m_meterHandlers) m_meterHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

void LLevelMeter::OnValueChanged() {
  // Skipped while SetLevelAndClip sets the value itself, so its passed peak is not replaced with
  // 0.
  if (!m_updating) SetLevelAndClip(GetNormalizedValue(), 0.0, m_clipCount);
}

QVRESULT LLevelMeter::Initialize() {
  const QVRESULT result = LControl::Initialize();
  // Created even when the base result is a failure, which is still returned unchanged.
  m_meterHandlers = RCPtr<MeterHandlers>(new MeterHandlers(this));
  // dynamic_cast makes a child of any other type count as absent.
  m_peakMarker = RCPtr<LLabel>(dynamic_cast<LLabel*>(GetChild(u"peakLo").Get()));
  if (m_peakMarker) m_peakMarker->SetUseParentToolTip(true);
  m_activeOverlay = RCPtr<LLabel>(dynamic_cast<LLabel*>(GetChild(u"activeOverlay").Get()));
  if (m_activeOverlay) m_activeOverlay->SetUseParentToolTip(true);
  m_clipLight = GetChild(u"clipButton");
  return result;
}

QVRESULT LLevelMeter::BindChildren() {
  const PointT<double> size = GetSize();
  // A square meter counts as horizontal.
  m_vertical = size.y > size.x ? 1 : 0;
  if (m_peakMarker) {
    m_peakMarker->SetVisible(false);
    m_peakMarker->SetNotFocusable(true);
    m_peakLoOrigin = m_peakMarker->GetPosition();
    // The marker needs both ends. Without "peakHi" it is dropped, stays hidden and is never moved.
    if (const RCPtr<LControl>& peakHi = GetChild(u"peakHi")) {
      peakHi->SetVisible(false);
      peakHi->SetNotFocusable(true);
      m_peakHiOrigin = peakHi->GetPosition();
    } else {
      m_peakMarker = nullptr;
    }
  }
  if (m_activeOverlay) {
    m_activeOverlay->SetVisible(false);
    m_activeOverlay->SetNotFocusable(true);
  }
  if (m_clipLight) m_clipLight->SetNotFocusable(true);
  SetNotFocusable(true);
  // Draws the current value with peak 0.
  OnValueChanged();
  return 0;
}

QVRESULT LLevelMeter::SetLevel(double value, double peak) { return SetLevelAndClip(value, peak, m_clipCount); }

QVRESULT LLevelMeter::SetLevelAndClip(double value, double peak, LONG clip) {
  const RCPtr<LControl> keepAlive(this);
  if (m_clipLight) {
    // Counter 3 changing to 4 lights the light. A later call still passing 4 puts it out, unless
    // latching keeps it lit until clicked.
    if (clip != m_clipCount) {
      m_clipLight->SetNormalizedValue(1.0);
    } else if (!m_latching) {
      m_clipLight->SetNormalizedValue(0.0);
    }
  }
  m_clipCount = clip;
  m_updating = true;
  // The value goes through the control's setter, which may clamp it; the overlay below uses the
  // value as passed.
  SetNormalizedValue(value);
  m_updating = false;
  PlaceOverlay(value);
  PlacePeakMarker(peak);
  return 0;
}

void LLevelMeter::PlaceOverlay(double value) {
  if (!m_activeOverlay) return;
  const LONG axis = m_vertical;
  const double span = Along(GetSize(), axis);
  // NaN and huge levels saturate; a NaN gives 0 and hides the overlay.
  const LONG pixels = RoundToInt32(axis == 0 ? span * value : span * (1.0 - value));
  if (pixels < 1) {
    m_activeOverlay->SetVisible(false);
    return;
  }
  m_activeOverlay->SetVisible(true);
  LayoutPosition position;
  LayoutSize size;
  // If the placement cannot be read, the overlay stays visible at its old size.
  if (m_activeOverlay->GetPlacement(axis, position, size) < 0) return;
  size.Kind = LayoutSize::Self;
  size.AbsoluteOffset = pixels;
  m_activeOverlay->SetPlacement(axis, position, size);
}

void LLevelMeter::PlacePeakMarker(double peak) {
  if (!m_peakMarker) return;
  const LONG axis = m_vertical;
  // The fraction of the distance from the low origin to the high origin along the axis: origins y
  // = 100 and y = 20 with peak 0.5 give -40.
  const LONG offset = RoundToInt32((Along(m_peakHiOrigin, axis) - Along(m_peakLoOrigin, axis)) * peak);
  if (offset == 0) {
    m_peakMarker->SetVisible(false);
    return;
  }
  m_peakMarker->SetVisible(true);
  LayoutPosition position;
  LayoutSize size;
  if (m_peakMarker->GetPlacement(axis, position, size) < 0) return;
  position.AbsoluteOffset = offset;
  m_peakMarker->SetPlacement(axis, position, size);
}

QVRESULT LLevelMeter::SetClipLatch(bool latch) {
  if (!m_clipLight) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  // The light goes out even when the latching state is unchanged.
  m_clipLight->SetNormalizedValue(0.0);
  if (latch == m_latching) return 0;
  m_latching = latch;
  if (!m_meterHandlers) return 0;
  if (latch) {
    m_meterHandlers->RegisterForNotification(&LLevelMeter::OnClipLightClick, m_clipLight, NID_LEFT_CLICK);
  } else {
    // Goes through this class's override, so the click handler leaves the meter's table too.
    UnregisterForNotification(m_clipLight, NID_LEFT_CLICK);
  }
  return 0;
}

bool LLevelMeter::IsClipLit() const { return m_clipLight && m_clipLight->GetNormalizedValue() >= 0.5; }

NHRESULT LLevelMeter::OnClipLightClick(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // Returns 1 either way; an unlit light sends nothing.
  if (!IsClipLit()) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_clipLight->SetNormalizedValue(0.0);
  Emit(NID_CLIPLIGHT_UNLATCHED);
  return 1;
}

}  // namespace Qv
