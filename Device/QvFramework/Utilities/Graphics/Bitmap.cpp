/*
 * Implements the skin bitmaps: a process-wide map keyed by upper-cased location hands out one
 * decoded root per picture, and sub-bitmaps point at that root and read its GDI+ image through
 * their own offsets. Roots made in memory own a zero-filled pixel buffer that their GDI+ image is
 * built on. LBitmapData either locks a part of a root's image for its own lifetime or wraps a
 * buffer of its own. Colorized results are either a fresh fill, or a copy of an image that is then
 * tinted (uniform fill) or painted over with a gradient. Each cache entry counts one internal
 * reference, which CheckUnique gives back when it removes the entry, and a flag set at exit keeps
 * late releases away from the destroyed map.
 */
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Com/Stream.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

// Set when the cache is destroyed at exit. A bitmap that another static holder (a skin registry)
// still holds then gets its last releases after the cache, or from the cache's own destruction, and
// must not search a map that is going or gone.
bool g_namedBitmapsGone = false;

// Wraps the map only so that its destructor can raise g_namedBitmapsGone; copying is deleted
// because one instance lives as the function-local static below.
struct NamedBitmapCache {
  NamedBitmapCache() = default;
  NamedBitmapCache(const NamedBitmapCache&) = delete;
  NamedBitmapCache& operator=(const NamedBitmapCache&) = delete;
  ~NamedBitmapCache() { g_namedBitmapsGone = true; }

  LBitmap::NamedBitmapMap bitmaps;
};

// Constructed on the first call rather than at load, so code running during static initialization
// can already use it.
LBitmap::NamedBitmapMap& NamedBitmaps() {
  static NamedBitmapCache cache;
  return cache.bitmaps;
}

