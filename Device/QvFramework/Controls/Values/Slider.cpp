/*
 * Couples the base's normalised value with the place of a thumb button on a straight track between
 * two hidden end children, in both directions. Value to place: SetNormalizedValue, which only
 * stores a pending value during a drag, then ApplyNormalizedValue, UpdateThumbFromValue and
 * PlaceThumbAt. Place to value: a thumb mouse move goes through ConstrainThumbPosition and
 * PlaceThumbAt to UpdateValueFromThumb. Initialize must run first, since it builds the thumb and
 * the handler table that receives the thumb's notifications; BindChildren then takes the hot spot
 * from the start child. m_dragging, set and cleared by the thumb's drag notifications, gates the
 * value-to-place path.
 */
#include "Device/QvFramework/Controls/Values/Slider.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Buttons/ApplicationClock.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

constexpr WCHAR ThumbName[] = u"thumb";
constexpr WCHAR ThumbStartName[] = u"thumbStart";
constexpr WCHAR ThumbEndName[] = u"thumbEnd";

// The range Initialize sets; owners may set another afterwards. The repeat times are seconds on
// the application clock.
constexpr double RangeMaximum = 127.0;
constexpr double RepeatDelay = 0.3;
constexpr double RepeatPeriod = 0.1;

double Distance(PointT<double> from, PointT<double> to) { return std::hypot(to.x - from.x, to.y - from.y); }

PointT<double> ToDouble(PointT<LONG> point) { return {static_cast<double>(point.x), static_cast<double>(point.y)}; }

// The difference is computed in 64 bits and saturated, so an extreme coordinate minus an offset
// cannot wrap.
LONG Difference(LONG a, LONG b) { return SaturateToInt32(static_cast<LONGLONG>(a) - b); }

// Win32 numbers the four arrows consecutively: VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN.
bool IsArrowKey(ULONG virtualKey) { return virtualKey >= VK_LEFT && virtualKey <= VK_DOWN; }

}  // namespace

LSlider::~LSlider() {
  if (m_sliderHandlers) m_sliderHandlers->DetachOwner();
}

void LSlider::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_sliderHandlers, IsInitialized(), distributor, notification);
}

QVRESULT LSlider::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_sliderHandlers) m_sliderHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

QVRESULT LSlider::Initialize() {
  // A failed panel leaves the slider without a handler table or a thumb.
  if (LPanel::Initialize() < 0) return E_FAIL;
  const RCPtr<LControl> self(this);
  m_sliderHandlers = RCPtr<SliderHandlers>(new SliderHandlers(this));
  m_thumbEnd = GetChild(ThumbEndName);
  m_thumbStart = GetChild(ThumbStartName);
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // A thumb is made only when "thumbStart" exists and there is a control factory; the slider
  // becomes its parent.
  if (m_thumbStart && factory) {
    const RCPtr<LControl> made = factory->CreateControl(MakeThumbDescriptor(), self);
    // A thumb that is no button cannot be dragged: the slider stays inert.
    m_thumb = RCPtr<LButton>(dynamic_cast<LButton*>(made.Get()));
    if (m_thumb) {
      m_thumb->SetVisible(true);
      // Tab stop 0: the slider's focus goes to the thumb, which passes the arrow keys on to it.
      m_thumb->SetNotFocusable(false);
      // The thumb's move and drag notifications go to the slider's own table, which dispatches
      // them to the two handlers at the end of this file.
      QV_THROW_IF_FAILED(
          m_sliderHandlers->RegisterForNotification(&LSlider::OnThumbMouseMove, m_thumb, NID_MOUSE_MOVE),
          "Qv::LSlider::Initialize");
      QV_THROW_IF_FAILED(m_sliderHandlers->RegisterForNotification(&LSlider::OnThumbLeftDragConditionChange, m_thumb,
                                                                   NID_LEFT_DRAG_CONDITION_CHANGE),
                         "Qv::LSlider::Initialize");
      m_thumb->SetKeepPressedOutside(true);
    }
  }
  // Binds a "thumb" child when none was built here, and places it; the range and the zero drag
  // threshold are set after that.
  CheckClientAreaChanged();
  SetValueRange(0.0, RangeMaximum, 0);
  SetDragThreshold(0);
  return 0;
}

