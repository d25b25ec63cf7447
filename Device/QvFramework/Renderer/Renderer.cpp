/*
 * Implements the back-end-independent parts of the drawing interface: float rectangle rounding,
 * stencil and context construction, range measuring built on MeasureText, and render-state
 * handling. RenderStart and RenderFinish push and pop a stack of contexts whose top is current.
 * The PushClip overloads save a copy of that context's state before changing translation, clip or
 * stencil. PopClip restores the last copy through the same virtual setters, and CAutoClip ties a
 * push to a pop by scope.
 */
#include "Device/QvFramework/Renderer/Renderer.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

// Half away from zero; 2147483648.0 (a float can hold it, an int cannot) saturates like anything
// larger.
LONG RoundFloatField(float value) {
  if (value < -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  // Example: -2.5f becomes -3.0 and then -3; 2.5f gives 3.
  return TruncateToInt32(value >= 0.0f ? double(value) + 0.5 : double(value) - 0.5);
}

}  // namespace

template <>
RectT<LONG> RectT<float>::ToIntRect() const {
  // Each field is rounded on its own: x 0.5 and width 0.5 become 1 and 1, so the right edge lands
  // at 2 rather than at the rounded 1.0.
  return {RoundFloatField(x), RoundFloatField(y), RoundFloatField(width), RoundFloatField(height)};
}

// A new stencil covers (0, 0, width, height), with right and bottom starting at the size.
LStencil::LStencil(LONG width, LONG height) : width(width), height(height), right(width), bottom(height) {}

ConstRCPtr<LStencil> LStencil::Create(LONG width, LONG height) {
  struct Made : LStencil {
    Made(LONG width, LONG height) : LStencil(width, height) {}
  };
  return ConstRCPtr<LStencil>(new Made(width, height));
}

LRenderContextInfo::LRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen)
    : window(window), offscreen(offscreen), viewport(viewport) {}

// Positions must not decrease: {0, 3} on a five-character text give ranges [0,3) and [3,5). out is
// emptied first.
LONG LMeasurementRenderer::MeasureCharacterRanges(const Text& text, const ConstRCPtr<LFont>& font,
                                                  const IArray<ULONG>& positions, IArray<RectT<float>>& out) {
  out.RemoveAll();
  const ULONG count = positions.GetCount();
  if (count == 0) return E_INVALIDARG;
  const ULONG n = text.GetLength();
  for (ULONG i = 0; i < count; ++i) {
    const ULONG start = positions.GetAt(i);
    const ULONG end = i + 1 < count ? positions.GetAt(i + 1) : n;
    if (start > n || end < start || end > n) return E_FAIL;
    out.AddItem(MeasureText(text, font, start, end - start));
  }
  return static_cast<LONG>(out.GetCount());
}

// Example: x 10 and width -4 become x 6 and width 4.
RectT<double> NormalizeRect(const RectT<double>& rect) {
  RectT<double> r = rect;
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height;
    r.height = -r.height;
  }
  return r;
}

double SnapClipEdge(double v) {
  if (std::isnan(v)) return 0.0;
  constexpr double epsilon = 2.220446049250313e-16;
  // The tiny relative nudge forgives last-bit error. For negative v, minus one turns truncation
  // toward zero into rounding down: -2.5 gives trunc(-3.5 + tiny) = -3.
  return v >= 0 ? std::trunc(v + v * epsilon) : std::trunc(v - v * epsilon - 1.0);
}

LRenderContextInfo* LRenderer::GetCurrentContext() const {
  const ULONG count = m_started.GetCount();
  return count == 0 ? nullptr : m_started.GetAt(count - 1).Get();
}

LONG LRenderer::SetViewport(LONG x, LONG y, LONG width, LONG height) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return E_FAIL;
  context->viewport = {x, y, width, height};
  return 0;
}

LONG LRenderer::SetStencil(const ConstRCPtr<LStencil>& stencil) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return E_FAIL;
  context->state.stencil = stencil;
  return 0;
}

// A context may be on the stack only once at any depth; other contexts may nest, and the newest
// becomes current.
LONG LRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
  if (context == nullptr) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Render context is NULL : Qv::LRenderer::RenderStart"));
  }
  for (ULONG i = 0; i < m_started.GetCount(); ++i) {
    if (m_started.GetAt(i) == context) {
      ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Render context reentered. : Qv::LRenderer::RenderStart"));
    }
  }
  m_started.AddItem(context);
  return 0;
}

LONG LRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
  const ULONG count = m_started.GetCount();
  // Only the most recently started context may finish, so starts and finishes must nest.
  if (count == 0 || !(m_started.GetAt(count - 1) == context)) {
    ThrowRuntimeError(QV_FAILURE_TEXT(
        "Runtime Error : RenderFinish context does not match RenderStart context : Qv::LRenderer::RenderFinish"));
  }
  // The removed pointer lands in finished and is released at the end of the scope.
  RCPtr<LRenderContextInfo> finished;
  m_started.RemoveLastItem(finished);
  return 0;
}

