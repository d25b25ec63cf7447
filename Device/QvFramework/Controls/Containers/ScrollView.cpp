/*
 * Keeps a scroll view's bars, client extent and scroll offset consistent with one another.
 * Initialize creates the handler table, finds the "hBar", "vBar" and "corner" children and calls
 * BindScrollParts, which measures the bar thickness and connects the bars' value changes to
 * OnBarValueChanged. UpdateScrollBars is the central step: it decides which bars the extent needs,
 * shows or hides them by resizing the corner (or the bar) through layout, then sets their ranges
 * and realigns the offset. Extent, child, descriptor and client-area changes all lead there.
 * Offset changes flow back to the bars through ScrollContents with their notifications disabled,
 * and three guard flags stop reentrant updates while children move.
 */
#include "Device/QvFramework/Controls/Containers/ScrollView.h"

#include "Device/QvFramework/ControlBase/Layout/AxisAccess.h"
#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>
#include <utility>

namespace Qv {

namespace {

constexpr WCHAR HorizontalBarName[] = u"hBar";
constexpr WCHAR VerticalBarName[] = u"vBar";
constexpr WCHAR CornerName[] = u"corner";
constexpr WCHAR AutoExtentXId[] = u"AUTO_CLIENT_EXTENT_X";
constexpr WCHAR AutoExtentYId[] = u"AUTO_CLIENT_EXTENT_Y";
// The scroll limit reported along an axis without client extent.
constexpr double UnlimitedScroll = 4503599627370496.0;
constexpr ULONG ShiftModifier = 0x08;
constexpr ULONG AltModifier = 0x40;
// Wheel kinds that move forwards (towards the user, or right).
constexpr LONG WheelDown = 0;
constexpr LONG WheelRight = 2;

// Sets a boolean guard for a scope, restoring the old value after.
class GuardScope {
 public:
  // std::exchange sets the guard and keeps its old value, so nested scopes restore correctly: an
  // inner scope saves true and the outer one later restores false.
  explicit GuardScope(bool& guard) : m_guard(guard), m_old(std::exchange(guard, true)) {}
  ~GuardScope() { m_guard = m_old; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  bool& m_guard;
  bool m_old;
};

bool IsBoolParamSet(const ConstRCPtr<LControlDescriptor>& descriptor, const WCHAR* id) {
  LControl::String value;
  // False when the id is missing or when ReadBoolean does not read the value as true.
  return descriptor->GetCreateParams()->Contains(id, value) && LControl::ReadBoolean(value);
}

}  // namespace

LScrollView::~LScrollView() {
  if (m_scrollHandlers) m_scrollHandlers->DetachOwner();
}

void LScrollView::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_scrollHandlers) {
    // Local references keep the table and the view alive through a handler that drops the view's
    // own references.
    const RCPtr<ScrollHandlers> table = m_scrollHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LScrollView::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_scrollHandlers) m_scrollHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LScrollView::Initialize() {
  const QVRESULT result = LControl::Initialize();
  if (result < 0) return result;
  // The table must exist before BindScrollParts, which registers the bars on it.
  m_scrollHandlers = RCPtr<ScrollHandlers>(new ScrollHandlers(this));
  m_corner = GetChild(CornerName);
  // A child with a bar's name that is not an LScrollbar leaves that bar null.
  m_hBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(GetChild(HorizontalBarName).Get()));
  m_vBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar*>(GetChild(VerticalBarName).Get()));
  return BindScrollParts();
}

double LScrollView::GetDescribedThickness(const LControl& bar, LONG axis) {
  const ConstRCPtr<LControlDescriptor>& descriptor = bar.GetDescriptor();
  if (!descriptor || !descriptor->GetLayoutDescriptor()) return 0.0;
  const LLayoutDescriptor& layout = *descriptor->GetLayoutDescriptor();
  return axis == 1 ? layout.YSize.AbsoluteOffset : layout.XSize.AbsoluteOffset;
}

