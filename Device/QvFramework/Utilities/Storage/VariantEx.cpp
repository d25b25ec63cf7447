#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include "Device/QvFramework/Utilities/Storage/BufferT.h"

#include <algorithm>
#include <cstring>

namespace Qv {
namespace {

using VariantBuffer = LBufferT<1, 128, 8, char*>;

constexpr LONG HighestTag = 16;

// Natural width of the scalar tags 1 to 11.
ULONG ScalarWidth(LONG tag) {
  if (tag <= 3) return 1;
  if (tag <= 5) return 2;
  if (tag <= 8) return 4;
  return 8;
}

ULONG ReadUInt32(const uint8_t* bytes) {
  return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
         static_cast<ULONG>(bytes[3]) << 24;
}

// The tag a type of the first form (version 0) is read as; -1 for none.
LONG TagOfVersion0(ULONG type) {
  static constexpr LONG tags[] = {0, 1, 6, 10, 8, 9, 12, 13, 14, 15, 16};
  return type < std::size(tags) ? tags[type] : -1;
}

}  // namespace

VariantEx::VariantEx(const VariantEx& other) : m_size(other.m_size), m_type(other.m_type), m_block(other.m_block) {
  std::memcpy(m_value, other.m_value, sizeof m_value);
}

VariantEx& VariantEx::operator=(const VariantEx& other) {
  if (this == &other) return *this;
  Clear();
  m_block = other.m_block;
  std::memcpy(m_value, other.m_value, sizeof m_value);
  m_size = other.m_size;
  m_type = other.m_type;
  return *this;
}

VariantEx::~VariantEx() = default;

void VariantEx::Clear() {
  m_block = nullptr;
  std::memset(m_value, 0, sizeof m_value);
  m_size = 0;
  m_type = TypeEmpty;
}

const void* VariantEx::GetData(ULONG& size) const {
  if (m_type == TypeEmpty) {
    size = 0;
    return nullptr;
  }
  if (m_type <= 11) {
    size = ScalarWidth(m_type);
    return m_value;
  }
  size = m_size;
  return m_block ? m_block->GetData() : nullptr;
}

const char* VariantEx::GetString() const {
  return m_type == TypeString && m_block ? static_cast<const char*>(m_block->GetData()) : nullptr;
}

LONG VariantEx::Set(const StringT<char, WCHAR>& text) {
  SetBlock(TypeString, text.GetCString(), text.GetLength() + 1);
  return m_type;
}

LONG VariantEx::Set(ULONG value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  SetScalar(TypeUInt32, bytes, sizeof bytes);
  return m_type;
}

LONG VariantEx::SetData(const void* data, ULONG size) {
  SetBlock(TypeData, data, size);
  return m_type;
}

QVRESULT VariantEx::Deserialize(const void* data, ULONG size) {
  const auto* record = static_cast<const uint8_t*>(data);
  if (record == nullptr || size < RecordHeaderSize) return E_FAIL;
  const ULONG total = ReadUInt32(record);
  // A length below the header would make the payload length wrap.
  if (total > size || total < RecordHeaderSize) return E_FAIL;
  const ULONG version = ReadUInt32(record + 4);
  const ULONG type = ReadUInt32(record + 8);
  LONG tag = -1;
  if (version == 1) {
    tag = type <= HighestTag ? static_cast<LONG>(type) : -1;
  } else if (version == 0) {
    tag = TagOfVersion0(type);
  }
  if (tag < 0) return E_FAIL;

  const uint8_t* payload = record + RecordHeaderSize;
  const ULONG payloadSize = total - RecordHeaderSize;
  if (payloadSize == 0) {
    if (tag != TypeEmpty && tag != TypeArray) return E_FAIL;
    Clear();
    m_type = tag;
    return S_OK;
  }
  if (tag == TypeEmpty) return E_FAIL;

  Clear();
  if (tag <= 11) {
    if (payloadSize == ScalarWidth(tag)) SetScalar(tag, payload, payloadSize);
  } else if (tag == TypeString) {
    // The text ends at its terminator, or at the end of the payload when the record has none:
    // registry data is outside input and must not be read past.
    const auto* text = reinterpret_cast<const char*>(payload);
    const auto length = static_cast<ULONG>(std::find(text, text + payloadSize, '\0') - text);
    SetBlock(TypeString, nullptr, length + 1);
    std::memcpy(m_block->GetData(), text, length);
  } else {
    SetBlock(TypeData, payload, payloadSize);
    if (tag == TypeArray) m_type = TypeArray;
  }
  return m_type == tag ? S_OK : E_FAIL;
}

void VariantEx::SetScalar(LONG tag, const void* data, ULONG count) {
  Clear();
  std::memcpy(m_value, data, count);
  m_type = tag;
}

void VariantEx::SetBlock(LONG tag, const void* data, ULONG size) {
  // The new block is filled before the old one goes: data may lie in it.
  ConstRCPtr<LIBuffer> block;
  if (size > 0) {
    block = VariantBuffer::Create(size, 0, data == nullptr);
    if (data != nullptr) std::memcpy(block->GetData(), data, size);
  }
  Clear();
  m_block = block;
  m_size = size;
  m_type = tag;
}

}  // namespace Qv