RCPtr<LControlDescriptor> LSlider::MakeThumbDescriptor() const {
  if (!m_thumbStart || !m_thumbStart->GetDescriptor()) return nullptr;
  const ConstRCPtr<LLayoutDescriptor>& source = m_thumbStart->GetLayout();
  // A copy, so "thumbStart" keeps its own layout.
  const RCPtr<LLayoutDescriptor> layout(source ? new LLayoutDescriptor(*source) : new LLayoutDescriptor());
  layout->TabStop = 0;
  // Undocked, with anchor and relative offset 0 on both axes, the thumb is placed by its absolute
  // offset alone, which is the value PlaceThumbAt adjusts.
  for (LayoutPosition* position : {&layout->XPosition, &layout->YPosition}) {
    position->Docked = false;
    position->Anchor = 0.0f;
    position->RelativeOffset = 0.0f;
  }
  return LControlFactory::CreateDescriptorFromTemplate(m_thumbStart->GetDescriptor(), layout, ThumbName);
}

QVRESULT LSlider::CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!control || descriptor) return LPanel::CreateChild(control, descriptor);
  if (!(control->GetName() == ThumbName)) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = LPanel::CreateChild(control, MakeThumbDescriptor());
  // Shown whatever its template's visibility was, since "thumbStart" itself is hidden in
  // BindChildren.
  control->SetVisible(true);
  return result;
}

QVRESULT LSlider::BindChildren() {
  const RCPtr<LControl> keepAlive(this);
  if (m_thumbEnd) m_thumbEnd->SetVisible(false);
  if (m_thumbStart) {
    m_thumbStart->SetVisible(false);
    const PointT<double> size = m_thumbStart->GetSize();
    // The hot spot is the start child's centre unless its anchor on an axis is not 0: a 20 by 10
    // start with x anchor 0.25 gives (5, 5). StepTowardPoint subtracts it from a click.
    m_hotSpot = ToIntPoint({size.x * 0.5, size.y * 0.5});
    LayoutPosition position;
    LayoutSize extent;
    if (m_thumbStart->GetPlacement(0, position, extent) == 0 && position.Anchor != 0.0f) {
      m_hotSpot.x = RoundToInt32(position.Anchor * size.x);
    }
    if (m_thumbStart->GetPlacement(1, position, extent) == 0 && position.Anchor != 0.0f) {
      m_hotSpot.y = RoundToInt32(position.Anchor * size.y);
    }
  }
  CheckClientAreaChanged();
  return 0;
}

void LSlider::CheckClientAreaChanged() {
  // A thumb bound here must be of class LButton.
  if (!m_thumb) m_thumb = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(ThumbName).Get()));
  if (!m_thumb) return;
  UpdateThumbFromValue();
}

double LSlider::SetNormalizedValue(double value) {
  if (m_dragging) {
    // The last value set during a drag wins. The release applies it only within 0 .. 1 and with
    // apply on release on.
    m_pendingValue = value;
    return GetNormalizedValue();
  }
  return ApplyNormalizedValue(value);
}

double LSlider::ApplyNormalizedValue(double value) {
  // A NaN would read as 0 in the base and jump the thumb to the start.
  if (std::isnan(value)) return GetNormalizedValue();
  const RCPtr<LControl> keepAlive(this);
  LControl::SetNormalizedValue(value);
  UpdateThumbFromValue();
  return GetNormalizedValue();
}

void LSlider::UpdateValueFromThumb() {
  if (!m_thumb) return;
  const PointT<LONG> thumb = ToIntPoint(m_thumb->GetPosition());
  // Goes straight to ApplyNormalizedValue, so the drag's own values are not deferred the way
  // outside ones are.
  ApplyNormalizedValue(PositionToNormalized(thumb.x, thumb.y));
}

void LSlider::UpdateThumbFromValue() {
  if (m_dragging || !HasTrack()) return;
  double share = GetNormalizedValue();
  // The square root undoes PositionToNormalized's square: a value of 0.25 puts the thumb half way.
  if (m_squareLaw) share = std::sqrt(share);
  const PointT<LONG> start = ToIntPoint(m_thumbStart->GetPosition());
  const PointT<LONG> end = ToIntPoint(m_thumbEnd->GetPosition());
  // Linear example: start (10, 50), end (110, 50) and value 0.3 give (40, 50).
  const PointT<LONG> target{
      AddSaturated(start.x, RoundToInt32((static_cast<double>(end.x) - start.x) * share)),
      AddSaturated(start.y, RoundToInt32((static_cast<double>(end.y) - start.y) * share))};
  if (target == ToIntPoint(m_thumb->GetPosition())) return;
  PlaceThumbAt(target);
}

