// The scroll side of every control: its children shown moved by a whole-pixel offset, and the
// extents and limits a scrolling container asks of it.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

// 2^52: from here on every double is whole, so an offset this far is never reached by rounding.
constexpr double UnlimitedScroll = 4503599627370496.0;

// The overflow mode along the axis that the control's label text has in the last showing look
// with a text of its own: the look's font's where set, else the control's. -1 without such a look.
LONG GetTextOverflowAlong(const LControl& control, LONG axis) {
  for (ULONG index = control.GetLookCount(); index-- > 0;) {
    if (control.GetLookBlend(index) == 0.0f) continue;
    const RCPtr<LLook>& look = control.GetLook(static_cast<LONG>(index));
    if (!look || !look->GetDescriptor()) continue;
    const ConstRCPtr<LLookTextDescriptor>& text = look->GetDescriptor()->GetEffectiveTextDescriptor();
    if (!text) continue;
    if (!text->GetForegroundPart()) return -1;
    const LONG own = axis == 1 ? text->GetFont()->YOverflow : text->GetFont()->XOverflow;
    return own != -1 ? own : control.GetOverflowMode(axis);
  }
  return -1;
}

}  // namespace

PointT<double> LControl::SetScrollOffset(PointT<double> offset) {
  const PointT<double> rounded{RoundToPixel(offset.x), RoundToPixel(offset.y)};
  if (rounded == m_scrollOffset) return m_scrollOffset;
  const RCPtr<LControl> keepAlive(this);
  InvalidateUnclipped();
  const PointT<double> old = m_scrollOffset;
  m_scrollOffset = rounded;
  // A child's layout may add or remove children: the index is checked against the count of the
  // moment at each step, and the walk ends past the end.
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl> child = m_children.GetAt(index, InsertionOrder);
    child->RequestLayout(RoundToInt32(old.y), RoundToInt32(rounded.y));
  }
  Invalidate({0.0, 0.0, m_size.x, m_size.y}, GetClipToParent());
  ScrollContents(old, rounded);
  Emit(NID_SCROLL_OFFSET_CHANGE);
  RetestHoverAfterScroll();
  return m_scrollOffset;
}

void LControl::RetestHoverAfterScroll() {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow || !rootWindow->GetHoverControl()) return;
  const PointT<LONG> cursor = rootWindow->GetCursorPosition();
  const PointT<double> origin = GetPositionInRoot();
  const LONG x = AddSaturated(cursor.x, -RoundToInt32(origin.x));
  const LONG y = AddSaturated(cursor.y, -RoundToInt32(origin.y));
  if (x < 0 || y < 0 || !(x < m_size.x) || !(y < m_size.y)) return;
  PointT<LONG> local;
  rootWindow->GetControlAtPoint(cursor, local, true);
}

double LControl::GetContentExtentAlongAxis(LONG axis) {
  LayoutPosition position;
  LayoutSize size;
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  if (GetPlacement(axis, position, size) != 0 || GetSizeLimits(axis, minimum, maximum) != 0) return 0.0;
  const LONG overflow = GetTextOverflowAlong(*this, axis);
  const bool measured = minimum.Referenced || size.Kind == LayoutSize::NamedSpan || size.RelativeOffset != 0.0f ||
                        (overflow != -1 && overflow != LFontDescriptor::OverflowClip);
  if (!measured) return minimum.AbsoluteOffset;
  const RCPtr<LControl> keepAlive(this);
  LayoutSize own;
  own.Kind = LayoutSize::Self;
  SetPlacement(axis, position, own);
  const double extent = axis == 1 ? m_size.y : m_size.x;
  SetPlacement(axis, position, size);
  return extent;
}

double LControl::GetVisibleExtentAlongAxis(LONG axis) const {
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  if (GetSizeLimits(axis, minimum, maximum) != 0) return 0.0;
  if (!maximum.Referenced) return maximum.AbsoluteOffset;
  return axis == 1 ? m_size.y : m_size.x;
}

LControl::RectD LControl::GetScrollLimits() const { return {0.0, 0.0, UnlimitedScroll, UnlimitedScroll}; }

}  // namespace Qv
