/*
 * Holds one tagged value: a scalar in the inline value bytes, or a block address with a size for
 * strings, data, arrays and external bytes. Only the tags after TypeExternalPointer own their
 * block, which comes from and returns to the system allocator; external bytes stay the caller's.
 * Setters release the old value before storing, and they stage a copy when the source lies inside
 * the value's own block. Getters convert across tags, rounding floats half away from zero and
 * saturating. Values serialize to little-endian records of length, version and tag words plus
 * payload; an array's block is such records back to back, walked by RecordWalk, and IsBefore
 * orders all tags.
 */
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

#include "Device/QvFramework/Utilities/Storage/SystemAllocator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>

namespace Qv {
namespace {

// The largest tag a current-version record may carry; a higher one reads as unknown and
// Deserialize rejects it.
constexpr LONG HighestTag = IVariant::TypeArray;
// The version word written into every record. Records of version 0 are still read, through a table
// of tags.
constexpr ULONG RecordVersion = 1;

// Natural width of the scalar tags 1 to 11.
ULONG ScalarWidth(LONG tag) {
  // Relies on tag order by width: tags up to TypeUInt8 take 1 byte, up to TypeUInt16 2, up to
  // TypeFloat 4, and every later scalar 8.
  if (tag <= IVariant::TypeUInt8) return 1;
  if (tag <= IVariant::TypeUInt16) return 2;
  if (tag <= IVariant::TypeFloat) return 4;
  return 8;
}

bool IsFloating(LONG tag) { return tag == IVariant::TypeFloat || tag == IVariant::TypeDouble; }

bool IsExternal(LONG tag) { return tag == IVariant::TypeExternalData || tag == IVariant::TypeExternalPointer; }

// External tags and all tags below them never own a block; data, string and array tags do, and
// Clear frees them.
bool OwnsBlock(LONG tag) { return tag > IVariant::TypeExternalPointer; }

// Little-endian whatever the host, so a record reads the same on any machine; WriteULong below
// writes the same order.
ULONG ReadULong(const uint8_t* bytes) {
  return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
         static_cast<ULONG>(bytes[3]) << 24;
}

void WriteULong(uint8_t* bytes, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The tag of a record's type in its form version; -1 for none.
LONG TagOfRecord(ULONG version, ULONG type) {
  // The first form numbered only the kinds it had.
  static constexpr LONG version0Tags[] = {0, 1, 6, 10, 8, 9, 12, 13, 14, 15, 16};
  // A current-version type passes through when it is in range, and a version-0 type indexes the
  // table. Any other version or an out-of-range type gives -1.
  if (version == RecordVersion) return type <= HighestTag ? static_cast<LONG>(type) : -1;
  if (version == 0) return type < std::size(version0Tags) ? version0Tags[type] : -1;
  return -1;
}

// Rounds half away from zero in the source's own precision; truncation follows in the conversion.
template <class F>
F AddHalfAwayFromZero(F value) {
  // 2.5 becomes 3.0 and -2.5 becomes -3.0, which truncation then turns into 3 and -3; 2.4 becomes
  // 2.9 and truncates to 2.
  return value < 0 ? value - F(0.5) : value + F(0.5);
}

// A plain conversion of a value outside the target's range is undefined; these saturate, and a
// NaN gives 0.
LONGLONG SaturateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The bound is 2^63, the first double past INT64_MAX, so everything below it converts with
  // defined behaviour.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<LONGLONG>(value);
}

ULONGLONG SaturateToUInt64(double value) {
  // Any value above -1 truncates to 0 or more, so only values at or below -1 clamp to 0; the upper
  // bound is 2^64.
  if (std::isnan(value) || value <= -1.0) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<ULONGLONG>(value);
}

// The element records of an array block, one after another. A record whose length is below a
// header or runs past the block ends the walk, so a damaged block is never read beyond and a
// zero length never loops.
class RecordWalk {
 public:
  RecordWalk(const uint8_t* block, ULONG size) : m_block(block), m_size(size) {}

  bool Next(const uint8_t*& record, ULONG& length) {
    // Written as a subtraction so that offset plus header cannot overflow; m_offset never exceeds
    // m_size.
    if (m_size - m_offset < VariantBase::RecordHeaderSize) return false;
    const ULONG total = ReadULong(m_block + m_offset);
    if (total < VariantBase::RecordHeaderSize || total > m_size - m_offset) {
      // Jumping to the end makes every later Next fail too, so a walk never resumes past a bad
      // record.
      m_offset = m_size;
      return false;
    }
    record = m_block + m_offset;
    length = total;
    m_offset += total;
    return true;
  }

