// Linear-gradient brushes.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <new>

using namespace Gdiplus;

namespace {

// Spreads a packed 0xAARRGGBB colour into cairo's red, green, blue and alpha in 0..1; for example,
// 0x80FF0000 gives red 1.0 and alpha 128/255, about 0.502.
void AddStop(cairo_pattern_t* pattern, double offset, ARGB color) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                    (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}

}  // namespace

// The points are world coordinates, which already put pixel centres where GDI+ has them, so the
// pattern needs no shift of its own.
void GpLineGradient::SetSource(cairo_t* cr, double) const {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.X, start.Y, end.X, end.Y);
  AddStop(pattern, 0, startColor);
  AddStop(pattern, 1, endColor);
  // Tile repeats the ramp; every other accepted wrap mode draws it mirrored.
  cairo_pattern_set_extend(pattern, wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
  cairo_set_source(cr, pattern);
  // cairo_set_source takes its own reference, so releasing ours here leaves the pattern alive for
  // the drawing that follows.
  cairo_pattern_destroy(pattern);
}

GpStatus GdipCreateLineBrushI(const GpPoint* point1, const GpPoint* point2, ARGB color1, ARGB color2, GpWrapMode wrap,
                              GpLineGradient** brush) {
  if (brush == nullptr) return InvalidParameter;
  *brush = nullptr;
  // The range check keeps WrapModeClamp and any value outside the tile range from ever reaching
  // SetSource.
  if (point1 == nullptr || point2 == nullptr || wrap < WrapModeTile || wrap >= WrapModeClamp) return InvalidParameter;
  // Coincident points give the gradient no direction and are answered with OutOfMemory, not
  // InvalidParameter.
  if (point1->X == point2->X && point1->Y == point2->Y) return OutOfMemory;
  // The nothrow form turns a failed allocation into a status, so no exception crosses the flat
  // API.
  auto* created = new (std::nothrow) GpLineGradient;
  if (created == nullptr) return OutOfMemory;
  created->start = {static_cast<REAL>(point1->X), static_cast<REAL>(point1->Y)};
  created->end = {static_cast<REAL>(point2->X), static_cast<REAL>(point2->Y)};
  created->startColor = color1;
  created->endColor = color2;
  created->wrap = wrap;
  *brush = created;
  return Ok;
}
