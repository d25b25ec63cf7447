// What a left drag does once started: the control follows the pointer freely (mode 1) or along
// its axes within bounds (mode 3, splitters), scrolling its parent near the visible edges; the
// per-axis auto-scroll and the grow and shrink animations, all stepped by the idle handler on the
// application clock.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Layout/AxisAccess.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Objects/Time.h"

#include <algorithm>

namespace Qv {

namespace {

// m_dragMode is compared only with these two values; any other mode moves the allowed axes by the
// raw displacement, with no confinement, drop target or auto-scroll, and EndDrag treats it as it
// treats BoundedDrag.
constexpr LONG FreeDrag = 1;
constexpr LONG BoundedDrag = 3;
// The band along the parent's visible edges in which a bounded drag scrolls the parent, and the
// speed per pixel of overlap with it.
constexpr LONG EdgeBand = 30;
// Example: a displacement 5 pixels past the scroll threshold gives (5 + 1) × 15 = 90 pixels per
// second.
constexpr double PixelsPerSecondPerPixel = 15.0;

// The application clock, or the platform's millisecond clock without application.
double NowInSeconds() {
  LFrameworkApp* app = GetFrameworkApp();
  // timeGetTime counts milliseconds, so dividing by 1000 puts both branches in seconds.
  return app != nullptr ? app->GetTimeSeconds() : timeGetTime() / 1000.0;
}

// The result is a DWORD, so the unsigned subtraction in StepAnimation still gives the right
// elapsed time when the count wraps.
DWORD NowInMilliseconds() {
  const LFrameworkApp* app = GetFrameworkApp();
  return app != nullptr ? app->GetTimeMilliseconds() : timeGetTime();
}

// Axis 1 is y and axis 0 is x throughout this file.
bool IsAxis(LONG axis) { return axis == 0 || axis == 1; }

// The root window shows the application's cursor of that name.
void ShowCursor(const RCPtr<LRootWindow>& rootWindow, const StringT<WCHAR, char>& name) {
  const LFrameworkApp* app = GetFrameworkApp();
  // Without a root window or an application the cursor is left as it is.
  if (!rootWindow || app == nullptr) return;
  rootWindow->SetCursor(app->GetCursor(name));
}

}  // namespace

// BeginDrag, DragMove and EndDrag each read the mode afresh, and EndDrag restores clipping and
// docking only while the mode is still FreeDrag; axes is a mask of DragAlongX and DragAlongY.
QVRESULT LControl::SetDragMode(LONG mode, LONG axes) {
  m_dragMode = mode;
  m_dragAxes = axes;
  return 0;
}

QVRESULT LControl::BeginDrag() {
  // Returns 1 and changes nothing unless m_dragging[0] is set; returns E_FAIL without a parent or
  // a layout.
  if (!m_dragging[0]) return 1;
  if (!m_parent || !m_layout) return E_FAIL;
  // Holds a reference to this control for the whole call, so it outlives anything that
  // SetClipToParent or SetPlacement set off.
  const RCPtr<LControl> keepAlive(this);
  m_dragStartSize = m_size;
  // DragMove compares the parent's later scroll with this value to correct docked axes, and
  // EndDrag adds the current scroll back.
  m_dragStartParentScroll = m_parent->m_scrollOffset;
  if (m_dragMode == FreeDrag) {
    m_dropTarget = nullptr;
    // Recorded so that EndDrag turns clipping back on only if it was on before the drag.
    m_wasUnclipped = !m_layout->Clip;
    // While unclipped, the control is drawn whole and on top in the second draw pass, so its
    // parent does not cut it off as it moves.
    SetClipToParent(false);
    for (LONG axis = 0; axis < 2; ++axis) {
      LayoutPosition position;
      LayoutSize size;
      GetPlacement(axis, position, size);
      // EndDrag undocks only the axes that this call docked.
      m_wasDocked[axis] = position.Docked;
      if (position.Docked) continue;
      position.Docked = true;
      // A docked offset is measured from the parent's scrolled view, so the starting scroll is
      // subtracted: a position of 250 under a scroll of 100 gives an offset of 150.
      position.AbsoluteOffset = Along(m_position, axis) - Along(m_dragStartParentScroll, axis);
      SetPlacement(axis, position, size);
    }
  }
  LayoutPosition xPosition, yPosition;
  LayoutSize xSize, ySize;
  GetPlacement(0, xPosition, xSize);
  GetPlacement(1, yPosition, ySize);
  // Read after docking, so the values are the docked offsets; the order is x, y, width, height,
  // and DragMove adds the displacement to them.
  m_dragStart = {xPosition.AbsoluteOffset, yPosition.AbsoluteOffset, xSize.AbsoluteOffset, ySize.AbsoluteOffset};
  return 0;
}

// Clamps the displacement so the control's starting rectangle stays within bounds, and returns a
// velocity for scrolling the parent: positive toward the far visible edge, negative toward the
// near one, zero otherwise. Example: bounds from 0 of size 500 and a start at 100 of size 50 give
// lower −100 and upper 350.
double LControl::ConfineDragAlong(LONG axis, double pointer, double& displacement, const RectD& bounds,
                                  const RectD& visible) const {
  const double start = OriginAlong(m_dragStart, axis);
  const double lower = OriginAlong(bounds, axis) - start;
  double upper = OriginAlong(bounds, axis) + SizeAlong(bounds, axis) - (start + SizeAlong(m_dragStart, axis));
  // A control as large as the bounds or larger collapses the range to lower, so it cannot move
  // along this axis.
  if (!(lower < upper)) upper = lower;
  const double press = Along(m_pressPosition, axis);
  const double nearEdge = OriginAlong(visible, axis);
  const double farEdge = nearEdge + SizeAlong(visible, axis);
  const bool allowed = (m_dragAxes & (axis == 1 ? DragAlongY : DragAlongX)) != 0;
  double velocity = 0.0;
  // A pointer in the far half of the visible area tests only the far edge, and one in the near
  // half tests only the near edge.
  if (pointer >= nearEdge + SizeAlong(visible, axis) / 2) {
    const LONG boundsFar = TruncateToInt32(OriginAlong(bounds, axis) + SizeAlong(bounds, axis));
    // The band reaches in only as far as the bounds end near the visible edge. With farEdge 400,
    // bounds ending at 500 give 400 − 500 + 30 clamped to 0, while bounds ending at 400 give 30.
    // With press 200 and margin 0 the threshold is 200, and a displacement of 205 gives (205 − 200
    // + 1) × 15 = 90.
    const double margin = std::clamp<LONG>(AddSaturated(TruncateToInt32(farEdge), -boundsFar) + EdgeBand, 0, EdgeBand);
    const double threshold = (farEdge - press) - margin;
    if (allowed && displacement >= threshold) velocity = (displacement - threshold + 1) * PixelsPerSecondPerPixel;
  } else {
    const double inside = TruncateToInt32(nearEdge) - OriginAlong(bounds, axis);
    // Example: nearEdge 100 and a bounds origin of 90 give inside 10 and margin 20; a bounds
    // origin of 0 gives inside 100 and margin 0.
    const double margin = std::clamp(EdgeBand - inside, 0.0, double(EdgeBand));
    const double threshold = (nearEdge - press) + margin;
    // Example: nearEdge 100, press 150 and margin 0 give threshold −50; a displacement of −60
    // gives −(−50 + 60 + 1) × 15 = −165.
    if (allowed && displacement <= threshold) velocity = -(threshold - displacement + 1) * PixelsPerSecondPerPixel;
  }
  const double confined = std::max(lower, std::min(displacement, upper));
  // A value held at its bound does not scroll the parent: the bound, not the edge, stops it.
  if (confined != displacement) velocity = 0.0;
  displacement = confined;
  return velocity;
}

// param->Point is relative to this control. The steps run in order: confine (bounded mode), place
// the allowed axes, track the drop target (free mode), start or stop the parent's auto-scroll
// (bounded mode), then OnDragMoved.
QVRESULT LControl::DragMove(const ConstRCPtr<LPointWithModifiersParam>& param) {
  if (!param) return E_INVALIDARG;
  if (!m_parent || !m_layout) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  // The local reference keeps the parent alive for the call even if a callback changes m_parent.
  const RCPtr<LControl> parent = m_parent;
  // True only while this call runs, including the OnDragMoved hook.
  m_inDragMove = true;
  // The pointer in the parent's coordinates, the same space as m_pressPosition.
  const PointT<double> pointer{m_position.x + param->Point.x, m_position.y + param->Point.y};
  double displacement[2] = {pointer.x - m_pressPosition.x, pointer.y - m_pressPosition.y};
  double velocity[2] = {0.0, 0.0};
  if (m_dragMode == BoundedDrag) {
    const RectD client = parent->GetClientSize();
    const PointT<double> scroll = parent->m_scrollOffset;
    // The part of the parent's content now in view: its origin is the scroll offset and its size
    // is the client size.
    const RectD visible{scroll.x, scroll.y, client.width, client.height};
    RectD bounds{0.0, 0.0, 0.0, 0.0};
    GetDragBounds(bounds);
    for (LONG axis = 0; axis < 2; ++axis) {
      velocity[axis] = ConfineDragAlong(axis, Along(pointer, axis), displacement[axis], bounds, visible);
    }
  }
  for (LONG axis = 0; axis < 2; ++axis) {
    // An axis outside the mask keeps its placement; its confined displacement and velocity are
    // still used for auto-scroll.
    if ((m_dragAxes & (axis == 1 ? DragAlongY : DragAlongX)) == 0) continue;
    LayoutPosition position;
    LayoutSize size;
    GetPlacement(axis, position, size);
    const double scrolled =
        position.Docked ? Along(parent->m_scrollOffset, axis) - Along(m_dragStartParentScroll, axis) : 0.0;
    position.AbsoluteOffset = displacement[axis] + OriginAlong(m_dragStart, axis) - scrolled;
    SetPlacement(axis, position, size);
  }
  if (m_dragMode == FreeDrag) {
    const RCPtr<LControl> target = FindDropTargetUnderPointer();
    // On a change of target, the old target has its auto-scroll stopped and gets DragLeave before
    // the new one gets DragEnter.
    if (target != m_dropTarget) {
      if (const RCPtr<LControl> old = m_dropTarget) {
        old->StopAutoScroll(0);
        old->StopAutoScroll(1);
        old->DragLeave(keepAlive);
      }
      m_dropTarget = target;
      if (target) {
        ShowCursor(GetRootWindow(), CursorDropMove);
        target->DragEnter(keepAlive);
      }
    }
    if (target) {
      // DragOver reaches the current target on every move; the no-drop cursor is set on every move
      // that has no target.
      target->DragOver(keepAlive, param->Point);
    } else {
      ShowCursor(GetRootWindow(), CursorNoDrop);
    }
  }
  if (m_dragMode == BoundedDrag) {
    const RectD limits = parent->GetScrollLimits();
    for (LONG axis = 0; axis < 2; ++axis) {
      if (velocity[axis] == 0.0) {
        parent->StopAutoScroll(axis);
        continue;
      }
      // The parent's scroll limits bound the scroll, and this control is the follower, so each
      // scroll step runs DragMove again.
      parent->StartAutoScroll(axis, velocity[axis], OriginAlong(limits, axis),
                              OriginAlong(limits, axis) + SizeAlong(limits, axis), keepAlive);
    }
  }
  OnDragMoved(param);
  m_inDragMove = false;
  return 0;
}

RCPtr<LControl> LControl::FindDropTargetUnderPointer() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  // Without a root window there is no target.
  if (!rootWindow) return nullptr;
  const PointT<LONG> cursor = rootWindow->GetCursorPosition();
  RCPtrArray<LControl, 1, 0> dragged;
  dragged.AddItem(RCPtr<LControl>(this));
  // The dragged control lies under the pointer itself, so it is left out of the hit test.
  const RCPtr<LControl> under = HitTestWithout(*rootWindow, dragged, cursor);
  return under ? under->FindDropTarget(RCPtr<LControl>(this), cursor) : nullptr;
}

