// How a control invalidates and draws: a rectangle climbs the parents, cut to what each shows, to
// the root window's dirty region; the root window draws its tree in two passes, first every control
// that clips to its parent, then the controls gathered on the way that do not, whole and on top.
//
// The region a pass draws is the dirty region in window coordinates throughout; each control (and
// each look) reads its own part of it through the renderer's translation.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>

namespace Qv {

namespace {

RectT<double> Intersect(const RectT<double>& a, const RectT<double>& b) {
  // Rectangles that do not overlap give a negative width or height, which IsEmpty counts as empty.
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

// Empty when either side is at most DrawingEpsilon, or is not a number.
bool IsEmpty(const RectT<double>& rect) { return !(rect.width > DrawingEpsilon && rect.height > DrawingEpsilon); }

RenderState* CurrentState(LRenderer& renderer) {
  LRenderContextInfo* context = renderer.GetCurrentContext();
  // Without a current context every helper below falls back to its default.
  return context == nullptr ? nullptr : &context->state;
}

// Multiplies the alpha of what is drawn from now on; the next PopClip restores it.
void MultiplyAlpha(LRenderer& renderer, float factor) {
  // The factors multiply: an opacity of 0.5 under a look blend of 0.5 draws at 0.25.
  if (RenderState* state = CurrentState(renderer)) state->factor *= factor;
}

RectT<double> CurrentClip(LRenderer& renderer) {
  const RenderState* state = CurrentState(renderer);
  // Without a context the clip is RenderState's default rectangle.
  if (state == nullptr) return {RenderState::DefaultClipOrigin, RenderState::DefaultClipOrigin,
                                RenderState::DefaultClipSize, RenderState::DefaultClipSize};
  return {state->clipX, state->clipY, state->clipWidth, state->clipHeight};
}

PointT<double> CurrentTranslation(LRenderer& renderer) {
  const RenderState* state = CurrentState(renderer);
  return state == nullptr ? PointT<double>{} : PointT<double>{state->translationX, state->translationY};
}

// Builds the descriptor that Draw, DrawChildren and ForEachRegionPiece push through CAutoClip from
// a frame and a clip rectangle; OffsetBy builds one that only moves the origin.
CAutoClip::Descriptor ClipTo(const RectT<double>& frame, const RectT<double>& clip) {
  CAutoClip::Descriptor descriptor;
  descriptor.flavor = 1;
  descriptor.area = frame;
  descriptor.clip = clip;
  descriptor.relative = true;
  return descriptor;
}

CAutoClip::Descriptor OffsetBy(const PointT<double>& point) {
  CAutoClip::Descriptor descriptor;
  descriptor.flavor = 2;
  descriptor.point = point;
  return descriptor;
}

// Counts 0, 1 or 2 docked axes; a control without a layout counts 0.
LONG DockedAxisCount(const LControl& control) {
  const ConstRCPtr<LLayoutDescriptor>& layout = control.GetLayout();
  if (!layout) return 0;
  return (layout->XPosition.Docked ? 1 : 0) + (layout->YPosition.Docked ? 1 : 0);
}

}  // namespace

// Takes a rectangle in this control's coordinates. Example: {10, 10, 20, 20} grows to {9, 9, 22,
// 22}, which is {109, 59, 22, 22} in the root for a control at (100, 50).
QVRESULT LControl::Invalidate(const RectD& rectangle, bool clip) {
  // A pixel more on each side covers what anti-aliased edges draw beyond the rectangle.
  const RectD grown{rectangle.x - 1, rectangle.y - 1, rectangle.width + 2, rectangle.height + 2};
  const PointT<double> origin = GetPositionInRoot();
  return InvalidateInParent(RectD{grown.x + origin.x, grown.y + origin.y, grown.width, grown.height}, clip, grown);
}

// Returns the parent's rectangle in this control's coordinates. Without a parent it returns the
// window's client area, and without a window it returns the control's own box.
LControl::RectD LControl::GetAreaShownByParent() const {
  if (m_parent) {
    // The parent's whole rectangle, from its own coordinates into this control's.
    const RectD client = m_parent->GetClientRect(-1);
    const PointT<double> scroll = m_parent->m_scrollOffset;
    // Example: scroll 40, client origin 5 and position 100 give x = 40 − 5 − 100 = −65.
    return RectD{scroll.x - client.x - m_position.x, scroll.y - client.y - m_position.y, m_parent->m_size.x,
                 m_parent->m_size.y};
  }
  if (m_rootWindow) {
    const RectT<LONG>& window = m_rootWindow->GetClientRect();
    return RectD{-m_position.x, -m_position.y, double(window.width), double(window.height)};
  }
  return RectD{0, 0, m_size.x, m_size.y};
}

QVRESULT LControl::InvalidateInParent(const RectD& rootRectangle, bool clip, const RectD& rectangle) {
  // A control that is not showing returns 1 and invalidates nothing.
  if (!IsShowing()) return 1;
  RectD carried = rectangle;
  // The carried rectangle is cut at each clipping level. Once a control on the way does not clip,
  // clip stays false above it, and the whole root rectangle is invalidated.
  if (clip && GetClipToParent()) {
    carried = Intersect(carried, GetAreaShownByParent());
    if (IsEmpty(carried)) return 1;
  } else {
    clip = false;
  }
  if (m_parent) {
    const RectD client = m_parent->GetClientRect(-1);
    // Into the parent's coordinates: add this control's position, subtract the parent's scroll,
    // and add the parent's client origin.
    const RectD inParent{carried.x + m_position.x - m_parent->m_scrollOffset.x + client.x,
                         carried.y + m_position.y - m_parent->m_scrollOffset.y + client.y, carried.width,
                         carried.height};
    const RCPtr<LControl> parent = m_parent;
    return parent->InvalidateInParent(rootRectangle, clip, inParent);
  }
  // A tree with no root window returns 0 and invalidates nothing.
  if (!m_rootWindow) return 0;
  RectD dirty = rootRectangle;
  // At the root, the carried rectangle, cut by every clipping ancestor, trims the grown root
  // rectangle.
  if (clip) dirty = Intersect(dirty, RectD{carried.x + m_position.x, carried.y + m_position.y, carried.width,
                                           carried.height});
  if (IsEmpty(dirty)) return 0;
  m_rootWindow->InvalidateRect(dirty);
  return 0;
}

void LControl::AppendUnclippedDescendants(RCPtrArray<LControl, 1, 0>& unclipped) const {
  // m_unclippedCount below 1 skips subtrees that have no unclipped control.
  if (m_unclippedCount < 1) return;
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl>& child = m_children.GetAt(index, ZOrder);
    // The search does not go below an unclipped control, since that control draws its own subtree.
    if (!child->IsShowing()) continue;
    // An unclipped control draws its own subtree in the second pass.
    if (!child->GetClipToParent()) {
      unclipped.AddItem(child);
    } else {
      child->AppendUnclippedDescendants(unclipped);
    }
  }
}

// Draws clipped controls in the first pass and the gathered unclipped ones in the second; a
// control passed in the wrong pass returns E_INVALIDARG. An invisible or zero-sized control
// returns before gathering, so its unclipped descendants are not drawn.
QVRESULT LControl::Draw(const RCPtr<LRenderer>& renderer, const RectListRegion& region,
                        RCPtrArray<LControl, 1, 0>& unclipped, bool unclippedPass) {
  if (GetClipToParent() == unclippedPass) return E_INVALIDARG;
  if (!IsVisible() || !(m_size.x > 0) || !(m_size.y > 0)) return 0;
  const RCPtr<LControl> keepAlive(this);
  RectD rect{m_position.x, m_position.y, m_size.x, m_size.y};
  // Only the first pass cuts to the current clip; in the second the control is drawn whole.
  if (!unclippedPass) rect = Intersect(rect, CurrentClip(*renderer));
  if (IsEmpty(rect)) {
    // A control clipped away still passes on its unclipped descendants, which may show outside it.
    AppendUnclippedDescendants(unclipped);
    return 0;
  }
  const RectD frame{RoundToPixel(m_position.x), RoundToPixel(m_position.y), RoundToPixel(m_size.x),
                    RoundToPixel(m_size.y)};
  // Pushed for the rest of the call. Its destructor pops it at every return and undoes the opacity
  // too.
  const CAutoClip clip(renderer, ClipTo(frame, rect));
  MultiplyAlpha(*renderer, m_opacity);
  const PointT<double> translation = CurrentTranslation(*renderer);
  // The region is in window coordinates, so the current translation maps this control's box into
  // it.
  if (!region.Intersects(0, 0, m_size.x, m_size.y, translation.x, translation.y)) {
    AppendUnclippedDescendants(unclipped);
    return 0;
  }
  // Each later step draws over the earlier ones: client parts of every look, then non-client
  // parts, contents, each look's label with its children, and finally the overlay.
  ForEachShowingLook(renderer, [&](LLook& look, ULONG) { look.DrawClient(renderer, region); });
  ForEachShowingLook(renderer, [&](LLook& look, ULONG) { look.DrawNonClient(renderer, region); });
  ForEachRegionPiece(renderer, region, [this](const RCPtr<LRenderer>& target) { DrawContents(target); });
  ForEachShowingLook(renderer, [&](LLook& look, ULONG index) {
    const PointT<double> textOffset = m_textScrolls ? m_scrollOffset : PointT<double>{};
    look.DrawLabelText(renderer, region, textOffset.x, textOffset.y);
    // Children are drawn once for each showing look, within that look's client rectangle.
    if (m_children.Count() > 0) DrawChildren(renderer, region, unclipped, index);
  });
  ForEachRegionPiece(renderer, region, [this](const RCPtr<LRenderer>& target) { DrawOverlay(target); });
  // DrawChildren skips direct children that do not clip; they are gathered here for the second
  // pass.
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl>& child = m_children.GetAt(index, ZOrder);
    if (!child->GetClipToParent() && child->IsShowing()) unclipped.AddItem(child);
  }
  return 0;
}

