// The splitters: a bar between sibling panes that the user drags to share the space. LSplitterH (a
// horizontal bar, moved along y) and LSplitterV (a vertical bar, moved along x) differ only in the
// orientation they give their base.
//
// A splitter works through layouts alone. Its position refers to the sibling before it (the
// attached sibling), which it resizes while dragged; the siblings after it that name it in their
// layouts (its dependents) follow it by layout. At each drag start it works out how far it may go
// before the attached sibling or a dependent would leave its minimum or maximum size, detaches its
// position from the sibling for the drag (the control base moves it within those limits) and
// attaches it again at the end, at the distance it had before.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

#include <functional>

namespace Qv {

class LSplitterBase : public LControl {
 public:
  static constexpr LONG Horizontal = 0;
  static constexpr LONG Vertical = 1;
  // The looks, by index.
  static constexpr LONG NormalLook = 0;
  static constexpr LONG HoverLook = 1;
  static constexpr LONG DraggedLook = 2;
  static constexpr LONG FocusedLook = 3;
  static constexpr LONG FocusedHoverLook = 4;
  static constexpr LONG FocusedDraggedLook = 5;
  static constexpr LONG DisabledLook = 6;

  LSplitterBase(const RCPtr<LControl>& parent, const String& name, LONG orientation);

  LONG GetOrientation() const { return m_orientation; }
  // The axis the bar moves along: 0 x (vertical bar), 1 y (horizontal bar).
  LONG GetMovingAxis() const { return m_orientation == Vertical ? 0 : 1; }

  // Computes the limits of the drag, detaches from the attached sibling, then the base's start. 1
  // without a left drag.
  QVRESULT BeginDrag() override;
  // The attached sibling grows or shrinks by the distance the splitter moved.
  void OnDragMoved(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // Re-attaches to the sibling with the offsets of before the drag, then the base's end.
  QVRESULT EndDrag() override;
  // Along the moving axis, the range the splitter's rectangle may take during the drag.
  void GetDragBounds(RectD& bounds) const override;
  // The drag mode at the start of a left drag, the release of the attached sibling at its end,
  // and the look.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The base's result; the sizing cursor of the orientation.
  QVRESULT Initialize() override;
  // The base's layout; then a splitter with a parent that the new size put beyond its limits is
  // pulled back inside them by resizing its attached sibling. 0.
  QVRESULT OnWindowResize(PointT<LONG> size) override;

 private:
  // The lowest and highest position along the moving axis.
  struct Limits {
    double lower;
    double upper;
  };
  // The limits the sibling's size of extent along the axis sets to position p.
  Limits AttachedLimits(const LControl& sibling, double extent, double p) const;
  // Narrows the limits by every dependent sibling, with the extent extentOf gives it; a sibling
  // for which extentOf answers false sets none.
  void ApplyDependents(Limits& limits, double p, const std::function<bool(LControl&, double&)>& extentOf) const;
  // The relative offset of the record by which the sibling follows this splitter; false when it
  // does not follow it.
  bool FindDependentOffset(const LControl& sibling, float& relativeOffset) const;

  const LONG m_orientation;
  double m_lowerLimit = 0.0;
  double m_upperLimit = 0.0;
  double m_savedOffset = 0.0;
  float m_savedFraction = 0.0f;
  // The sibling the position refers to, held for one drag.
  RCPtr<LControl> m_attached;
  double m_siblingStartSize = 0.0;
};

class LSplitterH : public LSplitterBase {
 public:
  LSplitterH(const RCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, Horizontal) {}
};

class LSplitterV : public LSplitterBase {
 public:
  LSplitterV(const RCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, Vertical) {}
};

}  // namespace Qv
