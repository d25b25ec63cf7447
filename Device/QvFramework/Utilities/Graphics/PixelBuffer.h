// Reference-counted single-channel pixel buffers (the glyph atlas keeps its 8-bit coverage in
// one). Rows are `stride` bytes apart; a stride of 0 becomes the width rounded up to 16.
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
  virtual LONG GetStride() const = 0;
  virtual const T* GetPixel(LONG x, LONG y) const = 0;
  virtual T* GetPixel(LONG x, LONG y) = 0;
};

template <class T>
class LPixelBuffer : public IPixelBuffer<T>, public LRefCountedObject {
 public:
  // With data, stride × height pixels are copied from it; without, they start at zero. A negative
  // size counts as 0, and so does a height whose storage cannot be had.
  LPixelBuffer(LONG width, LONG height, LONG stride, const T* data)
      : m_width(width < 0 ? 0 : width),
        m_height(height < 0 ? 0 : height),
        m_stride(stride > 0 ? stride : (m_width + 15) / 16 * 16) {
    if (!Resize(m_height)) m_height = 0;
    if (data != nullptr && m_pixels.GetCount() > 0) std::memcpy(m_pixels.GetData(), data, m_pixels.GetCount() * sizeof(T));
  }

  LONG GetWidth() const override { return m_width; }
  LONG GetHeight() const override { return m_height; }
  LONG GetStride() const override { return m_stride; }
  // Null outside the storage, negative coordinates included.
  const T* GetPixel(LONG x, LONG y) const override {
    const LONGLONG at = static_cast<LONGLONG>(x) + static_cast<LONGLONG>(y) * m_stride;
    if (x < 0 || y < 0 || at + 1 > static_cast<LONGLONG>(m_pixels.GetCount())) return nullptr;
    return m_pixels.GetData() + at;
  }
  T* GetPixel(LONG x, LONG y) override {
    return const_cast<T*>(static_cast<const LPixelBuffer*>(this)->GetPixel(x, y));
  }

  // Grows the height in place: existing pixels stay, new rows are zero. A smaller height, or one
  // whose storage cannot be had, is ignored.
  void GrowHeight(LONG height) {
    if (height <= m_height || !Resize(height)) return;
    m_height = height;
  }

 private:
  bool Resize(LONG height) {
    const ULONGLONG count = static_cast<ULONGLONG>(m_stride) * static_cast<ULONGLONG>(height);
    return count <= m_pixels.GetMaxCount() && m_pixels.SetCount(static_cast<ULONG>(count)) >= 0;
  }

  LONG m_width;
  LONG m_height;
  LONG m_stride;
  Array<T> m_pixels;
};

}  // namespace Qv