QVRESULT LScrollView::BindScrollParts() {
  const RCPtr<LControl> keepAlive(this);
  // Cleared so a rebind from ApplyDescriptor starts afresh; a 0 left here is filled from the bars'
  // own descriptors below.
  m_scrollBarThickness = {};
  if (m_corner && m_corner->GetDescriptor() && m_corner->GetDescriptor()->GetLayoutDescriptor()) {
    const LLayoutDescriptor& layout = *m_corner->GetDescriptor()->GetLayoutDescriptor();
    for (LONG axis = 0; axis < 2; ++axis) {
      const LayoutSize& size = axis == 1 ? layout.YSize : layout.XSize;
      double& thickness = Along(m_scrollBarThickness, axis);
      if (size.Kind == LayoutSize::Self) {
        thickness = size.AbsoluteOffset;
      } else if (size.Kind == LayoutSize::NamedWidth || size.Kind == LayoutSize::NamedHeight) {
        const RCPtr<LControl>& named = GetChild(size.ReferenceName);
        if (named) {
          const PointT<double> namedSize = named->GetSize();
          // E.g. relative 1 of a named child 16 wide plus absolute 2 gives 18.
          thickness = size.RelativeOffset * (size.Kind == LayoutSize::NamedWidth ? namedSize.x : namedSize.y) +
                      size.AbsoluteOffset;
        }
      } else if (axis == 0) {
        // Only the width (the vertical bar's column) is required; this early return also skips
        // connecting the bars and UpdateScrollBars.
        return E_FAIL;
      }
    }
  }
  // Bars are connected only while the view is not yet initialized, so a rebind from
  // ApplyDescriptor does not register them twice.
  const bool connect = !IsInitialized() && m_scrollHandlers;
  if (m_hBar) {
    if (connect) m_scrollHandlers->RegisterForNotification(&LScrollView::OnBarValueChanged, m_hBar, NID_VALUE_CHANGE);
    if (m_scrollBarThickness.y == 0.0) m_scrollBarThickness.y = GetDescribedThickness(*m_hBar, 1);
  }
  if (m_vBar) {
    if (connect) m_scrollHandlers->RegisterForNotification(&LScrollView::OnBarValueChanged, m_vBar, NID_VALUE_CHANGE);
    if (m_scrollBarThickness.x == 0.0) m_scrollBarThickness.x = GetDescribedThickness(*m_vBar, 0);
  }
  UpdateScrollBars();
  return 0;
}

void LScrollView::ApplyCreateParams() {
  LControl::ApplyCreateParams();
  const ConstRCPtr<LControlDescriptor>& descriptor = GetDescriptor();
  if (!descriptor || !descriptor->GetCreateParams()) return;
  // The two create parameters combine into the mode bits; the extras always reset to 0 here.
  m_autoClientExtent = (IsBoolParamSet(descriptor, AutoExtentXId) ? AutoExtentX : 0) |
                       (IsBoolParamSet(descriptor, AutoExtentYId) ? AutoExtentY : 0);
  m_autoExtraX = 0;
  m_autoExtraY = 0;
  UpdateAutoClientExtent();
}

QVRESULT LScrollView::SetAutoClientExtent(LONG mode, LONG extraX, LONG extraY) {
  m_autoClientExtent = mode;
  m_autoExtraX = extraX;
  m_autoExtraY = extraY;
  UpdateAutoClientExtent();
  return 0;
}

QVRESULT LScrollView::SetClientExtent(PointT<double> extent) {
  // Equal along both axes by IsSameLayoutValue: 1, with no update and no notification.
  if (IsSameLayoutValue(extent.x, m_clientExtent.x) && IsSameLayoutValue(extent.y, m_clientExtent.y)) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_clientExtent = extent;
  // Bars are updated before listeners hear of the new extent.
  OnClientExtentChanged();
  Emit(NID_CLIENT_EXTENT_CHANGE);
  return 0;
}

void LScrollView::OnClientExtentChanged() { UpdateScrollBars(); }

void LScrollView::SetVerticalStepMode(LONG mode, LONG step) {
  m_verticalStepMode = mode;
  m_verticalStep = step;
  UpdateScrollBars();
}