void LSlider::PlaceThumbAt(PointT<LONG> point) {
  const RCPtr<LControl> keepAlive(this);
  const LONG wanted[2] = {point.x, point.y};
  for (LONG axis = 0; axis < 2; ++axis) {
    LayoutPosition position;
    LayoutSize size;
    if (m_thumb->GetPlacement(axis, position, size) != 0) continue;
    // The offset counts from the reference the skin gave "thumbStart" (the client area's origin,
    // typically), so it moves by the distance to go rather than being set to the point.
    const PointT<double> now = m_thumb->GetPosition();
    // Example: a thumb at x 40 that should go to 70 has its offset grow by 30.
    position.AbsoluteOffset += wanted[axis] - (axis == 0 ? now.x : now.y);
    m_thumb->SetPlacement(axis, position, size);
  }
}

double LSlider::PositionToNormalized(LONG x, LONG y) {
  if (!m_thumbStart || !m_thumbEnd) return 0.0;
  const PointT<double> start = m_thumbStart->GetPosition();
  const double length = Distance(start, m_thumbEnd->GetPosition());
  // A track of no length has only its start.
  if (!(length > 0.0)) return 0.0;
  // This is the straight distance from the start, not its projection on the track, and it is not
  // clamped. On a track of length 100, a point 50 away reads 0.5, or 0.25 with the square law, and
  // a point 150 away reads 1.5.
  const double distance = Distance(start, ToDouble({x, y}));
  return m_squareLaw ? distance * distance / (length * length) : distance / length;
}

PointT<LONG> LSlider::ConstrainThumbPosition(LONG x, LONG y) {
  if (!HasTrack()) return m_thumb ? ToIntPoint(m_thumb->GetPosition()) : PointT<LONG>{};
  const PointT<double> startAt = m_thumbStart->GetPosition();
  const PointT<double> endAt = m_thumbEnd->GetPosition();
  const PointT<LONG> start = ToIntPoint(startAt);
  const PointT<LONG> end = ToIntPoint(endAt);
  // Pointer minus grab offset is where the thumb's corner would go, keeping the grabbed spot under
  // the pointer.
  const LONG a = Difference(x, m_grabOffset.x);
  const LONG b = Difference(y, m_grabOffset.y);
  const PointT<double> thumb = m_thumb->GetPosition();
  PointT<LONG> result;
  // A vertical track keeps the thumb's x and a horizontal one its y; the other coordinate follows
  // the pointer.
  if (endAt.x == startAt.x) {
    result = {TruncateToInt32(thumb.x), b};
  } else if (endAt.y == startAt.y) {
    result = {a, TruncateToInt32(thumb.y)};
  } else {
    // The foot of the perpendicular, in single precision as the skins were tuned with. Ends that
    // round to one column or row give a NaN or infinite slope: the clamp below still holds.
    const float m = (static_cast<float>(end.y) - static_cast<float>(start.y)) /
                    (static_cast<float>(end.x) - static_cast<float>(start.x));
    const float c1 = static_cast<float>(start.y) - static_cast<float>(start.x) * m;
    const float n = -1.0f / m;
    const float c2 = static_cast<float>(b) - static_cast<float>(a) * n;
    // The intersection of the track line y = m x + c1 with the perpendicular through (a, b).
    // Example: start (0, 0), end (100, 100) and (a, b) = (60, 40) give m 1, n -1, c2 100 and the
    // point (50, 50).
    result.x = RoundToInt32((c2 - c1) / (m - n));
    result.y = RoundToInt32(static_cast<float>(result.x) * m + c1);
  }
  // Clamped to the box the two ends span, so the thumb stays within the track's extent.
  result.x = std::clamp(result.x, std::min(start.x, end.x), std::max(start.x, end.x));
  result.y = std::clamp(result.y, std::min(start.y, end.y), std::max(start.y, end.y));
  return result;
}

void LSlider::StepTowardPoint(LONG x, LONG y) {
  if (!HasTrack()) return;
  // The click names where the hot spot should go, so the target for the thumb's corner is the
  // point minus the hot spot.
  const PointT<LONG> target{Difference(x, m_hotSpot.x), Difference(y, m_hotSpot.y)};
  const PointT<double> start = ToDouble(ToIntPoint(m_thumbStart->GetPosition()));
  const double toThumb = Distance(start, ToDouble(ToIntPoint(m_thumb->GetPosition())));
  const double toTarget = Distance(start, ToDouble(target));
  const double reached = PositionToNormalized(target.x, target.y);
  const double current = GetNormalizedValue();
  // A thumb farther from the start than the target steps back, else forward. The step is one page
  // step in normalised units, but never past the target's value. With current 0.5 and page step
  // 0.1, a target reading 0.2 gives 0.4 and one reading 0.45 gives 0.45.
  const double value =
      toThumb > toTarget ? std::max(reached, current - m_pageStep) : std::min(reached, current + m_pageStep);
  ApplyNormalizedValue(value);
}

