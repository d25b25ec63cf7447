#include "Device/QvFramework/ControlBase/Layout/Placement.h"

#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"

namespace Qv {
namespace {

double& NearEdgeAlong(RectT<double>& bounds, LONG axis) { return axis == 1 ? bounds.y : bounds.x; }
double& SizeAlong(RectT<double>& bounds, LONG axis) { return axis == 1 ? bounds.height : bounds.width; }

// NaN and negative sizes are 0.
double NonNegative(double size) { return size > 0 ? size : 0.0; }

// A named control's span along the axis, moved back by the scroll offset when it is docked there;
// a point at 0 of length 0 when nothing bears the name.
LayoutSpan NamedSpan(const ILayoutFrame& frame, const StringT<WCHAR, char>& name, LONG axis) {
  LayoutReference reference;
  if (!frame.FindReference(name, reference)) return {};
  RectT<double>& bounds = reference.bounds;
  const bool docked = axis == 1 ? reference.dockedY : reference.dockedX;
  return {NearEdgeAlong(bounds, axis) - (docked ? frame.GetScrollOffset(axis) : 0.0), SizeAlong(bounds, axis)};
}

// The span a position or span-size kind refers to: 0 parent, 1 client, any other a named control.
LayoutSpan ReferenceSpan(const ILayoutFrame& frame, LONG kind, const StringT<WCHAR, char>& name, LONG axis) {
  if (kind == LayoutPosition::Parent) return frame.GetParentSpan(axis);
  if (kind == LayoutPosition::Client) return frame.GetClientSpan(axis);
  return NamedSpan(frame, name, axis);
}

double PointInSpan(const LayoutSpan& span, float relative, double absolute) {
  return span.start + RoundToPixel(relative * span.length) + absolute;
}

// The size that puts the far edge at distance d from the reference point, for the anchor. The
// factor is formed in single precision, as skins were designed with, and only where it is finite.
double SizeToFarEdge(double d, float anchor) {
  if (d > 0 && anchor >= 0 && anchor < 1) return d * static_cast<double>(1.0f / (1.0f - anchor));
  if (d < 0 && anchor > 0 && anchor <= 1) return d * static_cast<double>(1.0f / -anchor);
  return 0.0;
}

double ComputeSize(const LayoutSize& size, float anchor, double point, const ILayoutFrame& frame, LONG axis,
                   double scale) {
  const double absolute = size.AbsoluteOffset * scale;
  switch (size.Kind) {
    case LayoutSize::Parent:
    case LayoutSize::Client:
    case LayoutSize::NamedSpan: {
      // Size kinds 0, 1 and 3 are the position kinds 0, 1 and 2.
      const LONG kind = size.Kind == LayoutSize::NamedSpan ? LayoutPosition::Named : size.Kind;
      const LayoutSpan span = ReferenceSpan(frame, kind, size.ReferenceName, axis);
      return SizeToFarEdge(PointInSpan(span, size.RelativeOffset, absolute) - point, anchor);
    }
    case LayoutSize::NamedWidth:
    case LayoutSize::NamedHeight: {
      LayoutReference reference;
      if (!frame.FindReference(size.ReferenceName, reference)) return NonNegative(absolute);
      const double extent = size.Kind == LayoutSize::NamedWidth ? reference.bounds.width : reference.bounds.height;
      return NonNegative(size.RelativeOffset * extent + absolute);
    }
    default:
      return NonNegative(absolute);
  }
}

// Near edge and size of one axis, before rounding.
void PlaceAxis(const LLayoutDescriptor& layout, LONG axis, const ILayoutFrame& frame, double scale,
               double& nearEdge, double& size) {
  const LayoutPosition& position = GetPositionAlong(layout, axis);
  const LayoutSpan span = ReferenceSpan(frame, position.ReferenceKind, position.ReferenceName, axis);
  const double point = PointInSpan(span, position.RelativeOffset, position.AbsoluteOffset * scale);
  size = ComputeSize(GetSizeAlong(layout, axis), position.Anchor, point, frame, axis, scale);
  nearEdge = point - position.Anchor * size;
  if (IsDockedAlong(layout, axis)) nearEdge += frame.GetScrollOffset(axis);
}

// The maximum width that label text may widen a control to: the absolute maximum when it is set.
double TextMaximum(const LLayoutDescriptor& layout, LONG axis, double scale) {
  const LayoutSizeLimit& maximum = GetMaximumAlong(layout, axis);
  if (maximum.Referenced) return 0.0;
  return NonNegative(maximum.AbsoluteOffset * scale);
}

// T of a referenced limit: where the far edge goes so that the children's extent fits. False when
// the limit names no extent or the extent is the size already.
bool LimitTarget(const LayoutSizeLimit& limit, double anchor, double nearEdge, double size, LONG axis, double scale,
                 ILayoutContent& content, double& target) {
  const double extent = content.GetLimitExtent(limit.ReferenceName, axis);
  if (!(extent > 0) || IsSameLayoutValue(extent, size)) return false;
  target = limit.RelativeOffset * extent + (anchor * size + nearEdge - anchor * extent) + limit.AbsoluteOffset * scale;
  return true;
}

}  // namespace

WindowLayoutFrame::WindowLayoutFrame(const RectT<double>& screen, const PointT<double>& clientSize,
                                     const PointT<double>& pointer)
    : m_screen(screen), m_clientSize(clientSize), m_pointer(pointer) {}

LayoutSpan WindowLayoutFrame::GetParentSpan(LONG axis) const {
  return axis == 1 ? LayoutSpan{m_screen.y, m_screen.height} : LayoutSpan{m_screen.x, m_screen.width};
}

LayoutSpan WindowLayoutFrame::GetClientSpan(LONG axis) const {
  return {0.0, axis == 1 ? m_clientSize.y : m_clientSize.x};
}

bool WindowLayoutFrame::FindReference(const String&, LayoutReference& out) const {
  out = {{m_pointer.x, m_pointer.y, 0.0, 0.0}, false, false};
  return true;
}

const LayoutPosition& GetPositionAlong(const LLayoutDescriptor& layout, LONG axis) {
  return axis == 1 ? layout.YPosition : layout.XPosition;
}

const LayoutSize& GetSizeAlong(const LLayoutDescriptor& layout, LONG axis) {
  return axis == 1 ? layout.YSize : layout.XSize;
}

const LayoutSizeLimit& GetMinimumAlong(const LLayoutDescriptor& layout, LONG axis) {
  return axis == 1 ? layout.YMinimum : layout.XMinimum;
}

const LayoutSizeLimit& GetMaximumAlong(const LLayoutDescriptor& layout, LONG axis) {
  return axis == 1 ? layout.YMaximum : layout.XMaximum;
}

bool IsDockedAlong(const LLayoutDescriptor& layout, LONG axis) {
  return GetPositionAlong(layout, axis).Docked;
}

RectT<double> ComputeLayout(const LLayoutDescriptor& layout, const ILayoutFrame& frame, double scale) {
  double x = 0.0;
  double width = 0.0;
  double y = 0.0;
  double height = 0.0;
  PlaceAxis(layout, 0, frame, scale, x, width);
  PlaceAxis(layout, 1, frame, scale, y, height);
  const double left = RoundToPixel(x);
  const double top = RoundToPixel(y);
  return {left, top, RoundToPixel(x + width) - left, RoundToPixel(y + height) - top};
}

void ApplyMinimumSize(const LLayoutDescriptor& layout, LONG axis, double scale, ILayoutContent* content,
                      RectT<double>& bounds) {
  double& nearEdge = NearEdgeAlong(bounds, axis);
  double& size = SizeAlong(bounds, axis);
  const double anchor = GetPositionAlong(layout, axis).Anchor;
  const LayoutSizeLimit& limit = GetMinimumAlong(layout, axis);
  if (!limit.Referenced) {
    double minimum = limit.AbsoluteOffset * scale;
    if (content != nullptr) {
      minimum = axis == 1 ? content->FitTextHeight(minimum, bounds)
                          : content->FitTextWidth(minimum, TextMaximum(layout, axis, scale), bounds);
    }
    if (size < minimum) {
      const double old = size;
      size = minimum;
      nearEdge -= RoundToPixel(anchor * (minimum - old));
    }
    return;
  }
  double target = 0.0;
  if (content == nullptr || !LimitTarget(limit, anchor, nearEdge, size, axis, scale, *content, target)) return;
  const double farEdge = nearEdge + size;
  if (farEdge < target) {
    if (!(anchor >= 0 && anchor < 1)) return;
    nearEdge -= RoundToPixel(anchor * (target - farEdge) / (1 - anchor));
    size = RoundToPixel(target) - nearEdge;
  } else if (target < nearEdge) {
    if (!(anchor > 0 && anchor <= 1)) return;
    size += RoundToPixel((nearEdge - target) / anchor);
    nearEdge = target;
  }
}

void ApplyMaximumSize(const LLayoutDescriptor& layout, LONG axis, double scale, ILayoutContent* content,
                      RectT<double>& bounds) {
  double& nearEdge = NearEdgeAlong(bounds, axis);
  double& size = SizeAlong(bounds, axis);
  const double anchor = GetPositionAlong(layout, axis).Anchor;
  const LayoutSizeLimit& limit = GetMaximumAlong(layout, axis);
  if (!limit.Referenced) {
    // Only a positive maximum limits: 0 means none, and a negative one would turn the size over.
    const double maximum = limit.AbsoluteOffset * scale;
    if (!(maximum > 0) || !(size > maximum)) return;
    const double old = size;
    size = maximum;
    nearEdge -= RoundToPixel(anchor * (maximum - old));
    return;
  }
  double target = 0.0;
  if (content == nullptr || !LimitTarget(limit, anchor, nearEdge, size, axis, scale, *content, target)) return;
  // The near edge stays whatever the anchor; the far edge comes back to the target.
  if (nearEdge < target && target < nearEdge + size) size = RoundToPixel(target) - nearEdge;
}

RectT<double> ComputeBounds(const LLayoutDescriptor& layout, const ILayoutFrame& frame, double scale,
                            ILayoutContent* content) {
  RectT<double> bounds = ComputeLayout(layout, frame, scale);
  ApplyMinimumSize(layout, 0, scale, content, bounds);
  ApplyMinimumSize(layout, 1, scale, content, bounds);
  ApplyMaximumSize(layout, 0, scale, content, bounds);
  ApplyMaximumSize(layout, 1, scale, content, bounds);
  return SnapToPixels(bounds);
}

}  // namespace Qv
