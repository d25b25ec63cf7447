// Pointer input: presses, the capture, moves that become drags, releases and clicks, the wheel
// walk, hit testing and the focus a press moves.
//
// A handler may destroy, re-parent or un-capture the control that notifies it: every entry point
// holds the control for the call and reads its state again after each notification.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Qv {

namespace {

// Coordinates beyond this carry no whole pixels any more.
constexpr double CoordinateLimit = 4503599627370496.0;  // 2^52

double ClampCoordinate(double value) { return std::clamp(value, -CoordinateLimit, CoordinateLimit); }

// The index of a button code in the per-button flags; -1 for anything but 1, 2 and 4.
int ButtonIndex(LONG button) {
  switch (button) {
    case LControl::LeftButton: return 0;
    case LControl::MiddleButton: return 1;
    case LControl::RightButton: return 2;
    default: return -1;
  }
}

// Null params and button codes other than the three known ones are turned away here, so the switch
// statements in OnMouseDown and OnMouseUp send only RightButton to their default branches.
bool IsValidButton(const ConstRCPtr<LMouseButtonParam>& param) { return param && ButtonIndex(param->Button) >= 0; }

// Rounds through ToIntPoint, so a single coordinate rounds exactly like the points converted
// elsewhere in this file.
LONG RoundToLong(double value) { return ToIntPoint({value, 0}).x; }

}  // namespace

// A parentless control needs only to be showing and enabled. A child also needs its parent to pass
// IsEnabled(true).
bool LControl::TakesPointerInput() const {
  return IsShowing(true) && IsEnabled() && (!m_parent || m_parent->IsEnabled(true));
}

LControl::TreePlace LControl::GetTreePlace() const { return {m_parent.Get(), GetRootWindow().Get()}; }

// Only the two pointers are compared. A control moved away and back to the same parent and window
// between two checks counts as still in place.
bool LControl::IsStillAt(const TreePlace& place) const {
  return m_parent.Get() == place.parent && GetRootWindow().Get() == place.rootWindow;
}

// A capture held by a control outside this subtree is left alone. Without a root window nothing
// happens.
void LControl::ReleaseCaptureWithin() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow) return;
  const RCPtr<LControl> capture = rootWindow->GetCaptureControl();
  if (capture && capture->IsSelfOrDescendantOf(this)) capture->ReleaseCapture();
}

void LControl::EndHoverWithin() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow) return;
  const RCPtr<LControl>& hover = rootWindow->GetHoverControl();
  if (hover && hover->IsSelfOrDescendantOf(this)) rootWindow->SetHoverControl(nullptr);
}

// Clears the per-button press and drag flags but leaves m_captured as it is.
void LControl::ClearPressesAndDrags() {
  std::fill(std::begin(m_pressed), std::end(m_pressed), false);
  std::fill(std::begin(m_dragging), std::end(m_dragging), false);
}

// While a capture is held, the pointer-input and focus steps are skipped. A second button pressed
// during a capture therefore reaches the handlers even if the control has since been disabled.
// Returns 1 when the press is ignored, and 0 otherwise.
QVRESULT LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!IsValidButton(param)) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  const TreePlace place = GetTreePlace();
  if (!m_captured) {
    if (!TakesPointerInput()) return 1;
    // Focus moves before any handler runs, and moving focus may re-parent the control; the check
    // on the next line stops the press if that happens.
    TakeFocusOnPress();
    if (!IsStillAt(place)) return 1;
  }
  switch (param->Button) {
    case LeftButton:
      m_lastLeftPress = param;
      OnLeftDown(param);
      break;
    case MiddleButton: OnMiddleDown(param); break;
    default: OnRightDown(param); break;
  }
  Emit(NID_MOUSE_DOWN, param);
  // The press point is passed in control coordinates. A capture begun by a handler or listener is
  // not begun a second time.
  if (!m_captured && IsStillAt(place)) BeginCapture(param->Button, param->Point.x, param->Point.y);
  return 0;
}

