/*
 * Provides the base for drop-down controls. Subclasses supply the view through IsShowingDropDown,
 * ShowDropDown, GetDropDownView and GetDropDownExtent. This class opens the view when a left press
 * begins, closes it on focus loss, Tab and Escape, and places it above or below the control. A
 * press on an open control must close it and not reopen it. TakeFocus closes the view and notes
 * that it was open, OnOwnMouseDown turns that note into m_suppressNextOpen, and the next left
 * press in OnConditionsChanged consumes the flag instead of opening. Helpers find the control's
 * top within the root window, keep the view inside the top-level control horizontally, and clamp
 * extents to LONG.
 */
#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <limits>

namespace Qv {

namespace {

bool IsKey(const RCPtr<LKeyParam>& key, BYTE virtualKey) {
  // A null key never matches.
  return key && key->Key == KeyCode::FromVirtualKey(virtualKey, 0);
}

// Whether the view goes below the control; a view that fits neither side takes the larger room.
bool OpensBelow(bool prefersBelow, double wanted, double roomAbove, double roomBelow) {
  // For example, preferring below with wanted 200, room below 150 and room above 300 gives above.
  // With 250 wanted, room above 100 and room below 120, neither side fits, so the view goes below.
  // Equal rooms also go below.
  const bool fitsBelow = wanted <= roomBelow;
  const bool fitsAbove = wanted <= roomAbove;
  if (prefersBelow ? fitsBelow : fitsAbove) return prefersBelow;
  if (prefersBelow ? fitsAbove : fitsBelow) return !prefersBelow;
  return !(roomAbove > roomBelow);
}

}  // namespace

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

LDropDownControl::~LDropDownControl() = default;

void LDropDownControl::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                           const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_dropDownHandlers) {
    const RCPtr<DropDownHandlers> table = m_dropDownHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LDropDownControl::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                     const WCHAR* name) {
  if (m_dropDownHandlers) m_dropDownHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

QVRESULT LDropDownControl::Initialize() {
  const QVRESULT result = LControl::Initialize();
  // The handler table is created even when the base initialization fails, and the base's result is
  // returned so that subclasses can check it with < 0.
  m_dropDownHandlers = RCPtr<DropDownHandlers>(new DropDownHandlers(this));
  m_dropDownHandlers->RegisterForNotification(&LDropDownControl::OnOwnMouseDown, this, NID_MOUSE_DOWN);
  return result;
}

QVRESULT LDropDownControl::TakeFocus(bool forward) {
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = LControl::TakeFocus(forward);
  // A press takes the focus before its "NID_MOUSE_DOWN": this is where the press learns that the
  // view was open.
  if (IsShowingDropDown()) {
    ShowDropDown(false);
    m_wasOpenOnFocus = true;
  } else {
    // The flag is cleared whenever the view was closed, so an old opening cannot suppress a later
    // press.
    m_wasOpenOnFocus = false;
  }
  return result;
}

NHRESULT LDropDownControl::OnOwnMouseDown(const NotificationDistributorRCPtr& /*distributor*/,
                                          const ConstNotificationRCPtr& /*notification*/) {
  // m_wasOpenOnFocus is not cleared here; it stays until the next TakeFocus.
  if (m_wasOpenOnFocus) m_suppressNextOpen = true;
  return 0;
}

void LDropDownControl::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  LControl::OnConditionsChanged(conditions);
  if (!conditions ||
      !Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::LeftPressed)) {
    return;
  }
  // The flag is used once, so the following press opens normally.
  if (m_suppressNextOpen) {
    m_suppressNextOpen = false;
    return;
  }
  const RCPtr<LControl> keepAlive(this);
  ShowDropDown(true);
}

QVRESULT LDropDownControl::KillFocus() {
  const RCPtr<LControl> keepAlive(this);
  // The view is closed before the base gives up the focus.
  ShowDropDown(false);
  return LControl::KillFocus();
}

QVRESULT LDropDownControl::MoveFocusByTab(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  ShowDropDown(false);
  // This control is appended to the key's path before the key is passed upward to move the focus.
  key->Path.AddItem(keepAlive);
  return PassKeyUp(key, true);
}

QVRESULT LDropDownControl::OpenOrCloseByKey(const RCPtr<LKeyParam>& key) {
  // While the view is open, only Escape is handled (0) and any other key gives 1. While it is
  // closed, only Down and Return open it.
  if (IsShowingDropDown()) return CloseOnEscape(key) ? 0 : 1;
  if (!IsKey(key, VK_DOWN) && !IsKey(key, VK_RETURN)) return 1;
  const RCPtr<LControl> keepAlive(this);
  ShowDropDown(true);
  return 0;
}

bool LDropDownControl::CloseOnEscape(const RCPtr<LKeyParam>& key) {
  if (!IsKey(key, VK_ESCAPE)) return false;
  const RCPtr<LControl> keepAlive(this);
  ShowDropDown(false);
  return true;
}

QVRESULT LDropDownControl::PassKeyFromInside(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  if (CloseOnEscape(key)) return 0;
  // Hot keys go to the root window, or to the global manager when there is no root window, and the
  // result is 1 when neither exists.
  if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) return rootWindow->HandleHotKey(key->Key);
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  return global ? global->HandleKey(key->Key) : 1;
}

