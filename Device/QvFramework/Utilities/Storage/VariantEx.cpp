#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include "Device/QvFramework/Utilities/Storage/BufferT.h"

#include <cstring>

namespace Qv {
namespace {

using VariantBuffer = LBufferT<1, 128, 8, char*>;

}  // namespace

VariantEx::VariantEx(const VariantEx& other) : IVariant(), IVariantT<VariantBase>(), VariantBase() { CopyFrom(other); }

VariantEx::VariantEx(const VariantBase& source) { Set(source); }

VariantEx& VariantEx::operator=(const VariantEx& other) {
  CopyFrom(other);
  return *this;
}

// Cleared here, while Free is still this class's, so the base never frees a buffer's bytes.
VariantEx::~VariantEx() { Clear(); }

LONG VariantEx::Set(const StringT<char, WCHAR>& text) {
  const ULONG length = text.GetLength();
  return StoreBlock(TypeString, text.GetCString(), length, length + 1);
}

void VariantEx::CopyFrom(const VariantEx& source) {
  if (&source == this) return;
  Clear();
  m_buffer = source.m_buffer;
  std::memcpy(m_value, source.m_value, sizeof m_value);
  // Acquiring an unshareable buffer gives a copy of it, at another address.
  if (m_buffer) SetBlockAddress(m_buffer->GetData());
  m_size = source.m_size;
  m_type = source.m_type;
}

void* VariantEx::Allocate(ULONG size) {
  m_buffer = VariantBuffer::Create(size, 0, false);
  return m_buffer->GetData();
}

void VariantEx::Free(void*) { m_buffer = nullptr; }

}  // namespace Qv
