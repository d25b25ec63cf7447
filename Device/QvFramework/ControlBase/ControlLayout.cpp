// The placement side of a control: laying it out from its layout record against its parent or its
// window (the computation itself is ControlBase/Layout's), applying new bounds and spreading them to
// the children, the later siblings and the parent, and the run-time changes of a placement.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Layout/AxisAccess.h"
#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

// A limit naming this takes the extent of all children instead of a single one.
constexpr WCHAR AllChildren[] = u"Children";

// A child placed in its parent: spans in the parent's client coordinates, siblings by name.
class ParentLayoutFrame final : public ILayoutFrame {
 public:
  // The client rect and the child's insertion index are taken once here, so the frame reflects the
  // parent as it was at construction.
  ParentLayoutFrame(const LControl& parent, const LControl& child)
      : m_parent(parent),
        m_client(parent.GetClientRect(-1)),
        m_childIndex(parent.GetChildren().IndexOf(&child, LControl::InsertionOrder)) {}

  // In client coordinates the parent's own edge lies at minus the client origin. Example: origin x
  // 4 and width 100 give {-4, 100}.
  LayoutSpan GetParentSpan(LONG axis) const override {
    return {-OriginAlong(m_client, axis), Along(m_parent.GetSize(), axis)};
  }
  LayoutSpan GetClientSpan(LONG axis) const override { return {0.0, SizeAlong(m_client, axis)}; }
  double GetScrollOffset(LONG axis) const override { return Along(m_parent.GetScrollOffset(), axis); }
  // An empty name never matches. A found sibling gives its rect and whether it is docked along
  // each axis.
  bool FindReference(const String& name, LayoutReference& out) const override {
    if (name.IsEmpty()) return false;
    const LControl* sibling = FindSibling(name);
    if (sibling == nullptr) return false;
    const PointT<double> position = sibling->GetPosition();
    const PointT<double> size = sibling->GetSize();
    const ConstRCPtr<LLayoutDescriptor>& layout = sibling->GetLayout();
    out = {{position.x, position.y, size.x, size.y}, layout && IsDockedAlong(*layout, 0),
           layout && IsDockedAlong(*layout, 1)};
    return true;
  }

 private:
  // Siblings bear distinct names, so the search may start anywhere: it starts before the child,
  // where a placement's reference usually stands (the sibling laid out just before), so laying out
  // a row of siblings each placed after the previous one does not search the row once per sibling.
  const LControl* FindSibling(const String& name) const {
    const LControl::ChildControlList& siblings = m_parent.GetChildren();
    const ULONG count = siblings.Count();
    const ULONG start = m_childIndex < 0 ? count : static_cast<ULONG>(m_childIndex);
    for (ULONG step = 0; step < count; ++step) {
      // Example: count 5 and child index 2 search 1, 0, 4, 3, 2. An index of -1 searches 4, 3, 2,
      // 1, 0.
      const ULONG index = (start + count - 1 - step) % count;
      const LControl* sibling = siblings.GetAt(index, LControl::InsertionOrder).Get();
      if (sibling->GetName() == name) return sibling;
    }
    return nullptr;
  }

  const LControl& m_parent;
  RectT<double> m_client;
  LONG m_childIndex;
};

// The label text of the control's current look and the extents of its children.
class ControlLayoutContent final : public ILayoutContent {
 public:
  explicit ControlLayoutContent(LControl& control) : m_control(control) {}