// Marks each excluded control as left out of the window's hit test for the length of one
// GetControlAtPoint call.
RCPtr<LControl> LControl::HitTestWithout(LRootWindow& rootWindow, const RCPtrArray<LControl, 1, 0>& excluded,
                                         PointT<LONG> point) {
  struct Marks {
    const RCPtrArray<LControl, 1, 0>& controls;
    void Set(bool mark) const {
      for (ULONG index = 0; index < controls.GetCount(); ++index) controls.GetAt(index)->m_leftOutOfHitTest = mark;
    }
    // The destructor clears the marks on every way out, an exception included.
    ~Marks() { Set(false); }
  };
  const Marks marks{excluded};
  marks.Set(true);
  PointT<LONG> local;
  return rootWindow.GetControlAtPoint(point, local, false);
}

// Walks from this control toward the pointer's drop target. Clipped controls lie inside their
// parent, so the walk climbs to the parent. Below an unclipped control it hit-tests again, leaving
// out every control passed so far. Entry 0 of passed is the dragged control, so the loop skips it.
RCPtr<LControl> LControl::FindDropTarget(const RCPtr<LControl>& dragged, PointT<LONG> point) {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  RCPtrArray<LControl, 1, 0> passed;
  passed.AddItem(dragged);
  RCPtr<LControl> candidate(this);
  while (candidate) {
    // The first control that accepts wins, so the one nearest the pointer takes the drop.
    if (candidate->AcceptsDrop(dragged)) return candidate;
    if (candidate->GetClipToParent()) {
      candidate = candidate->m_parent;
      continue;
    }
    // Under a control that does not clip lies another that only the window's hit test finds; one
    // met before closes the circle.
    for (ULONG index = 1; index < passed.GetCount(); ++index) {
      if (passed.GetAt(index) == candidate) return nullptr;
    }
    if (!rootWindow) return nullptr;
    passed.AddItem(candidate);
    candidate = HitTestWithout(*rootWindow, passed, point);
  }
  return nullptr;
}

