// Bitmaps of the skin model: a rectangle (the area) of a decoded picture. A root bitmap owns its
// picture, loaded from a PNG resource or file or made in memory; sub-bitmaps cut from it share the
// root's picture instead of copying pixels, so a sheet of many parts is decoded once. Loaded roots
// are cached by location while anybody outside the cache holds them.
//
// Pictures are GDI+ 32bppARGB images: blue, green, red, alpha from the lowest byte up, alpha not
// premultiplied. Bitmaps made in memory own the pixels their image is built on.
//
// Areas are not clipped to their picture when cut; whatever reads them reads only the part inside
// it, and pixels outside it count as transparent. Everything here runs on the UI thread.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"
#include "Device/QvFramework/Utilities/Graphics/IColorizer.h"
#include "Device/QvFramework/Utilities/Graphics/PixelBuffer.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <cstdint>
#include <map>

namespace Qv {

class LBitmap;

// 32-bit pixels of a bitmap: the bitmap's area locked out of its picture, or pixels of its own.
class LBitmapData : public IPixelBuffer<LONG>, public virtual LRefCountedObject {
 public:
  // Locks the part of the bitmap's area that lies in its picture, in 32bppARGB with the GDI+ lock
  // mode, until the data goes; holds the bitmap meanwhile. A failed lock (no picture, no overlap,
  // a picture locked elsewhere) is recorded on the image and leaves zero sizes and no pixels.
  // `pixels` must be empty: a pixel buffer raises a domain error (data owning pixels comes from
  // CreateOwning).
  LBitmapData(const ConstRCPtr<LBitmap>& bitmap, UINT lockMode, const RCPtr<LPixelBuffer<LONG>>& pixels);
  ~LBitmapData() override;
  LBitmapData(const LBitmapData&) = delete;
  LBitmapData& operator=(const LBitmapData&) = delete;

  // Data without a bitmap holding new zero-filled pixels (transparent black); stride 0 as
  // LPixelBuffer makes it.
  static RCPtr<LBitmapData> CreateOwning(LONG width, LONG height, LONG stride);

  LONG GetWidth() const override;
  LONG GetHeight() const override;
  LONG GetStride() const override;
  using IPixelBuffer<LONG>::GetPixelPointer;
  // Null outside the locked or owned pixels.
  LONG* GetPixelPointer(LONG x, LONG y) override;

 private:
  explicit LBitmapData(const RCPtr<LPixelBuffer<LONG>>& pixels);

  ConstRCPtr<LBitmap> m_bitmap;
  Gdiplus::BitmapData m_lock{};
  RCPtr<LPixelBuffer<LONG>> m_pixels;
};

class LBitmap : public virtual LRefCountedObject {
 public:
  // The largest picture any bitmap operation makes or decodes: sizes beyond it raise as sizes of 0
  // do, so a skin record cannot ask for gigabytes.
  static constexpr LONG MaxSide = 16384;
  static constexpr LONGLONG MaxPixels = LONGLONG{1} << 28;

  // Keys compared by UTF-16 code units.
  struct KeyLess {
    bool operator()(const StringT<WCHAR, char>& a, const StringT<WCHAR, char>& b) const { return a.Less(b); }
  };
  using NamedBitmapMap = std::map<StringT<WCHAR, char>, ConstRCPtr<LBitmap>, KeyLess>;

  // A root loaded from the location ("::" and a resource name of type "GDIPLUS", or a file path),
  // remembered under the cache key; without image (area 0, 0, 0, 0) when it cannot be read or
  // decoded.
  LBitmap(const StringT<WCHAR, char>& location, const StringT<WCHAR, char>& key);
  // A root over an image, its area the whole image; an empty image gives a bitmap without one.
  explicit LBitmap(const RCPtr<LGdiPlusImage>& image);
  // The area, in picture pixels, of the picture `of` draws from; its parent is the root of `of`.
  LBitmap(const ConstRCPtr<LBitmap>& of, LONG x, LONG y, LONG width, LONG height);
  ~LBitmap() override;
  LBitmap(const LBitmap&) = delete;
  LBitmap& operator=(const LBitmap&) = delete;

  // The bitmap of the location, from the cache or loaded into it: one object per picture while
  // anybody holds it, whatever the spelling ("::a.png" and "::A.PNG", two spellings of one file).
  // Empty when the picture cannot be loaded; nothing is cached then.
  static ConstRCPtr<LBitmap> GetCachedBitmap(const StringT<WCHAR, char>& location);
  // Entries of the named-bitmap cache.
  static ULONG GetCachedBitmapCount();

