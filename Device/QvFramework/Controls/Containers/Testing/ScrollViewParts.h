// The parts of a scroll view laid out as the skins lay them out: the corner at the client's far
// corner, the bars against it, all docked so that scrolling leaves them in place.
#pragma once

#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"

namespace Qv::Testing {

// A control made in code finishes its creation here.
template <class T>
class Created : public T {
 public:
  using T::T;
  QVRESULT Finish() {
    const QVRESULT result = this->Initialize();
    this->SetInitialized();
    return result;
  }
};

// Docked along both axes, so that scrolling leaves it in place, and laid out in that order.
inline LayoutEdit Docked(LONG layoutOrder, const LayoutEdit& edit) {
  return [=](LLayoutDescriptor& l) {
    edit(l);
    l.LayoutOrder = layoutOrder;
    l.XPosition.Docked = l.YPosition.Docked = true;
  };
}

// At the client's far edge along the axis.
inline void AtFarEdge(LayoutPosition& position) {
  position.Anchor = 1.0f;
  position.RelativeOffset = 1.0f;
}

// The corner at the client's far corner, thickness square; the vertical bar above it as wide as it,
// the horizontal bar left of it as high as it.
inline LayoutEdit CornerLayout(double thickness) {
  return Docked(0, [=](LLayoutDescriptor& l) {
    At(0, 0, thickness, thickness)(l);
    AtFarEdge(l.XPosition);
    AtFarEdge(l.YPosition);
  });
}

inline LayoutEdit BarLayout(LONG axis) {
  return Docked(1 + axis, [=](LLayoutDescriptor& l) {
    LayoutPosition& across = axis == 1 ? l.XPosition : l.YPosition;
    LayoutSize& thickness = axis == 1 ? l.XSize : l.YSize;
    LayoutSize& length = axis == 1 ? l.YSize : l.XSize;
    AtFarEdge(across);
    thickness.Kind = axis == 1 ? LayoutSize::NamedWidth : LayoutSize::NamedHeight;
    thickness.ReferenceName = u"corner";
    thickness.RelativeOffset = 1.0f;
    thickness.AbsoluteOffset = 0.0;
    length.AbsoluteOffset = 0.0;
    length.Kind = LayoutSize::NamedSpan;
    length.ReferenceName = u"corner";
  });
}

}  // namespace Qv::Testing
