/*
 * Draws text, rectangles, lines, paths and bitmaps for the renderer on the current surface of the
 * render context being rendered, through the GDI+ flat API. RenderStart accepts only contexts this
 * renderer made, prepares their surfaces and sets the graphics modes; every drawing call then
 * reaches the surface through m_current, which RenderFinish clears after presenting and resets to
 * the context still started beneath it. Font entries live in an array sorted by size, style, unit
 * and face name, paths in one cache per PathKind keyed by the polyline's address, and resized
 * bitmaps in a cache held under a byte budget and purged from RenderFinish. Translate rebuilds the
 * GDI+ world transform from the base class's accumulated translation.
 */
#include "Device/QvFramework/Renderer/Gdi/GDIRenderer.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Objects/Time.h"

#include <algorithm>
#include <cmath>

namespace Qv {
namespace {

// Adds a half away from zero and truncates, in single precision; saturated to 32 bits.
LONG RoundMetric(float v) { return TruncateToInt32(v >= 0 ? v + 0.5f : v - 0.5f); }

// Bitmap rectangles given to GDI+ as floats stay within what a float holds exactly.
float SourceCoordinate(LONG v) { return std::clamp(static_cast<float>(v), -8388608.0f, 8388608.0f); }

// The flat API's handle types are distinct, so a bitmap is cast where an image is wanted and a
// solid fill or texture where a brush is wanted.
GpImage* AsImage(GpBitmap* bitmap) { return reinterpret_cast<GpImage*>(bitmap); }
GpBrush* AsBrush(GpSolidFill* brush) { return reinterpret_cast<GpBrush*>(brush); }
GpBrush* AsBrush(GpTexture* brush) { return reinterpret_cast<GpBrush*>(brush); }

// GDI+ objects that live for one operation.
struct SolidBrush {
  // A failed creation leaves brush null, and the destructor then skips the delete.
  explicit SolidBrush(ULONG argb) { GdipCreateSolidFill(argb, &brush); }
  ~SolidBrush() {
    if (brush != nullptr) GdipDeleteBrush(AsBrush(brush));
  }
  SolidBrush(const SolidBrush&) = delete;
  SolidBrush& operator=(const SolidBrush&) = delete;
  GpSolidFill* brush = nullptr;
};

struct Pen {
  // The width is in world units, so it follows the world transform like the coordinates it
  // strokes.
  Pen(ULONG argb, float width) { GdipCreatePen1(argb, width, Gdiplus::UnitWorld, &pen); }
  ~Pen() {
    if (pen != nullptr) GdipDeletePen(pen);
  }
  Pen(const Pen&) = delete;
  Pen& operator=(const Pen&) = delete;
  GpPen* pen = nullptr;
};

// Owns a scratch bitmap and the graphics drawing on it; the graphics is deleted before the image
// it draws on, and an exception thrown mid-build still releases both.
struct BitmapAndGraphics {
  ~BitmapAndGraphics() {
    if (graphics != nullptr) GdipDeleteGraphics(graphics);
    if (bitmap != nullptr) GdipDisposeImage(AsImage(bitmap));
  }
  BitmapAndGraphics() = default;
  BitmapAndGraphics(const BitmapAndGraphics&) = delete;
  BitmapAndGraphics& operator=(const BitmapAndGraphics&) = delete;
  GpBitmap* bitmap = nullptr;
  GpGraphics* graphics = nullptr;
};

// The font array's order: size first, then style, then unit, then face name. FindFontEntry's
// binary search and its insertion point both depend on it; for example, every size 10 entry sorts
// before every size 12 entry, whatever their names.
bool LessThanKey(const LGDIRenderer::FontEntry& entry, float size, LONG style, LONG unit,
                 const StringT<WCHAR, char>& name) {
  if (entry.size != size) return entry.size < size;
  if (entry.style != style) return entry.style < style;
  if (entry.unit != unit) return entry.unit < unit;
  return entry.faceName.Less(name);
}

}  // namespace

LGDIRenderer::LCachedBitmap::~LCachedBitmap() {
  if (m_cached != nullptr) GdipDeleteCachedBitmap(m_cached);
}

LGDIRenderer::LGraphicsPath::LGraphicsPath() {
  // Alternate fill mode fills self-overlapping areas of a Filled polygon even-odd. A failed
  // creation leaves m_path null, which the destructor skips.
  if (GdipCreatePath(Gdiplus::FillModeAlternate, &m_path) != Gdiplus::Ok) m_path = nullptr;
}

LGDIRenderer::LGraphicsPath::~LGraphicsPath() {
  if (m_path != nullptr) GdipDeletePath(m_path);
}

LGDIRenderer::LFontResources::~LFontResources() {
  // The font is deleted before the family it was made from.
  if (font != nullptr) GdipDeleteFont(font);
  if (family != nullptr) GdipDeleteFontFamily(family);
}

LGDIRenderer::LGDIRenderer() {
  // Resources with no font and no family, so a caller of FindFontEntry can always test
  // resources->font, even for a refused size.
  m_unusableFont.resources = new LFontResources(nullptr, nullptr);
  // A 1×1 bitmap exists only to give MeasureText a graphics to measure with; null when GDI+
  // refuses it, and MeasureText then returns empty rectangles.
  if (GdipCreateBitmapFromScan0(1, 1, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &m_measuringBitmap) != Gdiplus::Ok) {
    m_measuringBitmap = nullptr;
  }
  m_lastPurge = Now();
  HDC screen = GetDC(nullptr);
  // The screen's horizontal DPI, which MeasureText uses to bring measured values to 96 DPI.
  m_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
}

LGDIRenderer::~LGDIRenderer() {
  if (m_measuringBitmap != nullptr) GdipDisposeImage(AsImage(m_measuringBitmap));
}

// Milliseconds from the application clock when there is one, else the system timer; both wrap as a
// DWORD, which RenderFinish's signed difference tolerates.
DWORD LGDIRenderer::Now() const {
  const LFrameworkApp* application = GetFrameworkApp();
  return application != nullptr ? application->GetTimeMilliseconds() : timeGetTime();
}

// Outside a render pass m_current is null, so every drawing call that checks this returns without
// drawing.
GpGraphics* LGDIRenderer::Graphics() const { return m_current == nullptr ? nullptr : m_current->GetGraphics(); }

const LGDIRenderer::FontEntry& LGDIRenderer::FindFontEntry(const LFont& font, LONG unit, float factor) {
  const StringT<WCHAR, char>& name = font.GetFaceName();
  // The cache key's size is the point size times the factor; for example a 12 pt font drawn with
  // m_scale 0.5 is looked up and created at 6.
  const float size = factor * font.GetPointSize();
  // No font has such a size, and NaN never equals itself: each lookup would add an entry.
  if (!std::isfinite(size)) return m_unusableFont;
  const LONG style = font.GetStyle();
  // A lower-bound search: low ends at the first entry not less than the key. With sizes 10, 12, 14
  // and a key of 12, low becomes 1.
  ULONG low = 0;
  ULONG high = m_fonts.GetCount();
  while (low < high) {
    const ULONG middle = low + (high - low) / 2;
    if (LessThanKey(m_fonts.GetAt(middle), size, style, unit, name)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // Only an exact match on all four fields is reused; otherwise the new entry goes in at low,
  // which keeps the array sorted.
  if (low < m_fonts.GetCount()) {
    const FontEntry& found = m_fonts.GetAt(low);
    if (found.size == size && found.style == style && found.unit == unit && found.faceName == name) return found;
  }

  FontEntry entry;
  entry.faceName = name;
  entry.size = size;
  entry.style = style;
  entry.unit = unit;
  GpFontFamily* family = nullptr;
  GpFont* gdiFont = nullptr;
  // An unknown face name leaves the family null, and a font is only created from a family that
  // exists.
  if (GdipCreateFontFamilyFromName(name.GetCString(), nullptr, &family) != Gdiplus::Ok) family = nullptr;
  if (family != nullptr && GdipCreateFont(family, size, style, unit, &gdiFont) != Gdiplus::Ok) gdiFont = nullptr;
  // Resources are made even when both handles are null, so every returned entry has non-null
  // resources.
  entry.resources = new LFontResources(family, gdiFont);
  UINT16 emHeight = 0;
  UINT16 cellAscent = 0;
  UINT16 cellDescent = 0;
  float fontSize = 0;
  float height = 0;
  // A family or size GDI+ refuses has no metrics: the entry keeps zeros and draws nothing.
  if (gdiFont != nullptr && GdipGetEmHeight(family, style, &emHeight) == Gdiplus::Ok && emHeight != 0 &&
      GdipGetCellAscent(family, style, &cellAscent) == Gdiplus::Ok &&
      GdipGetCellDescent(family, style, &cellDescent) == Gdiplus::Ok &&
      GdipGetFontSize(gdiFont, &fontSize) == Gdiplus::Ok &&
      GdipGetFontHeightGivenDPI(gdiFont, 72, &height) == Gdiplus::Ok) {
    const float em = static_cast<float>(emHeight);
    // Adding 0.499 before rounding half away from zero rounds any fraction above about a
    // thousandth up: a height of 12 gives 16.499, which stays 16, while 12.1 gives 16.632, which
    // becomes 17.
    entry.lineHeight = RoundMetric(height * 96.0f / 72.0f + 0.499f);
    // The ascent comes out negative, above the baseline in y-down coordinates, with its magnitude
    // rounded up. For example em 2048, cell ascent 1854 and size 12 give -14.48, then -14.98,
    // rounded to -15; a descent of 434 gives 3.39, then 3.89, rounded to 4.
    entry.ascent = RoundMetric(static_cast<float>(cellAscent) * 96.0f * -fontSize / (em * 72.0f) - 0.499f);
    entry.descent = RoundMetric(static_cast<float>(cellDescent) * 96.0f * fontSize / (em * 72.0f) + 0.499f);
  }
  // The local entry is copied into the array, so the reference returned is to the stored copy.
  m_fonts.InsertItem(low, entry);
  return m_fonts.GetAt(low);
}

LONG LGDIRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) {
  if (font == nullptr) return E_INVALIDARG;
  // Looked up in pixel units with factor 1; because the unit is part of the key, these entries
  // never collide with the point-unit entries used for drawing.
  const FontEntry& entry = FindFontEntry(*font, Gdiplus::UnitPixel, 1.0f);
  lineHeight = entry.lineHeight;
  ascent = entry.ascent;
  descent = entry.descent;
  // A refused font still succeeds, with zeros for all three metrics.
  return 0;
}

RectT<float> LGDIRenderer::MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) {
  const ULONG n = text.GetLength();
  if (n == 0 || font == nullptr) return {};
  // A start past the end is clamped to the end with a count of 0.
  ULONG first = std::min(start, n);
  ULONG count = std::min(n - first, start < n ? length : 0);
  // An empty range after position 0 is measured as the caret before that position: the prefix up
  // to it is measured and a zero-width rectangle at its right edge is returned. For "abc" with
  // start 3 (or 5) and length 0, the range 0..3 is measured and x is the right edge of "abc".
  const bool caret = count == 0 && first != 0;
  if (caret) {
    count = first;
    first = 0;
  }
  const FontEntry& entry = FindFontEntry(*font, Gdiplus::UnitPoint, 1.0f);
  GpGraphics* graphics = nullptr;
  // Measuring needs only a graphics, not an area, so the 1×1 bitmap serves for text of any length.
  if (entry.resources->font == nullptr || m_measuringBitmap == nullptr ||
      GdipGetImageGraphicsContext(AsImage(m_measuringBitmap), &graphics) != Gdiplus::Ok) {
    return {};
  }
  GdipSetTextRenderingHint(graphics, Gdiplus::TextRenderingHintAntiAlias);
  GpStringFormat* format = nullptr;
  GpRegion* region = nullptr;
  Gdiplus::RectF bounds{};
  bool measured = false;
  if (GdipCreateStringFormat(0, 0, &format) == Gdiplus::Ok && GdipCreateRegion(&region) == Gdiplus::Ok) {
    const Gdiplus::CharacterRange range{static_cast<INT>(first), static_cast<INT>(count)};
    GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
    GdipSetStringFormatTrimming(format, Gdiplus::StringTrimmingNone);
    // Trailing spaces count toward the width, which a caret placed after a space needs.
    GdipSetStringFormatFlags(format, Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    // Layout starts at the origin, so the bounds come back relative to (0, 0).
    const Gdiplus::RectF layout{0, 0, 9999, 9999};
    measured = GdipMeasureCharacterRanges(graphics, text.GetCString(), static_cast<INT>(n), entry.resources->font,
                                          layout, format, 1, &region) == Gdiplus::Ok &&
               GdipGetRegionBounds(region, graphics, &bounds) == Gdiplus::Ok;
  }
  // The region, the format and the graphics are released on every path, including a failed
  // measurement.
  if (region != nullptr) GdipDeleteRegion(region);
  if (format != nullptr) GdipDeleteStringFormat(format);
  GdipDeleteGraphics(graphics);
  if (!measured) return {};
  // Converts from screen-DPI units to 96 DPI; at 144 DPI f is about 0.667, so a width of 30
  // becomes 20.
  const float f = 96.0f / static_cast<float>(m_dpi);
  if (caret) return {f * bounds.X + f * bounds.Width, f * bounds.Y, 0.0f, f * bounds.Height};
  return {f * bounds.X, f * bounds.Y, f * bounds.Width, f * bounds.Height};
}

HRESULT LGDIRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                            RCPtr<LRenderContextInfo>& out) {
  // Passing this as the creator is what lets RenderStart accept the context later and refuse those
  // made by other renderers.
  out = LGDIRenderContextInfo::Create(viewport, window, offscreen, this).Get();
  return out != nullptr ? 0 : E_FAIL;
}

LONG LGDIRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
  const auto* own = dynamic_cast<const LGDIRenderContextInfo*>(context.Get());
  // A null context goes on to the base class; only a non-null context from elsewhere throws, which
  // also makes the static_cast below hold.
  if (context != nullptr && (own == nullptr || own->GetCreator() != this)) {
    ThrowRuntimeError(
        QV_FAILURE_TEXT("Runtime Error : Render context was made by another renderer : Qv::LGDIRenderer::RenderStart"));
  }
  LRenderer::RenderStart(context);
  m_current = static_cast<LGDIRenderContextInfo*>(GetCurrentContext());
  m_current->PrepareSurfaces();
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return 0;
  Gdiplus::REAL dpi = 96;
  GdipGetDpiX(graphics, &dpi);
  // Text is created at 96/dpi of its point size, so text on a 120 DPI surface uses factor 0.8 and
  // keeps its 96 DPI pixel size. A failed DPI query leaves 96 and a factor of 1.
  m_scale = 96.0f / dpi;
  GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeHighSpeed);
  GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeNearestNeighbor);
  GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHighSpeed);
  GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceOver);
  const RenderState& state = m_current->state;
  // The context's translation is applied only for the outermost start; a nested start (count above
  // 1) leaves the transform as it is.
  if (GetStartedCount() == 1 && (state.translationX != 0 || state.translationY != 0)) {
    GdipTranslateWorldTransform(graphics, static_cast<float>(state.translationX),
                                static_cast<float>(state.translationY), Gdiplus::MatrixOrderAppend);
  }
  return 0;
}