void LControl::ForEachShowingLook(const RCPtr<LRenderer>& renderer,
                                  const std::function<void(LLook&, ULONG)>& draw) {
  // A hook may change the looks meanwhile: the counts are read at each step.
  for (ULONG index = 0; index < m_looks.GetCount() && index < m_blendAmounts.GetCount(); ++index) {
    // The local reference keeps the look alive even if the hook removes it from m_looks.
    const RCPtr<LLook> look = m_looks.GetAt(index);
    const float blend = m_blendAmounts.GetAt(index);
    if (!look || !(blend > 0.0f)) continue;
    // An empty descriptor saves the state, so each look's blend is undone before the next look.
    const CAutoClip state(renderer, CAutoClip::Descriptor{});
    MultiplyAlpha(*renderer, blend);
    draw(*look, index);
  }
}

void LControl::ForEachRegionPiece(const RCPtr<LRenderer>& renderer,
                                  const RectListRegion& region,
                                  const std::function<void(const RCPtr<LRenderer>&)>& draw) {
  const PointT<double> translation = CurrentTranslation(*renderer);
  const RectD clip = CurrentClip(*renderer);
  for (const RectListRegion::Node* node = region.GetFirst(); node != nullptr; node = node->next) {
    // Each dirty rectangle is moved into this control's coordinates: a node from 100 to 140 under
    // a translation of 80 becomes a piece at 20 with width 40, which is then cut by the clip.
    const RectD piece = Intersect(RectD{node->left - translation.x, node->top - translation.y,
                                        double(node->right) - node->left, double(node->bottom) - node->top},
                                  clip);
    if (IsEmpty(piece)) continue;
    // The draw runs once per piece, clipped to that piece.
    const CAutoClip pieceClip(renderer, ClipTo(RectD{0, 0, m_size.x, m_size.y}, piece));
    draw(renderer);
  }
}

