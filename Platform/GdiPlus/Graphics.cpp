// Graphics of a bitmap: state, clearing and drawing through a premultiplied Cairo copy of the
// pixels an operation can reach.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace Gdiplus;

namespace {

// This is 2^22 device units. GdipSetClipRect refuses any clip corner that lies farther than this
// from 0 on either axis.
constexpr double kLargestClipCoordinate = 4194304.0;

// Edges are kept as doubles so the box can start out infinite and be cut by extents before it is
// rounded to whole pixels.
struct DeviceBox {
  double left;
  double top;
  double right;
  double bottom;
};

// For example, SmoothingModeDefault and SmoothingModeHighSpeed draw fills and strokes aliased.
bool Antialiased(const GpGraphics* graphics, GdiPlusDrawing::Kind kind) {
  if (kind == GdiPlusDrawing::Kind::Text) {
    return graphics->textHint == TextRenderingHintAntiAlias || graphics->textHint == TextRenderingHintAntiAliasGridFit ||
           graphics->textHint == TextRenderingHintClearTypeGridFit;
  }
  return graphics->smoothing == SmoothingModeAntiAlias || graphics->smoothing == SmoothingModeHighQuality;
}

// Areas and lines cover the pixels whose centres they hold. Unless the pixel offset is half a
// pixel, GDI+'s pixel centres lie on integer coordinates (a fill from 1.4 to 3.4 covers pixels 2
// and 3, a one-pixel line at y = 2 row 2) while Cairo's lie half-way, so those modes move the
// drawing by half a pixel. Text is laid out by its own rules and stays where Cairo puts it.
void SetDeviceMatrix(const GpGraphics* graphics, GdiPlusDrawing::Kind kind, cairo_t* cr) {
  cairo_matrix_t matrix = graphics->world;
  const double shift = GdiPlusDrawing::PixelCentreShift(graphics, kind);
  // The shift is added after the world transform, so it moves the drawing by device pixels
  // whatever the scale or rotation.
  matrix.x0 += shift;
  matrix.y0 += shift;
  cairo_set_matrix(cr, &matrix);
}

// Leaves the matrix at identity and the antialiasing off; the drawing sets its own afterwards.
void ApplyClip(const GpGraphics* graphics, cairo_t* cr) {
  // Clip quadrilaterals are stored in device pixels, hence the identity matrix. Aliased clipping
  // puts each pixel fully in or out, which GdipGraphicsClear relies on.
  cairo_identity_matrix(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const auto& quad : graphics->clips) {
    cairo_move_to(cr, quad[0].X, quad[0].Y);
    for (size_t i = 1; i < quad.size(); ++i) {
      cairo_line_to(cr, quad[i].X, quad[i].Y);
    }
    cairo_close_path(cr);
    // Each cairo_clip intersects with the clip already in place, so the list yields the
    // intersection of all its quadrilaterals.
    cairo_clip(cr);
  }
}

// The device pixels the operation can touch, or an empty box.
DeviceBox Reach(GpGraphics* graphics, GdiPlusDrawing::Kind kind, const std::function<void(cairo_t*)>& build) {
  // The box starts as the whole bitmap and can only shrink from here.
  DeviceBox box{0, 0, static_cast<double>(graphics->target->width), static_cast<double>(graphics->target->height)};
  // Unbounded, so that Cairo keeps every glyph of a text, wherever it lies.
  cairo_surface_t* probe = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(probe);
  SetDeviceMatrix(graphics, kind, cr);
  // build only sets up the path and the source; nothing is painted on the probe.
  build(cr);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Strokes use stroke extents so that the line width is counted; fills and text use fill extents.
  if (kind != GdiPlusDrawing::Kind::Stroke) {
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  } else {
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
  }
  // The extents are in user space. Mapping all four corners to the device gives a box that still
  // covers a rotated or skewed drawing.
  double xs[4] = {x1, x2, x1, x2};
  double ys[4] = {y1, y1, y2, y2};
  // The box starts inverted so that the first corner sets every edge.
  DeviceBox reach{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    reach = {std::min(reach.left, xs[i]), std::min(reach.top, ys[i]), std::max(reach.right, xs[i]),
             std::max(reach.bottom, ys[i])};
  }
  cairo_destroy(cr);
  cairo_surface_destroy(probe);
  // One pixel of margin for the rasteriser's rounding.
  box = {std::max(box.left, std::floor(reach.left) - 1), std::max(box.top, std::floor(reach.top) - 1),
         std::min(box.right, std::ceil(reach.right) + 1), std::min(box.bottom, std::ceil(reach.bottom) + 1)};
  // Each clip's bounding box, widened outward to whole pixels, narrows the box further. For
  // example, a clip from x 2.3 to 7.6 keeps columns 2 through 7.
  for (const auto& quad : graphics->clips) {
    DeviceBox clip{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const GpPointF& point : quad) {
      clip = {std::min<double>(clip.left, point.X), std::min<double>(clip.top, point.Y),
              std::max<double>(clip.right, point.X), std::max<double>(clip.bottom, point.Y)};
    }
    box = {std::max(box.left, std::floor(clip.left)), std::max(box.top, std::floor(clip.top)),
           std::min(box.right, std::ceil(clip.right)), std::min(box.bottom, std::ceil(clip.bottom))};
  }
  return box;
}

// A bitmap held by lock-bits cannot be drawn into until it is unlocked.
GpStatus CheckGraphics(GpGraphics* graphics) {
  if (graphics == nullptr) {
    return InvalidParameter;
  }
  return graphics->target->locked ? WrongState : Ok;
}

GpStatus Multiply(GpGraphics* graphics, const cairo_matrix_t& by, GpMatrixOrder order) {
  if (graphics == nullptr || (order != MatrixOrderPrepend && order != MatrixOrderAppend)) {
    return InvalidParameter;
  }
  cairo_matrix_t result;
  // Cairo's product applies the first matrix first: prepending puts the new one before the world.
  if (order == MatrixOrderPrepend) {
    // For example, prepending a translation by 10 to a world scale of 2 moves drawings by 10 world
    // units, which is 20 device pixels.
    cairo_matrix_multiply(&result, &by, &graphics->world);
  } else {
    cairo_matrix_multiply(&result, &graphics->world, &by);
  }
  graphics->world = result;
  return Ok;
}

}  // namespace