  // Acts only in expand mode. Text that fits the current text rect leaves the minimum. Otherwise
  // it returns the width the look needs for the widest line, at least the minimum. Above a
  // positive maximum it is capped and wrapping is turned on, so the height pass measures wrapped
  // text.
  double FitTextWidth(double minimum, double maximum, const RectT<double>& bounds) override {
    if (m_control.GetOverflowMode(0) != LFontDescriptor::OverflowExpand) return minimum;
    LFontText* text = GetLabelText();
    if (text == nullptr) return minimum;
    // A non-null text implies a look, since GetLabelText returns null without one.
    const RCPtr<LLook>& look = m_control.GetLook(-1);
    // Measured on one line; a wrap switched on by an earlier pass goes off first.
    text->SetWrap(false);
    const LONG textWidth = text->GetMaxLineWidth();
    if (!(textWidth > look->GetTextRect(RoundToInt32(bounds.width), RoundToInt32(bounds.height)).width)) return minimum;
    const double needed = look->GetWidthForTextWidth(textWidth);
    double result = needed > minimum ? needed : minimum;
    if (maximum > 0 && result > maximum) {
      result = maximum;
      text->SetWrap(true);
    }
    return result;
  }

  // Not applied when axis 1 clips. The height only grows: text that fits at the text-rect width
  // leaves the minimum.
  double FitTextHeight(double minimum, const RectT<double>& bounds) override {
    if (m_control.GetOverflowMode(1) == LFontDescriptor::OverflowClip) return minimum;
    LFontText* text = GetLabelText();
    if (text == nullptr) return minimum;
    const RCPtr<LLook>& look = m_control.GetLook(-1);
    const RectT<float> area = look->GetTextRect(RoundToInt32(bounds.width), RoundToInt32(bounds.height));
    const LONG textHeight = text->GetHeightForWidth(RoundToInt32(area.width));
    if (!(textHeight > area.height)) return minimum;
    const double needed = look->GetHeightForTextHeight(textHeight);
    return needed > minimum ? needed : minimum;
  }

  // With no children or an empty name the result is 0. An unknown child name also gives 0.
  double GetLimitExtent(const String& name, LONG axis) override {
    const LControl::ChildControlList& children = m_control.GetChildren();
    if (children.Count() == 0 || name.IsEmpty()) return 0.0;
    if (name == AllChildren) return m_control.GetChildrenExtent(0, static_cast<LONG>(children.Count()) - 1, axis);
    const LONG index = children.IndexOf(m_control.GetChild(name).Get(), LControl::InsertionOrder);
    return index < 0 ? 0.0 : m_control.GetChildrenExtent(index, index, axis);
  }

 private:
  // The text object of the current look when it has text; null otherwise.
  LFontText* GetLabelText() const {
    const RCPtr<LLook>& look = m_control.GetLook(-1);
    if (!look || !look->GetTextObject()) return nullptr;
    LFontText* text = look->GetTextObject().Get();
    return text->GetSourceText().IsEmpty() ? nullptr : text;
  }

  LControl& m_control;
};

// The window a parentless control still being created is measured against: the application's
// active root window, else its first.
LRootWindow* FindMeasuringWindow() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return nullptr;
  if (app->GetActiveRootWindow() != nullptr) return LRootWindow::From(app->GetActiveRootWindow());
  const Array<IApplicationWindow*>& windows = app->GetRootWindows();
  return windows.GetCount() > 0 ? LRootWindow::From(windows.GetAt(0)) : nullptr;
}

PointT<LONG> ToPixelSize(const PointT<double>& size) { return {RoundToInt32(size.x), RoundToInt32(size.y)}; }

}  // namespace

// Returns E_FAIL without a descriptor, a layout record or a window to measure against; otherwise
// SetBounds' result: 1 when the bounds are unchanged, 0 when they changed. A parentless control
// that is not yet initialized and has no window is measured against the app's window.
QVRESULT LControl::Layout() {
  if (!m_descriptor || !m_layout) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  RectD bounds;
  if (m_parent) {
    bounds = ComputeBoundsIn(ParentLayoutFrame(*m_parent, *this));
  } else {
    LRootWindow* window = m_rootWindow.Get();
    if (window == nullptr && !m_initialized) window = FindMeasuringWindow();
    if (window == nullptr) return E_FAIL;
    bounds = ComputeBoundsIn(window->GetLayoutFrame());
  }
  return SetBounds({bounds.x, bounds.y}, {bounds.width, bounds.height});
}