LONG LGDIRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
  // A context that is not the last started one is refused before the frame is touched.
  if (context == nullptr || GetCurrentContext() != context.Get()) return LRenderer::RenderFinish(context);
  // The frame is presented before the base class ends the pass, while this context is still
  // current.
  if (m_current != nullptr) m_current->Present();
  m_current = nullptr;
  LRenderer::RenderFinish(context);
  // With nesting, drawing returns to the context started beneath this one.
  if (GetStartedCount() != 0) m_current = static_cast<LGDIRenderContextInfo*>(GetCurrentContext());
  const DWORD now = Now();
  // The signed difference survives the clock wrapping: now 5 with a last purge at 0xFFFFFFF0 gives
  // 21.
  if (static_cast<LONG>(now - m_lastPurge) > PurgePeriod) {
    m_bitmapCache.Purge();
    m_lastPurge = now;
  }
  return 0;
}

// Cuts a rectangle given in translated coordinates to the current surface, which spans from minus
// the translation to its size minus the translation. With width 800, translationX 100 and a
// rectangle at x -150 of width 300, the result runs from -100 to 150, a width of 250; sizes never
// go below 0. Requires m_current, which every caller has by checking Graphics() first.
RectT<double> LGDIRenderer::WithinSurface(const RectT<double>& rect) const {
  LONG width = 0;
  LONG height = 0;
  m_current->GetCurrentSurface()->GetSize(width, height);
  const RenderState& state = m_current->state;
  const double left = std::max(rect.x, -state.translationX);
  const double top = std::max(rect.y, -state.translationY);
  const double right = std::min(rect.x + rect.width, width - state.translationX);
  const double bottom = std::min(rect.y + rect.height, height - state.translationY);
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

void LGDIRenderer::SetClipRect(const RectT<double>& clip) {
  // The base class records the clip even when there is no graphics; the GDI+ clip then replaces
  // any earlier one.
  LRenderer::SetClipRect(clip);
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  const RectT<double> cut = WithinSurface(clip);
  GdipSetClipRect(graphics, static_cast<float>(cut.x), static_cast<float>(cut.y), static_cast<float>(cut.width),
                  static_cast<float>(cut.height), Gdiplus::CombineModeReplace);
}

void LGDIRenderer::Translate(double dx, double dy) {
  LRenderer::Translate(dx, dy);
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  // Reset and set from the accumulated translation, so the GDI+ transform always equals the
  // state's translation, with nothing else kept.
  GdipResetWorldTransform(graphics);
  GdipTranslateWorldTransform(graphics, static_cast<float>(m_current->state.translationX),
                              static_cast<float>(m_current->state.translationY), Gdiplus::MatrixOrderPrepend);
}

void LGDIRenderer::DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                            const RGBAColor& color) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr || font == nullptr) return;
  // Created at the m_scale factor set in RenderStart.
  const FontEntry& entry = FindFontEntry(*font, Gdiplus::UnitPoint, m_scale);
  if (entry.resources->font == nullptr) return;
  SolidBrush brush(color.Pack());
  GdipSetTextRenderingHint(graphics, Gdiplus::TextRenderingHintAntiAlias);
  // The string is drawn one pixel above the requested point.
  const Gdiplus::RectF layout{static_cast<float>(at.x), static_cast<float>(at.y) - 1.0f, 0, 0};
  GdipDrawString(graphics, text.GetCString(), -1, entry.resources->font, &layout, nullptr, AsBrush(brush.brush));
}