void LSlider::SetSquareLaw(bool squareLaw) {
  if (m_squareLaw == squareLaw) return;
  m_squareLaw = squareLaw;
  UpdateThumbFromValue();
}

void LSlider::StepInRange(double delta) {
  // The step is one range unit: on 0 .. 127 linear, 0.5 is 63.5, plus 1 gives 64.5, about 0.508
  // normalised. It goes through SetNormalizedValue, so a wheel or key step during a drag only
  // becomes the pending value.
  SetNormalizedValue(ValueToNormalized(NormalizedToValue(GetNormalizedValue()) + delta));
}

QVRESULT LSlider::OnWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  if (!param) return 1;
  const RCPtr<LControl> keepAlive(this);
  StepInRange(param->Direction == 1 ? 1.0 : -1.0);
  return 0;
}

QVRESULT LSlider::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  if (!param) return 1;
  const RCPtr<LControl> keepAlive(this);
  StepInRange(param->Direction == 3 ? 1.0 : -1.0);
  return 0;
}

QVRESULT LSlider::ProcessKey(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const ULONG code = key->Key.code;
  // The virtual key sits in the bits from 16 up. A release has neither the no-key bit nor the down
  // bit.
  const ULONG virtualKey = (code & KeyCode::VirtualKeyMask) >> 16;
  const bool release = (code & (KeyCode::NoKeyBit | KeyCode::DownBit)) == 0;
  // Any arrow release, with or without modifiers, clears the held key and announces KEY_UP with
  // the key.
  if (release && IsArrowKey(virtualKey)) {
    m_keyHeld = false;
    Emit(NID_VALUE_CHANGE_KEY_UP, key);
    return 0;
  }
  double delta = 0.0;
  // Only the four arrows without modifier match these exact codes; any other key goes to the
  // panel.
  if (key->Key == KeyCode::FromVirtualKey(VK_RIGHT, 0) || key->Key == KeyCode::FromVirtualKey(VK_UP, 0)) delta = 1.0;
  if (key->Key == KeyCode::FromVirtualKey(VK_LEFT, 0) || key->Key == KeyCode::FromVirtualKey(VK_DOWN, 0)) delta = -1.0;
  if (delta == 0.0) return LPanel::ProcessKey(key);
  // KEY_DOWN goes out only for the first press of a run, before its step; repeated presses only
  // step.
  if (!m_keyHeld) {
    m_keyHeld = true;
    Emit(NID_VALUE_CHANGE_KEY_DOWN, key);
  }
  StepInRange(delta);
  return 0;
}

void LSlider::LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!param) return;
  const PointT<LONG> point = ToTrackFrame(ToDouble(param->Point));
  StepTowardPoint(point.x, point.y);
}

PointT<LONG> LSlider::ToTrackFrame(PointT<double> point) const {
  const RectD client = GetClientRect(-1);
  const PointT<double> scroll = GetScrollOffset();
  // Example: client origin (4, 4), no scroll and a point (54, 20) give (50, 16).
  return ToIntPoint({point.x - client.x + scroll.x, point.y - client.y + scroll.y});
}

void LSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  LPanel::OnConditionsChanged(conditions);
  if (!conditions) return;
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  // LeftDragging on the slider itself is a press on the channel. It arms the repeat only when the
  // slider is enabled and has a track, and the first repeat comes RepeatDelay later.
  if (Conditions::BecameSet(before, now, Conditions::LeftDragging)) {
    if (!IsEnabled(true) || !HasTrack()) return;
    m_channelPressed = true;
    EnableIdle();
    m_repeatLastTime = GetApplicationSeconds();
    m_repeatCountdown = RepeatDelay;
    return;
  }
  if (Conditions::BecameClear(before, now, Conditions::LeftDragging)) {
    if (!m_channelPressed) return;
    m_channelPressed = false;
    DisableIdle();
    return;
  }
  if (Conditions::BecameSet(before, now, Conditions::ContainsFocus)) {
    SelectLook(FocusedLook);
  } else if (Conditions::BecameClear(before, now, Conditions::ContainsFocus)) {
    // Losing the focus ends a held key and announces KEY_UP without a key, so listeners are not
    // left with a key held.
    if (m_keyHeld) {
      m_keyHeld = false;
      Emit(NID_VALUE_CHANGE_KEY_UP);
    }
    SelectLookForState(false);
  } else if (((before ^ now) & Conditions::Enabled) != 0) {
    SelectLookForState(ContainsFocus());
  }
}