LControl::RectD LControl::ComputeBoundsIn(const ILayoutFrame& frame) {
  // Held: a hook that the layout calls may replace the record.
  const RCPtr<LLayoutDescriptor> layout = m_layout;
  if (!layout) return {};
  ControlLayoutContent content(*this);
  return ComputeBounds(*layout, frame, GetScaleFactor(), &content);
}

// Both results come from the same frame: one from ComputeLayout without the content, the other
// through ComputeBoundsIn. Returns false without a parent or a layout record.
bool LControl::ComputePlacementInParent(RectD& unlimited, RectD& limited) {
  if (!m_parent || !m_layout) return false;
  const RCPtr<LControl> parent = m_parent;
  const ParentLayoutFrame frame(*parent, *this);
  unlimited = ComputeLayout(*m_layout, frame, GetScaleFactor());
  limited = ComputeBoundsIn(frame);
  return true;
}

// Bounds that are exactly equal return 1 and do nothing. The area is invalidated before and after
// the change, so both the old and the new rects repaint. The size test allows IsSameLayoutValue's
// tolerance, so a tiny size change moves the bounds without telling the children.
QVRESULT LControl::SetBounds(PointT<double> position, PointT<double> size) {
  if (position == m_position && size == m_size) return 1;
  const RCPtr<LControl> keepAlive(this);
  // Cached before any change, so CheckClientAreaChanged at the end has the old area to compare
  // against.
  CacheClientArea();
  const bool sizeChanged = !IsSameLayoutValue(size.x, m_size.x) || !IsSameLayoutValue(size.y, m_size.y);
  InvalidateWithUnclipped();
  m_position = position;
  m_size = size;
  const PointT<LONG> pixels = ToPixelSize(size);
  const float scale = GetScaleFactor();
  for (ULONG index = 0; index < m_looks.GetCount(); ++index) {
    const RCPtr<LLook> look = m_looks.GetAt(index);
    if (!look) continue;
    look->SetScale(scale);
    look->SetSize(pixels.x, pixels.y);
  }
  // The flag keeps the nested SetBounds from a dependent Layout from notifying the children again.
  // It also stops OnChildPlacementChanged from queueing this control meanwhile.
  if (sizeChanged && !m_layoutInProgress) {
    m_layoutInProgress = true;
    // Children may come and go while they hear of the size.
    for (ULONG index = 0; index < m_children.Count(); ++index) {
      const RCPtr<LControl> child = m_children.GetAt(index, InsertionOrder);
      child->OnWindowResize(pixels);
    }
    if (m_dependsOnChildren) Layout();
    m_layoutInProgress = false;
  }
  if (m_parent) {
    const RCPtr<LControl> parent = m_parent;
    LaySiblingsOutAfter(*parent);
    parent->OnChildPlacementChanged(this);
    // Keys would go to a control nobody can see.
    if ((m_size.x <= 0 || m_size.y <= 0) && (m_hasFocus || m_containsFocus)) parent->TakeFocus(true);
  } else if (m_rootWindow && m_rootWindow->GetRootControl().Get() == this) {
    // The root control resizes its window to its own rounded size.
    const RectT<LONG>& window = m_rootWindow->GetClientRect();
    const PointT<LONG> now = ToPixelSize(m_size);
    m_rootWindow->SetWindowRect({window.x, window.y, now.x, now.y});
  }
  InvalidateWithUnclipped();
  CheckClientAreaChanged();
  return 0;
}

void LControl::LaySiblingsOutAfter(LControl& parent) {
  const ChildControlList& siblings = parent.m_children;
  const LONG index = siblings.IndexOf(this, InsertionOrder);
  if (index < 0) return;
  // A hook may add or remove siblings during the walk: the index is checked against the count
  // of the moment at each step, and the walk ends past the end.
  for (ULONG next = static_cast<ULONG>(index) + 1; next < siblings.Count(); ++next) {
    const RCPtr<LControl> sibling = siblings.GetAt(next, InsertionOrder);
    // A sibling whose bounds changed has already laid out the siblings after it from its own
    // SetBounds, so the walk ends there. Failures end it too.
    if (sibling->Layout() != 1) break;
  }
}

