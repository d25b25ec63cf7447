/*
 * Runs the scroll bar. Initialize finds the channel, thumb and step buttons and routes their
 * notifications into a private handler table, which ReceiveNotification tries before the base.
 * Geometry flows from CheckClientAreaChanged into the track bounds, then UpdateThumbSize and
 * UpdateThumbPosition, so the mapping from value to offset always uses the latest track length.
 * Step buttons, page presses, the timer and keys all change the value through SetNormalizedValue,
 * while a thumb drag writes the base value directly and holds back outside changes until release.
 * m_thumb is set only by Initialize, so BindChildren takes the minimum thumb length from it only
 * after Initialize.
 */
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Layout/AxisAccess.h"
#include "Device/QvFramework/Controls/Buttons/ApplicationClock.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

// Child names looked up at Initialize; a missing child under any of them leaves that part
// inactive.
constexpr WCHAR ChannelName[] = u"channel";
constexpr WCHAR ThumbName[] = u"thumb";
constexpr WCHAR DecrementName[] = u"dec";
constexpr WCHAR IncrementName[] = u"inc";

// All eight mask bits of KeyActions. Initialize writes it after subscribing, so a nonzero mask
// also shows the key subscription is done.
constexpr ULONG AllKeys = 0xFF;

// What a key does: its mask bit, the orientation it needs (-1 either), and the new value, either
// the present one moved by line and page steps or, for Home and End, a value of its own.
struct KeyAction {
  BYTE virtualKey;
  ULONG maskBit;
  LONG orientation;
  double lineSteps;
  double pageSteps;
  double absolute;
};

// Marks an action as relative in the absolute field; real absolute targets lie in 0 .. 1.
constexpr double Relative = -1.0;

// In the order of the key mask.
constexpr KeyAction KeyActions[] = {
    {VK_UP, 0x01, LScrollbar::Vertical, -1, 0, Relative},
    {VK_DOWN, 0x02, LScrollbar::Vertical, 1, 0, Relative},
    {VK_LEFT, 0x04, LScrollbar::Horizontal, -1, 0, Relative},
    {VK_RIGHT, 0x08, LScrollbar::Horizontal, 1, 0, Relative},
    {VK_PRIOR, 0x10, LScrollbar::Vertical, 0, -1, Relative},
    {VK_NEXT, 0x20, LScrollbar::Vertical, 0, 1, Relative},
    {VK_HOME, 0x40, -1, 0, 0, 0.0},
    {VK_END, 0x80, -1, 0, 0, 1.0},
};

// Axis 1 picks y and any other value x, matching Axis().
LONG AlongInt(PointT<LONG> point, LONG axis) { return axis == 1 ? point.y : point.x; }

}  // namespace