QVRESULT LControl::EndDrag() {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> parent = m_parent;
  // Modes other than FreeDrag changed no clipping or docking, so ending them only stops both axes
  // of the parent's scroll.
  if (m_dragMode != FreeDrag) {
    if (parent) {
      parent->StopAutoScroll(0);
      parent->StopAutoScroll(1);
    }
    CheckClientAreaChanged();
    return 0;
  }
  ShowCursor(GetRootWindow(), CursorArrow);
  // Clipping is turned back on only if it was on when the drag began.
  if (!m_wasUnclipped) SetClipToParent(true);
  for (LONG axis = 0; axis < 2 && parent; ++axis) {
    if (m_wasDocked[axis]) continue;
    LayoutPosition position;
    LayoutSize size;
    GetPlacement(axis, position, size);
    position.Docked = false;
    // Undocking turns the view-relative offset back into content coordinates: 130 under a scroll
    // of 140 becomes 270.
    position.AbsoluteOffset += Along(parent->m_scrollOffset, axis);
    SetPlacement(axis, position, size);
  }
  // m_dropTarget is cleared before the callbacks, so a DragMove or EndDrag they cause finds no
  // target. Drop comes before DragLeave.
  if (const RCPtr<LControl> target = std::exchange(m_dropTarget, nullptr)) {
    target->StopAutoScroll(0);
    target->StopAutoScroll(1);
    target->Drop(keepAlive);
    target->DragLeave(keepAlive);
  }
  return 0;
}