// Walks up from this control to the first one that is focusable and that has no parent, is a focus
// boundary, or has a parent that does not StartsNotFocusableChain. Returns 0 even when no control
// takes focus.
QVRESULT LControl::TakeFocusOnPress() {
  const RCPtr<LControl> keepAlive(this);
  if (!m_notFocusable && (!m_parent || m_focusBoundary || !m_parent->StartsNotFocusableChain())) {
    TakeFocus(true);
    return 0;
  }
  if (!m_parent) return 0;
  // The local reference keeps the parent alive through the recursion, even if this control is
  // detached meanwhile.
  const RCPtr<LControl> parent = m_parent;
  return parent->TakeFocusOnPress();
}

// Button 0 captures without a press: ButtonIndex gives -1, so no press position, flag or drag is
// recorded. Returns 1 when input is refused, a capture is already held, or the button is not seen
// held.
QVRESULT LControl::BeginCapture(LONG button, LONG x, LONG y) {
  if (!TakesPointerInput() || m_captured) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  const int index = ButtonIndex(button);
  if (button != 0) {
    // Only a button the window sees held starts a press.
    if (index < 0 || !rootWindow || (rootWindow->GetMouseButtons() & static_cast<ULONG>(button)) == 0) return 1;
    // Stored in parent coordinates, so the press point stays fixed even if the control moves.
    // Example: position (10,20) and press (3,4) give (13,24).
    m_pressPosition = {ClampCoordinate(m_position.x + x), ClampCoordinate(m_position.y + y)};
  }
  m_captured = true;
  if (rootWindow) rootWindow->SetCaptureControl(keepAlive);
  // Setting the window's capture may end up releasing this capture again, so the flag is read
  // afresh.
  if (!m_captured) return 1;
  // A left press starts at drag mode 0, so the DragMove below runs only if something makes the
  // mode non-zero in between.
  if (index == 0) m_dragMode = 0;
  if (index >= 0) m_pressed[index] = true;
  UpdateConditions();
  // With a threshold of 0 the press becomes a drag at once. The pressed flag is tested again
  // because UpdateConditions may have cleared it.
  if (m_dragThreshold == 0 && index >= 0 && m_pressed[index]) {
    m_pressed[index] = false;
    m_dragging[index] = true;
    UpdateConditions();
    if (m_dragging[0] && m_dragMode != 0) {
      // Back to control coordinates: (13,24) minus a position of (10,20) gives (3,4).
      const PointT<LONG> press{RoundToLong(m_pressPosition.x - m_position.x), RoundToLong(m_pressPosition.y - m_position.y)};
      DragMove(LPointWithModifiersParam::Create(press, 0, 0));
    }
  }
  return 0;
}

// Flags are cleared before the window hears of it. The window is asked to release only while it
// still names this control; otherwise the result is 0. Returns 1 when no capture is held.
QVRESULT LControl::ReleaseCapture() {
  if (!m_captured) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_captured = false;
  ClearPressesAndDrags();
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  const QVRESULT result =
      rootWindow && rootWindow->GetCaptureControl().Get() == this ? rootWindow->ReleaseCaptureControl() : 0;
  UpdateConditions();
  m_lastLeftPress = nullptr;
  return result;
}

// A press becomes a drag once the larger of the x and y distances from the press point reaches the
// threshold. Example: press (3,4), threshold 4, move to (6,8): dx 3, dy 4, max 4, so a drag
// begins. Only the first pressed button in left, middle, right order is marked as dragging.
QVRESULT LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!param) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  if (m_pressed[0] || m_pressed[1] || m_pressed[2]) {
    const PointT<LONG> press{RoundToLong(m_pressPosition.x - m_position.x),
                             RoundToLong(m_pressPosition.y - m_position.y)};
    // The difference is taken in 64 bits, so coordinates at the ends of the LONG range cannot
    // overflow.
    const LONGLONG dx = std::llabs(static_cast<LONGLONG>(param->Point.x) - press.x);
    const LONGLONG dy = std::llabs(static_cast<LONGLONG>(param->Point.y) - press.y);
    if (std::max(dx, dy) >= m_dragThreshold) {
      // Listeners see a move at the press point before the drag starts.
      OnMouseMove(LPointWithModifiersParam::Create(press, param->Modifiers, param->PointerIndex));
      const bool* first = std::find(std::begin(m_pressed), std::end(m_pressed), true);
      if (first != std::end(m_pressed)) {
        m_dragging[first - std::begin(m_pressed)] = true;
        std::fill(std::begin(m_pressed), std::end(m_pressed), false);
        UpdateConditions();
      }
    }
  }
  OnMouseMoveHook(param);
  Emit(NID_MOUSE_MOVE, param);
  // Drag moves are delivered only for a left-button drag with a non-zero drag mode.
  if (m_dragging[0] && m_dragMode != 0) DragMove(param);
  return 0;
}

