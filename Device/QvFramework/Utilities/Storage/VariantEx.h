// The framework's variant whose block (data, text, array) lives in a reference-counted buffer:
// a VariantBase that obtains its blocks from a new buffer each time and releases them by dropping
// its reference. Copies of a VariantEx share the buffer; a shared buffer is never written, since
// every change of a block takes a fresh one, so copies stay independent. Copying from or to any
// other variant copies the bytes through the receiving object's own allocator.
//
// It reads the framework's byte form (VariantBase::Deserialize), which is how registry values of
// any other type reach a variant.
//
// Not synchronised: one thread uses a variant at a time.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/IBuffer.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

namespace Qv {

class VariantEx : public VariantBase {
 public:
  // The empty value.
  VariantEx() = default;
  // Shares the other's buffer (CopyFrom).
  VariantEx(const VariantEx& other);
  // A copy of the source's value in a buffer of this variant's own.
  explicit VariantEx(const VariantBase& source);
  VariantEx& operator=(const VariantEx& other);
  using VariantBase::operator=;
  ~VariantEx() override;

  using VariantBase::Set;
  // Text: a copy of the string's text and terminator.
  LONG Set(const StringT<char, WCHAR>& text);
  // Takes the source's value, sharing its buffer.
  void CopyFrom(const VariantEx& source);

 protected:
  // A new buffer of size bytes, which becomes this variant's buffer.
  void* Allocate(ULONG size) override;
  // Drops this variant's buffer; the block address is not needed.
  void Free(void* block) override;

 private:
  ConstRCPtr<LIBuffer> m_buffer;
};

}  // namespace Qv