void LGDIRenderer::DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  Pen pen(color.Pack(), penWidth);
  GdipDrawRectangleI(graphics, pen.pen, rect.x, rect.y, rect.width, rect.height);
}

void LGDIRenderer::FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  // Blending draws source-over with a brush; the path below replaces pixels, alpha included.
  if (blend) {
    SolidBrush brush(color.Pack());
    GdipFillRectangleI(graphics, AsBrush(brush.brush), rect.x, rect.y, rect.width, rect.height);
    return;
  }
  // A control clears its own rectangle: where it stands (the translation) and no further than its
  // clip, as the OpenGL back end clears.
  if (rect.width <= 0 || rect.height <= 0) return;
  const RectT<double> cut = WithinSurface({static_cast<double>(rect.x), static_cast<double>(rect.y),
                                          static_cast<double>(rect.width), static_cast<double>(rect.height)});
  Gdiplus::GraphicsState saved = 0;
  // The save and restore keep the caller's clip unchanged; if the save fails, nothing is cleared.
  if (GdipSaveGraphics(graphics, &saved) != Gdiplus::Ok) return;
  // Intersects with the current clip, so the clear stays inside both the clip and the surface.
  GdipSetClipRect(graphics, static_cast<float>(cut.x), static_cast<float>(cut.y), static_cast<float>(cut.width),
                  static_cast<float>(cut.height), Gdiplus::CombineModeIntersect);
  GdipGraphicsClear(graphics, color.Pack());
  GdipRestoreGraphics(graphics, saved);
}