// Each call replaces the velocity, limits and follower. Only the call that activates the axis sets
// the time and enables idle, so each active axis holds one idle request.
QVRESULT LControl::StartAutoScroll(LONG axis, double velocity, double minimum, double maximum,
                                   const RCPtr<LControl>& follower) {
  if (!IsAxis(axis)) return E_INVALIDARG;
  AutoScrollAxis& scroll = m_autoScroll[axis];
  scroll.velocity = velocity;
  scroll.minimum = minimum;
  scroll.maximum = maximum;
  scroll.follower = follower;
  if (scroll.active) return 0;
  scroll.active = true;
  scroll.time = NowInSeconds();
  EnableIdle();
  return 0;
}

// The follower is always released. Returns 1 if the axis was not active, so DisableIdle runs once
// for each activation.
QVRESULT LControl::StopAutoScroll(LONG axis) {
  if (!IsAxis(axis)) return E_INVALIDARG;
  AutoScrollAxis& scroll = m_autoScroll[axis];
  scroll.follower = nullptr;
  if (!scroll.active) return 1;
  scroll.active = false;
  DisableIdle();
  return 0;
}

// Runs on idle. The distance is the elapsed seconds times the velocity, rounded half away from
// zero: 0.05 s at 90 gives 4.5, which becomes 5.
void LControl::StepAutoScroll(LONG axis) {
  AutoScrollAxis& scroll = m_autoScroll[axis];
  if (!scroll.active) return;
  const double now = NowInSeconds();
  const double step = RoundHalfAway((now - scroll.time) * scroll.velocity);
  // Taken also when the step is 0: a fraction of a pixel is dropped, never saved up.
  scroll.time = now;
  if (step == 0.0) return;
  PointT<double> offset = m_scrollOffset;
  // The new offset is kept within the minimum and maximum given to StartAutoScroll.
  Along(offset, axis) = std::max(scroll.minimum, std::min(Along(offset, axis) + step, scroll.maximum));
  SetScrollOffset(offset);
  const RCPtr<LControl> follower = scroll.follower;
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (!follower || !rootWindow) return;
  const PointT<LONG> cursor = rootWindow->GetCursorPosition();
  const PointT<double> origin = follower->GetPositionInRoot();
  // The cursor is turned from root coordinates into the follower's own, which is what DragMove
  // expects in param->Point.
  const PointT<LONG> point{AddSaturated(cursor.x, -RoundToInt32(origin.x)), AddSaturated(cursor.y, -RoundToInt32(origin.y))};
  // The content moved under a still pointer, so DragMove works out the displacement and velocity
  // again.
  follower->DragMove(LPointWithModifiersParam::Create(point, LRootWindow::QueryModifierKeys(), 0));
}