PointT<double> LScrollView::GetChildrenFarEdge() const {
  const ChildControlList& children = GetChildren();
  PointT<double> farEdge;
  for (ULONG index = 0; index < children.Count(); ++index) {
    const LControl& child = *children.GetAt(index, InsertionOrder);
    const ConstRCPtr<LLayoutDescriptor>& layout = child.GetLayout();
    for (LONG axis = 0; axis < 2; ++axis) {
      // A child docked along an axis follows the view's size, so it does not push the extent along
      // that axis.
      if (layout && IsDockedAlong(*layout, axis)) continue;
      const double edge = RoundToPixel(Along(child.GetPosition(), axis) + Along(child.GetSize(), axis));
      // E.g. children ending at 120 and 80 give 120; with no children the far edge stays 0.
      Along(farEdge, axis) = std::max(Along(farEdge, axis), edge);
    }
  }
  return farEdge;
}

PointT<double> LScrollView::ComputeAutoClientExtent() const {
  const PointT<double> farEdge = GetChildrenFarEdge();
  const PointT<double> candidate{farEdge.x + m_autoExtraX, farEdge.y + m_autoExtraY};
  switch (m_autoClientExtent) {
    case AutoExtentX:
      return {candidate.x, m_clientExtent.y};
    case AutoExtentY:
      return {m_clientExtent.x, candidate.y};
    case AutoExtentX | AutoExtentY:
      return candidate;
    default:
      // Any other bit combination keeps the present extent.
      return m_clientExtent;
  }
}

QVRESULT LScrollView::UpdateAutoClientExtent() {
  if (m_autoClientExtent == 0) return 1;
  const LONG mode = m_autoClientExtent;
  // Unknown mode bits: 0 without change.
  if (mode != AutoExtentX && mode != AutoExtentY && mode != (AutoExtentX | AutoExtentY)) return 0;
  return SetClientExtent(ComputeAutoClientExtent());
}

bool LScrollView::IsScrollBarShown(LONG axis) const {
  const RCPtr<LScrollbar>& bar = GetScrollBar(axis);
  if (!bar || !bar->IsVisible()) return false;
  const PointT<double> size = bar->GetSize();
  // A hidden bar may stay visible with a zero size (ShowScrollBar sizes it to 0), so the size must
  // be checked too.
  return size.x > 0.0 && size.y > 0.0;
}

PointT<double> LScrollView::GetScrollBarThickness() const {
  // The corner's width is the vertical bar's column and its height the horizontal bar's row.
  if (m_corner) return m_corner->GetSize();
  return {m_vBar ? m_vBar->GetSize().x : 0.0, m_hBar ? m_hBar->GetSize().y : 0.0};
}

LControl::RectD LScrollView::GetClientSize() const {
  RectD client = LControl::GetClientSize();
  const PointT<double> thickness = GetScrollBarThickness();
  // The vertical bar (axis 1) takes width and the horizontal bar height.
  if (IsScrollBarShown(1)) client.width -= thickness.x;
  if (IsScrollBarShown(0)) client.height -= thickness.y;
  client.width = std::max(client.width, 0.0);
  client.height = std::max(client.height, 0.0);
  return client;
}

