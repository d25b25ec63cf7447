// Pixel memory as renderers and bitmaps reach it: 32-bit pixels (LONG, blue, green, red and alpha
// from the lowest byte up) or 8-bit ones (glyph coverage). Rows are `stride` bytes apart.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Platform/Base/Types.h"

#include <cstring>

namespace Qv {

template <class T>
class IPixelBuffer {
 public:
  virtual ~IPixelBuffer() = default;
  virtual LONG GetWidth() const = 0;
  virtual LONG GetHeight() const = 0;
  // Bytes from the start of one row to the start of the next.
  virtual LONG GetStride() const = 0;
  // The pixel at (x, y); null where the buffer holds no such pixel.
  virtual T* GetPixelPointer(LONG x, LONG y) = 0;
  const T* GetPixelPointer(LONG x, LONG y) const { return const_cast<IPixelBuffer*>(this)->GetPixelPointer(x, y); }
};

template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public virtual LRefCountedObject {
 public:
  // A stride of 0 makes rows of width × 4 bytes rounded up to 16 (for either pixel size), so rows
  // start 16-byte aligned; a stride that is no whole number of pixels is raised to one. With
  // data, stride × height bytes are copied from it; without, they start at zero. A negative size
  // counts as 0, and so does a height whose storage cannot be had.
  LPixelBuffer(LONG width, LONG height, LONG stride, const T* data)
      : m_width(width < 0 ? 0 : width), m_height(height < 0 ? 0 : height), m_stride(RowBytes(m_width, stride)) {
    if (!Resize(m_height)) m_height = 0;
    if (data != nullptr && m_bytes.GetCount() > 0) std::memcpy(m_bytes.GetData(), data, m_bytes.GetCount());
  }

  LONG GetWidth() const override { return m_width; }
  LONG GetHeight() const override { return m_height; }
  LONG GetStride() const override { return m_stride; }
  using IPixelBuffer<T>::GetPixelPointer;
  // Null for a pixel beyond the storage, negative coordinates included.
  T* GetPixelPointer(LONG x, LONG y) override {
    const LONGLONG at = static_cast<LONGLONG>(y) * m_stride + static_cast<LONGLONG>(x) * LONGLONG{sizeof(T)};
    if (x < 0 || y < 0 || at + LONGLONG{sizeof(T)} > static_cast<LONGLONG>(m_bytes.GetCount())) return nullptr;
    return reinterpret_cast<T*>(m_bytes.GetData() + at);
  }

  // Grows the height in place: existing pixels stay, new rows are zero. A smaller height, or one
  // whose storage cannot be had, is ignored.
  void GrowHeight(LONG height) {
    if (height <= m_height || !Resize(height)) return;
    m_height = height;
  }

 private:
  static LONG RowBytes(LONG width, LONG stride) {
    constexpr LONGLONG pixel = sizeof(T);
    const LONGLONG bytes = stride > 0 ? (stride + pixel - 1) / pixel * pixel : (LONGLONG{width} * 4 + 15) / 16 * 16;
    return static_cast<LONG>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF / pixel * pixel : bytes);
  }

  bool Resize(LONG height) {
    const ULONGLONG count = static_cast<ULONGLONG>(m_stride) * static_cast<ULONGLONG>(height);
    return count <= m_bytes.GetMaxCount() && m_bytes.SetCount(static_cast<ULONG>(count)) >= 0;
  }

  LONG m_width;
  LONG m_height;
  LONG m_stride;
  Array<BYTE> m_bytes;
};

}  // namespace Qv
