// Graphics of windows and device contexts, images drawn into graphics, texture brushes, cached
// bitmaps and GDI bitmaps made from bitmaps.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

using namespace Gdiplus;

namespace {

// Returns null for a null image or one that is not a bitmap, because dynamic_cast does so.
GpBitmap* AsBitmap(GpImage* image) { return dynamic_cast<GpBitmap*>(image); }

// The bitmap borrows the caller's pixels and leaves its owned vector empty. rowStep counts 32-bit
// pixels, so the stride in bytes is four times it.
GpStatus NewGraphicsOver(uint32_t* firstRow, LONG width, LONG height, ptrdiff_t rowStep, HWND window,
                         GpGraphics** graphics) {
  auto target = std::unique_ptr<GpBitmap>(new (std::nothrow) GpBitmap);
  auto* created = new (std::nothrow) GpGraphics;
  // If only one allocation succeeded, it is freed: the unique_ptr frees the bitmap and delete
  // frees the graphics, where delete of null does nothing.
  if (target == nullptr || created == nullptr) {
    delete created;
    return OutOfMemory;
  }
  target->width = width;
  target->height = height;
  target->stride = static_cast<INT>(rowStep * 4);
  target->scan0 = reinterpret_cast<BYTE*>(firstRow);
  created->target = target.get();
  created->ownTarget = std::move(target);
  created->window = window;
  cairo_matrix_init_identity(&created->world);
  *graphics = created;
  return Ok;
}

cairo_filter_t Filter(const GpGraphics* graphics) {
  switch (graphics->interpolation) {
    case InterpolationModeNearestNeighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeBicubic: return CAIRO_FILTER_BEST;
    // Default, LowQuality, HighQuality and both bilinear modes all end up here.
    default: return CAIRO_FILTER_BILINEAR;
  }
}

GpStatus CheckDraw(GpGraphics* graphics, GpBitmap* bitmap) {
  if (graphics == nullptr || bitmap == nullptr) return InvalidParameter;
  // The destination and the source are each refused while locked.
  return graphics->target->locked || bitmap->locked ? WrongState : Ok;
}

// Draws the source rectangle of the bitmap into the destination rectangle, both in world units.
GpStatus DrawBitmapRect(GpGraphics* graphics, GpBitmap* bitmap, double x, double y, double width, double height,
                        double sourceX, double sourceY, double sourceWidth, double sourceHeight) {
  // Empty, negative or NaN sizes and non-finite positions draw nothing and report success; the
  // negated tests are what catch NaN.
  if (!(width > 0) || !(height > 0) || !(sourceWidth > 0) || !(sourceHeight > 0) || !std::isfinite(x) ||
      !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    return Ok;
  }
  // The whole bitmap is copied first: a graphics may draw its own bitmap into itself.
  cairo_surface_t* source = GdiPlusDrawing::PremultipliedCopy(bitmap, 0, 0, bitmap->width, bitmap->height);
  if (source == nullptr) return OutOfMemory;
  const cairo_filter_t filter = Filter(graphics);
  // Where the destination's pixel centres lie on integer coordinates, the source's do too.
  // Filtered samples beyond the source blend with transparent black, as GDI+'s do, so a scaled
  // image's outer pixels fade.
  const double centre = GdiPlusDrawing::PixelCentreShift(graphics, GdiPlusDrawing::Kind::Fill);
  // Draw calls this lambda twice, once to measure and once to paint, and both calls share the one
  // source copy.
  GpStatus status = GdiPlusDrawing::Draw(graphics, GdiPlusDrawing::Kind::Fill, [&](cairo_t* cr) {
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_matrix_t map;
    // The pattern matrix subtracts the destination origin, scales, then adds the source origin and
    // the centre. For example, with destination x 10 and width 20, source x 0 and width 10, and a
    // centre of 0.5, user x 10 samples 0.5 and user x 12 samples 1.5.
    cairo_matrix_init_translate(&map, sourceX + centre, sourceY + centre);
    cairo_matrix_scale(&map, sourceWidth / width, sourceHeight / height);
    cairo_matrix_translate(&map, -x, -y);
    cairo_pattern_set_matrix(pattern, &map);
    cairo_pattern_set_filter(pattern, filter);
    // Nearest-neighbour sampling pads the edges, so a sample that rounds just outside the source
    // still takes an edge pixel rather than transparency.
    cairo_pattern_set_extend(pattern, filter == CAIRO_FILTER_NEAREST ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pattern);
    // cairo_set_source takes its own reference to the pattern, so it can be released here.
    cairo_pattern_destroy(pattern);
  });
  // The source is destroyed only after Draw has run both builds.
  cairo_surface_destroy(source);
  return status;
}

}  // namespace