namespace GdiPlusDrawing {

void MarkDrawn(GpGraphics* graphics, const RECT& rect) {
  RECT& drawn = graphics->drawn;
  // An empty rectangle, such as the zero one a flush leaves behind, is replaced rather than
  // joined, so the next area is not stretched to reach the origin.
  if (drawn.right <= drawn.left || drawn.bottom <= drawn.top) {
    drawn = rect;
    return;
  }
  drawn = RECT{std::min(drawn.left, rect.left), std::min(drawn.top, rect.top), std::max(drawn.right, rect.right),
               std::max(drawn.bottom, rect.bottom)};
}

// For example, PixelOffsetModeDefault with Kind::Fill gives 0.5, Half gives 0, and text always
// gives 0.
double PixelCentreShift(const GpGraphics* graphics, Kind kind) {
  const bool integerCentres =
      graphics->pixelOffset != PixelOffsetModeHalf && graphics->pixelOffset != PixelOffsetModeHighQuality;
  return kind != Kind::Text && integerCentres ? 0.5 : 0.0;
}

// Only the pixels in the reached box are copied, premultiplied. The copy is saved as it was, drawn
// on, and compared again, and only the pixels whose premultiplied value changed are written back.
GpStatus Draw(GpGraphics* graphics, Kind kind, const std::function<void(cairo_t*)>& build) {
  const DeviceBox box = Reach(graphics, kind, build);
  // A drawing that reaches nothing, because it lies off the bitmap or outside the clip, succeeds
  // without touching a pixel.
  if (box.right <= box.left || box.bottom <= box.top) {
    return Ok;
  }
  // The box edges are already whole numbers (floored, ceiled or the bitmap's own size), so these
  // casts lose nothing.
  const int left = static_cast<int>(box.left);
  const int top = static_cast<int>(box.top);
  const int width = static_cast<int>(box.right) - left;
  const int height = static_cast<int>(box.bottom) - top;
  GpBitmap* target = graphics->target;
  // The area is marked before the copy is made, so it counts even if the copy fails below.
  MarkDrawn(graphics, RECT{left, top, left + width, top + height});

  // The box is non-empty and lies inside the bitmap, so a null copy here can only mean the
  // allocation failed.
  cairo_surface_t* scratch = PremultipliedCopy(target, left, top, width, height);
  if (scratch == nullptr) {
    return OutOfMemory;
  }
  BYTE* pixels = cairo_image_surface_get_data(scratch);
  const int stride = cairo_image_surface_get_stride(scratch);
  // The before-image keeps its rows packed, without Cairo's stride padding, so it is indexed by
  // row * width + column.
  std::vector<uint32_t> before(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    const auto* from = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(row) * stride);
    std::copy(from, from + width, before.begin() + static_cast<ptrdiff_t>(row) * width);
  }
  // The device offset lets drawing use the bitmap's device coordinates while the surface holds
  // only the box. For example, with a box left edge of 40, device x 40 lands in column 0 of the
  // copy.
  cairo_surface_set_device_offset(scratch, -left, -top);