void LControl::InvalidateWithUnclipped() {
  InvalidateAll();
  if (m_unclippedCount > 0) InvalidateUnclipped();
}

// When the layout leaves a parentless root control's size unchanged but the window differs, the
// window is set back to the control. Example: a window at 800x600 with the control kept at 640x480
// returns to 640x480. A size change has already resized the window through SetBounds.
QVRESULT LControl::OnWindowResize(PointT<LONG> size) {
  if (!m_dependsOnParent) return 0;
  const RCPtr<LControl> keepAlive(this);
  const PointT<double> before = m_size;
  Layout();
  if (m_parent || !m_rootWindow || !(m_size == before)) return 0;
  const PointT<LONG> now = ToPixelSize(m_size);
  if (now == size) return 0;
  const RectT<LONG>& window = m_rootWindow->GetClientRect();
  m_rootWindow->SetWindowRect({window.x, window.y, now.x, now.y});
  return 0;
}

// Both arguments are ignored. Only a control docked on some axis is laid out again.
QVRESULT LControl::RequestLayout(LONG, LONG) {
  if (m_layout && (IsDockedAlong(*m_layout, 0) || IsDockedAlong(*m_layout, 1))) Layout();
  return 0;
}

// Controls sized from their children are laid out later through the window's deferred queue, or at
// once without a window. During this control's own layout the pass already running covers the
// change.
QVRESULT LControl::OnChildPlacementChanged(LControl* child) {
  if (m_dependsOnChildren && !m_layoutInProgress) {
    const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
    if (rootWindow) {
      rootWindow->QueueDeferredControl(RCPtr<LControl>(this));
    } else {
      Layout();
    }
  }
  OnChildAreaInvalidated(child);
  return 0;
}

LControl::RectD LControl::GetClientOffset() const {
  const RectD client = GetClientRect(-1);
  return RectD{m_scrollOffset.x, m_scrollOffset.y, client.width, client.height};
}

// A range of several children skips those that do not clip; a single-child range counts them as
// well. Example: x 10, width 30, scroll 5, origin 2 give 37. A look margin of 50 - (2 + 44) = 4
// then gives 41.
double LControl::GetChildrenExtent(LONG first, LONG last, LONG axis) const {
  if (first < 0 || last < 0 || first > last) return 0.0;
  const RectD client = GetClientRect(-1);
  const double scroll = Along(m_scrollOffset, axis);
  double largest = 0.0;
  for (LONG index = last; index >= first; --index) {
    // Out-of-range indices are skipped instead of failing.
    if (static_cast<ULONG>(index) >= m_children.Count()) continue;
    const LControl& child = *m_children.GetAt(static_cast<ULONG>(index), InsertionOrder);
    if (!child.GetClipToParent() && first != last) continue;
    const bool docked = child.m_layout && IsDockedAlong(*child.m_layout, axis);
    const double farEdge = Along(child.m_position, axis) + Along(child.m_size, axis) - scroll +
                           OriginAlong(client, axis) - (docked ? scroll : 0.0);
    if (farEdge > largest) largest = farEdge;
  }
  const RCPtr<LLook>& look = GetLook(-1);
  if (largest > DrawingEpsilon && look) {
    // The look's margin beyond its client area on the far side.
    const RectT<LONG>& area = look->GetClientRect();
    const double lookSize = axis == 1 ? look->GetHeight() : look->GetWidth();
    largest += lookSize - (axis == 1 ? double(area.height) + area.y : double(area.width) + area.x);
  }
  return largest;
}

QVRESULT LControl::GetPlacement(LONG axis, LayoutPosition& position, LayoutSize& size) const {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  if (!m_layout) return E_FAIL;
  const double scale = GetScaleFactor();
  position = GetPositionAlong(*m_layout, axis);
  size = GetSizeAlong(*m_layout, axis);
  position.AbsoluteOffset *= scale;
  size.AbsoluteOffset *= scale;
  return 0;
}

