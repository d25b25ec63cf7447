// The byte-buffer interface, and its reference-counted form shared by strings and byte data.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/Base/Types.h"

namespace Qv {

// Sizes and offsets in bytes.
class IBuffer {
 public:
  virtual ULONG GetSize() const = 0;
  // A block for size bytes; the contents are not kept. Returns the new size.
  virtual ULONG Allocate(ULONG size) = 0;
  // Resizes keeping the contents up to the smaller size. Returns the new size.
  virtual ULONG SetSize(ULONG size) = 0;
  // Sets count bytes from offset to the low byte of value; a negative count means up to the end.
  // E_INVALIDARG, nothing changed, for a range outside the size.
  virtual QVRESULT Fill(INT value, ULONG offset, LONG count) = 0;
  // As Fill with count 16-bit units set to the low 16 bits of value; a negative count means as
  // many whole units as fit before the end.
  virtual QVRESULT Fill16(INT value, ULONG offset, LONG count) = 0;
  virtual ULONG GetCapacity() const = 0;
  // The first byte, null when nothing is allocated.
  virtual void* GetData() const = 0;

 protected:
  ~IBuffer() = default;
};

class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject {
 public:
  // out receives a new zero-filled buffer of size bytes; when offset lies inside this buffer, it
  // starts with this buffer's bytes from offset on. out may be a holder of this very buffer.
  virtual void CreateResizedCopy(ConstRCPtr<LIBuffer>& out, ULONG size, ULONG offset) const = 0;
  ConstRCPtr<LRefCountedObject> CreateCopy() const override = 0;
};

}  // namespace Qv
