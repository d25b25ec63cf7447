// Solid brushes, pens and paths, and the drawing operations that use them.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace Gdiplus;

namespace {

// Splits ARGB into Cairo's 0..1 straight-alpha channels: 0x80FF0000 gives red 1.0 and alpha
// 128/255, about 0.502.
void SetSource(cairo_t* cr, ARGB color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
}

// A pen's width in world units; a width in pixels is taken through the transform, and nothing
// thinner than one pixel is drawn, as GDI+ draws a zero-width pen one pixel wide.
void SetPen(cairo_t* cr, const GpPen* pen) {
  SetSource(cr, pen->color);
  double dx = pen->width;
  double dy = 0;
  if (pen->unit == UnitPixel) {
    cairo_device_to_user_distance(cr, &dx, &dy);
  }
  double onePixelX = 1;
  double onePixelY = 0;
  // One device pixel measured in user units: under a 2x scale this is 0.5, which is still one
  // pixel on the surface.
  cairo_device_to_user_distance(cr, &onePixelX, &onePixelY);
  // hypot takes the length of each converted vector. A 3-pixel pen under a 2x scale becomes 1.5
  // user units, well above the 0.5 floor.
  cairo_set_line_width(cr, std::max(std::hypot(dx, dy), std::hypot(onePixelX, onePixelY)));
  // Caps and joins are set on every use, so each stroke gets them whatever was set before.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// A null graphics or tool is InvalidParameter. Drawing into a locked target is WrongState, so its
// pixels are not changed while a lock holds them.
GpStatus Check(GpGraphics* graphics, const void* tool) {
  if (graphics == nullptr || tool == nullptr) {
    return InvalidParameter;
  }
  return graphics->target->locked ? WrongState : Ok;
}

}  // namespace

// The pixel-centre shift is unused, since a solid colour looks the same wherever it is placed.
void GpSolidFill::SetSource(cairo_t* cr, double) const { ::SetSource(cr, color); }

// Each non-empty figure starts with a move, so figures never join each other, and a closed figure
// gets close_path. Alternate mode maps to even-odd, winding to winding.
void GpPath::Build(cairo_t* cr) const {
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  for (const Figure& figure : figures) {
    if (figure.points.empty()) {
      continue;
    }
    cairo_move_to(cr, figure.points[0].X, figure.points[0].Y);
    for (size_t i = 1; i < figure.points.size(); ++i) {
      cairo_line_to(cr, figure.points[i].X, figure.points[i].Y);
    }
    if (figure.closed) {
      cairo_close_path(cr);
    }
  }
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (brush == nullptr) {
    return InvalidParameter;
  }
  *brush = new (std::nothrow) GpSolidFill;
  if (*brush == nullptr) {
    return OutOfMemory;
  }
  (*brush)->color = color;
  return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (brush == nullptr) {
    return InvalidParameter;
  }
  delete brush;
  return Ok;
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  // A NaN width fails !(width >= 0). Units other than world and pixel are NotImplemented, but a
  // null pen or a bad width takes precedence as InvalidParameter.
  if (pen == nullptr || !(width >= 0) || (unit != UnitWorld && unit != UnitPixel)) {
    return pen == nullptr || !(width >= 0) ? InvalidParameter : NotImplemented;
  }
  *pen = new (std::nothrow) GpPen;
  if (*pen == nullptr) {
    return OutOfMemory;
  }
  (*pen)->color = color;
  (*pen)->width = width;
  (*pen)->unit = unit;
  return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) {
  if (pen == nullptr) {
    return InvalidParameter;
  }
  delete pen;
  return Ok;
}

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path) {
  if (path == nullptr || (fillMode != FillModeAlternate && fillMode != FillModeWinding)) {
    return InvalidParameter;
  }
  *path = new (std::nothrow) GpPath;
  if (*path == nullptr) {
    return OutOfMemory;
  }
  (*path)->fillMode = fillMode;
  return Ok;
}

GpStatus GdipDeletePath(GpPath* path) {
  if (path == nullptr) {
    return InvalidParameter;
  }
  delete path;
  return Ok;
}

GpStatus GdipStartPathFigure(GpPath* path) {
  if (path == nullptr) {
    return InvalidParameter;
  }
  // Only sets the flag; the figure itself is created by the next line that is added.
  path->startNewFigure = true;
  return Ok;
}

GpStatus GdipClosePathFigure(GpPath* path) {
  if (path == nullptr) {
    return InvalidParameter;
  }
  // With no figures, closing just arranges for a new figure to start.
  if (!path->figures.empty()) {
    path->figures.back().closed = true;
  }
  path->startNewFigure = true;
  return Ok;
}

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (path == nullptr) {
    return InvalidParameter;
  }
  if (path->startNewFigure) {
    path->figures.emplace_back();
    path->startNewFigure = false;
  }
  // A line continues the open figure: its start joins the figure's last point.
  auto& points = path->figures.back().points;
  // Both endpoints are stored: (0,0)-(5,0) followed by (5,0)-(5,5) gives the points 0,0 5,0 5,0
  // 5,5.
  points.push_back({x1, y1});
  points.push_back({x2, y2});
  return Ok;
}