void LSlider::SelectLookForState(bool containsFocus) {
  if (!IsEnabled(true)) {
    SelectLook(DisabledLook);
    return;
  }
  SelectLook(containsFocus ? FocusedLook : NormalLook);
}

void LSlider::OnTimer() {
  // Repeats only while the channel is pressed, the pointer hovers and the slider is enabled. The
  // last time is not updated while this returns early, so time spent away counts once the pointer
  // is back.
  if (!m_channelPressed || (GetConditions() & Conditions::Hover) == 0 || !IsEnabled(true)) return;
  const RCPtr<LControl> keepAlive(this);
  const double now = GetApplicationSeconds();
  m_repeatCountdown -= now - m_repeatLastTime;
  m_repeatLastTime = now;
  if (m_repeatCountdown > 0.0) return;
  // The countdown is reset rather than added to, so a late tick brings no extra steps: a tick at
  // 0.35 s steps once and then waits a full period.
  m_repeatCountdown = RepeatPeriod;
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (!rootWindow) return;
  const PointT<LONG> cursor = rootWindow->GetCursorPosition();
  const PointT<double> origin = GetPositionInRoot();
  // The cursor is in root coordinates; it is moved into the slider's coordinates and then into the
  // children's frame.
  const PointT<LONG> pointer = ToTrackFrame({cursor.x - origin.x, cursor.y - origin.y});
  StepTowardPoint(pointer.x, pointer.y);
}

NHRESULT LSlider::OnThumbLeftDragConditionChange(const NotificationDistributorRCPtr&,
                                                 const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (conditions == nullptr || !HasTrack()) return 1;
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  const RCPtr<LHolder<bool>> capture(new LHolder<bool>());
  if (Conditions::BecameSet(before, now, Conditions::LeftDragging)) {
    m_dragging = true;
    const PointT<double> thumb = m_thumb->GetPosition();
    // The press point's distance from the thumb's corner, kept for ConstrainThumbPosition.
    m_grabOffset = ToIntPoint({conditions->Point.x - thumb.x, conditions->Point.y - thumb.y});
    // -1 means no pending value, since the release ignores anything outside 0 .. 1.
    m_pendingValue = -1.0;
    capture->GetValue() = true;
    Emit(NID_VALUE_CHANGE_CAPTURE, capture);
    return 1;
  }
  if (!Conditions::BecameClear(before, now, Conditions::LeftDragging) || !m_dragging) return 1;
  // Cleared before the pending value is applied, because UpdateThumbFromValue does nothing while
  // dragging.
  m_dragging = false;
  const double pending = m_pendingValue;
  m_pendingValue = -1.0;
  if (m_applyExternalValueOnRelease && pending >= 0.0 && pending <= 1.0) ApplyNormalizedValue(pending);
  Emit(NID_VALUE_CHANGE_CAPTURE, capture);
  if (m_notifyOnRelease) {
    const double value = GetNormalizedValue();
    // The value both normalised and in range units.
    Emit(NID_VALUE_CHANGE, RCPtr<LValueParam>(new LValueParam(value, NormalizedToValue(value))));
  }
  return 1;
}

NHRESULT LSlider::OnThumbMouseMove(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification) {
  const auto* move = notification ? notification->GetParameterAs<LPointWithModifiersParam>() : nullptr;
  if (move == nullptr || !m_dragging || !HasTrack()) return 1;
  // Moves from any distributor other than the thumb are ignored.
  if (dynamic_cast<const LControl*>(distributor.Get()) != m_thumb.Get()) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Into the slider's coordinates, those of the press that set the grab offset; later listeners
  // read the point so.
  const PointT<double> thumb = m_thumb->GetPosition();
  const PointT<LONG> point = ToIntPoint({thumb.x + move->Point.x, thumb.y + move->Point.y});
  const_cast<LPointWithModifiersParam*>(move)->Point = point;
  const PointT<LONG> placed = ConstrainThumbPosition(point.x, point.y);
  if (placed == ToIntPoint(thumb)) return 1;
  PlaceThumbAt(placed);
  UpdateValueFromThumb();
  return 1;
}

}  // namespace Qv