void LGDIRenderer::DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline,
                            float penWidth) {
  // The fill is drawn before the outline so the outline lies on top; a fully transparent fill or
  // outline is skipped.
  if (fill.alpha > 0) FillRect(rect, fill, true);
  if (outline.alpha > 0) DrawRectOutline(rect, outline, penWidth);
}

void LGDIRenderer::DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY,
                                     bool cacheable) {
  UNREFERENCED_PARAMETER(cacheable);
  if (Graphics() == nullptr) return;
  // The offset goes through Translate so it shifts the GDI+ transform, and the matching call below
  // takes it back off.
  Translate(offsetX, offsetY);
  // Items are drawn from last to first, so item 0 ends on top.
  for (ULONG i = list.items.GetCount(); i-- > 0;) {
    const auto& item = list.items.GetAt(i);
    FillRect(list.ScaledRect(item), RGBAColor(item.color), true);
  }
  Translate(-offsetX, -offsetY);
}

void LGDIRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color,
                            float penWidth) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  Pen pen(color.Pack(), penWidth);
  GdipDrawLine(graphics, pen.pen, from.x, from.y, to.x, to.y);
}

void LGDIRenderer::DrawPath(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                            const PointT<float>& scale, bool keepCached, PathKind kind) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return;
  // The cache slot is keyed by the polyline's address within its kind; the same points drawn as a
  // polygon and as a fill get separate paths.
  ConstRCPtr<LGraphicsPath>& slot = m_pathCaches[static_cast<int>(kind)].GetEntry(&points, false);
  // Changed points drop the cached path, and the flag is reset so the next call reuses the rebuilt
  // one.
  if (points.changed) {
    points.changed = false;
    slot = nullptr;
  }
  if (slot == nullptr) {
    RCPtr<LGraphicsPath> made(new LGraphicsPath());
    GpPath* path = made->Get();
    const ULONG count = points.points.GetCount();
    std::vector<Gdiplus::PointF> corners;
    corners.reserve(count);
    for (ULONG i = 0; i < count; ++i) corners.push_back({points.points.GetAt(i).x, points.points.GetAt(i).y});
    switch (kind) {
      case PathKind::Segments:
        // Points pair up as (0,1), (2,3) and so on, each pair its own figure; an odd last point is
        // not drawn, so five points give two segments.
        for (ULONG i = 0; i + 1 < count; i += 2) {
          GdipStartPathFigure(path);
          GdipAddPathLine(path, corners[i].X, corners[i].Y, corners[i + 1].X, corners[i + 1].Y);
        }
        break;
      case PathKind::Polyline:
        // Polyline stays open, while Polygon and Filled close back to the first point.
        GdipAddPathLine2(path, corners.data(), static_cast<INT>(count));
        break;
      case PathKind::Polygon:
      case PathKind::Filled:
        GdipAddPathPolygon(path, corners.data(), static_cast<INT>(count));
        break;
    }
    slot = made.Get();
  }
  const auto draw = [&](GpPath* path) {
    if (kind == PathKind::Filled) {
      SolidBrush brush(color.Pack());
      GdipFillPath(graphics, AsBrush(brush.brush), path);
    } else {
      // The stroke width is the polyline's own lineWidth.
      Pen pen(color.Pack(), points.lineWidth);
      GdipDrawPath(graphics, pen.pen, path);
    }
  };
  Translate(offset.x, offset.y);
  constexpr float kScaleTolerance = 1.1920929e-6f;
  // A scale within the tolerance of 1 draws the cached path directly. Otherwise a scaled clone is
  // drawn, scaling the points about the path's origin before the offset translation, and the
  // cached path stays unscaled.
  if (std::fabs(scale.x - 1.0f) > kScaleTolerance || std::fabs(scale.y - 1.0f) > kScaleTolerance) {
    GpPath* clone = nullptr;
    GpMatrix* matrix = nullptr;
    if (GdipClonePath(slot->Get(), &clone) == Gdiplus::Ok &&
        GdipCreateMatrix2(scale.x, 0, 0, scale.y, 0, 0, &matrix) == Gdiplus::Ok) {
      GdipTransformPath(clone, matrix);
      draw(clone);
    }
    if (matrix != nullptr) GdipDeleteMatrix(matrix);
    if (clone != nullptr) GdipDeletePath(clone);
  } else {
    draw(slot->Get());
  }
  Translate(-offset.x, -offset.y);
  // Without keepCached the path is dropped after this draw and rebuilt on the next call.
  if (!keepCached) slot = nullptr;
}

