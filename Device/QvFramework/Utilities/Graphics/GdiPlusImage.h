// The GDI+ image behind a bitmap of the skin model: an owned 32bppARGB GDI+ bitmap, and the status
// of the last GDI+ call that failed on it, as GDI+'s wrapper classes keep it.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/GdiPlus/GdiPlusTypes.h"

namespace Qv {

class LGdiPlusImage : public virtual LRefCountedObject {
 public:
  // Takes ownership of the bitmap (disposed with the image); null is an image of no pixels.
  explicit LGdiPlusImage(GpBitmap* bitmap);
  ~LGdiPlusImage() override;
  LGdiPlusImage(const LGdiPlusImage&) = delete;
  LGdiPlusImage& operator=(const LGdiPlusImage&) = delete;

  // A new transparent image of the size; null when GDI+ refuses it (sizes below 1 or beyond its
  // limits, which skins can ask for).
  static RCPtr<LGdiPlusImage> Create(LONG width, LONG height);

  // Asked from GDI+; 0 for an image of no pixels.
  LONG GetWidth() const;
  LONG GetHeight() const;

  // The GDI+ bitmap itself, borrowed; null for an image of no pixels.
  GpBitmap* GetBitmap() const { return m_bitmap; }

  // Keeps a failed status (Ok is not recorded) and answers the status given.
  Gdiplus::Status Record(Gdiplus::Status status) const;
  Gdiplus::Status GetLastStatus() const { return m_lastStatus; }

 private:
  GpBitmap* m_bitmap;
  mutable Gdiplus::Status m_lastStatus = Gdiplus::Ok;
};

}  // namespace Qv