  cairo_t* cr = cairo_create(scratch);
  // ApplyClip has to come first, because it resets the matrix and the antialiasing that the next
  // lines set.
  ApplyClip(graphics, cr);
  cairo_set_antialias(cr, Antialiased(graphics, kind) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, graphics->compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE
                                                                            : CAIRO_OPERATOR_OVER);
  SetDeviceMatrix(graphics, kind, cr);
  // build runs a second time, on the real surface, so it must produce the same path and source it
  // produced for Reach.
  build(cr);
  switch (kind) {
    case Kind::Fill:
    case Kind::Text:
      cairo_fill(cr);
      break;
    case Kind::Stroke:
      cairo_stroke(cr);
      break;
  }
  cairo_destroy(cr);
  cairo_surface_flush(scratch);

  // Only changed pixels go back, so untouched ones keep their exact straight values.
  for (int row = 0; row < height; ++row) {
    uint32_t* to = target->Row(top + row) + left;
    const auto* from = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(row) * stride);
    for (int column = 0; column < width; ++column) {
      // The comparison is between premultiplied values, so a pixel painted with what it already
      // held stays exactly as stored.
      if (from[column] != before[static_cast<size_t>(row) * width + column]) {
        to[column] = GdiPlusPixels::Unpremultiply(from[column]);
      }
    }
  }
  cairo_surface_destroy(scratch);
  return Ok;
}

}  // namespace GdiPlusDrawing

// Only bitmaps get a graphics here. The graphics borrows the bitmap, which has to outlive it, and
// starts with the identity transform, no clip and the default modes.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  auto* bitmap = dynamic_cast<GpBitmap*>(image);
  if (bitmap == nullptr || graphics == nullptr) {
    return InvalidParameter;
  }
  auto* created = new (std::nothrow) GpGraphics;
  if (created == nullptr) {
    return OutOfMemory;
  }
  created->target = bitmap;
  cairo_matrix_init_identity(&created->world);
  *graphics = created;
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (graphics == nullptr) {
    return InvalidParameter;
  }
  // Flushing first lets a window's graphics show what it drew; deleting the graphics also frees
  // the bitmap it owns, if it has one.
  GdipFlush(graphics, FlushIntentionSync);
  delete graphics;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* graphics, ARGB color) {
  if (GpStatus status = CheckGraphics(graphics); status != Ok) {
    return status;
  }
  // The clip is aliased, so a pixel is in or out; those in take the colour as it is, with no
  // round trip through premultiplied values.
  GpBitmap* target = graphics->target;
  // The whole bitmap is marked as drawn, even when the clip limits what is cleared.
  GdiPlusDrawing::MarkDrawn(graphics, RECT{0, 0, target->width, target->height});
  // This is an alpha mask the size of the bitmap; painting it through the clip makes every covered
  // pixel nonzero.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, target->width, target->height);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return OutOfMemory;
  }
  cairo_t* cr = cairo_create(mask);
  ApplyClip(graphics, cr);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const BYTE* coverage = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (INT y = 0; y < target->height; ++y) {
    uint32_t* row = target->Row(y);
    for (INT x = 0; x < target->width; ++x) {
      if (coverage[static_cast<ptrdiff_t>(y) * stride + x] != 0) {
        // The colour is stored as given, in straight ARGB, whatever the compositing mode.
        row[x] = color;
      }
    }
  }
  cairo_surface_destroy(mask);
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  // Values outside Default through AntiAlias, Invalid among them, are refused and leave the
  // current mode in place.
  if (graphics == nullptr || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) {
    return InvalidParameter;
  }
  graphics->smoothing = mode;
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
  // Values outside Default through Half are refused and leave the current mode in place.
  if (graphics == nullptr || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf) {
    return InvalidParameter;
  }
  graphics->pixelOffset = mode;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode) {
  if (graphics == nullptr || (mode != CompositingModeSourceOver && mode != CompositingModeSourceCopy)) {
    return InvalidParameter;
  }
  graphics->compositing = mode;
  return Ok;
}

