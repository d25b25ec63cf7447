/*
 * Splitter bars dragged along one axis, resizing the sibling their position is named after.
 * BeginDrag finds that attached sibling, switches its own position to the client area for the drag
 * and turns the sizes of the attached sibling and of later siblings laid out against the splitter
 * into lower and upper position limits, which GetDragBounds hands to the control base. While the
 * base moves the bar, OnDragMoved resizes the attached sibling by the distance moved; EndDrag
 * restores the named position and its saved offsets. OnWindowResize resizes the attached sibling
 * when a new window size leaves the bar outside its limits.
 */
#include "Device/QvFramework/Controls/Layout/Splitter.h"

#include "Device/QvFramework/Application/Cursors.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Layout/AxisAccess.h"
#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Qv {

namespace {

// The control base's drag mode that moves the control along its axes within GetDragBounds.
constexpr LONG BoundedDrag = 3;
// No limit: 2^52, from where on every double is whole.
constexpr double Unlimited = 4503599627370496.0;

// The minimum size along the axis; a minimum that follows the children holds the control at its
// present extent.
double MinimumSize(const LControl& control, LONG axis) {
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  // When the limits cannot be read, 0 is answered, which means no minimum.
  if (control.GetSizeLimits(axis, minimum, maximum) != 0) return 0.0;
  return minimum.Referenced ? Along(control.GetSize(), axis) : minimum.AbsoluteOffset;
}

// The maximum size along the axis, 0 or less for none; a maximum that follows the children holds
// the control at its present extent.
double MaximumSize(const LControl& control, LONG axis) {
  LayoutSizeLimit minimum;
  LayoutSizeLimit maximum;
  // When the limits cannot be read, 0 is answered, which callers treat as no maximum.
  if (control.GetSizeLimits(axis, minimum, maximum) != 0) return 0.0;
  return maximum.Referenced ? Along(control.GetSize(), axis) : maximum.AbsoluteOffset;
}

// Disabled beats everything else. During a captured left drag the dragged look shows only while
// the pointer is inside, and the hover look otherwise; an uncaptured pointer inside gives the
// hover look.
LONG ChooseLook(ULONG conditions, bool enabled) {
  if (!enabled) return LSplitterBase::DisabledLook;
  const bool focus = (conditions & Conditions::HasFocus) != 0;
  const bool inside = (conditions & Conditions::PointerInside) != 0;
  const bool captured = (conditions & Conditions::Capture) != 0;
  const bool dragging = (conditions & Conditions::LeftDragging) != 0;
  if (captured && dragging) {
    if (inside) return focus ? LSplitterBase::FocusedDraggedLook : LSplitterBase::DraggedLook;
    return focus ? LSplitterBase::FocusedHoverLook : LSplitterBase::HoverLook;
  }
  if (inside && !captured) return focus ? LSplitterBase::FocusedHoverLook : LSplitterBase::HoverLook;
  return focus ? LSplitterBase::FocusedLook : LSplitterBase::NormalLook;
}

}  // namespace

LSplitterBase::LSplitterBase(const RCPtr<LControl>& parent, const String& name, LONG orientation)
    : LControl(parent, name), m_orientation(orientation) {}

// The attached sibling grows as the splitter moves forward. The bar may go back until the sibling
// is at its minimum, never below 0, and forward until it is at its maximum. Example: p 200, extent
// 150, minimum 50, maximum 300 gives 100 to 350.
LSplitterBase::Limits LSplitterBase::AttachedLimits(const LControl& sibling, double extent, double p) const {
  const LONG axis = GetMovingAxis();
  Limits limits{std::max(0.0, p - (extent - MinimumSize(sibling, axis))), Unlimited};
  const double maximum = MaximumSize(sibling, axis);
  if (maximum > 0) limits.upper = std::min(limits.upper, p + (maximum - extent));
  return limits;
}

// Only a sibling laid out after the splitter depends on it: either its size spans up to the
// splitter by name, or its position names the splitter and its size is not its own. The relative
// offset found chooses the direction in ApplyDependents.
bool LSplitterBase::FindDependentOffset(const LControl& sibling, float& relativeOffset) const {
  const ConstRCPtr<LLayoutDescriptor>& own = GetLayout();
  const ConstRCPtr<LLayoutDescriptor>& layout = sibling.GetLayout();
  if (!own || !layout || layout->LayoutOrder <= own->LayoutOrder) return false;
  LayoutPosition position;
  LayoutSize size;
  sibling.GetPlacement(GetMovingAxis(), position, size);
  if (size.Kind == LayoutSize::NamedSpan && size.ReferenceName == GetName()) {
    relativeOffset = size.RelativeOffset;
    return true;
  }
  if (position.ReferenceKind == LayoutPosition::Named && position.ReferenceName == GetName() &&
      size.Kind != LayoutSize::Self) {
    relativeOffset = position.RelativeOffset;
    return true;
  }
  return false;
}

