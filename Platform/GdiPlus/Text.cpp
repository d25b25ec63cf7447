// Strings: drawing, string formats, measurable character ranges and the regions they give.
//
// Text is laid out from the layout rectangle's top-left corner: each line's cell ascent below the
// top, lines a line spacing apart, split at "\n" only, each character advanced by its glyph's width
// (no kerning, no shaping, no wrapping or trimming, no padding, near alignment). A surrogate pair
// is one character; an unpaired surrogate draws as the replacement character. A font's underline
// and strikeout are strokes across each line from the layout's left edge to the line's pen end.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusFonts.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <cairo-ft.h>

#include <algorithm>
#include <cmath>
#include <new>

using namespace Gdiplus;

namespace {

constexpr INT kMostRanges = 32;

// Where each UTF-16 unit of a text lies: its line and its left and right edges.
struct Placement {
  size_t line = 0;
  double left = 0;
  double right = 0;
  bool space = false;
};

struct Layout {
  cairo_scaled_font_t* font = nullptr;
  double ascent = 0;
  double lineHeight = 0;
  double pixelsPerUnit = 0;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<Placement> units;
  // The pen's end of each line.
  std::vector<double> lineEnds;

  ~Layout() {
    if (font != nullptr) cairo_scaled_font_destroy(font);
  }
};

// Lays the text out at (x, y) in world units for a font drawn at `dpi`; false when the font
// cannot be scaled.
bool LayOut(const GpFont* font, const WCHAR* text, INT length, double x, double y, double dpi, Layout& layout) {
  const GdiPlusFonts::Face* face = font->face;
  const double pixels = font->PixelSize(dpi);
  cairo_matrix_t size;
  cairo_matrix_init_scale(&size, pixels, pixels);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  layout.font = cairo_scaled_font_create(face->cairo, &size, &identity, options);
  cairo_font_options_destroy(options);
  if (cairo_scaled_font_status(layout.font) != CAIRO_STATUS_SUCCESS) return false;
  layout.ascent = face->cellAscent * pixels / face->emHeight;
  layout.lineHeight = face->lineSpacing * pixels / face->emHeight;
  layout.pixelsPerUnit = pixels / face->emHeight;
  FT_Face ftFace = cairo_ft_scaled_font_lock_face(layout.font);
  if (ftFace == nullptr) return false;
  layout.units.resize(static_cast<size_t>(length));
  double penX = x;
  size_t line = 0;
  for (INT i = 0; i < length; ++i) {
    char32_t character = text[i];
    const bool high = character >= 0xD800 && character < 0xDC00;
    const bool pair = high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) character = 0x10000 + ((character - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    if (!pair && character >= 0xD800 && character < 0xE000) character = 0xFFFD;
    Placement& placement = layout.units[static_cast<size_t>(i)];
    placement.line = line;
    placement.left = penX;
    placement.space = character == u' ';
    if (character == u'\n') {
      placement.right = penX;
      ++line;
      penX = x;
      continue;
    }
    if (character != u'\r') {
      cairo_glyph_t glyph{FT_Get_Char_Index(ftFace, character), penX, y + layout.ascent + line * layout.lineHeight};
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(layout.font, &glyph, 1, &extents);
      layout.glyphs.push_back(glyph);
      penX += extents.x_advance;
    }
    placement.right = penX;
    if (pair) {
      layout.units[static_cast<size_t>(i + 1)] = Placement{line, penX, penX, false};
      ++i;
    }
  }
  cairo_ft_scaled_font_unlock_face(layout.font);
  for (const Placement& placement : layout.units) {
    if (placement.line >= layout.lineEnds.size()) layout.lineEnds.resize(placement.line + 1, x);
    layout.lineEnds[placement.line] = std::max(layout.lineEnds[placement.line], placement.right);
  }
  return true;
}

// Adds the strokes the font's style asks for to the path: one per line and stroke, at least a
// pixel thick, centred on the face's stroke centre above each baseline. They are filled apart from
// the glyphs, whose outlines may wind the other way.
void AddDecorations(cairo_t* cr, const GpFont* font, const Layout& layout, double x, double y) {
  const GdiPlusFonts::Face* face = font->face;
  struct Stroke {
    INT style;
    SHORT centre;
    SHORT thickness;
  };
  const Stroke strokes[] = {{FontStyleUnderline, face->underlineCentre, face->underlineThickness},
                            {FontStyleStrikeout, face->strikeoutCentre, face->strikeoutThickness}};
  for (const Stroke& stroke : strokes) {
    if ((font->style & stroke.style) == 0) continue;
    const double thickness = std::max(1.0, stroke.thickness * layout.pixelsPerUnit);
    for (size_t line = 0; line < layout.lineEnds.size(); ++line) {
      const double baseline = y + layout.ascent + static_cast<double>(line) * layout.lineHeight;
      const double centre = baseline - stroke.centre * layout.pixelsPerUnit;
      cairo_rectangle(cr, x, centre - thickness / 2, layout.lineEnds[line] - x, thickness);
    }
  }
}

bool OnlySpacesToLineEnd(const WCHAR* text, INT count, INT from) {
  for (INT i = from; i < count && text[i] != u'\n'; ++i) {
    if (text[i] != u' ' && text[i] != u'\r') return false;
  }
  return true;
}

INT TextLength(const WCHAR* text, INT length) {
  if (length >= 0) return length;
  INT count = 0;
  while (text[count] != 0) ++count;
  return count;
}

}  // namespace

GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint) {
  if (graphics == nullptr || hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit) {
    return InvalidParameter;
  }
  graphics->textHint = hint;
  return Ok;
}