// Adds in 64 bits and clamps to the LONG range, so an area offset plus a coordinate cannot wrap:
// 2147483000 + 1000 gives 2147483647.
LONG SaturatedSum(LONG a, LONG b) {
  return static_cast<LONG>(
      std::clamp<LONGLONG>(LONGLONG{a} + b, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Truncated toward zero and saturated; NaN gives 0.
LONG SaturatedInteger(double value) {
  // Only NaN compares unequal to itself.
  if (!(value == value)) return 0;
  // Clamped as a double before the cast, so out-of-range values never reach the conversion: -3.7
  // gives -3, 5e9 gives 2147483647.
  return static_cast<LONG>(
      std::clamp<double>(std::trunc(value), std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Both sides must lie in 1..MaxSide, and their product, formed in 64 bits, must not exceed
// MaxPixels.
bool FitsTheBound(LONG width, LONG height) {
  return width > 0 && height > 0 && width <= LBitmap::MaxSide && height <= LBitmap::MaxSide &&
         LONGLONG{width} * height <= LBitmap::MaxPixels;
}

// The part of the area inside a picture of the size; empty (width or height 0) when none.
Gdiplus::Rect Overlap(LONG x, LONG y, LONG width, LONG height, LONG pictureWidth, LONG pictureHeight) {
  // Worked in 64 bits so x + width cannot overflow; a negative width or height counts as 0. Area
  // (-5, 10, 20, 5) in a 12×12 picture gives left 0, top 10, right 12, bottom 12, so (0, 10, 12,
  // 2).
  const LONGLONG left = std::max<LONGLONG>(x, 0);
  const LONGLONG top = std::max<LONGLONG>(y, 0);
  const LONGLONG right = std::min<LONGLONG>(LONGLONG{x} + std::max<LONG>(width, 0), pictureWidth);
  const LONGLONG bottom = std::min<LONGLONG>(LONGLONG{y} + std::max<LONG>(height, 0), pictureHeight);
  // Callers test Width alone, so no overlap must zero every field.
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {static_cast<INT>(left), static_cast<INT>(top), static_cast<INT>(right - left),
          static_cast<INT>(bottom - top)};
}

// The decoded picture of the location, or null.
GpBitmap* Decode(const String& location) {
  GlobalMemoryBlock block;
  GpBitmap* decoded = nullptr;
  IStream* stream = nullptr;
  if (SUCCEEDED(LoadFileOrResourceToGlobal(location, u"GDIPLUS", block)) &&
      CreateStreamOnHGlobal(block.handle, FALSE, &stream) == S_OK) {
    Gdiplus::Status status = GdipCreateBitmapFromStream(stream, &decoded);
    // Reading a pixel makes GDI+ decode now, while the stream and its memory still exist.
    Gdiplus::ARGB first = 0;
    if (status == Gdiplus::Ok) status = GdipBitmapGetPixel(decoded, 0, 0, &first);
    stream->Release();
    // A failed decode or pixel read disposes of the half-made bitmap, so callers get either null
    // or a picture already decoded.
    if (status != Gdiplus::Ok && decoded != nullptr) {
      GdipDisposeImage(reinterpret_cast<GpImage*>(decoded));
      decoded = nullptr;
    }
  }
  GlobalFree(block.handle);
  return decoded;
}

// Owns a GDI+ graphics context on an image for one scope; a failure is recorded on the image and
// leaves Get() null, which each user checks before drawing.
class GraphicsOf {
 public:
  explicit GraphicsOf(const LGdiPlusImage& image) {
    image.Record(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(image.GetBitmap()), &m_graphics));
  }
  ~GraphicsOf() {
    if (m_graphics != nullptr) GdipDeleteGraphics(m_graphics);
  }
  GraphicsOf(const GraphicsOf&) = delete;
  GraphicsOf& operator=(const GraphicsOf&) = delete;
  GpGraphics* Get() const { return m_graphics; }

 private:
  GpGraphics* m_graphics = nullptr;
};

}  // namespace

// Holds the bitmap in m_bitmap so the destructor can still reach its image to unlock it.
LBitmapData::LBitmapData(const ConstRCPtr<LBitmap>& bitmap, UINT lockMode, const RCPtr<LPixelBuffer<LONG>>& pixels)
    : m_bitmap(bitmap) {
  if (pixels) ThrowDomainError(QV_FAILURE_TEXT("Domain Error : Qv::LBitmapData::LBitmapData"));
  const LGdiPlusImage* image = bitmap ? bitmap->GetImage() : nullptr;
  if (image == nullptr || image->GetBitmap() == nullptr) return;
  // Only the part of the area inside the picture is locked; a lock outside the picture would fail.
  const Gdiplus::Rect area = Overlap(bitmap->GetX(), bitmap->GetY(), bitmap->GetWidth(), bitmap->GetHeight(),
                                     image->GetWidth(), image->GetHeight());
  // No overlap leaves m_lock zeroed, so sizes read 0 and GetPixelPointer returns null.
  if (area.Width == 0) return;
  if (image->Record(GdipBitmapLockBits(image->GetBitmap(), &area, lockMode, Gdiplus::PixelFormat32bppARGB, &m_lock)) !=
      Gdiplus::Ok) {
    // Resetting after a failure keeps Scan0 null, which is what the destructor and GetPixelPointer
    // test.
    m_lock = {};
  }
}

LBitmapData::LBitmapData(const RCPtr<LPixelBuffer<LONG>>& pixels) : m_pixels(pixels) {}

LBitmapData::~LBitmapData() {
  if (m_lock.Scan0 != nullptr) GdipBitmapUnlockBits(m_bitmap->GetImage()->GetBitmap(), &m_lock);
}

RCPtr<LBitmapData> LBitmapData::CreateOwning(LONG width, LONG height, LONG stride) {
  const RCPtr<LPixelBuffer<LONG>> pixels(new LPixelBuffer<LONG>(width, height, stride, nullptr));
  return RCPtr<LBitmapData>(new LBitmapData(pixels));
}

// Owned pixels take precedence over a lock; data with neither reports 0.
LONG LBitmapData::GetWidth() const { return m_pixels ? m_pixels->GetWidth() : static_cast<LONG>(m_lock.Width); }

LONG LBitmapData::GetHeight() const { return m_pixels ? m_pixels->GetHeight() : static_cast<LONG>(m_lock.Height); }

LONG LBitmapData::GetStride() const { return m_pixels ? m_pixels->GetStride() : m_lock.Stride; }

LONG* LBitmapData::GetPixelPointer(LONG x, LONG y) {
  if (m_pixels) return m_pixels->GetPixelPointer(x, y);
  // Coordinates are relative to the locked rectangle, that is the overlap's top-left, not the
  // bitmap's area.
  if (m_lock.Scan0 == nullptr || x < 0 || y < 0 || static_cast<ULONG>(x) >= m_lock.Width ||
      static_cast<ULONG>(y) >= m_lock.Height) {
    return nullptr;
  }
  // Row offset formed in 64 bits with the signed stride; 32bppARGB pixels are 4 bytes each.
  return reinterpret_cast<LONG*>(static_cast<BYTE*>(m_lock.Scan0) + static_cast<LONGLONG>(y) * m_lock.Stride +
                                 static_cast<LONGLONG>(x) * 4);
}

LBitmap::LBitmap(const String& location, const String& key) : m_location(location), m_key(key) {
  GpBitmap* decoded = Decode(location);
  // Without a decoded picture the size stays 0 × 0 and no image is set, which GetCachedBitmap
  // rejects.
  if (decoded == nullptr) return;
  m_image = RCPtr<LGdiPlusImage>(new LGdiPlusImage(decoded));
  m_width = m_image->GetWidth();
  m_height = m_image->GetHeight();
}

LBitmap::LBitmap(const RCPtr<LGdiPlusImage>& image) : m_image(image) {
  if (!image) return;
  m_width = image->GetWidth();
  m_height = image->GetHeight();
}

// Taking the parent's parent when there is one keeps every sub-bitmap pointing straight at a root,
// so Root() needs only one step.
LBitmap::LBitmap(const ConstRCPtr<LBitmap>& of, LONG x, LONG y, LONG width, LONG height)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_parent(of && of->m_parent ? of->m_parent : of) {}

LBitmap::~LBitmap() = default;

ConstRCPtr<LBitmap> LBitmap::GetCachedBitmap(const String& location) {
  // Resource names starting with "::" are only upper-cased; file paths are first expanded to their
  // long form, so short and long spellings of one file share a key.
  const String key = location.StartsWith(u"::") ? location.ToUpper() : File::GetLongPath(location).ToUpper();
  NamedBitmapMap& bitmaps = NamedBitmaps();
  const auto found = bitmaps.find(key);
  if (found != bitmaps.end()) return found->second;
  const ConstRCPtr<LBitmap> loaded(new LBitmap(location, key));
  const LGdiPlusImage* image = loaded->m_image.Get();
  // A failed load is returned empty and never inserted, so a later call tries loading again.
  if (image == nullptr || image->GetWidth() != loaded->m_width || image->GetHeight() != loaded->m_height) {
    return ConstRCPtr<LBitmap>();
  }
  // Only a new entry adds the internal reference that CheckUnique later removes together with the
  // entry.
  if (bitmaps.emplace(key, loaded).second) const_cast<LBitmap&>(*loaded).AddInternalRefs(1);
  return loaded;
}

ULONG LBitmap::GetCachedBitmapCount() { return static_cast<ULONG>(NamedBitmaps().size()); }

ConstRCPtr<LBitmap> LBitmap::GetSubBitmap(LONG x, LONG y, LONG width, LONG height) const {
  // A non-positive width or height discards x and y as well and cuts this whole area.
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    width = m_width;
    height = m_height;
  }
  // Offsets are added to this area's, saturated, and the parent is this bitmap's root: cutting (2,
  // 3) from a sub-bitmap at (10, 20) gives an area at (12, 23) of the root.
  return ConstRCPtr<LBitmap>(
      new LBitmap(ConstRCPtr<LBitmap>(&Root()), SaturatedSum(m_x, x), SaturatedSum(m_y, y), width, height));
}

LGdiPlusImage* LBitmap::GetImage() const {
  // Only roots carry an image, and parents are always roots, so one step up is enough.
  if (m_image) return m_image.Get();
  return m_parent ? m_parent->m_image.Get() : nullptr;
}

intptr_t LBitmap::GetHandle(const ConstRCPtr<LBitmap>& bitmap) {
  // The image pointer serves as the handle, so every bitmap cut from one root returns the same
  // value.
  return bitmap ? reinterpret_cast<intptr_t>(bitmap->GetImage()) : 0;
}

RCPtr<LBitmapData> LBitmap::GetBitmapData() const {
  // Locks the root rather than this area, so the data's coordinates are those of the root's part
  // inside the picture.
  return RCPtr<LBitmapData>(
      new LBitmapData(ConstRCPtr<LBitmap>(&Root()), Gdiplus::ImageLockModeRead, RCPtr<LPixelBuffer<LONG>>()));
}

RGBAColor LBitmap::GetPixel(LONG x, LONG y) const {
  const LGdiPlusImage* image = GetImage();
  if (image == nullptr || image->GetBitmap() == nullptr) return RGBAColor();
  Gdiplus::ARGB argb = 0;
  // Coordinates are shifted by the area's offset; a point outside the picture makes GDI+ fail,
  // which yields transparent black.
  if (image->Record(GdipBitmapGetPixel(image->GetBitmap(), SaturatedSum(m_x, x), SaturatedSum(m_y, y), &argb)) !=
      Gdiplus::Ok) {
    return RGBAColor();
  }
  return RGBAColor(static_cast<ULONG>(argb));
}

RCPtr<LBitmap> LBitmap::CreateInMemory(LONG width, LONG height, const char* failure) {
  // The bound is checked before any pixel buffer is allocated.
  if (!FitsTheBound(width, height)) ThrowRuntimeError(failure);
  RCPtr<LBitmap> bitmap(new LBitmap());
  bitmap->m_width = width;
  bitmap->m_height = height;
  bitmap->m_pixelData = LBitmapData::CreateOwning(width, height, 0);
  LONG* first = bitmap->m_pixelData->GetPixelPointer(0, 0);
  GpBitmap* image = nullptr;
  // The image is built directly on the buffer's memory, so it draws into those pixels and
  // m_pixelData must stay alive as long as m_image.
  if (first == nullptr ||
      GdipCreateBitmapFromScan0(width, height, bitmap->m_pixelData->GetStride(), Gdiplus::PixelFormat32bppARGB,
                                reinterpret_cast<BYTE*>(first), &image) != Gdiplus::Ok) {
    ThrowRuntimeError(failure);
  }
  bitmap->m_image = RCPtr<LGdiPlusImage>(new LGdiPlusImage(image));
  return bitmap;
}

RCPtr<LBitmap> LBitmap::CopyToMemory(const char* failure) const {
  const LGdiPlusImage* image = GetImage();
  if (image == nullptr || image->GetBitmap() == nullptr) ThrowRuntimeError(failure);
  RCPtr<LBitmap> copy = CreateInMemory(m_width, m_height, failure);
  // Only the part of the area inside the picture is copied; the rest of the copy stays zero, that
  // is transparent black.
  const Gdiplus::Rect inside = Overlap(m_x, m_y, m_width, m_height, image->GetWidth(), image->GetHeight());
  if (inside.Width == 0) return copy;
  Gdiplus::BitmapData locked{};
  if (image->Record(GdipBitmapLockBits(image->GetBitmap(), &inside, Gdiplus::ImageLockModeRead,
                                       Gdiplus::PixelFormat32bppARGB, &locked)) != Gdiplus::Ok) {
    ThrowRuntimeError(failure);
  }
  for (INT row = 0; row < inside.Height; ++row) {
    // Subtracting the area's origin turns picture coordinates into copy coordinates: an area at
    // (-5, 10) whose overlap starts at (0, 10) writes each row from column 5.
    std::memcpy(copy->m_pixelData->GetPixelPointer(inside.X - m_x, inside.Y - m_y + row),
                static_cast<const BYTE*>(locked.Scan0) + static_cast<LONGLONG>(row) * locked.Stride,
                static_cast<size_t>(inside.Width) * 4);
  }
  GdipBitmapUnlockBits(image->GetBitmap(), &locked);
  return copy;
}

ConstRCPtr<LBitmap> LBitmap::GetWriteable() const {
  // Always returns a new root, even when this bitmap is already in memory.
  return CopyToMemory(QV_FAILURE_TEXT("Runtime Error : Qv::LBitmap::GetWriteable"));
}

ConstRCPtr<LBitmap> LBitmap::CreateFilledBitmap(LONG width, LONG height, const RGBAColor& color) {
  const RCPtr<LBitmap> bitmap =
      CreateInMemory(width, height, QV_FAILURE_TEXT("Runtime Error : Qv::LBitmap::CreateFilledBitmap"));
  const LONG packed = static_cast<LONG>(color.Pack());
  // Filled row by row through GetPixelPointer because the stride may exceed width × 4.
  for (LONG y = 0; y < height; ++y) std::fill_n(bitmap->m_pixelData->GetPixelPointer(0, y), width, packed);
  return bitmap;
}

ConstRCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(LONG width, LONG height, const RGBAColor& start,
                                                        const RGBAColor& end, PointT<LONG> from, PointT<LONG> to,
                                                        bool radial) {
  // Raised before anything is allocated.
  if (radial) ThrowDomainError(QV_FAILURE_TEXT("Domain Error : Qv::LBitmap::CreateGradientFilledBitmap"));
  // Filled with `start` first, so a missing graphics context or a failed brush still leaves a
  // bitmap of the start colour.
  const ConstRCPtr<LBitmap> bitmap = CreateFilledBitmap(width, height, start);
  const GraphicsOf graphics(*bitmap->m_image);
  const GpPoint p1{from.x, from.y};
  const GpPoint p2{to.x, to.y};
  GpLineGradient* brush = nullptr;
  if (graphics.Get() == nullptr ||
      bitmap->m_image->Record(GdipCreateLineBrushI(&p1, &p2, static_cast<Gdiplus::ARGB>(start.Pack()),
                                                   static_cast<Gdiplus::ARGB>(end.Pack()), Gdiplus::WrapModeTile,
                                                   &brush)) != Gdiplus::Ok) {
    return bitmap;
  }
  // WrapModeTile repeats the gradient past `from` and `to` across the whole rectangle.
  GdipFillRectangleI(graphics.Get(), reinterpret_cast<GpBrush*>(brush), 0, 0, width, height);
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
  return bitmap;
}

ConstRCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const ConstRCPtr<IColorizer>& colorizer, float alphaFactor,
                                                   LONG width, LONG height) {
  if (width <= 0 || height <= 0 || !colorizer) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LBitmap::CreateColorizedBitmap"));
  }
  const ColorFill fill = colorizer->GetFill();
  // Only alpha is scaled by the factor; the colour channels pass through unchanged.
  const RGBAColor start(fill.color.red, fill.color.green, fill.color.blue, alphaFactor * fill.color.alpha);
  ConstRCPtr<LBitmap> made;
  if (fill.IsUniform()) {
    made = CreateFilledBitmap(width, height, start);
  } else {
    const RGBAColor end(fill.endColor.red, fill.endColor.green, fill.endColor.blue, alphaFactor * fill.endColor.alpha);
    // Fractions are of the size: width 200 and startX 0.25 give x 50, while a fraction of 1.5
    // gives 300, past the bitmap's edge.
    const auto scaled = [](LONG size, float fraction) {
      return SaturatedInteger(static_cast<double>(size) * fraction);
    };
    const PointT<LONG> from{scaled(width, fill.startX), scaled(height, fill.startY)};
    const PointT<LONG> to{scaled(width, fill.endX), scaled(height, fill.endY)};
    // A radial fill reaches the domain error raised by CreateGradientFilledBitmap.
    made = CreateGradientFilledBitmap(width, height, start, end, from, to, fill.colorType == ColorFill::RadialGradient);
  }
  // The bitmap was just made and is held only here, so setting its colorizer through const_cast
  // affects no other holder.
  const_cast<LBitmap&>(*made).m_colorizer = colorizer;
  return made;
}

// Each colour byte mixed with the colorizer's channel by m = alpha factor × the colorizer's alpha,
// the alpha byte kept. The mix of a byte depends on the byte alone, so each channel is a table.
void LBitmap::Tint(LBitmap& bitmap, const ColorFill& fill, float alphaFactor) {
  // With m 0.5 and channel 1.0, byte 0 becomes (0 + 0.5) × 255 + 0.5 = 128 and byte 255 becomes
  // 255.5, clamped to 255.
  const float m = alphaFactor * fill.color.alpha;
  const float channels[3] = {fill.color.blue, fill.color.green, fill.color.red};
  BYTE mix[3][256];
  for (int c = 0; c < 3; ++c) {
    for (int value = 0; value < 256; ++value) {
      const float mixed = (static_cast<float>(value) / 255.0f * (1.0f - m) + m * channels[c]) * 255.0f + 0.5f;
      // Clamped first: a damaged colorizer's channel or factor must not reach an undefined conversion.
      mix[c][value] = static_cast<BYTE>(mixed >= 0.0f ? std::min(mixed, 255.0f) : 0.0f);
    }
  }
  Gdiplus::BitmapData locked{};
  // The whole image of a copy made by CopyToMemory, whose image has exactly the bitmap's size.
  const Gdiplus::Rect whole{0, 0, bitmap.m_width, bitmap.m_height};
  if (bitmap.m_image->Record(GdipBitmapLockBits(bitmap.m_image->GetBitmap(), &whole,
                                                Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                                                Gdiplus::PixelFormat32bppARGB, &locked)) != Gdiplus::Ok) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LBitmap::ApplyColorizer"));
  }
  // Bytes 0 to 2 are blue, green and red; byte 3, alpha, is left unchanged.
  for (UINT y = 0; y < locked.Height; ++y) {
    BYTE* pixel = static_cast<BYTE*>(locked.Scan0) + static_cast<LONGLONG>(y) * locked.Stride;
    for (UINT x = 0; x < locked.Width; ++x, pixel += 4) {
      pixel[0] = mix[0][pixel[0]];
      pixel[1] = mix[1][pixel[1]];
      pixel[2] = mix[2][pixel[2]];
    }
  }
  GdipBitmapUnlockBits(bitmap.m_image->GetBitmap(), &locked);
}

