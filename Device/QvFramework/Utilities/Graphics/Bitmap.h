// Bitmaps of the skin model: a rectangle within the pixels of an image that the bitmap owns or that
// its nearest parent owns. Renderers read the rectangle and key their caches by the image's
// identity, so bitmaps cut from one image share one handle.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/Base/Types.h"

#include <cstdint>

namespace Qv {

// The image that holds a bitmap's pixels: 32 bits each, blue in the lowest byte, then green, red
// and alpha. The GDI+ image of the GDI+ back end is one.
class LBitmapImage : public LRefCountedObject {
 public:
  virtual LONG GetWidth() const = 0;
  virtual LONG GetHeight() const = 0;
  virtual LONG GetStride() const = 0;
  virtual BYTE* GetPixels() const = 0;
};

// Pixel access to a whole image.
struct LBitmapData {
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;
  BYTE* pixels = nullptr;

  // The pixel at (x, y): bytes blue, green, red, alpha; null outside the image.
  BYTE* GetPixel(LONG x, LONG y) const;
};

class LBitmap : public LRefCountedObject {
 public:
  // A bitmap owning its image, the rectangle covering it whole.
  explicit LBitmap(const RCPtr<LBitmapImage>& image);
  // A part of the parent's pixels.
  LBitmap(const ConstRCPtr<LBitmap>& parent, LONG x, LONG y, LONG width, LONG height);

  LONG GetX() const { return m_x; }
  LONG GetY() const { return m_y; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  const ConstRCPtr<LBitmap>& GetParent() const { return m_parent; }

  // The bitmap's own image, else its nearest parent's.
  LBitmapImage* GetImage() const;
  // The identity of that image: the cache key of the bitmap's pixels.
  intptr_t GetHandle() const { return reinterpret_cast<intptr_t>(GetImage()); }
  // The whole image of the root of the parent chain; false when it has none.
  bool GetBitmapData(LBitmapData& data) const;

 private:
  LONG m_x = 0;
  LONG m_y = 0;
  LONG m_width = 0;
  LONG m_height = 0;
  RCPtr<LBitmapImage> m_image;
  ConstRCPtr<LBitmap> m_parent;
};

}  // namespace Qv
