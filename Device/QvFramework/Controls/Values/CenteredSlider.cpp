/*
 * Keeps the two range-bound children centred on the thumb along the track. This runs after
 * Initialize, after each applied value and on each thumb mouse move. The direction of the track
 * comes from the thumbStart and thumbEnd positions. Once initialized, the centered slider's own
 * handler table sees each notification before the slider does. Unregistering clears the entry from
 * both tables, and the destructor detaches the table from its owner.
 */
#include "Device/QvFramework/Controls/Values/CenteredSlider.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

namespace Qv {

namespace {

constexpr WCHAR LowRangeBoundsName[] = u"lowRangeBounds";
constexpr WCHAR HighRangeBoundsName[] = u"highRangeBounds";
constexpr WCHAR FillName[] = u"fill";

}  // namespace

LCenteredSlider::~LCenteredSlider() {
  if (m_centeredHandlers) m_centeredHandlers->DetachOwner();
}

void LCenteredSlider::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_centeredHandlers) {
    // A local reference keeps the table, and keepAlive keeps the slider, alive through dispatch. A
    // notification the table handles never reaches LSlider.
    const RCPtr<CenteredSliderHandlers> table = m_centeredHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LSlider::ReceiveNotification(distributor, notification);
}

QVRESULT LCenteredSlider::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                    const WCHAR* name) {
  // The entry is removed from this table first, then from the slider's.
  if (m_centeredHandlers) m_centeredHandlers->UnregisterForNotification(distributor.Get(), name);
  return LSlider::UnregisterForNotification(distributor, name);
}

QVRESULT LCenteredSlider::Initialize() {
  // Any negative result from the slider is reported as E_FAIL.
  if (LSlider::Initialize() < 0) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  // The table must exist before the thumb subscription below registers in it.
  m_centeredHandlers = RCPtr<CenteredSliderHandlers>(new CenteredSliderHandlers(this));
  m_lowRangeBounds = GetChild(LowRangeBoundsName);
  m_highRangeBounds = GetChild(HighRangeBoundsName);
  // A missing range bound is skipped. Each one found, and its "fill", stays out of hit tests so
  // the pointer reaches what lies beneath.
  for (const RCPtr<LControl>* bounds : {&m_lowRangeBounds, &m_highRangeBounds}) {
    if (!*bounds) continue;
    (*bounds)->SetExcludedFromHitTest(true);
    const RCPtr<LControl>& fill = (*bounds)->GetChild(FillName);
    if (fill) fill->SetExcludedFromHitTest(true);
  }
  if (GetThumb()) {
    QV_THROW_IF_FAILED(
        m_centeredHandlers->RegisterForNotification(&LCenteredSlider::OnThumbMouseMove, GetThumb(), NID_MOUSE_MOVE),
        "Qv::LCenteredSlider::Initialize");
  }
  // Without thumb the slider stays inert, as the plain slider does, rather than failing the
  // creation of the whole tree.
  if (GetThumb()) SetBoundsPosFromThumbPos();
  return 0;
}

double LCenteredSlider::ApplyNormalizedValue(double value) {
  const RCPtr<LControl> keepAlive(this);
  const double stored = LSlider::ApplyNormalizedValue(value);
  // Values arrive before Initialize made the thumb (a skin's initial value): nothing to follow yet.
  if (GetThumb()) SetBoundsPosFromThumbPos();
  return stored;
}

void LCenteredSlider::SetBoundsPosFromThumbPos() {
  // Initialize and ApplyNormalizedValue check for the thumb first, so only other callers of this
  // public virtual can reach the raise.
  if (!GetThumb()) {
    ThrowRuntimeError(QV_FAILURE_TEXT(
        "Runtime Error : Null Pointer : Thumb Child was not created. : Qv::LCenteredSlider::SetBoundsPosFromThumbPos"));
  }
  // Without both ends the direction of the track is unknown, so nothing moves.
  if (!GetThumbStart() || !GetThumbEnd()) return;
  const PointT<double> start = GetThumbStart()->GetPosition();
  const PointT<double> end = GetThumbEnd()->GetPosition();
  // Equal y means a horizontal track and equal x a vertical one. For example, start (10,40) and
  // end (210,40) move the bounds along x only.
  if (end.y == start.y) MoveBoundsAlong(0);
  if (end.x == start.x) MoveBoundsAlong(1);
}

void LCenteredSlider::MoveBoundsAlong(LONG axis) {
  LayoutPosition thumbPosition;
  LayoutSize thumbSize;
  if (GetThumb()->GetPlacement(axis, thumbPosition, thumbSize) != 0) return;
  // Only the placement's absolute offsets are used. A thumb offset of 90 with size 20 gives a
  // centre of 100.
  const double centre = thumbPosition.AbsoluteOffset + thumbSize.AbsoluteOffset * 0.5;
  const RCPtr<LControl> keepAlive(this);
  for (const RCPtr<LControl>* bounds : {&m_lowRangeBounds, &m_highRangeBounds}) {
    LayoutPosition position;
    LayoutSize size;
    if (!*bounds || (*bounds)->GetPlacement(axis, position, size) != 0) continue;
    // Only the offset changes; the bound's reference, other position fields and size stay as they
    // were.
    position.AbsoluteOffset = centre;
    (*bounds)->SetPlacement(axis, position, size);
  }
}

NHRESULT LCenteredSlider::OnThumbMouseMove(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  SetBoundsPosFromThumbPos();
  // Forwarded, so the slider still handles the move, for example while dragging.
  return NH_FORWARD_TO_BASE;
}

}  // namespace Qv
