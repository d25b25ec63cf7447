/*
 * Drives a tooltip through three states, hidden, waiting and shown, and places it at the pointer
 * in window coordinates. Show starts the wait, or skips it when a tip went moments ago, and turns
 * on idle steps. OnTimer, the idle step, moves the tip from waiting to shown and later calls Hide.
 * Hide stops the idle steps and hands the tip back to its parent. m_stateTime holds when the
 * current state began, and the shared s_lastShownTime carries one tip's Hide over to the next
 * tip's Show.
 */
#include "Device/QvFramework/Controls/Text/ToolTip.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Objects/Time.h"

namespace Qv {

namespace {

// The far-edge rule of one axis: inside the extent, at 0 at the least.
LONG KeepInside(LONG at, LONG size, LONG extent) {
  LONG place = at;
  // Widened to LONGLONG so the sum cannot overflow. For example, at 790, size 100 and extent 800
  // give 700; a tip wider than the extent goes negative and is clamped to 0.
  if (static_cast<LONGLONG>(place) + size > extent) place = extent - size;
  return place < 0 ? 0 : place;
}

}  // namespace

DWORD LToolTip::Now() {
  const LFrameworkApp* app = GetFrameworkApp();
  // Without a framework app, the system's millisecond timer stands in for the app's clock.
  return app != nullptr ? app->GetTimeMilliseconds() : timeGetTime();
}

QVRESULT LToolTip::BindChildren() {
  SetVisible(false);
  return 0;
}

QVRESULT LToolTip::Show() {
  const RCPtr<LControl> keepAlive(this);
  if (const RCPtr<LRootWindow> rootWindow = GetRootWindow()) {
    const PointT<LONG> client = rootWindow->GetClientSize();
    LayoutSizeLimit minimum;
    LayoutSizeLimit maximum;
    // Only limits that can be read are changed, and the maximum is reset first so that only its
    // absolute offset applies. A client 640 wide gives a maximum of 632.
    if (GetSizeLimits(0, minimum, maximum) == 0) {
      maximum = LayoutSizeLimit();
      maximum.AbsoluteOffset = static_cast<double>(client.x) - WindowMargin;
      SetSizeLimits(0, minimum, maximum);
    }
  }
  const DWORD now = Now();
  m_stateTime = now;
  // An unsigned difference: with now at 10 and the last hide at 0xFFFFFFF0, the difference is 26
  // across the wrap, so the tip shows at once.
  if (now - s_lastShownTime < ReshowWindow) {
    m_state = Shown;
    PlaceAtPointer();
    SetVisible(true);
  } else {
    m_state = Waiting;
  }
  EnableIdle();
  return 0;
}

QVRESULT LToolTip::Hide() {
  const RCPtr<LControl> keepAlive(this);
  if (m_state != Hidden) {
    m_state = Hidden;
    DisableIdle();
  }
  const PointT<double> size = GetSize();
  // A tip hidden while still waiting, or with no size, records nothing, so it cannot make the next
  // tip appear at once.
  if (IsVisible() && size.x > 0 && size.y > 0) s_lastShownTime = Now();
  // This runs on every Hide, even for a tip that was already hidden.
  if (const RCPtr<LControl> parent = GetParent()) parent->AddPopup(keepAlive);
  return 0;
}

void LToolTip::OnTimer() {
  const DWORD now = Now();
  // The clock restarts on the change, so ShowTime counts from when the tip appears; the return
  // stops the same step from also hiding it.
  if (m_state == Waiting && now - m_stateTime > ShowDelay) {
    m_state = Shown;
    m_stateTime = now;
    PlaceAtPointer();
    SetVisible(true);
    return;
  }
  if (m_state == Shown && now - m_stateTime > ShowTime) Hide();
}

void LToolTip::PlaceAtPointer() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  const RCPtr<LControl> parent = GetParent();
  if (!rootWindow || !parent) return;
  const PointT<LONG> pointer = rootWindow->GetCursorPosition();
  // The parent's content origin in the window, which the tip's parent-relative offsets start from.
  const PointT<LONG> parentOrigin = ToIntPoint(parent->GetPositionInRoot());
  const PointT<LONG> parentScroll = ToIntPoint(parent->GetScrollOffset());
  const PointT<LONG> client = rootWindow->GetClientSize();
  const PointT<LONG> size = ToIntPoint(GetSize());
  // Placement is worked out in window coordinates and then made relative to the parent's scrolled
  // origin. For example, a pointer at y 50 gives 70; a parent origin at y 30 scrolled by 10 gives
  // 20, so the offset is 50.
  const LONG places[2] = {KeepInside(pointer.x, size.x, client.x),
                          KeepInside(AddSaturated(pointer.y, PointerGap), size.y, client.y)};
  const LONG origins[2] = {AddSaturated(parentOrigin.x, -parentScroll.x), AddSaturated(parentOrigin.y, -parentScroll.y)};
  for (LONG axis = 0; axis < 2; ++axis) {
    LayoutPosition position;
    LayoutSize extent;
    // An axis whose placement cannot be read is left as it is; the extent read is written back
    // unchanged.
    if (GetPlacement(axis, position, extent) != 0) continue;
    LayoutPosition atPointer;
    atPointer.ReferenceKind = LayoutPosition::Parent;
    atPointer.AbsoluteOffset = static_cast<double>(places[axis]) - origins[axis];
    SetPlacement(axis, atPointer, extent);
  }
}

}  // namespace Qv
