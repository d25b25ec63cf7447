#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"

#include "Platform/GdiPlus/GdiPlusFlat.h"

namespace Qv {

LGdiPlusImage::LGdiPlusImage(GpBitmap* bitmap) : m_bitmap(bitmap) {}

LGdiPlusImage::~LGdiPlusImage() {
  if (m_bitmap != nullptr) GdipDisposeImage(reinterpret_cast<GpImage*>(m_bitmap));
}

RCPtr<LGdiPlusImage> LGdiPlusImage::Create(LONG width, LONG height) {
  GpBitmap* bitmap = nullptr;
  if (GdipCreateBitmapFromScan0(width, height, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &bitmap) != Gdiplus::Ok) {
    return RCPtr<LGdiPlusImage>();
  }
  return RCPtr<LGdiPlusImage>(new LGdiPlusImage(bitmap));
}

LONG LGdiPlusImage::GetWidth() const {
  UINT width = 0;
  if (m_bitmap == nullptr) return 0;
  GdipGetImageWidth(reinterpret_cast<GpImage*>(m_bitmap), &width);
  return static_cast<LONG>(width);
}

LONG LGdiPlusImage::GetHeight() const {
  UINT height = 0;
  if (m_bitmap == nullptr) return 0;
  GdipGetImageHeight(reinterpret_cast<GpImage*>(m_bitmap), &height);
  return static_cast<LONG>(height);
}

bool LGdiPlusImage::Lock(LONG& stride, BYTE*& pixels) const {
  stride = 0;
  pixels = nullptr;
  if (m_bitmap == nullptr) return false;
  Gdiplus::BitmapData data{};
  if (GdipBitmapLockBits(m_bitmap, nullptr, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite,
                         Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
    return false;
  }
  stride = data.Stride;
  pixels = static_cast<BYTE*>(data.Scan0);
  GdipBitmapUnlockBits(m_bitmap, &data);
  return true;
}

LONG LGdiPlusImage::GetStride() const {
  LONG stride = 0;
  BYTE* pixels = nullptr;
  Lock(stride, pixels);
  return stride;
}

BYTE* LGdiPlusImage::GetPixels() const {
  LONG stride = 0;
  BYTE* pixels = nullptr;
  Lock(stride, pixels);
  return pixels;
}

}  // namespace Qv