LScrollbar::LScrollbar(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {
  // The base version sets the range without this class's value-keeping and thumb steps, which have
  // no parts to act on before Initialize.
  LControl::SetValueRange(0.0, 100.0, 0);
}

LScrollbar::~LScrollbar() {
  // The table was built around this bar; detaching the owner keeps any remaining reference to the
  // table from reaching the destroyed bar.
  if (m_barHandlers) m_barHandlers->DetachOwner();
}

void LScrollbar::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_barHandlers) {
    // The table and the bar are both held in locals, so a handler that destroys the bar or
    // replaces m_barHandlers frees neither during Dispatch. A true result means a bar handler took
    // the notification and the base never sees it.
    const RCPtr<ScrollbarHandlers> table = m_barHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LScrollbar::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // The bar's own subscriptions on that distributor go first, then the base's.
  if (m_barHandlers) m_barHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LScrollbar::Initialize() {
  // Any negative base result counts as failure and is reported as E_FAIL, not as the base's code.
  if (LControl::Initialize() < 0) return E_FAIL;
  // Made before any lookup, so every registration below goes into it.
  m_barHandlers = RCPtr<ScrollbarHandlers>(new ScrollbarHandlers(this));
  const RCPtr<LControl> channel = GetChild(ChannelName);
  if (channel) {
    QV_THROW_IF_FAILED(m_barHandlers->RegisterForNotification(&LScrollbar::OnChannelDragCondition, channel,
                                                              NID_LEFT_DRAG_CONDITION_CHANGE),
                       "Qv::LScrollbar::Initialize");
    QV_THROW_IF_FAILED(
        m_barHandlers->RegisterForNotification(&LScrollbar::OnChannelHover, channel, NID_HOVER_CONDITION_CHANGE),
        "Qv::LScrollbar::Initialize");
    // The thumb is looked up inside the channel, not the bar, and must be an LButton; any other
    // type leaves m_thumb null, which turns off sizing, dragging and page presses.
    m_thumb = RCPtr<LButton>(dynamic_cast<LButton*>(channel->GetChild(ThumbName).Get()));
    if (m_thumb) {
      QV_THROW_IF_FAILED(m_barHandlers->RegisterForNotification(&LScrollbar::OnThumbMove, m_thumb, NID_MOUSE_MOVE),
                         "Qv::LScrollbar::Initialize");
      QV_THROW_IF_FAILED(m_barHandlers->RegisterForNotification(&LScrollbar::OnThumbDragCondition, m_thumb,
                                                                NID_LEFT_DRAG_CONDITION_CHANGE),
                         "Qv::LScrollbar::Initialize");
      m_thumb->SetKeepPressedOutside(true);
    }
  }
  RCPtr<LButton> stepButtons[2];
  const WCHAR* const stepNames[2] = {DecrementName, IncrementName};
  for (int index = 0; index < 2; ++index) {
    stepButtons[index] = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(stepNames[index]).Get()));
    if (!stepButtons[index]) continue;
    QV_THROW_IF_FAILED(
        m_barHandlers->RegisterForNotification(&LScrollbar::OnStepButton, stepButtons[index], NID_BUTTON_AUTOREPEAT),
        "Qv::LScrollbar::Initialize");
    stepButtons[index]->SetAutoRepeat(true);
  }
  if (stepButtons[0] && stepButtons[1]) {
    const PointT<double> dec = stepButtons[0]->GetPosition();
    const PointT<double> inc = stepButtons[1]->GetPosition();
    // Orientation comes from where inc sits relative to dec: dec at (0,0) and inc at (0,100) gives
    // 0 <= 100, Vertical; inc at (100,0) gives 100 <= 0, false, Horizontal. Equal positions count
    // as Vertical, and without both buttons the default Vertical stays.
    m_orientation = inc.x - dec.x <= inc.y - dec.y ? Vertical : Horizontal;
  }
  // After the orientation, because Axis() decides which coordinate the track bounds use.
  CheckClientAreaChanged();
  // The mask is 0 only until the first Initialize that gets this far, so keys are subscribed once:
  // from the parent's broadcast and by name for keys sent straight to the bar.
  if (m_keyMask == 0) {
    if (GetParent()) {
      QV_THROW_IF_FAILED(m_barHandlers->RegisterForNotification(&LScrollbar::OnSiblingKey, GetParent(), NID_SIBLING_KEY),
                         "Qv::LScrollbar::Initialize");
    }
    QV_THROW_IF_FAILED(m_barHandlers->RegisterForNotificationByName(&LScrollbar::OnSiblingKey, NID_SIBLING_KEY),
                       "Qv::LScrollbar::Initialize");
  }
  m_keyMask = AllKeys;
  return 0;
}

QVRESULT LScrollbar::BindChildren() {
  const RCPtr<LControl> keepAlive(this);
  SetNotFocusable(true);
  for (const WCHAR* name : {DecrementName, IncrementName, ChannelName}) {
    const RCPtr<LControl> part = GetChild(name);
    if (part) part->SetNotFocusable(true);
  }
  if (m_thumb) {
    m_thumb->SetNotFocusable(true);
    // The thumb's thickness across the axis becomes its shortest length along it, so a thumb is
    // never shorter along the track than it is thick.
    m_minimumThumbLength = Along(m_thumb->GetSize(), 1 - Axis());
  }
  // Recomputed so the new minimum length takes effect.
  CheckClientAreaChanged();
  return 0;
}