GpStatus GdipCreateStringFormat(INT flags, LANGID language, GpStringFormat** format) {
  UNREFERENCED_PARAMETER(language);
  if (format == nullptr) return InvalidParameter;
  auto* created = new (std::nothrow) GpStringFormat;
  if (created == nullptr) return OutOfMemory;
  created->flags = flags;
  *format = created;
  return Ok;
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
  if (format == nullptr) return InvalidParameter;
  delete format;
  return Ok;
}

GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags) {
  if (format == nullptr) return InvalidParameter;
  format->flags = flags;
  return Ok;
}

GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, StringTrimming trimming) {
  if (format == nullptr || trimming < StringTrimmingNone || trimming > StringTrimmingEllipsisPath) {
    return InvalidParameter;
  }
  format->trimming = trimming;
  return Ok;
}

GpStatus GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                      const CharacterRange* ranges) {
  if (format == nullptr || count < 0 || (count > 0 && ranges == nullptr)) return InvalidParameter;
  if (count > kMostRanges) return ValueOverflow;
  format->ranges.assign(ranges, ranges + count);
  return Ok;
}

GpStatus GdipCreateRegion(GpRegion** region) {
  if (region == nullptr) return InvalidParameter;
  auto* created = new (std::nothrow) GpRegion;
  if (created == nullptr) return OutOfMemory;
  *region = created;
  return Ok;
}

GpStatus GdipDeleteRegion(GpRegion* region) {
  if (region == nullptr) return InvalidParameter;
  delete region;
  return Ok;
}

GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* bounds) {
  if (region == nullptr || graphics == nullptr || bounds == nullptr) return InvalidParameter;
  if (region->infinite) {
    *bounds = {-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f};
    return Ok;
  }
  if (region->rects.empty()) {
    *bounds = {0, 0, 0, 0};
    return Ok;
  }
  REAL left = region->rects[0].X;
  REAL top = region->rects[0].Y;
  REAL right = left + region->rects[0].Width;
  REAL bottom = top + region->rects[0].Height;
  for (const GpRectF& rect : region->rects) {
    left = std::min(left, rect.X);
    top = std::min(top, rect.Y);
    right = std::max(right, rect.X + rect.Width);
    bottom = std::max(bottom, rect.Y + rect.Height);
  }
  *bounds = {left, top, right - left, bottom - top};
  return Ok;
}

GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const GpRectF* layoutRect, const GpStringFormat* format, const GpBrush* brush) {
  UNREFERENCED_PARAMETER(format);
  if (graphics == nullptr || text == nullptr || font == nullptr || layoutRect == nullptr || brush == nullptr) {
    return InvalidParameter;
  }
  if (graphics->target->locked) return WrongState;
  Layout layout;
  if (!LayOut(font, text, TextLength(text, length), layoutRect->X, layoutRect->Y, 96, layout)) return GenericError;
  if (layout.glyphs.empty()) return Ok;
  const GpStatus drawn = GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Text, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_set_scaled_font(cr, layout.font);
    cairo_glyph_path(cr, layout.glyphs.data(), static_cast<int>(layout.glyphs.size()));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    brush->SetSource(cr, GdiPlusDrawing::PixelCentreShift(graphics, GdiPlusDrawing::Kind::Text));
  });
  if (drawn != Ok || (font->style & (FontStyleUnderline | FontStyleStrikeout)) == 0) return drawn;
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Text, [&](cairo_t* cr) {
    cairo_new_path(cr);
    AddDecorations(cr, font, layout, layoutRect->X, layoutRect->Y);
    brush->SetSource(cr, GdiPlusDrawing::PixelCentreShift(graphics, GdiPlusDrawing::Kind::Text));
  });
}

GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                                    const GpRectF& layoutRect, const GpStringFormat* format, INT regionCount,
                                    GpRegion** regions) {
  if (graphics == nullptr || text == nullptr || font == nullptr || format == nullptr || regions == nullptr) {
    return InvalidParameter;
  }
  if (regionCount < static_cast<INT>(format->ranges.size())) return InvalidParameter;
  const INT count = TextLength(text, length);
  for (const CharacterRange& range : format->ranges) {
    if (range.First < 0 || range.Length < 0 || range.First > count || range.Length > count - range.First) {
      return InvalidParameter;
    }
  }
  Layout layout;
  if (!LayOut(font, text, count, layoutRect.X, layoutRect.Y, 96, layout)) return GenericError;
  const bool trailingSpaces = (format->flags & StringFormatFlagsMeasureTrailingSpaces) != 0;
  for (size_t r = 0; r < format->ranges.size(); ++r) {
    GpRegion* region = regions[r];
    if (region == nullptr) return InvalidParameter;
    region->infinite = false;
    region->rects.clear();
    const CharacterRange& range = format->ranges[r];
    // One rectangle per line the range touches, from its first character's left edge to its last
    // one's right edge; spaces ending a line count only when the format asks for them.
    INT i = range.First;
    const INT end = range.First + range.Length;
    while (i < end) {
      const size_t line = layout.units[static_cast<size_t>(i)].line;
      INT last = i;
      while (last + 1 < end && layout.units[static_cast<size_t>(last + 1)].line == line) ++last;
      INT lastCounted = last;
      if (!trailingSpaces && OnlySpacesToLineEnd(text, count, last + 1)) {
        while (lastCounted >= i && layout.units[static_cast<size_t>(lastCounted)].space) --lastCounted;
      }
      const double left = layout.units[static_cast<size_t>(i)].left;
      const double right = lastCounted >= i ? layout.units[static_cast<size_t>(lastCounted)].right : left;
      region->rects.push_back({static_cast<REAL>(left), static_cast<REAL>(layoutRect.Y + line * layout.lineHeight),
                               static_cast<REAL>(right - left), static_cast<REAL>(layout.lineHeight)});
      i = last + 1;
    }
  }
  return Ok;
}
