// The framework's variant, as far as the foundation fills it: a typed value whose block (data,
// text, array) lives in a reference-counted buffer that copies share and nobody writes again, so
// copies stay independent. It carries every tag of the framework's values and reads the
// framework's serialised form (Deserialize), which is how registry values of any other type reach
// a variant. The values subsystem builds its variant family (interfaces, conversions, text form,
// ordering, Serialize) on this class.
//
// Tags: 0 empty, 1 bool, 2/3 signed/unsigned 8-bit, 4/5 16-bit, 6/7 32-bit, 8 float, 9 double,
// 10/11 64-bit, 12 external data and 13 external pointer (never made here), 14 data, 15 narrow
// text (the block holds the text and its terminating zero, so the size is the length + 1),
// 16 array (serialised records back to back). Scalars sit in the 8-byte value field, little-endian
// in their natural width, the rest zero; blocks are given by address and size.
//
// Not synchronised: one thread uses a variant at a time.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/IBuffer.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <cstdint>

namespace Qv {

class VariantEx {
 public:
  static constexpr LONG TypeEmpty = 0;
  static constexpr LONG TypeUInt32 = 7;
  static constexpr LONG TypeData = 14;
  static constexpr LONG TypeString = 15;
  static constexpr LONG TypeArray = 16;
  // Header of a serialised record: total length, form version, tag (unsigned 32-bit each).
  static constexpr ULONG RecordHeaderSize = 12;

  // The empty value.
  VariantEx() = default;
  // Shares the other's block.
  VariantEx(const VariantEx& other);
  VariantEx& operator=(const VariantEx& other);
  virtual ~VariantEx();

  // The empty value; the block is released.
  void Clear();
  LONG GetType() const { return m_type; }
  // Scalars: the address of the inline value and its natural width; blocks: their address and
  // size; the empty value: null and 0.
  const void* GetData(ULONG& size) const;
  // The text of a text value; null for any other tag.
  const char* GetString() const;

  // Each replaces the value and answers the new tag.
  // Text: a copy of the string's text and terminator.
  LONG Set(const StringT<char, WCHAR>& text);
  LONG Set(ULONG value);
  // A copy of size bytes (zeros when data is null); size 0 holds no block.
  LONG SetData(const void* data, ULONG size);

  // Replaces the value by the one recorded at data (size bytes available from there): 0, or
  // E_FAIL for data not in the serialised form (the value then is as the form's rules leave it).
  QVRESULT Deserialize(const void* data, ULONG size);

 private:
  // Under tag, with count bytes copied from data into the value field.
  void SetScalar(LONG tag, const void* data, ULONG count);
  // A new block of size bytes holding data (zeros for null), under tag.
  void SetBlock(LONG tag, const void* data, ULONG size);

  uint8_t m_value[8] = {};
  ULONG m_size = 0;
  LONG m_type = TypeEmpty;
  ConstRCPtr<LIBuffer> m_block;
};

}  // namespace Qv