 private:
  const uint8_t* m_block;
  ULONG m_size;
  ULONG m_offset = 0;
};

// The element a record holds; a record that does not read leaves it empty.
void ReadElement(const uint8_t* record, ULONG length, VariantBase& element) {
  // A failed read leaves the element empty, so a damaged record compares as the empty value.
  if (element.Deserialize(record, length) != S_OK) element.Clear();
}

// The bytes a value offers to an ordering across tags: a block and its size, or the 8 value bytes.
struct RawView {
  const uint8_t* bytes;
  ULONG size;
};

// Size first, then the bytes compared unsigned.
bool BytesBefore(const uint8_t* a, ULONG aSize, const uint8_t* b, ULONG bSize) {
  // A shorter view orders first whatever its bytes. Equal sizes compare byte by byte, and two
  // empty views are equal.
  if (aSize != bSize) return aSize < bSize;
  return aSize != 0 && std::memcmp(a, b, aSize) < 0;
}

}  // namespace

// The bases are built fresh; Set then copies the value, duplicating an owned block.
VariantBase::VariantBase(const VariantBase& source) : IVariant(), IVariantT<VariantBase>() { Set(source); }

VariantBase::VariantBase(const IVariant& source) { Set(source); }

VariantBase& VariantBase::operator=(const VariantBase& source) {
  Set(source);
  return *this;
}

// A subclass clears in its own destructor, while its Free is still the one that runs.
VariantBase::~VariantBase() { VariantBase::Clear(); }

void VariantBase::Clear() {
  // External blocks belong to the caller and are left alone.
  if (OwnsBlock(m_type) && GetBlock() != nullptr) Free(const_cast<uint8_t*>(GetBlock()));
  // Zeroing every value byte lets SetScalar copy only the value's width and keeps GetNaturalBits
  // and IsEqual free of stale bytes.
  std::memset(m_value, 0, sizeof m_value);
  m_size = 0;
  m_type = TypeEmpty;
}

const uint8_t* VariantBase::GetBlock() const {
  // Scalar tags keep a value, not an address, in m_value.
  if (m_type < TypeExternalData) return nullptr;
  const void* block = nullptr;
  // Read through memcpy because m_value is a raw byte buffer with no pointer type or alignment.
  std::memcpy(&block, m_value, sizeof block);
  return static_cast<const uint8_t*>(block);
}

void VariantBase::SetBlockAddress(const void* block) {
  // Zeroed first so that any bytes beyond the pointer's width stay 0.
  std::memset(m_value, 0, sizeof m_value);
  std::memcpy(m_value, &block, sizeof block);
}

// Tells whether a source lies inside this value's own block, which Clear would free before the
// copy. std::less_equal orders even unrelated pointers; the range is [block, block + m_size).
bool VariantBase::HoldsBytes(const void* bytes) const {
  const uint8_t* block = GetBlock();
  if (!OwnsBlock(m_type) || block == nullptr) return false;
  const std::less_equal<const void*> notAfter;
  return notAfter(block, bytes) && !notAfter(block + m_size, bytes);
}

ULONGLONG VariantBase::GetNaturalBits() const {
  ULONGLONG bits = 0;
  // Copies only the tag's width, so an Int8 of -1 reads as 0xFF, not sign-extended.
  std::memcpy(&bits, m_value, ScalarWidth(m_type));
  return bits;
}

LONGLONG VariantBase::GetSignedValue() const {
  const ULONG width = ScalarWidth(m_type);
  const ULONGLONG bits = GetNaturalBits();
  if (width == 8) return static_cast<LONGLONG>(bits);
  // Sign extension by xor and subtract: for Int8 0xFF the sign bit is 0x80, and (0xFF ^ 0x80) -
  // 0x80 = 0x7F - 0x80 = -1, while 0x7F stays 127.
  const ULONGLONG sign = ULONGLONG{1} << (8 * width - 1);
  return static_cast<LONGLONG>((bits ^ sign) - sign);
}

// Gives the bits an integer getter of width bytes truncates to its own width, so signed sources
// are sign-extended to 64 bits first. target picks how floating values round and saturate.
ULONGLONG VariantBase::GetIntegerBits(ULONG width, IntegerTarget target) const {
  switch (m_type) {
    case TypeBool:
      return GetNaturalBits() != 0 ? 1 : 0;
    case TypeInt8:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
      return static_cast<ULONGLONG>(GetSignedValue());
    case TypeUInt8:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
      return GetNaturalBits();
    case TypeFloat: {
      float value = 0;
      std::memcpy(&value, m_value, sizeof value);
      // Narrow getters add the half in double precision and saturate to int64; the caller keeps
      // the low bytes, so 2.5f yields 3.
      if (target == IntegerTarget::Narrow) {
        return static_cast<ULONGLONG>(SaturateToInt64(AddHalfAwayFromZero<double>(value)));
      }
      // The 64-bit getters add the half in single precision.
      const float rounded = AddHalfAwayFromZero(value);
      if (target == IntegerTarget::Unsigned64) return SaturateToUInt64(rounded);
      return static_cast<ULONGLONG>(SaturateToInt64(rounded));
    }
    case TypeDouble: {
      double value = 0;
      std::memcpy(&value, m_value, sizeof value);
      const double rounded = AddHalfAwayFromZero(value);
      if (target == IntegerTarget::Unsigned64) return SaturateToUInt64(rounded);
      return static_cast<ULONGLONG>(SaturateToInt64(rounded));
    }
    // External and data values yield their first width bytes as the integer.
    case TypeExternalData:
    case TypeExternalPointer:
    case TypeData: {
      // Only the bytes the block has; a shorter block reads zero-extended.
      ULONGLONG bits = 0;
      if (GetBlock() != nullptr) std::memcpy(&bits, GetBlock(), std::min(width, m_size));
      return bits;
    }
    case TypeString:
      // m_size counts the terminator, so "abc" with m_size 4 gives 3 and an empty string gives 0.
      return m_size > 0 ? m_size - 1 : 0;
    default:
      return 0;
  }
}

bool VariantBase::GetBool() const {
  switch (m_type) {
    case TypeFloat:
      return GetFloat() != 0.0f;
    case TypeDouble:
      return GetDouble() != 0.0;
    case TypeExternalData:
    case TypeExternalPointer:
      return GetBlock() != nullptr;
    case TypeData:
    case TypeArray:
      return m_size != 0;
    case TypeString:
      // The terminator counts in m_size, so only text with at least one character is true.
      return m_size > 1;
    default:
      // Bool and the integer tags are true for any nonzero bits; the empty value is always false.
      return m_type != TypeEmpty && GetNaturalBits() != 0;
  }
}

signed char VariantBase::GetInt8() const { return static_cast<signed char>(GetIntegerBits(1, IntegerTarget::Narrow)); }

SHORT VariantBase::GetInt16() const { return static_cast<SHORT>(GetIntegerBits(2, IntegerTarget::Narrow)); }

LONG VariantBase::GetInt32() const { return static_cast<LONG>(GetIntegerBits(4, IntegerTarget::Narrow)); }

LONGLONG VariantBase::GetInt64() const {
  return static_cast<LONGLONG>(GetIntegerBits(8, IntegerTarget::Signed64));
}

// The narrow path keeps the low byte, so casting through signed char gives the same byte as an
// unsigned read would.
UCHAR VariantBase::GetUInt8() const { return static_cast<UCHAR>(VariantBase::GetInt8()); }

USHORT VariantBase::GetUInt16() const {
  // A signed byte is not sign-extended here, unlike every other widening.
  if (m_type == TypeInt8) return static_cast<USHORT>(GetNaturalBits());
  return static_cast<USHORT>(GetIntegerBits(2, IntegerTarget::Narrow));
}

ULONG VariantBase::GetUInt32() const { return static_cast<ULONG>(GetIntegerBits(4, IntegerTarget::Narrow)); }

// Only this getter clamps negatives to 0: a float of -1.0 rounds to -1.5 and gives 0, not the
// two's-complement bits.
ULONGLONG VariantBase::GetUInt64() const { return GetIntegerBits(8, IntegerTarget::Unsigned64); }

float VariantBase::GetFloat() const {
  switch (m_type) {
    case TypeBool:
      return GetNaturalBits() != 0 ? 1.0f : 0.0f;
    case TypeInt8:
    case TypeInt16:
    case TypeInt32:
      return static_cast<float>(GetSignedValue());
    case TypeUInt8:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
      return static_cast<float>(static_cast<double>(GetNaturalBits()));
    case TypeInt64:
      return static_cast<float>(static_cast<double>(GetSignedValue()));
    case TypeFloat: {
      float value = 0;
      std::memcpy(&value, m_value, sizeof value);
      return value;
    }
    case TypeDouble:
      return static_cast<float>(VariantBase::GetDouble());
    case TypeExternalData:
    case TypeExternalPointer:
    case TypeData:
    case TypeString:
      // Block and string tags read as the 32-bit integer of their first bytes or, for a string, as
      // its length.
      return static_cast<float>(VariantBase::GetInt32());
    default:
      return 0.0f;
  }
}

double VariantBase::GetDouble() const {
  switch (m_type) {
    case TypeBool:
      return GetNaturalBits() != 0 ? 1.0 : 0.0;
    case TypeInt8:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
      return static_cast<double>(GetSignedValue());
    case TypeUInt8:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
      return static_cast<double>(GetNaturalBits());
    case TypeFloat:
      return VariantBase::GetFloat();
    case TypeDouble: {
      double value = 0;
      std::memcpy(&value, m_value, sizeof value);
      return value;
    }
    case TypeExternalData:
    case TypeExternalPointer:
    case TypeData:
    case TypeString:
      // As in GetFloat, but through the 64-bit integer reading.
      return static_cast<double>(VariantBase::GetInt64());
    default:
      return 0.0;
  }
}

// Scalars expose the inline bytes at their natural width. Block tags expose their block and
// m_size, which for a string includes the terminator.
const void* VariantBase::GetData(ULONG& size) const {
  if (m_type == TypeEmpty) {
    size = 0;
    return nullptr;
  }
  if (m_type < TypeExternalData) {
    size = ScalarWidth(m_type);
    return m_value;
  }
  size = m_size;
  return GetBlock();
}

const char* VariantBase::GetString() const {
  return m_type == TypeString ? reinterpret_cast<const char*>(GetBlock()) : nullptr;
}

const void* VariantBase::GetRawData(ULONG& size) const {
  // External pointers and arrays report no raw bytes; external data still does.
  if (m_type == TypeEmpty || m_type == TypeExternalPointer || m_type == TypeArray) {
    size = 0;
    return nullptr;
  }
  return VariantBase::GetData(size);
}

bool VariantBase::IsNegative() const {
  switch (m_type) {
    case TypeInt8:
    case TypeInt16:
    case TypeInt32:
    case TypeInt64:
      return GetSignedValue() < 0;
    case TypeFloat:
    case TypeDouble:
      // NaN compares false here, so it counts as non-negative.
      return VariantBase::GetDouble() < 0;
    default:
      return false;
  }
}

template <class V>
LONG VariantBase::SetScalar(LONG tag, V value) {
  // Clear releases any owned block and zeroes the bytes that the narrower copy leaves untouched.
  Clear();
  std::memcpy(m_value, &value, sizeof value);
  m_type = tag;
  return m_type;
}

LONG VariantBase::Set(const char* text) {
  if (text == nullptr) {
    Clear();
    return m_type;
  }
  const auto length = static_cast<ULONG>(std::strlen(text));
  // The block holds the text plus a zero terminator, so m_size is strlen + 1.
  return StoreBlock(TypeString, text, length, length + 1);
}

LONG VariantBase::Set(double value) { return SetScalar(TypeDouble, value); }
LONG VariantBase::Set(float value) { return SetScalar(TypeFloat, value); }
LONG VariantBase::Set(ULONGLONG value) { return SetScalar(TypeUInt64, value); }
LONG VariantBase::Set(ULONG value) { return SetScalar(TypeUInt32, value); }
LONG VariantBase::Set(USHORT value) { return SetScalar(TypeUInt16, value); }
LONG VariantBase::Set(UCHAR value) { return SetScalar(TypeUInt8, value); }
LONG VariantBase::Set(LONGLONG value) { return SetScalar(TypeInt64, value); }
LONG VariantBase::Set(LONG value) { return SetScalar(TypeInt32, value); }
LONG VariantBase::Set(SHORT value) { return SetScalar(TypeInt16, value); }
LONG VariantBase::Set(signed char value) { return SetScalar(TypeInt8, value); }
// Stored as one byte, 0 or 1, matching Bool's width of 1.
LONG VariantBase::Set(bool value) { return SetScalar(TypeBool, static_cast<uint8_t>(value ? 1 : 0)); }

LONG VariantBase::Set(const VariantBase& source) {
  // Clearing first would free the very block to be copied.
  if (&source == this) return m_type;
  Clear();
  // Owned blocks are duplicated so that each value frees its own. External values and empty owned
  // ones copy only the value bytes, which hold the address.
  if (OwnsBlock(source.m_type) && source.m_size != 0) {
    void* block = Allocate(source.m_size);
    // On allocation failure the target stays empty. The returned tag then differs from the
    // source's, which GetArrayElement checks for.
    if (block == nullptr) return m_type;
    std::memcpy(block, source.GetBlock(), source.m_size);
    SetBlockAddress(block);
  } else {
    std::memcpy(m_value, source.m_value, sizeof m_value);
  }
  m_size = source.m_size;
  m_type = source.m_type;
  return m_type;
}

LONG VariantBase::Set(const IVariant& source) {
  // A VariantBase is copied directly; any other implementation is asked to write itself through
  // CopyTo.
  if (const auto* base = dynamic_cast<const VariantBase*>(&source)) return Set(*base);
  source.CopyTo(*this);
  return m_type;
}

VariantBase& VariantBase::CopyTo(VariantBase& target) const {
  target.Set(*this);
  return target;
}

LONG VariantBase::SetData(const void* data, ULONG size) {
  // A null source still allocates size bytes: copied becomes 0, and StoreBlock zeroes the whole
  // block.
  return StoreBlock(TypeData, data, data != nullptr ? size : 0, size);
}

// Records only the address and size. The bytes are neither copied nor freed by Clear, so they must
// outlive this value.
LONG VariantBase::SetExternalData(const void* bytes, ULONG size) {
  Clear();
  if (bytes == nullptr || size == 0) return m_type;
  SetBlockAddress(bytes);
  m_size = size;
  m_type = TypeExternalData;
  return m_type;
}

// copied bytes come from the source, and the rest up to size is zeroed. For the string "ab",
// copied is 2 and size 3, giving 'a', 'b', 0. A size of 0 stores the tag with no block.
LONG VariantBase::StoreBlock(LONG tag, const void* bytes, ULONG copied, ULONG size) {
  if (copied > 0 && HoldsBytes(bytes)) {
    // Clearing first would free the bytes to be copied.
    VariantBase staging;
    staging.StoreBlock(tag, bytes, copied, size);
    return Set(staging);
  }
  Clear();
  if (size == 0) {
    m_type = tag;
    return m_type;
  }
  auto* block = static_cast<uint8_t*>(Allocate(size));
  // Allocation failure leaves the value empty and answers TypeEmpty instead of tag.
  if (block == nullptr) return m_type;
  if (copied > 0) std::memcpy(block, bytes, copied);
  std::memset(block + copied, 0, size - copied);
  SetBlockAddress(block);
  m_size = size;
  m_type = tag;
  return m_type;
}

void* VariantBase::Allocate(ULONG size) { return GetSystemAllocator().Alloc(size); }

void VariantBase::Free(void* block) { GetSystemAllocator().Free(block); }

LONG VariantBase::SetArray(const IVariant* const* values, ULONG count) {
  // The overloads differ only in how element i is reached from the list; BuildArray takes that
  // accessor, so one routine serves them all.
  return BuildArray(values, count, [](const void* list, ULONG index) {
    return static_cast<const IVariant* const*>(list)[index];
  });
}

VariantBase& VariantBase::SetArray(const VariantBase* const* values, ULONG count) {
  BuildArray(values, count, [](const void* list, ULONG index) -> const IVariant* {
    return static_cast<const VariantBase* const*>(list)[index];
  });
  return *this;
}

VariantBase& VariantBase::SetArray(const VariantBase* values, ULONG count) {
  BuildArray(values, count, [](const void* list, ULONG index) -> const IVariant* {
    return static_cast<const VariantBase*>(list) + index;
  });
  return *this;
}

LONG VariantBase::BuildArray(const void* list, ULONG count, ElementAt elementAt) {
  // A null list builds an empty array, not a failure.
  if (list == nullptr) count = 0;
  for (ULONG i = 0; i < count; ++i) {
    // If this value is one of the elements, building in place would clear it before it is
    // serialized. A staging value builds from the intact list instead, and is then copied back.
    if (elementAt(list, i) == this) {
      // Clearing first would lose this value as an element.
      VariantBase staging;
      staging.BuildArray(list, count, elementAt);
      return Set(staging);
    }
  }
  const VariantBase empty;
  // A null element is stored as an empty value's record.
  const auto element = [&](ULONG i) -> const IVariant& {
    const IVariant* value = elementAt(list, i);
    return value != nullptr ? *value : empty;
  };
  Clear();
  // Summed in 64 bits, so a total past 32 bits is caught and leaves the value empty instead of
  // wrapping.
  ULONGLONG total = 0;
  for (ULONG i = 0; i < count; ++i) total += element(i).GetSerializedSize();
  if (total > UINT32_MAX) return m_type;
  if (total > 0) {
    auto* block = static_cast<uint8_t*>(Allocate(static_cast<ULONG>(total)));
    if (block == nullptr) return m_type;
    ULONG offset = 0;
    for (ULONG i = 0; i < count; ++i) {
      const ULONG size = element(i).GetSerializedSize();
      const LONG written = element(i).Serialize(block + offset, static_cast<ULONG>(total) - offset);
      // Each element must write exactly the size it reported. An external element with no bytes
      // fails, which abandons the whole array and frees the block.
      if (written < 0 || static_cast<ULONG>(written) != size) {
        Free(block);
        return m_type;
      }
      offset += size;
    }
    SetBlockAddress(block);
    m_size = static_cast<ULONG>(total);
  }
  // With no elements the array keeps no block, and m_size stays 0.
  m_type = TypeArray;
  return m_type;
}

// Counts by walking every record; a damaged record ends the count there.
ULONG VariantBase::GetArrayCount() const {
  if (m_type != TypeArray) return 0;
  RecordWalk walk(GetBlock(), m_size);
  const uint8_t* record = nullptr;
  ULONG length = 0;
  ULONG count = 0;
  while (walk.Next(record, length)) ++count;
  return count;
}

LONG VariantBase::GetArrayElement(ULONG index, VariantBase& out) const {
  if (&out == this) {
    // Clearing out first would free the block the element is read from.
    VariantBase element;
    const LONG result = GetArrayElement(index, element);
    // Set answers the new tag, so a mismatch means the copy failed to allocate; that is reported
    // as -1 with out left empty.
    if (out.Set(element) != element.GetType()) {
      out.Clear();
      return -1;
    }
    return result;
  }
  out.Clear();
  if (m_type != TypeArray) return -1;
  RecordWalk walk(GetBlock(), m_size);
  const uint8_t* record = nullptr;
  ULONG length = 0;
  // Walks index + 1 records, so record ends on the one at index; each call costs time in
  // proportion to index.
  for (ULONG i = 0; i <= index; ++i) {
    if (!walk.Next(record, length)) return -1;
  }
  // A record that does not read is no element: answered as a missing one, not as success.
  if (out.Deserialize(record, length) != S_OK) {
    out.Clear();
    return -1;
  }
  return 0;
}

ULONG VariantBase::GetSerializedSize() const {
  ULONG size = 0;
  VariantBase::GetData(size);
  // The header plus the payload GetData reports: an Int32 takes the header plus 4 bytes, and "ab"
  // the header plus 3.
  return RecordHeaderSize + size;
}

LONG VariantBase::Serialize(void* buffer, ULONG capacity) const {
  ULONG payloadSize = 0;
  const void* payload = VariantBase::GetData(payloadSize);
  // An external value with nothing to point at cannot be written; every other value writes at
  // least a header.
  if (IsExternal(m_type) && (payload == nullptr || payloadSize == 0)) return E_FAIL;
  if (buffer == nullptr) return E_FAIL;
  // Summed in 64 bits, so a huge payload cannot wrap below capacity.
  const ULONGLONG total = ULONGLONG{RecordHeaderSize} + payloadSize;
  if (capacity < total) return E_FAIL;
  auto* record = static_cast<uint8_t*>(buffer);
  // Layout: total length, version, tag, then the payload, each word little-endian.
  WriteULong(record, static_cast<ULONG>(total));
  WriteULong(record + 4, RecordVersion);
  WriteULong(record + 8, static_cast<ULONG>(m_type));
  if (payloadSize > 0) std::memcpy(record + RecordHeaderSize, payload, payloadSize);
  return static_cast<LONG>(total);
}

LONG VariantBase::Deserialize(const void* data, ULONG size) {
  const auto* record = static_cast<const uint8_t*>(data);
  if (record == nullptr || size < RecordHeaderSize) return E_FAIL;
  const ULONG total = ReadULong(record);
  // A length below the header would make the payload length wrap.
  if (total < RecordHeaderSize || total > size) return E_FAIL;
  const LONG tag = TagOfRecord(ReadULong(record + 4), ReadULong(record + 8));
  if (tag < 0) return E_FAIL;
  const ULONG payloadSize = total - RecordHeaderSize;
  if (payloadSize == 0) {
    // What a header alone can hold: the empty value, an array without elements, an empty block.
    if (tag != TypeEmpty && tag != TypeArray && tag != TypeData) return E_FAIL;
    Clear();
    m_type = tag;
    return S_OK;
  }
  // The empty value never carries payload bytes.
  if (tag == TypeEmpty) return E_FAIL;
  const uint8_t* payload = record + RecordHeaderSize;
  // When the record lies in this value's own block, as when an array element is read into the
  // array itself, the payload is copied out before ReadPayload clears.
  if (HoldsBytes(payload)) {
    // Clearing first would free the record.
    VariantBase staging;
    staging.SetData(payload, payloadSize);
    return ReadPayload(tag, staging.GetBlock(), payloadSize);
  }
  return ReadPayload(tag, payload, payloadSize);
}

LONG VariantBase::ReadPayload(LONG tag, const uint8_t* payload, ULONG payloadSize) {
  Clear();
  if (tag <= TypeUInt64) {
    // A scalar payload must be exactly its tag's width; otherwise the value stays empty and E_FAIL
    // follows.
    if (payloadSize == ScalarWidth(tag)) {
      std::memcpy(m_value, payload, payloadSize);
      m_type = tag;
    }
  } else if (tag == TypeString) {
    // The text ends at its terminator, or at the end of the record when it has none.
    const auto length = static_cast<ULONG>(std::find(payload, payload + payloadSize, 0) - payload);
    StoreBlock(TypeString, payload, length, length + 1);
  } else if (StoreBlock(TypeData, payload, payloadSize, payloadSize) == TypeData && tag == TypeArray) {
    m_type = TypeArray;
  }
  return m_type == tag ? S_OK : E_FAIL;
}

bool VariantBase::IsEqual(const VariantBase& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case TypeEmpty:
      return true;
    case TypeFloat:
      // Compared by value, so 0.0 equals -0.0, and NaN equals nothing, itself included.
      return VariantBase::GetFloat() == other.VariantBase::GetFloat();
    case TypeDouble:
      return VariantBase::GetDouble() == other.VariantBase::GetDouble();
    case TypeExternalData:
    case TypeExternalPointer:
      // External values are equal only when they point at the same bytes with the same size; the
      // contents are not read.
      return GetBlock() == other.GetBlock() && m_size == other.m_size;
    case TypeData:
    case TypeString:
    case TypeArray:
      return m_size == other.m_size && (m_size == 0 || std::memcmp(GetBlock(), other.GetBlock(), m_size) == 0);
    default:
      // Scalars compare their natural-width bits; the bytes past that width are kept zero by
      // Clear.
      return m_type <= TypeUInt64 && GetNaturalBits() == other.GetNaturalBits();
  }
}