double LDropDownControl::GetTopInRoot() const {
  double top = GetPosition().y;
  // Each ancestor adds its own y, less its scroll offset, plus the top of its client rect when it
  // has a look. For example, y 10 in a parent at 50 scrolled by 20 with client top 4 gives 10 + 50
  // - 20 + 4 = 44.
  for (const LControl* ancestor = GetParent().Get(); ancestor != nullptr; ancestor = ancestor->GetParent().Get()) {
    const double lookTop = ancestor->GetLook(-1) ? ancestor->GetClientRect(-1).y : 0.0;
    top += ancestor->GetPosition().y - ancestor->GetScrollOffset().y + lookTop;
  }
  return top;
}

double LDropDownControl::GetRootHeight() const {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  // Without a root window the height is 0, so roomBelow comes out negative.
  return rootWindow ? RoundHalfAway(rootWindow->GetClientSize().y) : 0.0;
}

QVRESULT LDropDownControl::PlaceDropDown() {
  const RCPtr<LControl> keepAlive(this);
  const double top = GetTopInRoot();
  const double roomAbove = top - WindowMargin;
  // For example, with top 100, height 20 and a root 600 high, roomAbove is 100 - WindowMargin and
  // roomBelow is 480 - WindowMargin.
  const double roomBelow = GetRootHeight() - (top + GetSize().y) - WindowMargin;
  const RCPtr<LControl> view = GetDropDownView();
  if (!view) return E_FAIL;
  // The skin's preference, not where an earlier opening put the view.
  const ConstRCPtr<LControlDescriptor>& descriptor = view->GetDescriptor();
  const ConstRCPtr<LLayoutDescriptor> layout =
      descriptor && descriptor->GetLayoutDescriptor() ? descriptor->GetLayoutDescriptor() : view->GetLayout();
  if (!layout) return 1;
  const float anchor = layout->YPosition.Anchor;
  // Only anchor 0 (which prefers below) and anchor 1 (which prefers above) are placed; any other
  // anchor leaves the view where it is and gives 1.
  if (anchor != 0.0f && anchor != 1.0f) return 1;
  // The subclass is asked to size the view for the larger of the two rooms.
  const double wanted = GetDropDownExtent(static_cast<float>(roomAbove > roomBelow ? roomAbove : roomBelow));
  const bool below = OpensBelow(anchor == 0.0f, wanted, roomAbove, roomBelow);
  LayoutPosition position;
  LayoutSize size;
  view->GetPlacement(1, position, size);
  // The view is re-anchored to its parent, this control, with no offset: below puts anchor 0 at
  // relative offset 1, and above puts anchor 1 at relative offset 0.
  position.ReferenceKind = LayoutPosition::Parent;
  position.ReferenceName = String::GetEmpty();
  position.AbsoluteOffset = 0.0;
  position.Docked = false;
  position.Anchor = below ? 0.0f : 1.0f;
  position.RelativeOffset = below ? 1.0f : 0.0f;
  return view->SetPlacement(1, position, size);
}

LONG LDropDownControl::ChooseDropDownLook() const {
  if (!IsEnabled(true)) return DisabledLook;
  const bool hovered = IsPointerInside();
  if (IsShowingDropDown()) return hovered ? OpenHoverFocusedLook : OpenFocusedLook;
  // ContainsFocus also counts a focused descendant, such as a child text box.
  return (hovered ? ClosedHoverLook : ClosedLook) + (HasFocus() || ContainsFocus() ? 1 : 0);
}

double LDropDownControl::FitViewX(double x, double width, bool keepLeftEdge) {
  const RCPtr<LControl> top = GetTopLevelControl();
  if (!top) return x;
  PointT<double> point{x, 0.0};
  top->MapRectToControl(*this, point);
  const double topWidth = top->GetSize().x;
  // For example, with a top-level width of 800 and a view width of 300 whose mapped x is 600, the
  // right edge would be 900. The x becomes 500 and is then mapped back. A view 1000 wide gets
  // max(-200, 0) = 0.
  if (topWidth < point.x + width) {
    point.x = std::max(topWidth - width, 0.0);
    MapRectToControl(*top, point);
    return point.x;
  }
  // With keepLeftEdge true, a mapped x of -20 moves the view 20 to the right.
  return keepLeftEdge && point.x < 0.0 ? x - point.x : x;
}

void LDropDownControl::MoveViewToX(LControl& view, double x) {
  LayoutPosition position;
  LayoutSize size;
  // Nothing is written when the placement cannot be read or the x is already equal.
  if (view.GetPlacement(0, position, size) < 0 || position.AbsoluteOffset == x) return;
  position.AbsoluteOffset = x;
  view.SetPlacement(0, position, size);
}

bool LDropDownControl::IsViewShowing(const LControl* view) {
  // A hidden view, or one with a zero width or height, counts as closed.
  return view != nullptr && view->IsVisible() && view->GetSize().x > 0 && view->GetSize().y > 0;
}

LONG LDropDownControl::FitExtent(float room, double height) {
  const float extent = std::min(room, static_cast<float>(height));
  // The negated test also catches NaN. Positive extents are truncated, so 250.7 gives 250, and
  // anything at or beyond LONG's maximum gives that maximum.
  if (!(extent > 0.0f)) return 0;
  return extent >= static_cast<float>(std::numeric_limits<LONG>::max()) ? std::numeric_limits<LONG>::max()
                                                                         : static_cast<LONG>(extent);
}

}  // namespace Qv