namespace GdiPlusDrawing {

// The rectangle is cut to the bitmap, and column 0 of the copy is the cut's left edge. For
// example, x -5 with width 10 on an 8-wide bitmap gives columns 0 to 4. The sums use 64 bits so
// that x + width cannot overflow.
cairo_surface_t* PremultipliedCopy(const GpBitmap* bitmap, INT x, INT y, INT width, INT height) {
  const INT left = std::max(x, 0);
  const INT top = std::max(y, 0);
  const INT right = static_cast<INT>(std::min<int64_t>(int64_t{x} + width, bitmap->width));
  const INT bottom = static_cast<INT>(std::min<int64_t>(int64_t{y} + height, bitmap->height));
  if (right <= left || bottom <= top) return nullptr;
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  // Cairo requires a flush before its data is written directly, and a mark_dirty after the writes,
  // which happens below.
  cairo_surface_flush(copy);
  BYTE* pixels = cairo_image_surface_get_data(copy);
  const int stride = cairo_image_surface_get_stride(copy);
  for (INT row = top; row < bottom; ++row) {
    const uint32_t* from = bitmap->Row(row);
    auto* to = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(row - top) * stride);
    for (INT column = left; column < right; ++column) to[column - left] = GdiPlusPixels::Premultiply(from[column]);
  }
  cairo_surface_mark_dirty(copy);
  return copy;
}

}  // namespace GdiPlusDrawing

GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics) {
  if (graphics == nullptr) return InvalidParameter;
  *graphics = nullptr;
  // The screen lends no pixels here: its graphics draws nothing, but bitmaps can be made for it.
  if (window == nullptr) return NewGraphicsOver(nullptr, 0, 0, 0, nullptr, graphics);
  Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window);
  if (pixels == nullptr) return Win32Error;
  // The row step is the width, because the window store keeps its rows back to back.
  return NewGraphicsOver(pixels->Row(0), pixels->Width(), pixels->Height(), pixels->Width(), window, graphics);
}

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
  if (graphics == nullptr) return InvalidParameter;
  *graphics = nullptr;
  Platform::Win32::DeviceContextPixels pixels;
  if (!Platform::Win32::PixelsOfDC(dc, pixels)) return Win32Error;
  return NewGraphicsOver(pixels.firstRow, pixels.width, pixels.height, pixels.rowStep, pixels.window, graphics);
}

GpStatus GdipFlush(GpGraphics* graphics, FlushIntention intention) {
  UNREFERENCED_PARAMETER(intention);
  if (graphics == nullptr) return InvalidParameter;
  // drawn is reset even for a graphics that has no window, so each flush starts a fresh area.
  const RECT drawn = std::exchange(graphics->drawn, RECT{0, 0, 0, 0});
  // Pixels nobody drew here are shown already: a graphics made only to make a bitmap for the
  // window shows nothing when it goes.
  if (graphics->window != nullptr && drawn.right > drawn.left && drawn.bottom > drawn.top) {
    Platform::Win32::WindowPixelsChanged(graphics->window, drawn);
  }
  return Ok;
}

GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi) {
  if (graphics == nullptr || dpi == nullptr) return InvalidParameter;
  *dpi = 96;
  return Ok;
}

GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi) { return GdipGetDpiX(graphics, dpi); }

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  // Values outside Default through HighQualityBicubic are refused and leave the current mode in
  // place.
  if (graphics == nullptr || mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic) {
    return InvalidParameter;
  }
  graphics->interpolation = mode;
  return Ok;
}

GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* graphics, GpBitmap** bitmap) {
  if (graphics == nullptr) return InvalidParameter;
  // The graphics is only checked for null. Its size and format play no part: the bitmap is
  // requested as 32bppARGB with stride 0 and no scan0.
  return GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, bitmap);
}

GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, REAL x, REAL y, REAL width, REAL height,
                               REAL sourceX, REAL sourceY, REAL sourceWidth, REAL sourceHeight, GpUnit sourceUnit,
                               const GpImageAttributes* attributes, void* callback, void* callbackData) {
  UNREFERENCED_PARAMETER(attributes);
  UNREFERENCED_PARAMETER(callbackData);
  GpBitmap* bitmap = AsBitmap(image);
  if (GpStatus status = CheckDraw(graphics, bitmap); status != Ok) return status;
  // Only pixel source units are drawn, and only without a callback; the image attributes are
  // ignored.
  if (sourceUnit != UnitPixel || callback != nullptr) return NotImplemented;
  return DrawBitmapRect(graphics, bitmap, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
}

GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height,
                                INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight, GpUnit sourceUnit,
                                const GpImageAttributes* attributes, void* callback, void* callbackData) {
  return GdipDrawImageRectRect(graphics, image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                               static_cast<REAL>(height), static_cast<REAL>(sourceX), static_cast<REAL>(sourceY),
                               static_cast<REAL>(sourceWidth), static_cast<REAL>(sourceHeight), sourceUnit,
                               attributes, callback, callbackData);
}

GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT sourceX, INT sourceY,
                                 INT sourceWidth, INT sourceHeight, GpUnit sourceUnit) {
  // The destination size is set to the source size, so the image is drawn 1:1 in world units.
  return GdipDrawImageRectRectI(graphics, image, x, y, sourceWidth, sourceHeight, sourceX, sourceY, sourceWidth,
                                sourceHeight, sourceUnit, nullptr, nullptr, nullptr);
}

GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr) return InvalidParameter;
  return GdipDrawImagePointRectI(graphics, image, x, y, 0, 0, bitmap->width, bitmap->height, UnitPixel);
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr) return InvalidParameter;
  return GdipDrawImageRectRectI(graphics, image, x, y, width, height, 0, 0, bitmap->width, bitmap->height, UnitPixel,
                                nullptr, nullptr, nullptr);
}

GpTexture::~GpTexture() {
  if (tile != nullptr) cairo_surface_destroy(tile);
}

// The pattern lives in user space, so tiles begin at the world origin. The shift moves them so
// that tile pixel centres land on destination pixel centres.
void GpTexture::SetSource(cairo_t* cr, double shift) const {
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  cairo_matrix_t map;
  cairo_matrix_init_translate(&map, shift, shift);
  cairo_pattern_set_matrix(pattern, &map);
  // Clamp uses EXTEND_NONE, which leaves transparent black outside the single tile.
  cairo_pattern_set_extend(pattern, wrap == WrapModeClamp ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

GpStatus GdipCreateTexture2I(GpImage* image, GpWrapMode wrap, INT x, INT y, INT width, INT height,
                             GpTexture** texture) {
  GpBitmap* bitmap = AsBitmap(image);
  // The checks run in this order: null pointers or a bad wrap return InvalidParameter, a rectangle
  // outside the bitmap returns OutOfMemory, and a locked bitmap returns WrongState.
  if (bitmap == nullptr || texture == nullptr || wrap < WrapModeTile || wrap > WrapModeClamp) return InvalidParameter;
  *texture = nullptr;
  // For example, on a 16-wide bitmap, x 10 with width 8 reaches 18 and is refused.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t{x} + width > bitmap->width ||
      int64_t{y} + height > bitmap->height) {
    return OutOfMemory;
  }
  if (bitmap->locked) return WrongState;
  auto* created = new (std::nothrow) GpTexture;
  if (created == nullptr) return OutOfMemory;
  // The rectangle lies inside the bitmap, so a null copy here can only be an allocation failure.
  created->tile = GdiPlusDrawing::PremultipliedCopy(bitmap, x, y, width, height);
  created->wrap = wrap;
  if (created->tile == nullptr) {
    delete created;
    return OutOfMemory;
  }
  *texture = created;
  return Ok;
}

GpStatus GdipCreateTexture(GpImage* image, GpWrapMode wrap, GpTexture** texture) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr) return InvalidParameter;
  return GdipCreateTexture2I(image, wrap, 0, 0, bitmap->width, bitmap->height, texture);
}

GpStatus GdipCreateTextureIA(GpImage* image, const GpImageAttributes* attributes, REAL x, REAL y, REAL width,
                             REAL height, GpTexture** texture) {
  UNREFERENCED_PARAMETER(attributes);
  // Each value is floored and then kept within the INT range. For example, 2.7 gives 2 and -0.5
  // gives -1, which GdipCreateTexture2I then refuses.
  const auto whole = [](REAL v) { return static_cast<INT>(std::clamp<double>(std::floor(v), -2147483648.0, 2147483647.0)); };
  return GdipCreateTexture2I(image, WrapModeTile, whole(x), whole(y), whole(width), whole(height), texture);
}

GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cached) {
  // The graphics is only checked for null. The pixels are copied straight, so later changes to the
  // bitmap do not reach the cached copy.
  if (bitmap == nullptr || graphics == nullptr || cached == nullptr) return InvalidParameter;
  *cached = nullptr;
  if (bitmap->locked) return WrongState;
  auto* created = new (std::nothrow) GpCachedBitmap;
  if (created == nullptr) return OutOfMemory;
  created->width = bitmap->width;
  created->height = bitmap->height;
  created->pixels.reserve(static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height));
  for (INT y = 0; y < bitmap->height; ++y) {
    // Each row is appended without its stride padding, which gives the packed layout that
    // GdipDrawCachedBitmap's view relies on.
    created->pixels.insert(created->pixels.end(), bitmap->Row(y), bitmap->Row(y) + bitmap->width);
  }
  *cached = created;
  return Ok;
}

GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cached) {
  if (cached == nullptr) return InvalidParameter;
  delete cached;
  return Ok;
}

// Cached bitmaps are drawn 1:1: only the translation of the world transform moves them.
GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cached, INT x, INT y) {
  if (graphics == nullptr || cached == nullptr) return InvalidParameter;
  if (graphics->target->locked) return WrongState;
  // A view over the cached pixels, alive only for this call; it owns nothing.
  GpBitmap view;
  view.width = cached->width;
  view.height = cached->height;
  view.stride = cached->width * 4;
  view.scan0 = reinterpret_cast<BYTE*>(cached->pixels.data());
  const cairo_matrix_t world = graphics->world;
  // Only the translation is kept, rounded to whole pixels, and any scale or rotation is dropped.
  // For example, x0 10.4 with x 3 gives a left edge of 13.
  const double left = std::round(world.x0 + x);
  const double top = std::round(world.y0 + y);
  // The world and the interpolation are swapped out only for this draw and put back afterwards,
  // whether or not it succeeded.
  cairo_matrix_init_identity(&graphics->world);
  const InterpolationMode interpolation = graphics->interpolation;
  graphics->interpolation = InterpolationModeNearestNeighbor;
  const GpStatus status = DrawBitmapRect(graphics, &view, left, top, cached->width, cached->height, 0, 0,
                                         cached->width, cached->height);
  graphics->interpolation = interpolation;
  graphics->world = world;
  return status;
}

GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, ARGB background) {
  if (bitmap == nullptr || result == nullptr) return InvalidParameter;
  *result = nullptr;
  if (bitmap->locked) return WrongState;
  BITMAPINFO info{};
  // A negative height makes a top-down DIB, so row 0 comes first in memory and 32-bit rows are
  // exactly width * 4 bytes.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), bitmap->width, -bitmap->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (made == nullptr) return Win32Error;
  // Each pixel is laid over the background; GDI keeps the result premultiplied, as a window shows it.
  const uint32_t under = GdiPlusPixels::Premultiply(background);
  auto* to = static_cast<uint32_t*>(bits);
  for (INT y = 0; y < bitmap->height; ++y) {
    const uint32_t* row = bitmap->Row(y);
    for (INT x = 0; x < bitmap->width; ++x) {
      const uint32_t over = GdiPlusPixels::Premultiply(row[x]);
      // keep is the share of the background left visible, that is, 255 minus the pixel's alpha.
      const uint32_t keep = 255 - (over >> 24);
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // This is source-over in premultiplied values, rounded to the nearest. For example,
        // alpha-128 red (premultiplied red 128) over opaque white gives red 128 + 127, green and
        // blue 0 + 127, and alpha 255.
        const uint32_t channel = ((over >> shift) & 0xFF) + (((under >> shift) & 0xFF) * keep + 127) / 255;
        // The cap keeps a rounded sum from spilling into the next channel.
        pixel |= std::min<uint32_t>(channel, 255) << shift;
      }
      to[static_cast<size_t>(y) * static_cast<size_t>(bitmap->width) + static_cast<size_t>(x)] = pixel;
    }
  }
  *result = made;
  return Ok;
}