QVRESULT LScrollView::UpdateScrollBars() {
  // Reentry: when a layout change inside the update calls back in, it returns 1 at once.
  if (m_updatingScrollBars) return 1;
  const RCPtr<LControl> keepAlive(this);
  const GuardScope guard(m_updatingScrollBars);
  const double scale = GetScaleFactor();
  // The stored thickness is unscaled, so it is scaled here to compare against layout sizes.
  const double thicknessX = m_scrollBarThickness.x * scale;
  const double thicknessY = m_scrollBarThickness.y * scale;
  const PointT<double> taken = GetScrollBarThickness();
  const bool verticalTaken = taken.x > 0.0;
  const bool horizontalTaken = taken.y > 0.0;
  const RectD before = GetClientSize();
  // Adds back the room of the bars now shown, so the decision is made against the whole area.
  const double availableWidth = before.width + (verticalTaken ? thicknessX : 0.0);
  const double availableHeight = before.height + (horizontalTaken ? thicknessY : 0.0);
  // SetClientExtent may call UpdateScrollBars again, which returns 1 under the guard; the bars are
  // set below instead.
  UpdateAutoClientExtent();
  bool needV = m_clientExtent.y > availableHeight;
  const bool needH = m_clientExtent.x > availableWidth - (needV ? thicknessX : 0.0);
  // Area 200x100 with thickness 10 and extent 205x95: no vertical bar at first, 205 > 200 needs
  // the horizontal one, whose row leaves 90 < 95, so both are shown.
  if (needH && !needV) needV = m_clientExtent.y > availableHeight - thicknessY;
  ShowScrollBar(1, needV);
  ShowScrollBar(0, needH);
  UpdateScrollBarRanges();
  const PointT<double> now = GetScrollBarThickness();
  // The taken thickness before and after tells a subclass which bar appeared or went.
  if ((now.x > 0.0) != verticalTaken) OnScrollBarVisibilityChanged(1);
  if ((now.y > 0.0) != horizontalTaken) OnScrollBarVisibilityChanged(0);
  const RectD after = GetClientSize();
  if (after.x != before.x || after.y != before.y || after.width != before.width || after.height != before.height) {
    OnClientSizeChanged();
  }
  // Run again because OnClientSizeChanged in a subclass may have moved children.
  UpdateAutoClientExtent();
  return 0;
}

void LScrollView::ShowScrollBar(LONG axis, bool show) {
  const RCPtr<LScrollbar> bar = GetScrollBar(axis);
  if (!bar) return;
  // While a descriptor is applied the placement is written even when unchanged.
  if (IsScrollBarShown(axis) == show && !m_applyingDescriptor) return;
  const RCPtr<LControl> target = m_corner ? m_corner : RCPtr<LControl>(bar);
  // Hiding the horizontal bar (axis 0) sets the corner's height (axis 1) to 0, and the vertical
  // bar's hiding its width.
  const LONG crossAxis = axis == 0 ? 1 : 0;
  LayoutPosition position;
  LayoutSize size;
  // A failed placement read leaves the bar as it is.
  if (target->GetPlacement(crossAxis, position, size) != 0) return;
  const double thickness = Along(m_scrollBarThickness, crossAxis) * GetScaleFactor();
  size.Kind = LayoutSize::Self;
  size.RelativeOffset = 0.0f;
  size.AbsoluteOffset = show ? TruncateToInt32(thickness) : 0;
  target->SetPlacement(crossAxis, position, size);
}

void LScrollView::UpdateScrollBarRanges() {
  const RCPtr<LControl> keepAlive(this);
  for (LONG axis = 0; axis < 2; ++axis) {
    const RCPtr<LScrollbar> bar = GetScrollBar(axis);
    if (!bar || !bar->GetParent()) continue;
    const double extent = Along(m_clientExtent, axis);
    if (axis == 1 && UsesStepMode()) {
      const LONG total = TruncateToInt32(extent / m_verticalStep);
      const LONG visible = TruncateToInt32(GetClientSize().height / m_verticalStep);
      const bool scrolls = total > visible;
      // Step mode, e.g. extent 500, step 20, client height 200: total 25, visible 10, line step
      // 1/15, page 10/15, thumb 0.4, maximum 15 steps.
      const double lineStep = scrolls ? 1.0 / (double(total) - visible) : 1.0;
      bar->SetLineStep(lineStep);
      bar->SetPageStep(std::min(1.0, scrolls ? lineStep * visible : double(visible)));
      bar->SetVisibleFraction(scrolls ? double(visible) / total : 1.0);
      bar->UpdateThumbSize();
      const double maximum = scrolls ? double(total) - visible : 0.0;
      const double previous = bar->NormalizedToValue(bar->GetNormalizedValue());
      bar->SetValueRange(0.0, maximum, 0);
      // The old position, in steps, is clamped to the new maximum.
      bar->SetRangeValue(std::min(maximum, previous));
      continue;
    }
    const double client = SizeAlong(GetClientSize(), axis);
    double thumb = 1.0;
    double page = 1.0;
    if (extent > client) {
      thumb = client / extent;
      // E.g. extent 400 over client 100: range 0 to 300, thumb 0.25, page 1/3, line step 1/30;
      // with no overflow both stay 1.
      page = std::clamp(static_cast<float>(client / (extent - client)), 0.0f, 1.0f);
    }
    bar->SetValueRange(0.0, extent - client, 0);
    bar->SetVisibleFraction(thumb);
    bar->UpdateThumbSize();
    bar->SetPageStep(page);
    bar->SetLineStep(page / 10);
    const double range = std::max(0.0, extent - SizeAlong(GetClientSize(), axis));
    const double offset = RoundToPixel(range * bar->GetNormalizedValue());
    PointT<double> scroll = GetScrollOffset();
    // SetScrollOffset is only called when the pixel offset actually changes.
    if (offset == Along(scroll, axis)) continue;
    Along(scroll, axis) = offset;
    SetScrollOffset(scroll);
  }
}

