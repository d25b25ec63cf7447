// 32bppARGB bitmaps: creation, pixels, bounds and lock-bits.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"

#include <cstring>
#include <new>

using namespace Gdiplus;

namespace GdiPlusPixels {

// Scales each colour channel by alpha with rounding, (c*a+127)/255: channel 255 at alpha 128 gives
// (32640+127)/255 = 128. Opaque pixels come back unchanged without the arithmetic.
uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 255) {
    return argb;
  }
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
         channel(argb & 0xFF);
}

// Reverses Premultiply with rounding, (c*255 + a/2)/a, clamped because a channel above its alpha
// would exceed a byte. For example, 128 at alpha 128 gives 32704/128 = 255. Alpha 0 returns
// transparent black, since the colour cannot be recovered.
uint32_t Unpremultiply(uint32_t pargb) {
  const uint32_t a = pargb >> 24;
  if (a == 255) {
    return pargb;
  }
  if (a == 0) {
    return 0;
  }
  auto channel = [a](uint32_t c) {
    const uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (channel((pargb >> 16) & 0xFF) << 16) | (channel((pargb >> 8) & 0xFF) << 8) |
         channel(pargb & 0xFF);
}

}  // namespace GdiPlusPixels

namespace {

// Cairo's image surfaces stop at 32767 pixels a side; every drawing goes through one.
constexpr INT MaxSide = 32767;

// Yields null for any image that is not a GpBitmap, so the getters below answer InvalidParameter
// for it.
GpBitmap* AsBitmap(GpImage* image) { return dynamic_cast<GpBitmap*>(image); }

}  // namespace

GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap) {
  if (bitmap == nullptr) {
    return InvalidParameter;
  }
  *bitmap = nullptr;
  // Only 32bppARGB is created. Bad sizes in that format are InvalidParameter; any other format is
  // NotImplemented, even when its sizes are also bad.
  if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB) {
    return format == PixelFormat32bppARGB ? InvalidParameter : NotImplemented;
  }
  // A caller's buffer needs a non-zero stride that is a multiple of 4 and whose magnitude holds at
  // least width pixels. For width 10, a stride of 40 or -40 passes, but 36 fails.
  if (scan0 != nullptr && (stride == 0 || stride % 4 != 0 || (stride > 0 && stride / 4 < width) ||
                           (stride < 0 && -(stride / 4) < width))) {
    return InvalidParameter;
  }
  // Checked after the parameters, so an oversized request with a bad stride still reports
  // InvalidParameter.
  if (width > MaxSide || height > MaxSide) {
    return OutOfMemory;
  }
  auto* created = new (std::nothrow) GpBitmap;
  if (created == nullptr) {
    return OutOfMemory;
  }
  created->width = width;
  created->height = height;
  // A caller's buffer is used in place; the bitmap keeps only its address and stride.
  if (scan0 != nullptr) {
    created->stride = stride;
    created->scan0 = scan0;
  } else {
    try {
      // Own pixels start as zero, one element per pixel, which the stride of width*4 bytes below
      // relies on.
      created->owned.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
      delete created;
      return OutOfMemory;
    }
    created->stride = width * 4;
    created->scan0 = reinterpret_cast<BYTE*>(created->owned.data());
  }
  *bitmap = created;
  return Ok;
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (image == nullptr) {
    return InvalidParameter;
  }
  delete image;
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, UINT* width) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr || width == nullptr) {
    return InvalidParameter;
  }
  *width = static_cast<UINT>(bitmap->width);
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, UINT* height) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr || height == nullptr) {
    return InvalidParameter;
  }
  *height = static_cast<UINT>(bitmap->height);
  return Ok;
}

GpStatus GdipGetImageBounds(GpImage* image, GpRectF* bounds, GpUnit* unit) {
  GpBitmap* bitmap = AsBitmap(image);
  if (bitmap == nullptr || bounds == nullptr || unit == nullptr) {
    return InvalidParameter;
  }
  *bounds = {0, 0, static_cast<REAL>(bitmap->width), static_cast<REAL>(bitmap->height)};
  *unit = UnitPixel;
  return Ok;
}

GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, ARGB color) {
  // Writes the ARGB value as given, without premultiplying. Refused while locked, so that a later
  // write-back from a copied lock cannot overwrite it.
  if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) {
    return InvalidParameter;
  }
  if (bitmap->locked) {
    return WrongState;
  }
  bitmap->Row(y)[x] = color;
  return Ok;
}

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, ARGB* color) {
  if (bitmap == nullptr || color == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) {
    return InvalidParameter;
  }
  if (bitmap->locked) {
    return WrongState;
  }
  *color = bitmap->Row(y)[x];
  return Ok;
}

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* data) {
  // At least one of read or write must be requested.
  if (bitmap == nullptr || data == nullptr || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0) {
    return InvalidParameter;
  }
  const GpRect area = rect != nullptr ? *rect : GpRect{0, 0, bitmap->width, bitmap->height};
  // Written as Width > width - X so that X + Width cannot overflow INT.
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 || area.Width > bitmap->width - area.X ||
      area.Height > bitmap->height - area.Y) {
    return InvalidParameter;
  }
  if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB) {
    return NotImplemented;
  }
  // With a caller buffer, Scan0 and Stride come in through data and must hold Width pixels per
  // row.
  if ((flags & ImageLockModeUserInputBuf) != 0 &&
      (data->Scan0 == nullptr || data->Stride / 4 < area.Width || data->Stride % 4 != 0)) {
    return InvalidParameter;
  }
  // Only one lock at a time; a second lock is WrongState until UnlockBits.
  if (bitmap->locked) {
    return WrongState;
  }
  BYTE* buffer = nullptr;
  INT stride = area.Width * 4;
  // As GDI+ does for a bitmap's own format, the lock hands out the pixels themselves: the address
  // stays good after the unlock, for as long as the bitmap lives.
  const bool inPlace = format == PixelFormat32bppARGB && (flags & ImageLockModeUserInputBuf) == 0;
  if (inPlace) {
    buffer = reinterpret_cast<BYTE*>(bitmap->Row(area.Y) + area.X);
    stride = bitmap->stride;
  } else if ((flags & ImageLockModeUserInputBuf) != 0) {
    buffer = static_cast<BYTE*>(data->Scan0);
    stride = data->Stride;
  } else {
    // Otherwise a temporary buffer, tightly packed at Width*4 bytes per row, lives in the bitmap
    // until the unlock clears it.
    bitmap->lockBuffer.assign(static_cast<size_t>(area.Width) * static_cast<size_t>(area.Height), 0);
    buffer = reinterpret_cast<BYTE*>(bitmap->lockBuffer.data());
  }
  // A read lock fills the buffer now, premultiplying for PARGB. An in-place lock needs no copy. A
  // write-only lock leaves the temporary buffer zeroed, or leaves a caller's buffer as it was.
  if ((flags & ImageLockModeRead) != 0 && !inPlace) {
    for (INT row = 0; row < area.Height; ++row) {
      const uint32_t* from = bitmap->Row(area.Y + row) + area.X;
      auto* to = reinterpret_cast<uint32_t*>(buffer + static_cast<ptrdiff_t>(row) * stride);
      for (INT column = 0; column < area.Width; ++column) {
        to[column] = format == PixelFormat32bppPARGB ? GdiPlusPixels::Premultiply(from[column]) : from[column];
      }
    }
  }
  // UnlockBits works only from this saved state; it never reads the BitmapData passed to it.
  bitmap->locked = true;
  bitmap->lockedInPlace = inPlace;
  bitmap->lockedRect = area;
  bitmap->lockedFlags = flags;
  bitmap->lockedFormat = format;
  bitmap->lockedScan0 = buffer;
  bitmap->lockedStride = stride;
  data->Width = static_cast<UINT>(area.Width);
  data->Height = static_cast<UINT>(area.Height);
  data->Stride = stride;
  data->PixelFormat = format;
  data->Scan0 = buffer;
  data->Reserved = 0;
  return Ok;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
  if (bitmap == nullptr || data == nullptr) {
    return InvalidParameter;
  }
  if (!bitmap->locked) {
    return WrongState;
  }
  // Only a write lock that was not in place copies back, unpremultiplying PARGB. Writes through an
  // in-place lock have already landed in the pixels.
  if ((bitmap->lockedFlags & ImageLockModeWrite) != 0 && !bitmap->lockedInPlace) {
    const GpRect& area = bitmap->lockedRect;
    for (INT row = 0; row < area.Height; ++row) {
      const auto* from = reinterpret_cast<const uint32_t*>(bitmap->lockedScan0 +
                                                           static_cast<ptrdiff_t>(row) * bitmap->lockedStride);
      uint32_t* to = bitmap->Row(area.Y + row) + area.X;
      for (INT column = 0; column < area.Width; ++column) {
        to[column] =
            bitmap->lockedFormat == PixelFormat32bppPARGB ? GdiPlusPixels::Unpremultiply(from[column]) : from[column];
      }
    }
  }
  bitmap->locked = false;
  // Clearing and then calling shrink_to_fit asks to give back the temporary buffer's storage, not
  // just empty it.
  bitmap->lockBuffer.clear();
  bitmap->lockBuffer.shrink_to_fit();
  return Ok;
}