void LSplitterBase::ApplyDependents(Limits& limits, double p,
                                    const std::function<bool(LControl&, double&)>& extentOf) const {
  const RCPtr<LControl> parent = GetParent();
  if (!parent) return;
  const LONG axis = GetMovingAxis();
  // Siblings are visited in insertion order, skipping the splitter, non-dependents and those whose
  // extent the caller refuses.
  for (ULONG index = 0; index < parent->GetChildren().Count(); ++index) {
    const RCPtr<LControl> sibling = parent->GetChildren().GetAt(index, InsertionOrder);
    float relativeOffset = 0.0f;
    double extent = 0.0;
    if (sibling.Get() == this || !FindDependentOffset(*sibling, relativeOffset) || !extentOf(*sibling, extent)) continue;
    const double minimum = MinimumSize(*sibling, axis);
    const double maximum = MaximumSize(*sibling, axis);
    if (relativeOffset == 0.0f) {
      // It grows as the splitter moves forward.
      limits.lower = std::max(limits.lower, p - (extent - minimum));
      if (maximum > 0) limits.upper = std::min(limits.upper, p + (maximum - extent));
    } else {
      // It shrinks as the splitter moves forward.
      limits.upper = std::min(limits.upper, p + (extent - minimum));
      if (maximum > 0) limits.lower = std::max(limits.lower, p - (maximum - extent));
    }
  }
}

QVRESULT LSplitterBase::BeginDrag() {
  // Any drag other than a left drag gets the base's begin only, without recomputing the limits.
  if ((GetConditions() & Conditions::LeftDragging) == 0) return LControl::BeginDrag();
  const RCPtr<LControl> keepAlive(this);
  const LONG axis = GetMovingAxis();
  const double p = Along(GetPosition(), axis);
  LayoutPosition position;
  LayoutSize size;
  GetPlacement(axis, position, size);
  // It is reset so a sibling from an earlier drag is never resized by this one.
  m_attached = nullptr;
  if (position.ReferenceKind == LayoutPosition::Named && GetParent()) {
    m_attached = GetParent()->GetChild(position.ReferenceName);
    // A position that names the splitter itself attaches it to nothing.
    if (m_attached.Get() == this) m_attached = nullptr;
  }
  Limits limits{0.0, Unlimited};
  if (m_attached) {
    // Kept for EndDrag, which puts the named position back.
    m_savedOffset = position.AbsoluteOffset;
    m_savedFraction = position.RelativeOffset;
    // Where it is, from the client area, for the drag; the reference name stays for the re-attach.
    position.ReferenceKind = LayoutPosition::Client;
    position.AbsoluteOffset = p;
    position.RelativeOffset = 0.0f;
    SetPlacement(axis, position, size);
    LayoutPosition siblingPosition;
    LayoutSize siblingSize;
    m_attached->GetPlacement(axis, siblingPosition, siblingSize);
    // The start size is the base that OnDragMoved adds the displacement to.
    m_siblingStartSize = siblingSize.AbsoluteOffset;
    limits = AttachedLimits(*m_attached, m_siblingStartSize, p);
  }
  ApplyDependents(limits, p, [axis](LControl& sibling, double& extent) {
    extent = Along(sibling.GetSize(), axis);
    return true;
  });
  // Into the coordinates the control base moves the splitter in: its layout offset.
  GetPlacement(axis, position, size);
  // The limits are worked out in position p, but the base moves the layout offset. Example: p 200,
  // offset 180 gives a shift of -20, so limits 100 to 350 become 80 to 330.
  const double shift = position.AbsoluteOffset - p;
  m_lowerLimit = limits.lower + shift;
  m_upperLimit = limits.upper + shift;
  return LControl::BeginDrag();
}

void LSplitterBase::GetDragBounds(RectD& bounds) const {
  // The base keeps the whole bar inside the bounds, so they reach one bar's length past the
  // highest position.
  const LONG axis = GetMovingAxis();
  // Example: limits 80 to 330 and a bar 6 thick give a width of 256, letting the bar's start reach
  // 330.
  const double span = m_upperLimit - m_lowerLimit + SizeAlong(GetDragStart(), axis);
  if (axis == 0) {
    bounds.x = m_lowerLimit;
    bounds.width = span;
  } else {
    bounds.y = m_lowerLimit;
    bounds.height = span;
  }
}