NHRESULT LScrollView::OnBarValueChanged(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  // The distributor identifies the bar; anything other than the vertical bar counts as horizontal.
  const bool vertical = m_vBar && distributor.Get() == static_cast<LNotificationDistributor*>(m_vBar.Get());
  const RCPtr<LScrollbar> bar = vertical ? m_vBar : m_hBar;
  if (!bar) return 1;
  const double value = bar->NormalizedToValue(bar->GetNormalizedValue());
  PointT<double> offset = GetScrollOffset();
  if (!vertical) {
    offset.x = RoundToPixel(value);
  } else if (UsesStepMode()) {
    // Step mode: the value is truncated to whole steps, e.g. 3.7 with step 20 gives 60 pixels.
    offset.y = double(TruncateToInt32(value)) * m_verticalStep;
  } else {
    offset.y = RoundToPixel(value);
  }
  SetScrollOffset(offset);
  return 1;
}

PointT<double> LScrollView::SetScrollOffset(PointT<double> offset) {
  // While set, OnChildAreaInvalidated ignores the child moves that scrolling causes.
  const GuardScope guard(m_settingScrollOffset);
  return LControl::SetScrollOffset(offset);
}

void LScrollView::ScrollContents(PointT<double>, PointT<double> newOffset) {
  for (LONG axis = 0; axis < 2; ++axis) {
    const RCPtr<LScrollbar> bar = GetScrollBar(axis);
    if (!bar) continue;
    // The bar's value notification is disabled for this scope so setting it does not call
    // OnBarValueChanged and scroll again.
    const CAutoNotificationDisabler<LScrollView> disabler(m_scrollHandlers, bar, NID_VALUE_CHANGE);
    const double range = std::max(0.0, Along(m_clientExtent, axis) - SizeAlong(GetClientSize(), axis));
    // A range of 0 gives 0 rather than a division by zero; offset 150 in range 300 gives 0.5.
    bar->SetNormalizedValue(range == 0.0 ? 0.0 : Along(newOffset, axis) / range);
  }
}

void LScrollView::CheckClientAreaChanged() {
  m_clientAreaChanging = false;
  // Inside ApplyDescriptor the guard is still set on an initialized view, so the call there only
  // clears the flag.
  if (m_applyingDescriptor && IsInitialized()) return;
  UpdateAutoClientExtent();
  UpdateScrollBars();
}

void LScrollView::OnChildAreaInvalidated(LControl* child) {
  if (m_updatingScrollBars || m_settingScrollOffset || m_clientAreaChanging || child == nullptr) return;
  const ConstRCPtr<LLayoutDescriptor>& layout = child->GetLayout();
  // Bars and the corner are docked along both axes; their moves need a full bar update.
  if (layout && IsDockedAlong(*layout, 0) && IsDockedAlong(*layout, 1)) {
    UpdateScrollBars();
    return;
  }
  UpdateAutoClientExtent();
}

PointT<double> LScrollView::GetVisibleExtent() const {
  const PointT<double> farEdge = GetChildrenFarEdge();
  PointT<double> extent;
  for (LONG axis = 0; axis < 2; ++axis) {
    LayoutSizeLimit minimum;
    LayoutSizeLimit maximum;
    if (GetSizeLimits(axis, minimum, maximum) != 0) continue;
    // A referenced maximum follows the children's far edge.
    Along(extent, axis) = maximum.Referenced ? Along(farEdge, axis) : maximum.AbsoluteOffset;
  }
  return extent;
}

