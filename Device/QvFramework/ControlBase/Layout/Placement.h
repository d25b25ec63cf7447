// The placement computation of control layout: a layout descriptor, the frame it is placed in and
// the display scale give a rectangle in pixels, which is then held within the minimum and maximum
// sizes and snapped to whole pixels. A control lays itself out with it against its parent; the
// window layer sizes a new window with it, against the screen, before any control exists.
//
// Axis 0 is x, 1 is y. Records come from skin files, so anchors, offsets and sizes may be NaN,
// infinite or huge: every rounding goes through RoundToPixel (NaN gives 0), a size that is not
// positive is 0, and the factors 1 / (1 - a) and 1 / (-a) are only formed for the anchors that
// keep them finite. A name that matches nothing is no error: the reference is a point at 0 of
// length 0, or no extent.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

struct LayoutSpan {
  double start = 0.0;
  double length = 0.0;
};

// A control that a record names, as the frame finds it.
struct LayoutReference {
  RectT<double> bounds;
  bool dockedX = false;
  bool dockedY = false;
};

// What a record's reference kinds stand for.
class ILayoutFrame {
 public:
  using String = StringT<WCHAR, char>;

  virtual LayoutSpan GetParentSpan(LONG axis) const = 0;
  virtual LayoutSpan GetClientSpan(LONG axis) const = 0;
  // The scroll offset that docked controls and references follow.
  virtual double GetScrollOffset(LONG axis) const = 0;
  // False when nothing bears the name.
  virtual bool FindReference(const String& name, LayoutReference& out) const = 0;

 protected:
  ~ILayoutFrame() = default;
};

// The frame of a control without parent. "Parent" is the screen, whose span starts at minus the
// window's position on the screen; "client" is the window's client area; every name stands for
// the pointer, a point of length 0; nothing scrolls.
class WindowLayoutFrame final : public ILayoutFrame {
 public:
  // screen: minus the window's screen position, and the screen's size; the client size of the
  // window; the pointer in window coordinates.
  WindowLayoutFrame(const RectT<double>& screen, const PointT<double>& clientSize, const PointT<double>& pointer);

  LayoutSpan GetParentSpan(LONG axis) const override;
  LayoutSpan GetClientSpan(LONG axis) const override;
  double GetScrollOffset(LONG) const override { return 0.0; }
  bool FindReference(const String& name, LayoutReference& out) const override;

 private:
  RectT<double> m_screen;
  PointT<double> m_clientSize;
  PointT<double> m_pointer;
};

// What the size limits ask of the control being placed.
class ILayoutContent {
 public:
  using String = StringT<WCHAR, char>;

  // The minimum width raised to fit the control's label text on one line, for a control of those
  // bounds; above a maximum (when positive) the maximum, the text then wrapping. The minimum
  // itself when the text does not size the control along x.
  virtual double FitTextWidth(double minimum, double maximum, const RectT<double>& bounds) = 0;
  // The minimum height raised to fit the label text at the width of its text area.
  virtual double FitTextHeight(double minimum, const RectT<double>& bounds) = 0;
  // The far edge of the children that a limit names ("Children" for all of them) along the axis;
  // 0 when it names none.
  virtual double GetLimitExtent(const String& name, LONG axis) = 0;

 protected:
  ~ILayoutContent() = default;
};

// The records of one axis (any axis but 1 reads x).
const LayoutPosition& GetPositionAlong(const LLayoutDescriptor& layout, LONG axis);
const LayoutSize& GetSizeAlong(const LLayoutDescriptor& layout, LONG axis);
const LayoutSizeLimit& GetMinimumAlong(const LLayoutDescriptor& layout, LONG axis);
const LayoutSizeLimit& GetMaximumAlong(const LLayoutDescriptor& layout, LONG axis);
// Docked along the axis: the position record's flag.
bool IsDockedAlong(const LLayoutDescriptor& layout, LONG axis);

// The placement along both axes, before the size limits: left and top rounded, width and height
// the rounded far edges less them.
RectT<double> ComputeLayout(const LLayoutDescriptor& layout, const ILayoutFrame& frame, double scale);
// The passes of one axis over bounds from ComputeLayout. Without content, neither the text nor
// the children take part.
void ApplyMinimumSize(const LLayoutDescriptor& layout, LONG axis, double scale, ILayoutContent* content,
                      RectT<double>& bounds);
void ApplyMaximumSize(const LLayoutDescriptor& layout, LONG axis, double scale, ILayoutContent* content,
                      RectT<double>& bounds);
// ComputeLayout, the minimum passes along x and y, the maximum passes along x and y, snapped.
RectT<double> ComputeBounds(const LLayoutDescriptor& layout, const ILayoutFrame& frame, double scale,
                            ILayoutContent* content);

}  // namespace Qv