QVRESULT LControl::StartGrowAnimation(LONG axis) { return StartSizeAnimation(axis, true); }

QVRESULT LControl::StartShrinkAnimation(LONG axis) { return StartSizeAnimation(axis, false); }

// Returns 1 if the same direction is already running. Returns E_FAIL for a bad axis, no layout, a
// size kind other than Self, a referenced limit, or a grow with a maximum of 0.
QVRESULT LControl::StartSizeAnimation(LONG axis, bool grow) {
  if (!IsAxis(axis)) return E_FAIL;
  SizeAnimationAxis& animation = m_animation[axis];
  if (grow ? animation.growing : animation.shrinking) return 1;
  if (!m_layout) return E_FAIL;
  LayoutSize& size = axis == 1 ? m_layout->YSize : m_layout->XSize;
  const LayoutSizeLimit& limit =
      grow ? (axis == 1 ? m_layout->YMaximum : m_layout->XMaximum) : (axis == 1 ? m_layout->YMinimum : m_layout->XMinimum);
  if (size.Kind != LayoutSize::Self || limit.Referenced) return E_FAIL;
  if (grow && limit.AbsoluteOffset == 0.0) return E_FAIL;
  // Seeds the animation from the current size in unscaled units, truncated: 300 pixels at a scale
  // of 1.5 gives 200.
  size.AbsoluteOffset = TruncateToInt32(Along(m_size, axis) / GetScaleFactor());
  // A grow turned into a shrink keeps its one idle request.
  const bool running = animation.growing || animation.shrinking;
  animation.growing = grow;
  animation.shrinking = !grow;
  // Counted in milliseconds, unlike the auto-scroll clock, which counts seconds.
  animation.time = NowInMilliseconds();
  if (!running) EnableIdle();
  return 0;
}

// Adds one unit of size per elapsed millisecond, so 16 ms adds 16; a shrink stops at 0. Steps keep
// coming until Layout() returns 1, which clears both flags and releases the single idle request.
void LControl::StepAnimation(LONG axis) {
  SizeAnimationAxis& animation = m_animation[axis];
  if ((!animation.growing && !animation.shrinking) || !m_layout) return;
  const DWORD now = NowInMilliseconds();
  const DWORD elapsed = now - animation.time;
  // Within the same millisecond the time is not moved, so no elapsed time is lost.
  if (elapsed < 1) return;
  animation.time = now;
  LayoutSize& size = axis == 1 ? m_layout->YSize : m_layout->XSize;
  size.AbsoluteOffset = animation.growing ? size.AbsoluteOffset + elapsed
                                          : std::max(0.0, size.AbsoluteOffset - elapsed);
  if (Layout() != 1) return;
  animation.growing = false;
  animation.shrinking = false;
  DisableIdle();
}

// Each control passes the question to its parent; a control without a parent answers false.
bool LControl::CanAcceptFiles(const Array<String>& files) {
  if (!m_parent) return false;
  const RCPtr<LControl> parent = m_parent;
  return parent->CanAcceptFiles(files);
}

QVRESULT LControl::OnFilesDropped(const Array<String>& files) {
  // Passed up the same way; a control without a parent returns 1.
  if (!m_parent) return 1;
  const RCPtr<LControl> parent = m_parent;
  return parent->OnFilesDropped(files);
}

}  // namespace Qv