LControl::RectD LScrollView::GetScrollLimits() const {
  const RectD client = GetClientSize();
  const auto limit = [](double extent, double size) {
    return extent > 0.0 ? std::max(0.0, extent - size) : UnlimitedScroll;
  };
  return {0.0, 0.0, limit(m_clientExtent.x, client.width), limit(m_clientExtent.y, client.height)};
}

LControl::RectD LScrollView::GetClientOffset() const {
  const RectD client = GetClientSize();
  const PointT<double> scroll = GetScrollOffset();
  const ChildControlList& children = GetChildren();
  bool anyFree = false;
  PointT<double> farEdge;
  for (ULONG index = 0; index < children.Count(); ++index) {
    const LControl& child = *children.GetAt(index, InsertionOrder);
    const ConstRCPtr<LLayoutDescriptor>& layout = child.GetLayout();
    // Unlike GetChildrenFarEdge, a child docked along either axis is skipped for both.
    if (layout && (IsDockedAlong(*layout, 0) || IsDockedAlong(*layout, 1))) continue;
    anyFree = true;
    farEdge.x = std::max(farEdge.x, RoundToPixel(child.GetPosition().x + child.GetSize().x));
    farEdge.y = std::max(farEdge.y, RoundToPixel(child.GetPosition().y + child.GetSize().y));
  }
  // Without free children the whole client size; otherwise the smaller of far edge and client, at
  // least 1.
  const double width = anyFree ? std::max(1.0, std::min(farEdge.x, client.width)) : client.width;
  const double height = anyFree ? std::max(1.0, std::min(farEdge.y, client.height)) : client.height;
  return {std::max(0.0, scroll.x), std::max(0.0, scroll.y), width, height};
}

void LScrollView::OnChildRemoved(LControl*, LONG) {
  // Only recomputed while the view is attached to a root window.
  if (GetRootWindow()) UpdateAutoClientExtent();
}

QVRESULT LScrollView::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const GuardScope guard(m_applyingDescriptor);
  if (!IsInitialized()) return LControl::ApplyDescriptor(descriptor);
  const RCPtr<LControl> keepAlive(this);
  // Automatic extent is switched off during the base apply, so UpdateAutoClientExtent returns 1
  // for every child change, then the extent is computed once.
  const LONG mode = std::exchange(m_autoClientExtent, 0);
  const QVRESULT result = LControl::ApplyDescriptor(descriptor);
  BindScrollParts();
  m_autoClientExtent = mode;
  if (mode != 0) SetClientExtent(ComputeAutoClientExtent());
  UpdateScrollBars();
  CheckClientAreaChanged();
  return result;
}

void LScrollView::StepBar(LScrollbar& bar, ULONG modifiers, bool forward) {
  // Shift steps by a page, otherwise by a line.
  const double step = (modifiers & ShiftModifier) != 0 ? bar.GetPageStep() : bar.GetLineStep();
  bar.SetNormalizedValue(bar.GetNormalizedValue() + (forward ? step : -step));
}

QVRESULT LScrollView::OnWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  const bool vertical = IsScrollBarShown(1);
  const bool horizontal = IsScrollBarShown(0);
  if (!param || (!vertical && !horizontal)) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Alt picks the horizontal bar, as does its being the only one shown.
  const bool useHorizontal = horizontal && (!vertical || (param->Modifiers & AltModifier) != 0);
  StepBar(useHorizontal ? *m_hBar : *m_vBar, param->Modifiers, param->Direction == WheelDown);
  return 0;
}

QVRESULT LScrollView::OnHorizontalWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  const bool vertical = IsScrollBarShown(1);
  const bool horizontal = IsScrollBarShown(0);
  if (!param || (!vertical && !horizontal)) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The vertical bar only when no horizontal bar is shown.
  StepBar(horizontal ? *m_hBar : *m_vBar, param->Modifiers, param->Direction == WheelRight);
  return 0;
}

}  // namespace Qv