QVRESULT LControl::GetSizeLimits(LONG axis, LayoutSizeLimit& minimum, LayoutSizeLimit& maximum) const {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  if (!m_layout) return E_FAIL;
  const double scale = GetScaleFactor();
  minimum = GetMinimumAlong(*m_layout, axis);
  maximum = GetMaximumAlong(*m_layout, axis);
  minimum.AbsoluteOffset *= scale;
  maximum.AbsoluteOffset *= scale;
  return 0;
}

// The inverse of GetPlacement: 15 at scale 1.5 is stored as 10. Callers check the axis and the
// layout record first.
void LControl::StorePlacement(LONG axis, const LayoutPosition& position, const LayoutSize& size) {
  const double scale = GetScaleFactor();
  const bool dockedBefore = IsDockedAlong(*m_layout, axis);
  LayoutPosition& storedPosition = axis == 1 ? m_layout->YPosition : m_layout->XPosition;
  LayoutSize& storedSize = axis == 1 ? m_layout->YSize : m_layout->XSize;
  storedPosition = position;
  storedSize = size;
  if (scale != 1.0) {
    storedPosition.AbsoluteOffset /= scale;
    storedSize.AbsoluteOffset /= scale;
  }
  // The drawing order depends on the docked axes.
  if (m_parent && dockedBefore != IsDockedAlong(*m_layout, axis)) m_parent->m_children.MarkChanged();
}

// Compares through GetPlacement, so the values are checked after the round trip through the scale.
bool LControl::PlacementDiffers(LONG axis, const LayoutPosition& position, const LayoutSize& size) const {
  LayoutPosition storedPosition;
  LayoutSize storedSize;
  GetPlacement(axis, storedPosition, storedSize);
  return !storedPosition.Equals(position) || !storedSize.Equals(size);
}

// Layout's own result is ignored. Returns 1 when what reads back after the layout differs from the
// request, and 0 otherwise.
QVRESULT LControl::SetPlacement(LONG axis, const LayoutPosition& position, const LayoutSize& size) {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  if (!m_layout) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  StorePlacement(axis, position, size);
  Layout();
  return PlacementDiffers(axis, position, size) ? 1 : 0;
}

// Both axes are stored before a single layout, so the control is never laid out with only one axis
// updated.
QVRESULT LControl::SetPlacementBothAxes(const LayoutPosition& xPosition, const LayoutSize& xSize,
                                        const LayoutPosition& yPosition, const LayoutSize& ySize) {
  if (!m_layout) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  StorePlacement(0, xPosition, xSize);
  StorePlacement(1, yPosition, ySize);
  Layout();
  return PlacementDiffers(0, xPosition, xSize) || PlacementDiffers(1, yPosition, ySize) ? 1 : 0;
}

QVRESULT LControl::SetSizeLimits(LONG axis, const LayoutSizeLimit& minimum, const LayoutSizeLimit& maximum) {
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  if (!m_layout) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const double scale = GetScaleFactor();
  LayoutSizeLimit& storedMinimum = axis == 1 ? m_layout->YMinimum : m_layout->XMinimum;
  LayoutSizeLimit& storedMaximum = axis == 1 ? m_layout->YMaximum : m_layout->XMaximum;
  storedMinimum = minimum;
  storedMaximum = maximum;
  if (scale != 1.0) {
    storedMinimum.AbsoluteOffset /= scale;
    storedMaximum.AbsoluteOffset /= scale;
  }
  // The limits are read back after the layout, and the result is 1 if either differs from the
  // request.
  Layout();
  LayoutSizeLimit readMinimum;
  LayoutSizeLimit readMaximum;
  GetSizeLimits(axis, readMinimum, readMaximum);
  return !readMinimum.Equals(minimum) || !readMaximum.Equals(maximum) ? 1 : 0;
}

}  // namespace Qv