// A captured control gets the release even if it has been disabled or hidden since the press.
QVRESULT LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!IsValidButton(param)) return E_INVALIDARG;
  if (!m_captured && !TakesPointerInput()) return 1;
  const RCPtr<LControl> keepAlive(this);
  const TreePlace place = GetTreePlace();
  const int index = ButtonIndex(param->Button);
  switch (param->Button) {
    case LeftButton: OnLeftUp(param); break;
    case MiddleButton: OnMiddleUp(param); break;
    default: OnRightUp(param); break;
  }
  // Decided before the notification and the release clear the flags. A press that never became a
  // drag counts as a click, and so does a drag in mode 0, but only with the pointer inside.
  const bool isClick = (m_pressed[index] || (m_dragging[index] && m_dragMode == 0)) && m_pointerInside;
  Emit(NID_MOUSE_UP, param);
  // Releasing one of two held buttons keeps the capture; it ends only when no button is held.
  if (m_captured && param->ButtonsHeld == 0) ReleaseCapture();
  if (isClick && IsStillAt(place) && IsEnabled() && (!m_parent || m_parent->IsEnabled(true))) OnClick(param);
  return 0;
}

QVRESULT LControl::OnClick(const ConstRCPtr<LMouseButtonParam>& param) {
  if (!param) return E_INVALIDARG;
  switch (param->Button) {
    case LeftButton: return OnLeftClick(param);
    case MiddleButton: return OnMiddleClick(param);
    case RightButton: return OnRightClick(param);
    default: return E_INVALIDARG;
  }
}

// The action runs through the member pointer, then the notification is sent under the given name.
// Returns 0 whatever the action does, and E_INVALIDARG only for a null param.
QVRESULT LControl::RunClick(const ConstRCPtr<LMouseButtonParam>& param, ClickAction action, const WCHAR* name) {
  if (!param) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  (this->*action)(param);
  Emit(name, param);
  return 0;
}

QVRESULT LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>& param) {
  return RunClick(param, &LControl::LeftClickAction, NID_LEFT_CLICK);
}

QVRESULT LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& param) {
  return RunClick(param, &LControl::MiddleClickAction, NID_MIDDLE_CLICK);
}

// The context menu is shown only if the click handlers left the control in place and a menu
// descriptor exists.
QVRESULT LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>& param) {
  const RCPtr<LControl> keepAlive(this);
  const TreePlace place = GetTreePlace();
  const QVRESULT result = RunClick(param, &LControl::RightClickAction, NID_RIGHT_CLICK);
  if (result != 0 || !IsStillAt(place)) return result;
  const ConstRCPtr<LMenuDescriptor> menu = GetContextMenuDescriptor();
  if (menu) ShowContextMenu(menu);
  return 0;
}

// The result is the cursor in root coordinates, minus the control's position in the root, plus its
// scroll, minus the client origin, plus the look's margin past the far client edge. Example: 100 -
// 40 + 5 - 2 + 4 = 67. Without a root window the result is (0,0).
PointT<LONG> LControl::GetPointerInTextArea() const {
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (!rootWindow) return {0, 0};
  const PointT<LONG> pointer = rootWindow->GetCursorPosition();
  const PointT<LONG> inRoot = ToIntPoint(GetPositionInRoot());
  const PointT<LONG> scroll = ToIntPoint(m_scrollOffset);
  const RectD client = GetClientRect(-1);
  const PointT<LONG> origin = ToIntPoint({client.x, client.y});
  const PointT<LONG> farEdge = ToIntPoint({client.x + client.width, client.y + client.height});
  PointT<double> margins;
  if (const RCPtr<LLook>& look = GetLook(-1)) {
    margins = {static_cast<double>(look->GetWidth()) - farEdge.x, static_cast<double>(look->GetHeight()) - farEdge.y};
  }
  // Whole pixels summed as doubles: no 32-bit sum can wrap on the way.
  return ToIntPoint({static_cast<double>(pointer.x) - inRoot.x + scroll.x - origin.x + margins.x,
                     static_cast<double>(pointer.y) - inRoot.y + scroll.y - origin.y + margins.y});
}