void LSplitterBase::OnDragMoved(const ConstRCPtr<LPointWithModifiersParam>& /*param*/) {
  if (!m_attached) return;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LControl> sibling = m_attached;
  const LONG axis = GetMovingAxis();
  LayoutPosition position;
  LayoutSize size;
  GetPlacement(axis, position, size);
  // Example: sibling start size 150, bar moved 30 forward from its drag origin, so the sibling is
  // set to 180.
  const double displacement = position.AbsoluteOffset - OriginAlong(GetDragStart(), axis);
  LayoutPosition siblingPosition;
  LayoutSize siblingSize;
  sibling->GetPlacement(axis, siblingPosition, siblingSize);
  siblingSize.AbsoluteOffset = m_siblingStartSize + displacement;
  sibling->SetPlacement(axis, siblingPosition, siblingSize);
}

QVRESULT LSplitterBase::EndDrag() {
  const RCPtr<LControl> keepAlive(this);
  if (m_attached) {
    const LONG axis = GetMovingAxis();
    LayoutPosition position;
    LayoutSize size;
    GetPlacement(axis, position, size);
    // Back to the named reference with the saved offsets; the sibling keeps the size the drag gave
    // it.
    position.ReferenceKind = LayoutPosition::Named;
    position.AbsoluteOffset = m_savedOffset;
    position.RelativeOffset = m_savedFraction;
    SetPlacement(axis, position, size);
  }
  return LControl::EndDrag();
}

void LSplitterBase::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  if (!conditions) return;
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  if (Conditions::BecameSet(before, now, Conditions::LeftDragging)) {
    // A vertical bar moves along X, a horizontal one along Y.
    SetDragMode(BoundedDrag, m_orientation == Vertical ? DragAlongX : DragAlongY);
  } else if (Conditions::BecameClear(before, now, Conditions::LeftDragging)) {
    // OnDragMoved stops resizing any sibling once the left drag is over.
    m_attached = nullptr;
  }
  SelectLook(ChooseLook(now, IsEnabled(true)));
}

QVRESULT LSplitterBase::Initialize() {
  const QVRESULT result = LControl::Initialize();
  // The cursor shows the moving axis: west-east for a vertical bar, north-south otherwise.
  SetCursor(Qv::GetCursor(m_orientation == Vertical ? CursorSizeWe : CursorSizeNs));
  return result;
}

QVRESULT LSplitterBase::OnWindowResize(PointT<LONG> size) {
  const RCPtr<LControl> keepAlive(this);
  LControl::OnWindowResize(size);
  const RCPtr<LControl> parent = GetParent();
  // The base's resize has already run; only the position check below is added.
  if (!parent) return 0;
  const LONG axis = GetMovingAxis();
  const double p = Along(GetPosition(), axis);
  LayoutPosition position;
  LayoutSize ownSize;
  GetPlacement(axis, position, ownSize);
  RCPtr<LControl> sibling;
  if (position.ReferenceKind == LayoutPosition::Named) sibling = parent->GetChild(position.ReferenceName);
  if (sibling.Get() == this) sibling = nullptr;
  Limits limits{0.0, Unlimited};
  LayoutPosition siblingPosition;
  LayoutSize siblingSize;
  if (sibling) {
    sibling->GetPlacement(axis, siblingPosition, siblingSize);
    limits = AttachedLimits(*sibling, siblingSize.AbsoluteOffset, p);
  }
  // Only a dependent that a limit holds now limits the splitter; its extent is the one its layout
  // asks for, computed afresh: the siblings after this one may not be laid out for the new size yet.
  ApplyDependents(limits, p, [axis](LControl& dependent, double& extent) {
    RectD unlimited;
    RectD limited;
    if (!dependent.ComputePlacementInParent(unlimited, limited)) return false;
    extent = SizeAlong(unlimited, axis);
    // A dependent counts only when its limited extent differs from its unlimited one by more than
    // LayoutEpsilon.
    return std::fabs(extent - SizeAlong(limited, axis)) > LayoutEpsilon;
  });
  // Crossed limits are swapped, so lower 300 and upper 250 become 250 to 300.
  if (limits.lower > limits.upper) std::swap(limits.lower, limits.upper);
  double correction = 0.0;
  if (p < limits.lower) correction = limits.lower - p;
  if (p > limits.upper) correction = limits.upper - p;
  // Example: p 90 and lower limit 100 give a correction of +10 to the sibling's size. Without an
  // attached sibling there is nothing to resize, so nothing changes.
  if (correction == 0.0 || !sibling) return 0;
  siblingSize.AbsoluteOffset += correction;
  sibling->SetPlacement(axis, siblingPosition, siblingSize);
  return 0;
}

}  // namespace Qv