void LGDIRenderer::DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color,
                                    const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  DrawPath(points, color, offset, scale, keepCached, PathKind::Segments);
}

void LGDIRenderer::DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                                const PointT<float>& scale, bool keepCached) {
  DrawPath(points, color, offset, scale, keepCached, PathKind::Polyline);
}

void LGDIRenderer::DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached) {
  DrawPath(points, color, offset, scale, keepCached, PathKind::Polygon);
}

void LGDIRenderer::FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                               const PointT<float>& scale, bool keepCached) {
  DrawPath(points, color, offset, scale, keepCached, PathKind::Filled);
}

// Renders the bitmap's source rectangle into a new bitmap of the destination size as resizeType
// says, and turns the result into a cached bitmap for the current graphics; null on any failure or
// an empty source or destination.
GpCachedBitmap* LGDIRenderer::BuildCachedBitmap(const LBitmap& bitmap, LONG width, LONG height, LONG resizeType) {
  const LGdiPlusImage* image = bitmap.GetImage();
  GpImage* source = image == nullptr ? nullptr : AsImage(image->GetBitmap());
  // Source coordinates are clamped before the float comparisons with the destination size.
  const float sx = SourceCoordinate(bitmap.GetX());
  const float sy = SourceCoordinate(bitmap.GetY());
  const float sw = SourceCoordinate(bitmap.GetWidth());
  const float sh = SourceCoordinate(bitmap.GetHeight());
  const float dw = static_cast<float>(width);
  const float dh = static_cast<float>(height);
  // An empty source or destination has nothing to show, and would divide and step by zero below.
  if (source == nullptr || !(sw > 0) || !(sh > 0) || width <= 0 || height <= 0) return nullptr;
  BitmapAndGraphics built;
  // The scratch bitmap is created from the current graphics so it matches the surface it will be
  // drawn on.
  if (GdipCreateBitmapFromGraphics(width, height, Graphics(), &built.bitmap) != Gdiplus::Ok ||
      GdipGetImageGraphicsContext(AsImage(built.bitmap), &built.graphics) != Gdiplus::Ok) {
    return nullptr;
  }
  GpGraphics* g = built.graphics;
  const auto draw = [&](float x, float y, float w, float h) {
    GdipDrawImageRectRect(g, source, x, y, w, h, sx, sy, sw, sh, Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
  };
  // When sizes already match, resizeType makes no difference and the source is drawn once.
  if (sw == dw && sh == dh) {
    draw(0, 0, sw, sh);
  } else {
    switch (resizeType) {
      case 0:
        draw(0, 0, dw, dh);
        break;
      case 1:
        // Tiling: with fewer than three repeats per side, each tile is drawn in a loop, so a 10×10
        // source on 25×25 takes 9 draws and the last row and column are cut at the edge. With
        // more, as on 40×10 (a ratio of 4), a texture brush fills a separate bitmap that is then
        // drawn once.
        if (dw / sw < 3 && dh / sh < 3) {
          for (float x = 0; x < dw; x += sw) {
            for (float y = 0; y < dh; y += sh) draw(x, y, sw, sh);
          }
        } else {
          BitmapAndGraphics tiled;
          GpTexture* texture = nullptr;
          if (GdipCreateBitmapFromScan0(width, height, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &tiled.bitmap) ==
                  Gdiplus::Ok &&
              GdipGetImageGraphicsContext(AsImage(tiled.bitmap), &tiled.graphics) == Gdiplus::Ok &&
              GdipCreateTextureIA(source, nullptr, sx, sy, sw, sh, &texture) == Gdiplus::Ok) {
            GdipFillRectangleI(tiled.graphics, AsBrush(texture), 0, 0, width, height);
            GdipDrawImageRectRectI(g, AsImage(tiled.bitmap), 0, 0, width, height, 0, 0, width, height,
                                   Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
          }
          if (texture != nullptr) GdipDeleteBrush(AsBrush(texture));
        }
        break;
      case 2:
        // Centred at the source's own size; a source larger than the destination gets a negative
        // offset and is cut on both sides.
        draw((dw - sw) * 0.5f, (dh - sh) * 0.5f, sw, sh);
        break;
      case 3: {
        // Fits while keeping the aspect ratio by the smaller ratio: a 100×50 source on 200×200
        // gives rx 2 and ry 4, so it is drawn 200×100 at y 50.
        const float rx = dw / sw;
        const float ry = dh / sh;
        if (ry > rx) {
          draw(0, (dh - sh * rx) * 0.5f, dw, sh * rx);
        } else {
          draw((dw - sw * ry) * 0.5f, 0, sw * ry, dh);
        }
        break;
      }
      default:
        // Throws after the scratch bitmap exists; built releases it as the exception leaves.
        ThrowInvalidArgument(QV_FAILURE_TEXT(
            "Invalid Argument : Invalid ResizeType passed to DrawBitmap. : Qv::LGDIRenderer::DrawBitmap"));
    }
  }
  GpCachedBitmap* cached = nullptr;
  if (GdipCreateCachedBitmap(built.bitmap, Graphics(), &cached) != Gdiplus::Ok) return nullptr;
  return cached;
}

void LGDIRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) {
  GpGraphics* graphics = Graphics();
  // Unlike the other drawing calls, this one throws when there is no graphics.
  if (graphics == nullptr) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LGDIRenderer::DrawBitmap"));
  if (bitmap == nullptr) return;
  LONG maxWidth = 0;
  LONG maxHeight = 0;
  m_current->GetMaxViewportSize(maxWidth, maxHeight);
  // A destination larger than the context's maximum viewport is skipped without drawing.
  if (destination.width > maxWidth || destination.height > maxHeight) return;
  ConstRCPtr<LCachedBitmap>& slot =
      m_bitmapCache.GetEntry(BitmapKey{bitmap, destination.width, destination.height, resizeType}, false);
  if (slot == nullptr) {
    GpCachedBitmap* cached = BuildCachedBitmap(*bitmap, destination.width, destination.height, resizeType);
    // A failed build leaves the slot empty, so the next call tries again.
    if (cached == nullptr) return;
    const ConstRCPtr<LCachedBitmap> made(new LCachedBitmap(cached, destination.width, destination.height));
    // Older entries are released to make room before the new one takes the slot, which itself is
    // kept.
    MakeRoomForBitmap(made->GetBytes(), slot);
    slot = made;
  }
  GdipDrawCachedBitmap(graphics, slot->Get(), destination.x, destination.y);
}

const LGDIRenderer::LCachedBitmap* LGDIRenderer::FindCachedBitmap(const BitmapKey& key) const {
  // Scans every slot of the cache, empty ones included.
  for (LONG i = 0; i < m_bitmapCache.GetCapacity(); ++i) {
    const auto& entry = m_bitmapCache.GetEntryAt(i);
    if (entry.handle == key && entry.object != nullptr) return entry.object.Get();
  }
  return nullptr;
}

ULONGLONG LGDIRenderer::GetCachedBitmapBytes() const {
  ULONGLONG bytes = 0;
  for (LONG i = 0; i < m_bitmapCache.GetCapacity(); ++i) {
    const auto& entry = m_bitmapCache.GetEntryAt(i);
    if (entry.object != nullptr) bytes += entry.object->GetBytes();
  }
  return bytes;
}

// Releases least-recent entries other than keep until the new bytes fit the budget, recounting
// after each release. It stops when nothing more can be released, so a single bitmap larger than
// the budget is still added over it.
void LGDIRenderer::MakeRoomForBitmap(ULONGLONG adding, const ConstRCPtr<LCachedBitmap>& keep) {
  while (GetCachedBitmapBytes() + adding > CacheByteBudget) {
    if (!m_bitmapCache.ReleaseLeastRecent(keep)) return;
  }
}

HRESULT LGDIRenderer::DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen,
                                        const PointT<LONG>& destination, const RectT<LONG>& source) {
  GpGraphics* graphics = Graphics();
  if (graphics == nullptr) return E_FAIL;
  const auto* context = dynamic_cast<const LGDIRenderContextInfo*>(offscreen.Get());
  // Only an offscreen context made by this back end can be drawn from.
  if (context == nullptr || !context->offscreen) return E_INVALIDARG;
  // The source rectangle of the offscreen current surface is drawn at the destination under this
  // context's world transform.
  const GpStatus status =
      GdipDrawImagePointRectI(graphics, AsImage(context->GetCurrentSurface()->GetBitmap()), destination.x,
                              destination.y, source.x, source.y, source.width, source.height, Gdiplus::UnitPixel);
  return status == Gdiplus::Ok ? 0 : E_FAIL;
}