RCPtr<LControl> LScrollbar::GetChannel() const {
  // The thumb's actual parent wins, so geometry follows the control the thumb is laid out in.
  if (m_thumb && m_thumb->GetParent()) return m_thumb->GetParent();
  return GetChild(ChannelName);
}

void LScrollbar::SetVisibleFraction(double fraction) {
  m_visibleFraction = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
}

void LScrollbar::CheckClientAreaChanged() {
  const RCPtr<LControl> channel = GetChannel();
  if (!m_thumb || !channel) return;
  const RectD client = channel->GetClientRect(-1);
  m_channelStart = 0.0;
  m_channelOrigin = Along(channel->GetPosition(), Axis()) + OriginAlong(client, Axis());
  // The track runs from 0 to the client length, so offsets are measured from the channel's client
  // origin.
  m_channelEnd = SizeAlong(client, Axis());
  UpdateThumbSize();
}

QVRESULT LScrollbar::UpdateThumbSize() {
  if (!m_thumb || !GetChannel()) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Example: track 200, fraction 0.1, minimum 10: max(10, 20) = 20; a fraction of 0.02 would give
  // 4, raised to 10.
  const double wanted = std::max(m_minimumThumbLength, (m_channelEnd - m_channelStart) * m_visibleFraction);
  // Adding 0.5 before truncating rounds halves up for non-negative lengths: 20.5 becomes 21.
  m_thumbLength = TruncateToInt32(wanted + 0.5);
  LayoutPosition position;
  LayoutSize size;
  // Only a thumb whose placement can be read is resized; its size along the axis becomes an
  // absolute length with no relative part, and its position is written back unchanged.
  if (m_thumb->GetPlacement(Axis(), position, size) == 0) {
    size.Kind = LayoutSize::Self;
    size.RelativeOffset = 0.0f;
    size.AbsoluteOffset = m_thumbLength;
    m_thumb->SetPlacement(Axis(), position, size);
  }
  UpdateThumbPosition();
  return 0;
}

double LScrollbar::GetThumbOffset() const {
  const RCPtr<LControl> channel = GetChannel();
  const double clientOrigin = channel ? OriginAlong(channel->GetClientRect(-1), Axis()) : 0.0;
  // Thumb position is in the channel's coordinates; subtracting the client origin puts it on the
  // same scale as m_channelStart .. m_channelEnd. Requires m_thumb to be set.
  return Along(m_thumb->GetPosition(), Axis()) - clientOrigin;
}

void LScrollbar::PlaceThumb(double offset) {
  LayoutPosition position;
  LayoutSize size;
  // Nothing moves when the placement cannot be read; only the absolute offset changes, anchor and
  // size are kept.
  if (m_thumb->GetPlacement(Axis(), position, size) != 0) return;
  position.AbsoluteOffset = offset;
  m_thumb->SetPlacement(Axis(), position, size);
}

void LScrollbar::UpdateThumbPosition() {
  if (m_dragging || !m_thumb) return;
  // A thumb as long as the track or longer has no travel: it stays at the start.
  const double travel = std::max(0.0, GetTravel());
  // Example: track 200, thumb 20, travel 180: value 0.5 gives 90; value 0.333 gives 59.94, placed
  // at 60.
  const double offset = RoundHalfAway(m_channelStart + travel * GetNormalizedValue());
  // No layout change when the thumb is already there.
  if (GetThumbOffset() == offset) return;
  PlaceThumb(offset);
}

double LScrollbar::SetNormalizedValue(double value) {
  if (m_dragging) {
    // On release only a held value within 0 .. 1 is applied, since OnThumbDragCondition checks
    // that range instead of clamping.
    m_deferredValue = value;
    return GetNormalizedValue();
  }
  const RCPtr<LControl> keepAlive(this);
  const double stored = LControl::SetNormalizedValue(std::clamp(value, 0.0, 1.0));
  UpdateThumbPosition();
  return stored;
}

