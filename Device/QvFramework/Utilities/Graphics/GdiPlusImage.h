// The GDI+ image behind a bitmap of the skin model: a 32bppARGB GDI+ bitmap whose pixels are read
// through lock-bits, as the GDI+ renderer draws it.
#pragma once

#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Platform/GdiPlus/GdiPlusTypes.h"

namespace Qv {

class LGdiPlusImage : public LBitmapImage {
 public:
  // Takes ownership of the bitmap (disposed with the image); null is an image of no pixels.
  explicit LGdiPlusImage(GpBitmap* bitmap);
  ~LGdiPlusImage() override;
  LGdiPlusImage(const LGdiPlusImage&) = delete;
  LGdiPlusImage& operator=(const LGdiPlusImage&) = delete;

  // A new transparent image of the size; null when GDI+ refuses it (sizes below 1 or beyond its
  // limits, which skins can ask for).
  static RCPtr<LGdiPlusImage> Create(LONG width, LONG height);

  LONG GetWidth() const override;
  LONG GetHeight() const override;
  // The row stride and the first pixel as a lock of the whole bitmap in 32bppARGB hands them out:
  // the bitmap's own pixels. 0 and null while the bitmap is locked elsewhere or has no pixels.
  LONG GetStride() const override;
  BYTE* GetPixels() const override;

  // The GDI+ bitmap itself, borrowed; null for an image of no pixels.
  GpBitmap* GetBitmap() const { return m_bitmap; }

 private:
  bool Lock(LONG& stride, BYTE*& pixels) const;

  GpBitmap* m_bitmap;
};

}  // namespace Qv