// A threshold of 0 makes every press a drag as soon as capture begins.
QVRESULT LControl::SetDragThreshold(LONG pixels) {
  if (pixels < 0) return E_INVALIDARG;
  m_dragThreshold = pixels;
  return 0;
}

// Directions 0 and 1 go to OnWheel, all others to OnHorizontalWheel. The first control that
// answers with anything other than 1 ends the walk, and its result is returned. Returns -1 for a
// null param and 1 when no control takes the wheel.
QVRESULT LControl::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& param) {
  if (!param) return -1;
  const bool vertical = param->Direction == 0 || param->Direction == 1;
  RCPtrArray<LControl, 1, 0> offered;
  RCPtr<LControl> current(this);
  while (current) {
    const QVRESULT result = vertical ? current->OnWheel(param) : current->OnHorizontalWheel(param);
    if (result != 1) return result;
    offered.AddItem(current);
    bool clippedUpTheTree = true;
    // The result stays true only if this control and every ancestor clip to their parents.
    for (const LControl* control = current.Get(); control != nullptr && clippedUpTheTree; control = control->m_parent.Get()) {
      clippedUpTheTree = control->GetClipToParent();
    }
    const RCPtr<LRootWindow> rootWindow = current->GetRootWindow();
    // A fully clipped chain, or no window, simply moves on to the parent.
    if (clippedUpTheTree || !rootWindow) {
      current = current->m_parent;
      continue;
    }
    // An unclipped control may overlap siblings: the one under the point gets its turn first.
    for (ULONG index = 0; index < offered.GetCount(); ++index) offered.GetAt(index)->m_leftOutOfHitTest = true;
    PointT<LONG> local;
    current = rootWindow->GetControlAtPoint(param->Point, local, false);
    // The exclusion lasts only for this one hit test, and every offered control is excluded, so
    // none of them is asked twice.
    for (ULONG index = 0; index < offered.GetCount(); ++index) offered.GetAt(index)->m_leftOutOfHitTest = false;
  }
  return 1;
}

// The point is in the control's own coordinates. It moves to parent space by the rounded position
// and is tested against the unrounded, half-open bounds. Example: x 10.4 and width 5: point 0
// gives 10, outside; point 1 gives 11, inside.
bool LControl::ContainsPoint(PointT<LONG> point) const {
  const PointT<LONG> position = ToIntPoint(m_position);
  const double x = ClampCoordinate(static_cast<double>(position.x) + point.x);
  const double y = ClampCoordinate(static_cast<double>(position.y) + point.y);
  return m_position.x <= x && x < m_position.x + m_size.x && m_position.y <= y && y < m_position.y + m_size.y;
}

// A control that clips to its parent contributes INT_MIN, so INT_MIN results when this control and
// every ancestor clip (or carry INT_MIN). Otherwise the result is the highest ZOrder on the chain.
LONG LControl::GetEffectiveZOrder() const {
  LONG order = INT_MIN;
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    order = std::max(order, control->GetClipToParent() ? INT_MIN : control->m_layout->ZOrder);
  }
  return order;
}

// Controls that do not clip, have no parent, or are docked on both axes are never clipped away.
bool LControl::IsClippedAwayAt(PointT<LONG> point) const {
  if (!m_parent || !GetClipToParent() || (m_layout && m_layout->XPosition.Docked && m_layout->YPosition.Docked)) return false;
  // The position is in the parent's content: what the parent shows of it is moved by its scroll.
  const PointT<LONG> position = ToIntPoint(m_position);
  const PointT<LONG> scroll = ToIntPoint(m_parent->GetScrollOffset());
  // Example: point (5,5), position (20,30), parent scroll (0,10) gives (25,25), which is then
  // tested against the parent's client rect.
  const LONGLONG x = static_cast<LONGLONG>(point.x) + position.x - scroll.x;
  const LONGLONG y = static_cast<LONGLONG>(point.y) + position.y - scroll.y;
  const RectD client = m_parent->GetClientRect(-1);
  const PointT<LONG> origin = ToIntPoint({client.x, client.y});
  const PointT<LONG> size = ToIntPoint({client.width, client.height});
  return !(origin.x <= x && x < static_cast<LONGLONG>(origin.x) + size.x && origin.y <= y &&
           y < static_cast<LONGLONG>(origin.y) + size.y);
}