QVRESULT LScrollbar::SetValueRange(double minimum, double maximum, LONG mode) {
  const RCPtr<LControl> keepAlive(this);
  // The value travels in range units across the change: 0.5 of 0 .. 100 is 50, and under a new
  // range 0 .. 200 it becomes 0.25, so the position stays at 50.
  const double ranged = NormalizedToValue(GetNormalizedValue());
  const QVRESULT result = LControl::SetValueRange(minimum, maximum, mode);
  SetNormalizedValue(ValueToNormalized(ranged));
  UpdateThumbPosition();
  return result;
}

LONG LScrollbar::HitTestTrack(PointT<LONG> point) const {
  if (!m_thumb) return NoPart;
  const double along = AlongInt(point, Axis());
  const double thumb = GetThumbOffset();
  // Both ends are inclusive, so the thumb's leading edge counts as BeforeThumb and its trailing
  // edge as AfterThumb; points on the thumb or past the track hit no part. Thumb at 60, length 20:
  // 60 is BeforeThumb, 70 no part, 80 AfterThumb.
  if (m_channelStart <= along && along <= thumb) return BeforeThumb;
  if (thumb + m_thumbLength <= along && along <= m_channelEnd) return AfterThumb;
  return NoPart;
}

LONG LScrollbar::HitTestTrackAtCursor() const {
  const RCPtr<LControl> channel = GetChannel();
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (!channel || !rootWindow) return NoPart;
  const PointT<LONG> cursor = rootWindow->GetCursorPosition();
  const PointT<double> origin = channel->GetPositionInRoot();
  const RectD client = channel->GetClientRect(-1);
  // The cursor is in root coordinates; removing the channel's root position and client offset
  // gives the client coordinates HitTestTrack expects.
  return HitTestTrack(ToIntPoint({cursor.x - origin.x - client.x, cursor.y - origin.y - client.y}));
}

void LScrollbar::RefreshChannelLook() {
  const RCPtr<LControl> channel = GetChannel();
  if (!channel) return;
  const bool inside = (channel->GetConditions() & Conditions::PointerInside) != 0;
  // Look 0 alone when nothing is held, when the pointer has left the channel, or when the thumb
  // has paged past the pointer so it no longer lies on the held side.
  if (m_pressedPart == NoPart || !inside || HitTestTrackAtCursor() != m_pressedPart) {
    channel->ClearAllLookRegions();
    channel->SetLookBlend(0, 1.0f, true);
    return;
  }
  // Look 1 is drawn only inside the region rebuilt below; its old region is cleared first so a
  // moved thumb leaves no stale highlight.
  channel->SetLookBlend(1, 1.0f, false);
  channel->ClearLookRegion(1);
  const LONG axis = Axis();
  const double clientOrigin = OriginAlong(channel->GetClientRect(-1), axis);
  const PointT<double> size = channel->GetSize();
  const double across = Along(size, 1 - axis);
  RectListRegion pressed;
  if (m_pressedPart == BeforeThumb) {
    // The region is in channel coordinates, so the client origin is added back. Before the thumb
    // it runs from the channel's corner to the thumb's leading edge, rounded to whole units.
    const LONG edge = TruncateToInt32(clientOrigin + GetThumbOffset() + 0.5);
    const LONG acrossEdge = TruncateToInt32(across + 0.5);
    if (axis == 1) pressed.AddRect(0, 0, acrossEdge, edge);
    else pressed.AddRect(0, 0, edge, acrossEdge);
  } else {
    // After the thumb it runs from the trailing edge to the channel's far end, in fractional
    // units.
    const double edge = clientOrigin + GetThumbOffset() + m_thumbLength;
    const double length = Along(size, axis) - edge;
    if (axis == 1) pressed.AddRectF(0.0, edge, across, length);
    else pressed.AddRectF(edge, 0.0, length, across);
  }
  pressed.Coalesce();
  channel->InvalidateLookRegion(1, pressed);
  channel->MoveLookRegion(0, 1);
}