void LRenderer::PushClip() {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return;
  // Saves a full copy of the state, stencil reference included, for PopClip to restore.
  context->savedStates.AddItem(context->state);
}

// Without an earlier save, nothing happens, not even this call's own save.
void LRenderer::PushClip(double x, double y) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr || context->savedStates.GetCount() == 0) return;
  PushClip();
  const double dx = RoundHalfAway(x);
  const double dy = RoundHalfAway(y);
  Translate(dx, dy);
  // The clip shifts back by the translation, so it stays where it was: x 2.5 gives dx 3,
  // translation +3 and clipX -3.
  context->state.clipX -= dx;
  context->state.clipY -= dy;
}

void LRenderer::PushClip(const RectT<double>& area, const RectT<double>& clip, const ConstRCPtr<LStencil>& stencil,
                         bool relative) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return;
  // state is the context's own member, separate from savedStates, so the save below leaves the
  // reference valid.
  RenderState& state = context->state;
  // Offsets are taken before anything moves. Non-relative subtracts the current translation, so
  // the translation ends exactly at area.x.
  const double offsetX = RoundHalfAway(relative ? area.x : area.x - state.translationX);
  const double offsetY = RoundHalfAway(relative ? area.y : area.y - state.translationY);
  PushClip();

  RectT<double> r = clip;
  if (relative) {
    // Example: clip (0,0,100,100), area (10,10,50,50) and the default clip give (10,10,50,50).
    // After translating by 10, the clip becomes (0,0,50,50).
    const double left = std::max({clip.x, area.x, state.clipX});
    const double top = std::max({clip.y, area.y, state.clipY});
    const double right = std::min({clip.x + clip.width, area.x + area.width, state.clipX + state.clipWidth});
    const double bottom = std::min({clip.y + clip.height, area.y + area.height, state.clipY + state.clipHeight});
    // Rectangles that do not overlap leave nothing to draw, not the gap between them.
    r = {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
  }
  r = NormalizeRect(r);
  const double left = SnapClipEdge(r.x);
  const double top = SnapClipEdge(r.y);
  const double right = SnapClipEdge(r.x + r.width);
  const double bottom = SnapClipEdge(r.y + r.height);
  // Width and height come from the snapped edges, so both edges land on whole numbers.
  SetClipRect({left, top, right - left, bottom - top});
  Translate(offsetX, offsetY);
  if (relative) {
    state.clipX -= offsetX;
    state.clipY -= offsetY;
  }
  // An active stencil is not combined with the new one: a stencil built from only the new width
  // and height replaces it.
  if (stencil != nullptr) {
    if (state.stencilActive) {
      SetStencil(LStencil::Create(stencil->width, stencil->height));
    } else {
      SetStencil(stencil);
      state.stencilActive = true;
    }
  }
}

// Restores through the virtual Translate, SetClipRect and SetStencil, so an override sees each
// change. The translation is applied as its difference from the current one.
void LRenderer::PopClip() {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr || context->savedStates.GetCount() == 0) return;
  RenderState saved;
  context->savedStates.RemoveLastItem(saved);
  RenderState& state = context->state;
  Translate(saved.translationX - state.translationX, saved.translationY - state.translationY);
  state.factor = saved.factor;
  SetClipRect({saved.clipX, saved.clipY, saved.clipWidth, saved.clipHeight});
  SetStencil(saved.stencil);
  state.stencilActive = saved.stencilActive;
}

void LRenderer::SetClipRect(const RectT<double>& clip) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return;
  context->state.clipX = clip.x;
  context->state.clipY = clip.y;
  context->state.clipWidth = clip.width;
  context->state.clipHeight = clip.height;
}

void LRenderer::Translate(double dx, double dy) {
  LRenderContextInfo* context = GetCurrentContext();
  if (context == nullptr) return;
  context->state.translationX += dx;
  context->state.translationY += dy;
}

// An unknown flavour throws from the constructor, so the destructor never runs and nothing is
// popped.
CAutoClip::CAutoClip(const RCPtr<LRenderer>& renderer, const Descriptor& descriptor) : m_renderer(renderer) {
  LRenderer* target = m_renderer.Get();
  switch (descriptor.flavor) {
    case 0:
      target->PushClip();
      break;
    case 1:
      target->PushClip(descriptor.area, descriptor.clip, descriptor.stencil, descriptor.relative);
      break;
    case 2:
      target->PushClip(descriptor.point.x, descriptor.point.y);
      break;
    default:
      ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Unknown PushClip flavor : Qv::CAutoClip::CAutoClip"));
  }
}

CAutoClip::~CAutoClip() { m_renderer->PopClip(); }

}  // namespace Qv