// Invisible or empty controls never hit. Children are walked from the top of the z-order, once for
// each look whose blend amount is above 0. A later hit replaces the best only with a strictly
// higher effective z, so among equal z the first one found wins. Each child starts from a copy of
// bestZ, so one sibling's result does not raise the bar for the next.
RCPtr<LControl> LControl::HitTest(PointT<LONG> point, bool ancestorsContain, PointT<LONG>& local, LONG& bestZ) {
  if (!IsVisible() || !(m_size.x > 0) || !(m_size.y > 0)) return nullptr;
  const bool contains = ContainsPoint(point);
  // A point outside can still hit a descendant that draws outside this control.
  if (!contains && m_unclippedCount == 0) return nullptr;
  const RCPtr<LControl> keepAlive(this);
  RCPtr<LControl> best;
  LONG bestHitZ = INT_MIN;
  for (ULONG look = 0; look < m_looks.GetCount() && look < m_blendAmounts.GetCount(); ++look) {
    if (!(m_blendAmounts.GetAt(look) > 0.0f)) continue;
    const RectD client = GetClientRect(static_cast<LONG>(look));
    const PointT<LONG> origin = ToIntPoint({client.x, client.y});
    const PointT<LONG> size = ToIntPoint({client.width, client.height});
    const bool inClient = origin.x <= point.x && static_cast<LONGLONG>(point.x) < static_cast<LONGLONG>(origin.x) + size.x &&
                          origin.y <= point.y && static_cast<LONGLONG>(point.y) < static_cast<LONGLONG>(origin.y) + size.y;
    const PointT<LONG> scroll = ToIntPoint(m_scrollOffset);
    const PointT<LONG> inChildren = ToIntPoint({static_cast<double>(point.x) - origin.x + scroll.x,
                                                static_cast<double>(point.y) - origin.y + scroll.y});
    for (ULONG index = m_children.Count(); index-- > 0;) {
      // Hit tests may remove children, so each index is checked against the count of the moment.
      if (index >= m_children.Count()) continue;
      const RCPtr<LControl> child = m_children.GetAt(index, ZOrder);
      const LONG childZ = child->GetEffectiveZOrder();
      const bool docked = child->m_layout && child->m_layout->XPosition.Docked && child->m_layout->YPosition.Docked;
      // Once a hit is found, only children with parts that are not clipped are still tested.
      const bool reachable = !best && (childZ > INT_MIN || (contains && ancestorsContain && (inClient || docked)));
      if (!reachable && child->GetClipToParent() && child->m_unclippedCount == 0) continue;
      const PointT<LONG> childPosition = ToIntPoint(child->m_position);
      // Example: point (50,30), client origin (2,2), scroll (0,10), child at (20,20) give (28,18).
      const PointT<LONG> childPoint = ToIntPoint({static_cast<double>(inChildren.x) - childPosition.x,
                                                  static_cast<double>(inChildren.y) - childPosition.y});
      PointT<LONG> childLocal;
      LONG childBest = bestZ;
      const RCPtr<LControl> hit = child->HitTest(childPoint, contains && ancestorsContain, childLocal, childBest);
      if (!hit) continue;
      const LONG hitZ = hit->GetEffectiveZOrder();
      if (!best || hitZ > bestHitZ) {
        best = hit;
        bestHitZ = hitZ;
        local = childLocal;
      }
    }
  }
  if (best) {
    bestZ = bestHitZ;
    return best;
  }
  const LONG ownZ = GetEffectiveZOrder();
  if (IsTransparentAt(point) || m_leftOutOfHitTest || m_excludedFromHitTest || !contains || IsClippedAwayAt(point)) {
    return nullptr;
  }
  // A clipped chain (z INT_MIN) needs every ancestor to contain the point; otherwise the control's
  // own z must beat the caller's bestZ.
  if (!((ownZ > INT_MIN && ownZ > bestZ) || (ownZ == INT_MIN && ancestorsContain))) return nullptr;
  local = point;
  bestZ = ownZ;
  return keepAlive;
}

}  // namespace Qv