bool VariantBase::IsLess(const VariantBase& other) const { return IsBefore(*this, other, 0); }

LONG VariantBase::Compare(const VariantBase& other) const {
  if (IsBefore(*this, other, 0)) return -1;
  if (IsBefore(other, *this, 0)) return 1;
  return 0;
}

// A strict ordering behind IsLess and Compare. Equal tags compare within the tag, and unequal tags
// follow the rules after the switch. depth counts array nesting.
bool VariantBase::IsBefore(const VariantBase& a, const VariantBase& b, ULONG depth) {
  const LONG tag = a.m_type;
  if (tag == b.m_type) {
    switch (tag) {
      case TypeEmpty:
        return false;
      case TypeInt8:
      case TypeInt16:
      case TypeInt32:
      case TypeInt64:
        return a.GetSignedValue() < b.GetSignedValue();
      case TypeFloat:
        return a.VariantBase::GetFloat() < b.VariantBase::GetFloat();
      case TypeDouble:
        return a.VariantBase::GetDouble() < b.VariantBase::GetDouble();
      case TypeExternalData:
      case TypeExternalPointer:
        // Size first, then address through std::less, which orders even unrelated pointers.
        if (a.m_size != b.m_size) return a.m_size < b.m_size;
        return std::less<const void*>()(a.GetBlock(), b.GetBlock());
      case TypeData:
        return BytesBefore(a.GetBlock(), a.m_size, b.GetBlock(), b.m_size);
      case TypeString: {
        // A longer string orders after a shorter one whatever the text. Equal sizes compare the
        // first differing byte as signed char, so a byte 0xE9 sorts before 'a'.
        if (a.m_size != b.m_size) return a.m_size < b.m_size;
        const auto* aText = reinterpret_cast<const signed char*>(a.GetBlock());
        const auto* bText = reinterpret_cast<const signed char*>(b.GetBlock());
        const auto differ = std::mismatch(aText, aText + a.m_size, bText);
        return differ.first != aText + a.m_size && *differ.first < *differ.second;
      }
      case TypeArray: {
        // Foreign records may nest without end; deeper than this is not ordered.
        if (depth >= MaxNestingDepth) return false;
        RecordWalk aWalk(a.GetBlock(), a.m_size);
        RecordWalk bWalk(b.GetBlock(), b.m_size);
        for (;;) {
          const uint8_t* aRecord = nullptr;
          const uint8_t* bRecord = nullptr;
          ULONG aLength = 0;
          ULONG bLength = 0;
          const bool aHas = aWalk.Next(aRecord, aLength);
          const bool bHas = bWalk.Next(bRecord, bLength);
          // The array that runs out of records first orders first. Both ending together means
          // equal, which is not before.
          if (!aHas || !bHas) return !aHas && bHas;
          VariantBase aElement;
          VariantBase bElement;
          ReadElement(aRecord, aLength, aElement);
          ReadElement(bRecord, bLength, bElement);
          // Equal elements move on, and the first unequal pair decides, recursing one level deeper
          // for nested arrays.
          if (!aElement.IsEqual(bElement)) return IsBefore(aElement, bElement, depth + 1);
        }
      }
      default:
        // Bool and the unsigned tags compare their raw bits.
        return tag <= TypeUInt64 && a.GetNaturalBits() < b.GetNaturalBits();
    }
  }

  // With the empty value on either side, the tag numbers alone decide.
  if (tag == TypeEmpty || b.m_type == TypeEmpty) return tag < b.m_type;
  // Both tags lie up to TypeDouble, and every such value is exact as a double, so the doubles
  // decide.
  if (tag <= TypeDouble && b.m_type <= TypeDouble) return a.VariantBase::GetDouble() < b.VariantBase::GetDouble();
  // A block tag on either side: scalars offer all their inline bytes and blocks their own bytes,
  // so BytesBefore orders first by size, then by content.
  if (tag > TypeUInt64 || b.m_type > TypeUInt64) {
    const auto view = [](const VariantBase& v) {
      if (v.m_type <= TypeUInt64) return RawView{v.m_value, sizeof v.m_value};
      return RawView{v.GetBlock(), v.GetBlock() != nullptr ? v.m_size : 0};
    };
    const RawView aView = view(a);
    const RawView bView = view(b);
    return BytesBefore(aView.bytes, aView.size, bView.bytes, bView.size);
  }

  // One side is a 64-bit integer, the other a scalar: a double cannot hold every 64-bit value,
  // so the sign decides first and a floating side is compared in the integer's own width.
  const bool aNegative = a.VariantBase::IsNegative();
  const bool bNegative = b.VariantBase::IsNegative();
  // A negative side orders before a non-negative one.
  if (aNegative != bNegative) return aNegative;
  if (IsFloating(tag)) {
    const double d = a.VariantBase::GetDouble();
    // Both sides are negative here, so the integer side is an Int64. A double below -2^63 is
    // before every Int64; otherwise the double's rounded Int64 decides.
    if (d < 0) return d < -9223372036854775808.0 || a.VariantBase::GetInt64() < b.VariantBase::GetInt64();
    // Both sides are non-negative. A double beyond 2^64 is after every 64-bit value; otherwise its
    // rounded UInt64 decides.
    return !(d > 18446744073709551616.0) && a.VariantBase::GetUInt64() < b.VariantBase::GetUInt64();
  }
  if (IsFloating(b.m_type)) {
    const double m = b.VariantBase::GetDouble();
    // The mirror of the case above, with the floating value on the right.
    if (m < 0) return !(m < -9223372036854775808.0) && a.VariantBase::GetInt64() < b.VariantBase::GetInt64();
    return m > 18446744073709551616.0 || a.VariantBase::GetUInt64() < b.VariantBase::GetUInt64();
  }
  // Neither side is floating: both are integers, and at least one of them is 64-bit.
  return IsIntegerBefore(a, b);
}

bool VariantBase::IsIntegerTag(LONG tag) {
  // Bool counts as an integer; the two 64-bit tags are named apart from the Bool-to-UInt32 range.
  return (tag >= TypeBool && tag <= TypeUInt32) || tag == TypeInt64 || tag == TypeUInt64;
}

bool VariantBase::IsIntegerBefore(const VariantBase& a, const VariantBase& b) {
  const bool aNegative = a.VariantBase::IsNegative();
  if (aNegative != b.VariantBase::IsNegative()) return aNegative;
  // Only signed values are negative, and every non-negative one reads exactly as unsigned.
  if (aNegative) return a.VariantBase::GetInt64() < b.VariantBase::GetInt64();
  return a.VariantBase::GetUInt64() < b.VariantBase::GetUInt64();
}

}  // namespace Qv