void LScrollbar::StepPage() {
  // Pages are in normalised units: from 0.5 a press before the thumb goes to 0.3 and after it to
  // 0.7, clamped at the ends by SetNormalizedValue.
  const double step = m_pressedPart == BeforeThumb ? -m_pageStep : m_pageStep;
  SetNormalizedValue(GetNormalizedValue() + step);
}

NHRESULT LScrollbar::OnChannelDragCondition(const NotificationDistributorRCPtr&,
                                            const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  const RCPtr<LControl> channel = GetChannel();
  if (conditions == nullptr || !channel) return 1;
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  if (Conditions::BecameSet(before, now, Conditions::LeftPressed)) {
    const RectD client = channel->GetClientRect(-1);
    const PointT<LONG> press = ToIntPoint(conditions->Point);
    const PointT<LONG> origin =
        ToIntPoint({channel->GetPosition().x + client.x, channel->GetPosition().y + client.y});
    // A press on the thumb itself gives no part, so it neither pages nor starts the timer.
    m_pressedPart = HitTestTrack({press.x - origin.x, press.y - origin.y});
    if (m_pressedPart != NoPart) {
      // The first page comes at once; the countdown starts at the delay, and EnableIdle starts the
      // passes that run OnTimer.
      StepPage();
      RefreshChannelLook();
      m_pageRepeatLastTime = GetApplicationSeconds();
      m_pageRepeatCountdown = m_pageRepeatDelay;
      EnableIdle();
    }
  } else if (Conditions::BecameClear(before, now, Conditions::Capture) && m_pressedPart != NoPart) {
    m_pressedPart = NoPart;
    channel->ClearAllLookRegions();
    channel->SetLookBlend(0, 1.0f, true);
    DisableIdle();
  }
  // Every press or capture change redraws the highlight while a part is still held.
  if (m_pressedPart != NoPart) RefreshChannelLook();
  return 1;
}

NHRESULT LScrollbar::OnChannelHover(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (conditions == nullptr) return 1;
  // Time spent outside the pressed part does not count towards the next page.
  if (Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::Hover)) {
    m_pageRepeatLastTime = GetApplicationSeconds();
  }
  // Entering or leaving the channel changes whether the highlight shows.
  if (m_pressedPart != NoPart) RefreshChannelLook();
  return 1;
}

void LScrollbar::OnTimer() {
  const RCPtr<LControl> channel = GetChannel();
  if (m_pressedPart == NoPart || !channel) return;
  // While the pointer is off the held part no page is taken and the last time is not advanced.
  if ((channel->GetConditions() & Conditions::PointerInside) == 0 || HitTestTrackAtCursor() != m_pressedPart) return;
  const RCPtr<LControl> keepAlive(this);
  const double now = GetApplicationSeconds();
  // Example with passes 0.15 s apart: the countdown goes 0.4, 0.25, 0.1, -0.05, then a page and
  // reset to 0.2. Overshoot is dropped, so each period starts at the pass that fired.
  m_pageRepeatCountdown -= now - m_pageRepeatLastTime;
  m_pageRepeatLastTime = now;
  if (m_pageRepeatCountdown > 0.0) return;
  m_pageRepeatCountdown = m_pageRepeatPeriod;
  StepPage();
  RefreshChannelLook();
}

NHRESULT LScrollbar::OnThumbDragCondition(const NotificationDistributorRCPtr&,
                                          const ConstNotificationRCPtr& notification) {
  const auto* conditions = notification ? notification->GetParameterAs<LConditionsParam>() : nullptr;
  if (conditions == nullptr || !m_thumb) return 1;
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  if (Conditions::BecameSet(before, now, Conditions::LeftDragging)) {
    m_dragging = true;
    const PointT<double> thumb = m_thumb->GetPosition();
    // Where inside the thumb it was grabbed, for OnThumbMove; the held value is reset so only
    // values set during this drag wait for release.
    m_grabOffset = ToIntPoint({conditions->Point.x - thumb.x, conditions->Point.y - thumb.y});
    m_deferredValue = -1.0;
  } else if (Conditions::BecameClear(before, now, Conditions::LeftDragging)) {
    const RCPtr<LControl> keepAlive(this);
    // Cleared before UpdateThumbPosition below, which does nothing while dragging.
    m_dragging = false;
    const double deferred = m_deferredValue;
    m_deferredValue = -1.0;
    if (deferred >= 0.0 && deferred <= 1.0) {
      // The base setter, since the value is already known to lie in 0 .. 1.
      LControl::SetNormalizedValue(deferred);
      UpdateThumbPosition();
    }
  }
  return 1;
}