void LBitmap::DrawGradient(LBitmap& bitmap, const ConstRCPtr<IColorizer>& colorizer, float alphaFactor) {
  // The gradient is made at the target's size, so it maps onto it pixel for pixel.
  const ConstRCPtr<LBitmap> gradient = CreateColorizedBitmap(colorizer, alphaFactor, bitmap.m_width, bitmap.m_height);
  const GraphicsOf graphics(*bitmap.m_image);
  // Without a graphics context the copy is returned untouched.
  if (graphics.Get() == nullptr) return;
  GdipSetSmoothingMode(graphics.Get(), Gdiplus::SmoothingModeHighQuality);
  GdipSetInterpolationMode(graphics.Get(), Gdiplus::InterpolationModeHighQualityBicubic);
  GdipSetPixelOffsetMode(graphics.Get(), Gdiplus::PixelOffsetModeHighQuality);
  // Source-over blends the gradient by its own alpha onto the copied pixels instead of replacing
  // them.
  GdipSetCompositingMode(graphics.Get(), Gdiplus::CompositingModeSourceOver);
  GdipDrawImageRectI(graphics.Get(), reinterpret_cast<GpImage*>(gradient->m_image->GetBitmap()), 0, 0, bitmap.m_width,
                     bitmap.m_height);
}