// A polygon always becomes its own closed figure and ends any open one, so the next line starts
// afresh. Fewer than three points is InvalidParameter.
GpStatus GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count) {
  if (path == nullptr || points == nullptr || count < 3) {
    return InvalidParameter;
  }
  GpPath::Figure figure;
  figure.points.assign(points, points + count);
  figure.closed = true;
  path->figures.push_back(std::move(figure));
  path->startNewFigure = true;
  return Ok;
}

GpStatus GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count) {
  if (path == nullptr || points == nullptr || count < 1) {
    return InvalidParameter;
  }
  if (path->startNewFigure) {
    path->figures.emplace_back();
    path->startNewFigure = false;
  }
  auto& figure = path->figures.back().points;
  // Points append to the open figure, so successive calls continue a single polyline.
  figure.insert(figure.end(), points, points + count);
  return Ok;
}

GpStatus GdipClonePath(GpPath* path, GpPath** clone) {
  if (path == nullptr || clone == nullptr) {
    return InvalidParameter;
  }
  *clone = new (std::nothrow) GpPath(*path);
  return *clone == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix) {
  if (path == nullptr) {
    return InvalidParameter;
  }
  // A null matrix leaves the path unchanged and still succeeds.
  if (matrix == nullptr) {
    return Ok;
  }
  for (GpPath::Figure& figure : path->figures) {
    for (GpPointF& point : figure.points) {
      double x = point.X;
      double y = point.Y;
      // Points are transformed in double and stored back as REAL, so each transform rounds them to
      // float.
      cairo_matrix_transform_point(&matrix->matrix, &x, &y);
      point = {static_cast<REAL>(x), static_cast<REAL>(y)};
    }
  }
  return Ok;
}

GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  if (matrix == nullptr) {
    return InvalidParameter;
  }
  *matrix = new (std::nothrow) GpMatrix;
  if (*matrix == nullptr) {
    return OutOfMemory;
  }
  // GDI+'s m11 m12 m21 m22 dx dy line up with cairo's xx yx xy yy x0 y0. A point therefore maps to
  // (m11·x + m21·y + dx, m12·x + m22·y + dy).
  cairo_matrix_init(&(*matrix)->matrix, m11, m12, m21, m22, dx, dy);
  return Ok;
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
  if (matrix == nullptr) {
    return InvalidParameter;
  }
  delete matrix;
  return Ok;
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width, REAL height) {
  if (GpStatus status = Check(graphics, brush); status != Ok) {
    return status;
  }
  // A rectangle of no or negative extent covers nothing (Cairo would mirror it).
  if (!(width > 0) || !(height > 0)) {
    return Ok;
  }
  // The lambda only builds the rectangle and sets the source, with the fill shift, for Draw to
  // use.
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Fill, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    brush->SetSource(cr, GdiPlusDrawing::PixelCentreShift(graphics, GdiPlusDrawing::Kind::Fill));
  });
}

GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height) {
  // Integers are widened to REAL, so a zero or negative extent draws nothing here as well.
  return GdipFillRectangle(graphics, brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                           static_cast<REAL>(height));
}

GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
  if (GpStatus status = Check(graphics, pen); status != Ok) {
    return status;
  }
  // Unlike the fill, a zero width or height still strokes, producing a line; only negative extents
  // draw nothing.
  if (width < 0 || height < 0) {
    return Ok;
  }
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Stroke, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    // The pen is set after the path is built, and its widths are converted through the cairo_t's
    // transform at that point.
    SetPen(cr, pen);
  });
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (GpStatus status = Check(graphics, pen); status != Ok) {
    return status;
  }
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Stroke, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    SetPen(cr, pen);
  });
}

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  if (GpStatus status = Check(graphics, brush); status != Ok) {
    return status;
  }
  // The path is checked after Check, so a locked target reports WrongState even when the path is
  // null.
  if (path == nullptr) {
    return InvalidParameter;
  }
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Fill, [&](cairo_t* cr) {
    path->Build(cr);
    brush->SetSource(cr, GdiPlusDrawing::PixelCentreShift(graphics, GdiPlusDrawing::Kind::Fill));
  });
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  if (GpStatus status = Check(graphics, pen); status != Ok) {
    return status;
  }
  if (path == nullptr) {
    return InvalidParameter;
  }
  return GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Stroke, [&](cairo_t* cr) {
    // Build also sets the fill rule, which a stroke ignores.
    path->Build(cr);
    SetPen(cr, pen);
  });
}