HRESULT LGDIRenderer::ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen,
                                          const PointT<LONG>& offset) {
  auto* context = dynamic_cast<LGDIRenderContextInfo*>(const_cast<LRenderContextInfo*>(offscreen.Get()));
  if (context == nullptr || !context->offscreen) return E_INVALIDARG;
  // Holding the current surface keeps its bitmap reachable through the swap.
  const RCPtr<LGDIRendererOffscreenSurface> previous = context->GetCurrentSurface();
  context->SwapSurfaces();
  GpGraphics* graphics = context->GetGraphics();
  GpBitmap* image = previous->GetBitmap();
  if (graphics == nullptr || image == nullptr) return E_FAIL;
  // The surface swapped in is cleared to fully transparent, then the previous frame is drawn at
  // the offset. An offset of (0, -20) moves the content up 20 pixels and leaves the bottom 20 rows
  // transparent.
  GdipGraphicsClear(graphics, 0);
  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(AsImage(image), &width);
  GdipGetImageHeight(AsImage(image), &height);
  const GpStatus status = GdipDrawImagePointRectI(graphics, AsImage(image), offset.x, offset.y, 0, 0,
                                                  static_cast<INT>(width), static_cast<INT>(height),
                                                  Gdiplus::UnitPixel);
  return status == Gdiplus::Ok ? 0 : E_FAIL;
}

}  // namespace Qv