ConstRCPtr<LBitmap> LBitmap::ApplyColorizer(const ConstRCPtr<IColorizer>& colorizer, float alphaFactor, LONG width,
                                            LONG height, const ConstRCPtr<LBitmap>& image,
                                            const ConstRCPtr<LBitmap>& mask) {
  const char* failure = QV_FAILURE_TEXT("Runtime Error : Qv::LBitmap::ApplyColorizer");
  // Raised before any copy is made.
  if (image && mask) ThrowDomainError(QV_FAILURE_TEXT("Domain Error : Qv::LBitmap::ApplyColorizer"));
  if (!image && !mask) return CreateColorizedBitmap(colorizer, alphaFactor, width, height);
  // The source is copied into a new in-memory root, so the caller's bitmap, and any cached picture
  // it shares, is never changed.
  const RCPtr<LBitmap> working = (image ? image : mask)->CopyToMemory(failure);
  if (!colorizer) ThrowRuntimeError(failure);
  working->m_colorizer = colorizer;
  const ColorFill fill = colorizer->GetFill();
  if (fill.IsUniform()) {
    Tint(*working, fill, alphaFactor);
  } else {
    DrawGradient(*working, colorizer, alphaFactor);
  }
  return working;
}

void LBitmap::GetRootArea(LONG& x, LONG& y, LONG& width, LONG& height) const {
  const LBitmap& root = Root();
  x = root.m_x;
  y = root.m_y;
  width = root.m_width;
  height = root.m_height;
}

StringT<WCHAR, char> LBitmap::ToString() const {
  const String& location = GetRootLocation();
  if (location.IsEmpty() && m_colorizer) return m_colorizer->GetFillName();
  return location;
}

QVRESULT LBitmap::CheckUnique() {
  if (g_namedBitmapsGone) return E_FAIL;
  NamedBitmapMap& bitmaps = NamedBitmaps();
  // An empty key means the bitmap is not cached or has already left the cache, so the lookup is
  // skipped.
  const auto found = m_key.IsEmpty() ? bitmaps.end() : bitmaps.find(m_key);
  if (found != bitmaps.end() && found->second.Get() == this) {
    // Cleared first, so the removal happens once; the erase releases the cache's reference.
    m_key.Clear();
    bitmaps.erase(found);
    RemoveInternalRefs(1);
  }
  // S_OK only when no internal references remain and exactly one ordinary reference is held.
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

}  // namespace Qv