  // A new bitmap of the area (x, y, width, height) relative to this area, sharing the root's
  // picture; a width or height of 0 or less means this whole area. Not clipped.
  ConstRCPtr<LBitmap> GetSubBitmap(LONG x, LONG y, LONG width, LONG height) const;
  // The picture of the bitmap or of its root; null when there is none.
  LGdiPlusImage* GetImage() const;
  // The picture's identity: one for a root and all its sub-bitmaps; 0 for no bitmap or picture.
  static intptr_t GetHandle(const ConstRCPtr<LBitmap>& bitmap);
  // The root's whole area locked for reading.
  RCPtr<LBitmapData> GetBitmapData() const;
  // The pixel at (x, y) of the area; (0, 0, 0, 0) outside the picture or without one (the status
  // is recorded on the image). Never raises.
  RGBAColor GetPixel(LONG x, LONG y) const;
  // A new root made in memory holding a copy of the area; the part outside the picture is
  // transparent. Raises a runtime error for an area without picture, of a size 0 or less or
  // beyond the bound, or when the picture cannot be locked.
  ConstRCPtr<LBitmap> GetWriteable() const;

  // A new bitmap of the size, every pixel the colour. A size of 0 or less or beyond the bound
  // raises a runtime error.
  static ConstRCPtr<LBitmap> CreateFilledBitmap(LONG width, LONG height, const RGBAColor& color);
  // A new bitmap filled with the linear gradient from `start` at `from` to `end` at `to`, tiled
  // beyond them; equal points fill with `start`. The radial flag raises a domain error: radial
  // gradients are not drawn.
  static ConstRCPtr<LBitmap> CreateGradientFilledBitmap(LONG width, LONG height, const RGBAColor& start,
                                                        const RGBAColor& end, PointT<LONG> from, PointT<LONG> to,
                                                        bool radial);
  // A new bitmap filled as the colorizer says, its alpha times the factor; the points of a
  // gradient are the size times its fractions, truncated and saturated. Raises a runtime error for
  // a size of 0 or less or no colorizer; remembers the colorizer.
  static ConstRCPtr<LBitmap> CreateColorizedBitmap(const ConstRCPtr<IColorizer>& colorizer, float alphaFactor,
                                                   LONG width, LONG height);
  // A copy of the image, or of the mask, tinted by the colorizer (a single colour mixed into each
  // pixel's colour by the colorizer's alpha times the factor, each alpha kept; a gradient drawn
  // over it); without either, CreateColorizedBitmap of the size. Raises a domain error for both
  // image and mask, a runtime error without colorizer or when a copy cannot be made.
  static ConstRCPtr<LBitmap> ApplyColorizer(const ConstRCPtr<IColorizer>& colorizer, float alphaFactor, LONG width,
                                            LONG height, const ConstRCPtr<LBitmap>& image,
                                            const ConstRCPtr<LBitmap>& mask);

  LONG GetX() const { return m_x; }
  LONG GetY() const { return m_y; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  // Width and height of the area.
  Pair<LONG, LONG> GetSize() const { return {m_width, m_height}; }
  const ConstRCPtr<LBitmap>& GetParent() const { return m_parent; }
  const StringT<WCHAR, char>& GetLocation() const { return m_location; }
  const StringT<WCHAR, char>& GetKey() const { return m_key; }
  const ConstRCPtr<IColorizer>& GetColorizer() const { return m_colorizer; }
  const StringT<WCHAR, char>& GetRootLocation() const { return Root().m_location; }
  // The root's area as x, y, width, height.
  void GetRootArea(LONG& x, LONG& y, LONG& width, LONG& height) const;

  // The root's location; without one, the name of the colorizer that made the bitmap.
  StringT<WCHAR, char> ToString() const override;
  // Leaves the named-bitmap cache when the last holder outside it lets go: the entry goes only
  // when it is this bitmap (another may have taken the key since).
  QVRESULT CheckUnique() override;

 private:
  LBitmap() = default;

  const LBitmap& Root() const { return m_parent ? *m_parent : *this; }
  // A root made in memory of the size: zero-filled pixels of its own and an image over them.
  // Raises a runtime error with `failure` for sizes of 0 or less or beyond the bound.
  static RCPtr<LBitmap> CreateInMemory(LONG width, LONG height, const char* failure);
  RCPtr<LBitmap> CopyToMemory(const char* failure) const;
  static void Tint(LBitmap& bitmap, const ColorFill& fill, float alphaFactor);
  static void DrawGradient(LBitmap& bitmap, const ConstRCPtr<IColorizer>& colorizer, float alphaFactor);

  LONG m_x = 0;
  LONG m_y = 0;
  LONG m_width = 0;
  LONG m_height = 0;
  ConstRCPtr<LBitmap> m_parent;
  StringT<WCHAR, char> m_location;
  StringT<WCHAR, char> m_key;
  // Declared before the image, so that the image built on these pixels goes first.
  RCPtr<LBitmapData> m_pixelData;
  ConstRCPtr<IColorizer> m_colorizer;
  RCPtr<LGdiPlusImage> m_image;
};

}  // namespace Qv