NHRESULT LScrollbar::OnThumbMove(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* move = notification ? notification->GetParameterAs<LPointWithModifiersParam>() : nullptr;
  if (move == nullptr || !m_dragging || !m_thumb) return 1;
  // The move point minus the grab offset is the pointer's drift from the grab: thumb at 60,
  // grabbed at 8, point 13 gives 65.
  const double wanted = GetThumbOffset() + AlongInt(move->Point, Axis()) - AlongInt(m_grabOffset, Axis());
  // Those who hear the move after the bar read the pointer in the bar's coordinates.
  PointT<double> inBar{static_cast<double>(move->Point.x), static_cast<double>(move->Point.y)};
  MapRectToControl(*m_thumb, inBar);
  const_cast<LPointWithModifiersParam*>(move)->Point = ToIntPoint(inBar);
  // A thumb that fills the track cannot move, and the value has no place to follow.
  const double travel = GetTravel();
  if (!(travel > 0.0)) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The upper bound truncates to whole units: track 200, thumb 21 gives 179.
  const double offset = std::clamp(wanted, m_channelStart, double(TruncateToInt32(m_channelEnd - m_thumbLength)));
  if (offset == GetThumbOffset()) return 1;
  PlaceThumb(offset);
  // The value comes from the offset read back after placing, so layout rounding shows in it: 90 of
  // 180 is 0.5. The base setter is used because the override would hold the value during the drag.
  const double value = (GetThumbOffset() - m_channelStart) / travel;
  LControl::SetNormalizedValue(std::clamp(value, 0.0, 1.0));
  return 1;
}

NHRESULT LScrollbar::OnStepButton(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  // Both buttons share this handler and are told apart by name; a distributor that is not a
  // control is ignored.
  const auto* button = dynamic_cast<const LControl*>(distributor.Get());
  if (button == nullptr) return 1;
  if (button->GetName() == DecrementName) SetNormalizedValue(GetNormalizedValue() - m_lineStep);
  else if (button->GetName() == IncrementName) SetNormalizedValue(GetNormalizedValue() + m_lineStep);
  return 1;
}

NHRESULT LScrollbar::OnSiblingKey(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* sibling = notification ? notification->GetParameterAs<LSiblingKeyParam>() : nullptr;
  // Every path answers 0; a bar that is not showing ignores keys.
  if (sibling == nullptr || !IsShowing(true)) return 0;
  for (const KeyAction& action : KeyActions) {
    if (!(sibling->Key == KeyCode::FromVirtualKey(action.virtualKey, 0))) continue;
    if ((m_keyMask & action.maskBit) == 0) continue;
    // Home and End carry -1 and work on either orientation; a horizontal bar ignores Up, Down,
    // Page Up and Page Down, and a vertical one Left and Right.
    if (action.orientation >= 0 && action.orientation != m_orientation) continue;
    const RCPtr<LControl> keepAlive(this);
    // Home goes to 0 and End to 1; others move from the present value, so Page Down from 0.5 gives
    // 0.7.
    const double value = action.absolute != Relative
                             ? action.absolute
                             : GetNormalizedValue() + action.lineSteps * m_lineStep + action.pageSteps * m_pageStep;
    // Result is set to 0 only when a key matched and is acted on.
    const_cast<LSiblingKeyParam*>(sibling)->Result = 0;
    SetNormalizedValue(value);
    // The first matching action ends the search.
    return 0;
  }
  return 0;
}

}  // namespace Qv