void LControl::DrawChildren(const RCPtr<LRenderer>& renderer, const RectListRegion& region,
                            RCPtrArray<LControl, 1, 0>& unclipped, ULONG lookIndex) {
  const RCPtr<LLook>& look = m_looks.GetAt(lookIndex);
  // Without a look at that index, the whole control is the area.
  const RectD area = look ? GetClientRect(static_cast<LONG>(lookIndex)) : RectD{0, 0, m_size.x, m_size.y};
  // Children that dock along fewer axes first; those docked along both are drawn last, under the
  // same clip and origin.
  const CAutoClip clip(renderer, ClipTo(area, area));
  // Children are placed in content coordinates, so the origin moves back by the scroll.
  const CAutoClip origin(renderer, OffsetBy({-m_scrollOffset.x, -m_scrollOffset.y}));
  // Under an empty clip no child is drawn, but their unclipped descendants are still gathered.
  const bool empty = IsEmpty(CurrentClip(*renderer));
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl> child = m_children.GetAt(index, ZOrder);
    if (!child->GetClipToParent()) continue;
    if (empty) {
      if (child->IsShowing()) child->AppendUnclippedDescendants(unclipped);
      continue;
    }
    if (DockedAxisCount(*child) < 2) {
      child->Draw(renderer, region, unclipped, false);
      continue;
    }
    // An empty descriptor saves the renderer state around a child docked along both axes and
    // restores it after that child's draw.
    const CAutoClip docked(renderer, CAutoClip::Descriptor{});
    child->Draw(renderer, region, unclipped, false);
  }
}

}  // namespace Qv
