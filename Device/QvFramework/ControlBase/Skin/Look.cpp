/*
 * Turns a look descriptor into a laid-out, drawable look for one size and scale. Initialize, which
 * Create runs, caches the descriptor's effective client part, non-client list and text descriptor,
 * then forces a full layout. SetSize and SetScale rerun that layout, which computes the client
 * rectangle, one rectangle per docked part, and the text object's origin and size. Each Draw
 * method hands its region to ForEachPiece, which narrows it by the dirty region, clips to each
 * piece and calls back. GetColorAtPoint reads the same rectangles to find the first part that is
 * not fully transparent at a point.
 */
#include "Device/QvFramework/ControlBase/Skin/Look.h"

#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <algorithm>
#include <cmath>

namespace Qv {
namespace {

// Rectangles narrower than this are empty.
constexpr double EmptyExtent = 2.220446049250313e-16;

// v within 0..high; 0 when high is negative.
LONGLONG Limit(LONGLONG v, LONGLONG high) { return std::max<LONGLONG>(0, std::min(v, high)); }

// With no overlap the width or height comes out zero or negative, and the callers reject that.
RectT<double> Intersect(const RectT<double>& a, const RectT<double>& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

RectT<double> ToDouble(const RectT<LONG>& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

// The translation and clip in force: the started context's, else none and unbounded.
RenderState CurrentState(const LRenderer& renderer) {
  // With no started context, a default RenderState stands in.
  const LRenderContextInfo* context = renderer.GetCurrentContext();
  return context != nullptr ? context->state : RenderState();
}

// The width of a look whose text span is `text` wide: the relative span divides, equal relative
// edges counting as a span of 1 so that no skin makes it infinite.
LONG LookExtentForText(LONG text, float relativeNear, float relativeFar, LONG absoluteNear, LONG absoluteFar,
                       float scale) {
  // Example: relative edges 0 and 0.5, absolute edges 5 and -5, scale 2, text 100 give 100 / 0.5 +
  // 10 + 10 + 2 = 222. The trailing scale adds one scaled unit.
  const double span = double(relativeFar) - double(relativeNear);
  const double divisor = span == 0.0 ? 1.0 : span;
  return TruncateToInt32(
      std::ceil(text / divisor + double(absoluteNear) * scale - double(absoluteFar) * scale + scale));
}

}  // namespace

RCPtr<LLook> LLook::Create(const ConstRCPtr<LLookDescriptor>& descriptor, bool wordWrap) {
  const RCPtr<LLook> look(new LLook());
  look->Initialize(descriptor, wordWrap);
  return look;
}

LONG LLook::Initialize(const ConstRCPtr<LLookDescriptor>& descriptor, bool wordWrap) {
  m_descriptor = descriptor;
  // A null descriptor leaves every cached piece null, so the look keeps its size but lays out and
  // draws nothing.
  m_clientDocked = descriptor ? descriptor->GetEffectiveClientPart() : nullptr;
  m_nonClientList = descriptor ? descriptor->GetEffectiveNonClientList() : nullptr;
  m_textDescriptor = descriptor ? descriptor->GetEffectiveTextDescriptor() : nullptr;
  m_textForegroundPart = nullptr;
  if (!m_textDescriptor) {
    m_text = nullptr;
  } else {
    if (const RCPtr<LVisualPartDescriptor>& foreground = m_textDescriptor->GetForegroundPart()) {
      m_textForegroundPart = foreground->GetVisualPart();
    }
    // Every initialisation takes the part's colour, so that an edited entry shows its new ink.
    const ULONG color = m_textForegroundPart ? m_textForegroundPart->GetInkColor() : LVisualPart::Transparent;
    // The text object is made once and kept over later initialisations; only its colour, wrap and
    // alignment are refreshed.
    if (!m_text) m_text = new LFontText(String(), nullptr, color);
    m_text->SetColor(color);
    m_text->SetWrap(wordWrap);
    m_text->SetHorizontalAlignment(m_textDescriptor->GetPlacement().xAlignment);
    m_text->SetVerticalAlignment(m_textDescriptor->GetPlacement().yAlignment);
  }
  const RCPtr<LVisualPartDescriptor> client = m_clientDocked ? m_clientDocked->GetVisualPart() : nullptr;
  m_clientPart = client ? client->GetVisualPart() : nullptr;
  // The docked rectangle and docked part arrays are sized together and indexed like the
  // descriptor's docked list; LayOutDockedParts relies on all three matching.
  const ULONG docked = m_nonClientList ? m_nonClientList->GetDockedParts().GetCount() : 0;
  m_dockedRects.SetCount(docked);
  m_dockedParts.SetCount(docked);
  const LONG width = m_width;
  const LONG height = m_height;
  // Zeroing the size defeats SetSize's unchanged check, so the layout is redone for the new
  // descriptor even at the same size.
  m_width = m_height = 0;
  SetSize(width, height);
  return 0;
}

LONG LLook::Scaled(LONG offset) const { return TruncateToInt32(double(offset) * m_scale); }

const LookTextPlacement& LLook::GetPlacement() const {
  return (m_textDescriptor ? m_textDescriptor.Get() : LLookTextDescriptor::GetNoText().Get())->GetPlacement();
}

bool LLook::SetSize(LONG width, LONG height) {
  // SetSize returns true whether or not anything changed.
  if (width == m_width && height == m_height) return true;
  m_width = width;
  m_height = height;
  const DockingSpec client = m_clientDocked ? m_clientDocked->GetDocking() : DockingSpec();
  const LONGLONG left = Limit(Scaled(client.left), width);
  const LONGLONG top = Limit(Scaled(client.top), height);
  // Right and bottom offsets count from the far edge. At width 100, scale 1, left 10 and right
  // -10, left is 10 and the width is Limit(-10 - 10 + 100, 90) = 80, so the client spans 10 to 90.
  // Both ends stay within the look.
  m_clientRect = {LONG(left), LONG(top), LONG(Limit(Scaled(client.right) - left + width, width - left)),
                  LONG(Limit(Scaled(client.bottom) - top + height, height - top))};
  LayOutDockedParts();
  LayOutText();
  return true;
}

void LLook::LayOutDockedParts() {
  for (ULONG index = 0; index < m_dockedRects.GetCount(); ++index) {
    const LDockedPart& docked = *m_nonClientList->GetDockedParts().GetAt(index);
    const DockingSpec& docking = docked.GetDocking();
    const RCPtr<LVisualPartDescriptor>& visual = docked.GetVisualPart();
    // One axis: the near and far edges from the offsets given, else against a side, else centred.
    const auto place = [this](bool hasNear, LONG nearOffset, bool hasFar, LONG farOffset, LONG size, LONG extent) {
      // The far edge is the extent moved by the scaled far offset. At extent 100 and size 20: a
      // far offset of -4 alone gives start 76 and width 20; no side gives the centred start 40 and
      // width 20; both sides give a start at the near offset and an end at 96.
      const LONGLONG far = hasFar ? LONGLONG{Scaled(farOffset)} + extent : extent;
      LONGLONG start = hasNear ? Scaled(nearOffset) : far - size;
      LONGLONG end = hasFar ? far : start + size;
      if (!hasNear && !hasFar) {
        start = (LONGLONG{extent} - size) / 2;
        end = start + size;
      }
      return std::pair<LONG, LONG>(SaturateToInt32(start), SaturateToInt32(end - start));
    };
    // A size given in the docking wins over the visual part's own size; with neither, the part is
    // 0 wide or high.
    const LONG partWidth = Scaled(docking.hasWidth ? docking.width : (visual ? visual->GetWidth() : 0));
    const LONG partHeight = Scaled(docking.hasHeight ? docking.height : (visual ? visual->GetHeight() : 0));
    const auto [x, w] = place(docking.sides & DockingSpec::Left, docking.left, docking.sides & DockingSpec::Right, docking.right,
                              partWidth, m_width);
    const auto [y, h] = place(docking.sides & DockingSpec::Top, docking.top, docking.sides & DockingSpec::Bottom, docking.bottom,
                              partHeight, m_height);
    m_dockedRects.GetAt(index) = {x, y, w, h};
    // A docked entry without a visual part keeps its rectangle but gets a null part, which drawing
    // and hit tests skip.
    m_dockedParts.GetAt(index) = visual ? visual->GetVisualPart() : nullptr;
  }
}

void LLook::LayOutText() {
  if (!m_text) return;
  const LookTextPlacement& p = GetPlacement();
  // Left and top go through TruncateToInt32 before right and bottom, which stay unrounded,
  // subtract them.
  const double left = TruncateToInt32(p.xAbsoluteLeft * double(m_scale) + m_width * double(p.xRelativeLeft));
  const double top = TruncateToInt32(p.yAbsoluteTop * double(m_scale) + m_height * double(p.yRelativeTop));
  const double right = p.xAbsoluteRight * double(m_scale) + m_width * double(p.xRelativeRight);
  const double bottom = p.yAbsoluteBottom * double(m_scale) + m_height * double(p.yRelativeBottom);
  // The text object keeps its size within its limit.
  m_text->SetLayoutSize(TruncateToInt32(right - left), TruncateToInt32(bottom - top));
  m_textOrigin = {LONG(left), LONG(top)};
}

bool LLook::SetScale(float scale) {
  // An unchanged scale returns true; a new one returns false.
  if (scale == m_scale) return true;
  m_scale = scale;
  // A look with no size yet is not laid out here; its first SetSize uses the new scale.
  if (m_width != 0 || m_height != 0) {
    const LONG width = m_width;
    const LONG height = m_height;
    m_width = m_height = 0;
    SetSize(width, height);
  }
  return false;
}

// Without a text object, text and font calls report true and change nothing.
bool LLook::SetText(const String& text) { return m_text ? m_text->SetText(text) : true; }

bool LLook::SetFont(const ConstRCPtr<LFont>& font) { return m_text ? m_text->SetFont(font) : true; }

bool LLook::SetOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replacesClient) {
  if (!bitmap) {
    // Clearing reports true only when there was no overlay to begin with.
    const bool hadNone = !m_overlayPart;
    m_overlayPart = nullptr;
    return hadNone;
  }
  const RCPtr<LVisualPartDescriptor> descriptor = LVisualPartDescriptor::GetOrCreate(bitmap, resizeType, 1.0f, {});
  m_overlayPart = descriptor ? descriptor->GetVisualPart() : nullptr;
  // The client-replacing flag changes only when a bitmap is given; clearing keeps the last value.
  m_overlayReplacesClient = replacesClient;
  return false;
}

void LLook::ForEachPiece(const RCPtr<LRenderer>& renderer, const RectListRegion& region, const RectT<double>& target,
                         const RectT<double>& frame, const Piece& draw) {
  const RenderState state = CurrentState(*renderer);
  RectListRegion working;
  const RectListRegion* pieces = &region;
  // With a dirty region, only its overlap with the requested region is drawn; otherwise every
  // rectangle of the region is drawn.
  if (m_dirtyRegion.GetCount() != 0) {
    working.AppendCopy(m_dirtyRegion);
    // The dirty region is moved by the translation into the region's coordinates, and each node is
    // moved back below.
    working.Offset(TruncateToInt32(state.translationX), TruncateToInt32(state.translationY));
    working.Intersect(region);
    working.Coalesce();
    pieces = &working;
  }
  const RectT<double> clip{state.clipX, state.clipY, state.clipWidth, state.clipHeight};
  for (const RectListRegion::Node* node = pieces->GetFirst(); node != nullptr; node = node->next) {
    const RectT<double> rect{node->left - state.translationX, node->top - state.translationY,
                             double(node->right) - node->left, double(node->bottom) - node->top};
    const RectT<double> piece = Intersect(rect, target);
    // The negated test also skips NaN extents and the negative extents of rectangles that do not
    // overlap.
    if (!(piece.width > EmptyExtent && piece.height > EmptyExtent)) continue;
    const RectT<double> visible = Intersect(piece, clip);
    // The renderer's clip only decides whether to draw; the clip pushed is the whole piece.
    if (!(visible.width > 0 && visible.height > 0)) continue;
    // The landed clip call fills no stencil slot, so the stencils stay empty and mask nothing.
    renderer->PushClip(frame, piece, nullptr, true);
    // The callback gets the full frame, not the piece, so parts draw at their whole size and the
    // clip cuts them down.
    draw(frame);
    renderer->PopClip();
  }
}

LONG LLook::DrawNonClient(const RCPtr<LRenderer>& renderer, const RectListRegion& region) {
  for (ULONG index = 0; index < m_dockedParts.GetCount(); ++index) {
    const RCPtr<LVisualPart>& part = m_dockedParts.GetAt(index);
    // Docked entries that did not resolve to a visual part are skipped.
    if (!part) continue;
    const RectT<double> docked = ToDouble(m_dockedRects.GetAt(index));
    ForEachPiece(renderer, region, docked, docked,
                 [&](const RectT<double>& frame) { part->Draw(renderer, float(frame.width), float(frame.height)); });
  }
  return 0;
}

LONG LLook::DrawClient(const RCPtr<LRenderer>& renderer, const RectListRegion& region) {
  const RectT<double> client = ToDouble(m_clientRect);
  ForEachPiece(renderer, region, client, client, [&](const RectT<double>& frame) {
    // An overlay that replaces the client hides the client part; otherwise the overlay draws on
    // top of it.
    const bool overlaid = m_overlayPart && m_overlayReplacesClient;
    if (m_clientPart && !overlaid) m_clientPart->Draw(renderer, float(frame.width), float(frame.height));
    if (m_overlayPart) m_overlayPart->Draw(renderer, float(frame.width), float(frame.height));
  });
  return 0;
}

LONG LLook::DrawLabelText(const RCPtr<LRenderer>& renderer, const RectListRegion& region, double textOffsetX,
                          double textOffsetY) {
  // A return of 1 means there is no text object; every other path returns 0.
  if (!m_text) return 1;
  // A part with a picture or a gradient gives the text its colour at (0, 0), which the text object
  // took at the last initialisation; only a part with neither shows no text.
  const bool shows =
      m_textForegroundPart && (m_textForegroundPart->GetBitmap() || m_textForegroundPart->GetColorizer());
  if (!shows) return 0;
  // The lines are built before they are counted and read below.
  m_text->BuildLines();
  const RectT<double> textRect{double(m_textOrigin.x), double(m_textOrigin.y), RoundHalfAway(m_text->GetLayoutWidth()),
                               RoundHalfAway(m_text->GetLayoutHeight())};
  const RectT<double> look{0, 0, double(m_width), double(m_height)};
  // The text rectangle limits the pieces, but the frame passed on is the whole look. The callback
  // ignores that frame and clips again to the text rectangle inside each piece.
  ForEachPiece(renderer, region, textRect, look, [&](const RectT<double>&) {
    renderer->PushClip(textRect, textRect, nullptr, true);
    for (ULONG index = 0; index < m_text->GetLineCount(); ++index) {
      const LFontText::ParsedLine& line = m_text->GetLine(LONG(index));
      for (ULONG run = 0; run < line.runs.GetCount(); ++run) {
        const LFontText::FontAtIndex& font = line.runs.GetAt(run);
        // Each run sits at its line's origin plus its own x, is moved back by the text offsets,
        // and is rounded to whole pixels.
        const PointT<LONG> at{RoundToInt32(double(line.rect.x) + font.rect.x - textOffsetX),
                              RoundToInt32(double(line.rect.y) - textOffsetY)};
        renderer->DrawText(line.text.Substring(int(font.start), font.length), font.font, at, RGBAColor(font.color));
      }
    }
    renderer->PopClip();
  });
  return 0;
}

ULONG LLook::GetColorAtPoint(LONG x, LONG y) const {
  ULONG color = LVisualPart::Transparent;
  const auto ask = [&](const RCPtr<LVisualPart>& part, const RectT<LONG>& rect) {
    // The alpha byte decides: once a part returns a colour with nonzero alpha, later parts are not
    // asked. Each part gets the point relative to its own rectangle.
    if (!part || (color >> 24) != 0) return;
    color = part->GetColorAtPoint(float(double(x) - rect.x), float(double(y) - rect.y), float(rect.width),
                                  float(rect.height));
  };
  // Docked parts are asked first, in list order, then the overlay, then the client part, whether
  // or not the overlay replaces it.
  for (ULONG index = 0; index < m_dockedParts.GetCount(); ++index) {
    ask(m_dockedParts.GetAt(index), m_dockedRects.GetAt(index));
  }
  ask(m_overlayPart, m_clientRect);
  ask(m_clientPart, m_clientRect);
  return color;
}

// Unlike LayOutText, this takes any size and keeps left and top unrounded, as floats.
RectT<float> LLook::GetTextRect(LONG width, LONG height) const {
  const LookTextPlacement& p = GetPlacement();
  const float x = p.xAbsoluteLeft * m_scale + width * p.xRelativeLeft;
  const float y = p.yAbsoluteTop * m_scale + height * p.yRelativeTop;
  return {x, y, p.xAbsoluteRight * m_scale + width * p.xRelativeRight - x,
          p.yAbsoluteBottom * m_scale + height * p.yRelativeBottom - y};
}

// Uses the horizontal edges of the placement; GetHeightForTextHeight does the same with the
// vertical ones.
LONG LLook::GetWidthForTextWidth(LONG textWidth) const {
  const LookTextPlacement& p = GetPlacement();
  return LookExtentForText(textWidth, p.xRelativeLeft, p.xRelativeRight, p.xAbsoluteLeft, p.xAbsoluteRight, m_scale);
}

LONG LLook::GetHeightForTextHeight(LONG textHeight) const {
  const LookTextPlacement& p = GetPlacement();
  return LookExtentForText(textHeight, p.yRelativeTop, p.yRelativeBottom, p.yAbsoluteTop, p.yAbsoluteBottom, m_scale);
}

}  // namespace Qv
