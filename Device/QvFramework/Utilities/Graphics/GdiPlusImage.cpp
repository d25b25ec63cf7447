/*
 * Wraps one owned GDI+ bitmap through the flat API. Create makes a 32bppARGB bitmap and hands it
 * to the constructor, and the destructor disposes it. The size getters ask GDI+ each time and pass
 * the call's status through Record, so a failure stays readable through GetLastStatus while the
 * getter still answers a number.
 */
#include "Device/QvFramework/Utilities/Graphics/GdiPlusImage.h"

#include "Platform/GdiPlus/GdiPlusFlat.h"

namespace Qv {

LGdiPlusImage::LGdiPlusImage(GpBitmap* bitmap) : m_bitmap(bitmap) {}

LGdiPlusImage::~LGdiPlusImage() {
  if (m_bitmap != nullptr) GdipDisposeImage(reinterpret_cast<GpImage*>(m_bitmap));
}

RCPtr<LGdiPlusImage> LGdiPlusImage::Create(LONG width, LONG height) {
  GpBitmap* bitmap = nullptr;
  // A stride of 0 with no scan0 memory lets GDI+ allocate the pixels itself; any status but Ok
  // gives an empty pointer and no image.
  if (GdipCreateBitmapFromScan0(width, height, 0, Gdiplus::PixelFormat32bppARGB, nullptr, &bitmap) != Gdiplus::Ok) {
    return RCPtr<LGdiPlusImage>();
  }
  return RCPtr<LGdiPlusImage>(new LGdiPlusImage(bitmap));
}

LONG LGdiPlusImage::GetWidth() const {
  UINT width = 0;
  if (m_bitmap == nullptr) return 0;
  Record(GdipGetImageWidth(reinterpret_cast<GpImage*>(m_bitmap), &width));
  return static_cast<LONG>(width);
}

LONG LGdiPlusImage::GetHeight() const {
  UINT height = 0;
  if (m_bitmap == nullptr) return 0;
  Record(GdipGetImageHeight(reinterpret_cast<GpImage*>(m_bitmap), &height));
  return static_cast<LONG>(height);
}

Gdiplus::Status LGdiPlusImage::Record(Gdiplus::Status status) const {
  // Only a failure overwrites the kept status, so a later success leaves the last failure
  // readable.
  if (status != Gdiplus::Ok) m_lastStatus = status;
  return status;
}

}  // namespace Qv