GpStatus GdipResetWorldTransform(GpGraphics* graphics) {
  if (graphics == nullptr) {
    return InvalidParameter;
  }
  cairo_matrix_init_identity(&graphics->world);
  return Ok;
}

GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order) {
  cairo_matrix_t by;
  cairo_matrix_init_translate(&by, dx, dy);
  return Multiply(graphics, by, order);
}

GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, GpMatrixOrder order) {
  cairo_matrix_t by;
  cairo_matrix_init_scale(&by, sx, sy);
  return Multiply(graphics, by, order);
}

GpStatus GdipSetClipRect(GpGraphics* graphics, REAL x, REAL y, REAL width, REAL height, CombineMode mode) {
  if (graphics == nullptr || (mode != CombineModeReplace && mode != CombineModeIntersect)) {
    // A null graphics returns InvalidParameter whatever the mode; Union, Xor, Exclude and
    // Complement return NotImplemented.
    return graphics == nullptr ? InvalidParameter : NotImplemented;
  }
  std::array<GpPointF, 4> quad{GpPointF{x, y}, GpPointF{x + width, y}, GpPointF{x + width, y + height},
                               GpPointF{x, y + height}};
  // Each corner is transformed on its own, so under a rotation the clip stays a rotated
  // quadrilateral rather than becoming its bounding box.
  for (GpPointF& point : quad) {
    double px = point.X;
    double py = point.Y;
    cairo_matrix_transform_point(&graphics->world, &px, &py);
    // Cairo's coordinates are fixed-point and overflow near 2^23: a clip reaching farther is
    // refused rather than cut, so that callers bound their clips (a framework's "no clip" spans
    // ±5·10^15) as they would for GDI+.
    if (!(std::fabs(px) <= kLargestClipCoordinate) || !(std::fabs(py) <= kLargestClipCoordinate)) {
      return ValueOverflow;
    }
    point = {static_cast<REAL>(px), static_cast<REAL>(py)};
  }
  // A refused corner returns before this point, so the old clip stays. Replace drops the earlier
  // quadrilaterals, while Intersect appends one and so narrows the clip.
  if (mode == CombineModeReplace) {
    graphics->clips.clear();
  }
  graphics->clips.push_back(quad);
  return Ok;
}

GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, CombineMode mode) {
  return GdipSetClipRect(graphics, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height), mode);
}

GpStatus GdipResetClip(GpGraphics* graphics) {
  if (graphics == nullptr) {
    return InvalidParameter;
  }
  graphics->clips.clear();
  return Ok;
}

GpStatus GdipSaveGraphics(GpGraphics* graphics, GraphicsState* state) {
  if (graphics == nullptr || state == nullptr) {
    return InvalidParameter;
  }
  *state = graphics->nextToken++;
  graphics->saved.push_back({*state, graphics->world, graphics->clips, graphics->smoothing, graphics->pixelOffset,
                             graphics->compositing, graphics->textHint, graphics->interpolation});
  return Ok;
}

GpStatus GdipRestoreGraphics(GpGraphics* graphics, GraphicsState state) {
  if (graphics == nullptr) {
    return InvalidParameter;
  }
  // Restoring a state also drops every state saved after it, so their tokens then fail here with
  // InvalidParameter.
  auto found = std::find_if(graphics->saved.begin(), graphics->saved.end(),
                            [state](const GpGraphics::SavedState& saved) { return saved.token == state; });
  if (found == graphics->saved.end()) {
    return InvalidParameter;
  }
  graphics->world = found->world;
  graphics->clips = found->clips;
  graphics->smoothing = found->smoothing;
  graphics->pixelOffset = found->pixelOffset;
  graphics->compositing = found->compositing;
  graphics->textHint = found->textHint;
  graphics->interpolation = found->interpolation;
  graphics->saved.erase(found, graphics->saved.end());
  return Ok;
}
