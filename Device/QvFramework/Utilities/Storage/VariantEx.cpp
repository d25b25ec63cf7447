/*
 * Implements VariantEx, whose Allocate and Free hand out and drop reference-counted buffers.
 * CopyFrom shares a buffer between copies, and SetBuffer and the VariantBase constructor take
 * fresh ones. Text values are read as numbers by the local parsers, which skip blanks, strip the
 * sign and saturate before the getters narrow. IsLess orders by tag and then by value, and Compare
 * is built from two IsLess calls. GetText, FormatText, AppendText and Describe render a value, and
 * arrays go through VariantTextLayout with the nesting cap.
 */
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/BufferT.h"
#include "Device/QvFramework/Utilities/Storage/VariantTextLayout.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Qv {
namespace {

using VariantBuffer = LBufferT<1, 128, 8, char*>;

// Space and the controls tab through carriage return (\t \n \v \f \r), the set isspace gives in
// the C locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text after leading blanks, with its sign taken off.
struct SignedDigits {
  bool negative;
  const char* begin;
  const char* end;
};

// Takes at most one sign: for "+-5" begin stops at '-', where no digit follows, so the parse gives
// 0.
SignedDigits SkipBlanksAndSign(const char* begin, const char* end) {
  while (begin != end && IsBlank(*begin)) ++begin;
  bool negative = false;
  if (begin != end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  return {negative, begin, end};
}

// The decimal number at the start of the text, as the run-time's atoi family reads it, but
// saturated to [lowest, highest] where those conversions overflow into undefined behaviour.
LONGLONG ParseInteger(const char* begin, const char* end, LONGLONG lowest, LONGLONG highest) {
  const SignedDigits digits = SkipBlanksAndSign(begin, end);
  ULONGLONG magnitude = 0;
  // from_chars on an unsigned type accepts no sign, hence the strip above; it stops at the first
  // non-digit and flags a digit run too long for 64 bits.
  const auto [stop, error] = std::from_chars(digits.begin, digits.end, magnitude, 10);
  // No digit at all reads as 0, as atoi gives.
  if (stop == digits.begin) return 0;
  const bool tooLarge = error == std::errc::result_out_of_range;
  if (digits.negative) {
    // The magnitude of lowest, found without negating lowest itself: for INT32_MIN, -(lowest + 1)
    // is 2147483647 and the result 2147483648.
    const auto limit = static_cast<ULONGLONG>(-(lowest + 1)) + 1;
    // A magnitude equal to limit is lowest exactly, so "-2147483648" gives INT32_MIN; returning
    // here also keeps 2^63 away from the signed negation below.
    if (tooLarge || magnitude >= limit) return lowest;
    return -static_cast<LONGLONG>(magnitude);
  }
  // "2147483648" for the 32-bit range gives INT32_MAX.
  if (tooLarge || magnitude > static_cast<ULONGLONG>(highest)) return highest;
  return static_cast<LONGLONG>(magnitude);
}

LONG ParseInt32(const char* begin, const char* end) {
  // The result is already within the 32-bit range, so the cast keeps it whole.
  return static_cast<LONG>(ParseInteger(begin, end, INT32_MIN, INT32_MAX));
}

LONGLONG ParseInt64(const char* begin, const char* end) {
  return ParseInteger(begin, end, INT64_MIN, INT64_MAX);
}

// As atof: strtod on a terminated copy, since the stored text need not end in a terminator.
// Out of range gives the infinities, as strtod does.
double ParseDouble(const char* begin, const char* end) {
  // The copy ends the text at the view's end, so strtod never reads bytes past it.
  const std::string text(begin, end);
  return std::strtod(text.c_str(), nullptr);
}

// A double beyond the float range narrows to the infinity of its sign, as IEEE rounding would;
// the plain conversion is undefined there.
float NarrowToFloat(double value) {
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < std::numeric_limits<float>::lowest()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

template <class... Args>
std::string Formatted(const char* format, Args... args) {
  // snprintf truncates to the 400 bytes and returns the length the full text would need; the next
  // lines clamp to 399 characters, and a negative result gives "".
  char text[400];
  const int length = std::snprintf(text, sizeof text, format, args...);
  if (length < 0) return std::string();
  return std::string(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
}

struct EmptyVariantHolder {
  const VariantEx value;
};

}  // namespace

// Every base is made afresh instead of copied, so the value arrives only through CopyFrom and
// shares the buffer.
VariantEx::VariantEx(const VariantEx& other)
    : IVariant(), IVariantT<VariantBase>(), IVariantT<VariantEx>(), VariantBase(), IStringable() {
  CopyFrom(other);
}

VariantEx::VariantEx(const VariantBase& source) { Set(source); }

// Self-assignment is caught by CopyFrom's address check.
VariantEx& VariantEx::operator=(const VariantEx& other) {
  CopyFrom(other);
  return *this;
}

// Cleared here, while Free is still this class's, so the base never frees a buffer's bytes.
VariantEx::~VariantEx() { Clear(); }

const VariantEx& VariantEx::GetEmpty() {
  // Never destroyed: values in pools and globals may read it until the process ends.
  static const EmptyVariantHolder* const empty = new EmptyVariantHolder{};
  return empty->value;
}

namespace {
// Built before main, so the first reader on any thread finds it made.
[[maybe_unused]] const VariantEx& startupEmptyVariant = VariantEx::GetEmpty();
}  // namespace

LONG VariantEx::Set(const StringT<char, WCHAR>& text) {
  const ULONG length = text.GetLength();
  // For "abc" the two sizes are 3 and 4, the second counting the terminator.
  return StoreBlock(TypeString, text.GetCString(), length, length + 1);
}

void VariantEx::CopyFrom(const VariantEx& source) {
  // Without this, Clear would drop the buffer about to be shared.
  if (&source == this) return;
  // Releases the current block through Free before anything is taken.
  Clear();
  m_buffer = source.m_buffer;
  // m_value holds a scalar or the block address, copied raw; the address is reset below when a
  // buffer is shared.
  std::memcpy(m_value, source.m_value, sizeof m_value);
  // Acquiring an unshareable buffer gives a copy of it, at another address.
  if (m_buffer) SetBlockAddress(m_buffer->GetData());
  m_size = source.m_size;
  m_type = source.m_type;
}

const ConstRCPtr<LIBuffer>& VariantEx::GetBuffer() const {
  if (m_type != TypeData && m_type != TypeString) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::VariantEx::GetBuffer"));
  }
  return m_buffer;
}

LONG VariantEx::SetBuffer(const ConstRCPtr<LIBuffer>& buffer) {
  Clear();
  // A null buffer leaves the tag Clear set.
  if (!buffer) return m_type;
  const ConstRCPtr<LRefCountedObject> copy = buffer->CreateCopy();
  m_buffer = ConstRCPtr<LIBuffer>(copy);
  // A null copy leaves the value as Clear left it.
  if (!m_buffer) return m_type;
  SetBlockAddress(m_buffer->GetData());
  m_size = m_buffer->GetSize();
  m_type = TypeData;
  return m_type;
}

LONG VariantEx::SerializeToBuffer(RCPtr<LIBuffer>& target, ULONG offset) const {
  // Added in 64 bits so size plus offset cannot wrap; anything past 32 bits fails with E_FAIL
  // before a buffer is made.
  const ULONGLONG needed = static_cast<ULONGLONG>(GetSerializedSize()) + offset;
  if (needed > UINT32_MAX) return E_FAIL;
  if (!target) {
    target = RCPtr<LIBuffer>(new VariantBuffer(static_cast<ULONG>(needed), 0, false));
  } else if (target->GetSize() < needed) {
    target->SetSize(static_cast<ULONG>(needed));
  }
  // The size is read back rather than taken as needed, so a target larger than needed, or one
  // SetSize left short, gives the real limit.
  const ULONG limit = target->GetSize();
  // With a size of 10 and an offset of 10, no byte is left and Serialize receives null.
  auto* destination = limit >= static_cast<ULONGLONG>(offset) + 1 ? static_cast<char*>(target->GetData()) + offset : nullptr;
  return Serialize(destination, limit - offset);
}

VariantEx::TextView VariantEx::GetTextView() const {
  const char* text = VariantBase::GetString();
  // A null string reads as the empty view.
  if (text == nullptr) return {"", 0};
  // strnlen is bounded by m_size, so a block without a terminator is read only to its end: "ab" in
  // a 2-byte block gives length 2.
  return {text, static_cast<ULONG>(strnlen(text, m_size))};
}

bool VariantEx::GetBool() const {
  if (m_type != TypeString) return VariantBase::GetBool();
  static constexpr char True[] = "true";
  const TextView view = GetTextView();
  // The length must be 4: "TRUE" and "True" match, but " true" and "true\n" do not.
  if (view.length != sizeof True - 1) return false;
  return std::equal(view.text, view.text + view.length, True,
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

signed char VariantEx::GetInt8() const {
  if (m_type != TypeString) return VariantBase::GetInt8();
  // The low 8 bits of the 32-bit parse: "300" gives 44, "-1" gives -1.
  return static_cast<signed char>(VariantEx::GetInt32());
}

SHORT VariantEx::GetInt16() const {
  if (m_type != TypeString) return VariantBase::GetInt16();
  return static_cast<SHORT>(VariantEx::GetInt32());
}

LONG VariantEx::GetInt32() const {
  if (m_type != TypeString) return VariantBase::GetInt32();
  const TextView view = GetTextView();
  return ParseInt32(view.text, view.text + view.length);
}

LONGLONG VariantEx::GetInt64() const {
  if (m_type != TypeString) return VariantBase::GetInt64();
  const TextView view = GetTextView();
  return ParseInt64(view.text, view.text + view.length);
}

UCHAR VariantEx::GetUInt8() const {
  if (m_type != TypeString) return VariantBase::GetUInt8();
  // "-1" gives 255.
  return static_cast<UCHAR>(VariantEx::GetInt32());
}

USHORT VariantEx::GetUInt16() const {
  if (m_type != TypeString) return VariantBase::GetUInt16();
  return static_cast<USHORT>(VariantEx::GetInt32());
}

// The 64-bit parse, so that texts up to 4294967295 read whole.
ULONG VariantEx::GetUInt32() const {
  if (m_type != TypeString) return VariantBase::GetUInt32();
  // "-1" gives 4294967295 and "4294967296" gives 0.
  return static_cast<ULONG>(VariantEx::GetInt64());
}

ULONGLONG VariantEx::GetUInt64() const {
  if (m_type != TypeString) return VariantBase::GetUInt64();
  // Texts above INT64_MAX saturate to 9223372036854775807, so 18446744073709551615 comes only from
  // "-1".
  return static_cast<ULONGLONG>(VariantEx::GetInt64());
}

float VariantEx::GetFloat() const {
  if (m_type != TypeString) return VariantBase::GetFloat();
  // "1e39" gives positive infinity in float.
  return NarrowToFloat(VariantEx::GetDouble());
}

double VariantEx::GetDouble() const {
  if (m_type != TypeString) return VariantBase::GetDouble();
  const TextView view = GetTextView();
  return ParseDouble(view.text, view.text + view.length);
}

VariantEx& VariantEx::SetArray(const VariantEx* const* values, ULONG count) {
  // A null values array gives an empty array whatever count says.
  std::vector<const IVariant*> list(values != nullptr ? count : 0);
  for (size_t i = 0; i < list.size(); ++i) list[i] = values[i];
  VariantBase::SetArray(list.data(), static_cast<ULONG>(list.size()));
  return *this;
}

VariantEx& VariantEx::SetArray(const VariantEx* values, ULONG count) {
  // Turns the contiguous values into a pointer list for the overload above.
  std::vector<const VariantEx*> list(values != nullptr ? count : 0);
  for (size_t i = 0; i < list.size(); ++i) list[i] = values + i;
  return SetArray(list.data(), static_cast<ULONG>(list.size()));
}

LONG VariantEx::GetArrayElement(ULONG index, VariantEx& out) const {
  return VariantBase::GetArrayElement(index, static_cast<VariantBase&>(out));
}

bool VariantEx::IsEqual(const VariantEx& other) const { return VariantBase::IsEqual(other); }

bool VariantEx::IsLess(const VariantEx& other) const {
  const LONG tag = m_type;
  const LONG otherTag = other.m_type;
  if (tag != otherTag) {
    // The tags themselves decide when either side is empty.
    if (tag == TypeEmpty || otherTag == TypeEmpty) return tag < otherTag;
    if (IsIntegerTag(tag) && IsIntegerTag(otherTag)) return IsIntegerBefore(*this, other);
    // Texts parse as numbers here: "abc" reads 0, so it comes before a double 1.0.
    return GetDouble() < other.GetDouble();
  }
  switch (tag) {
    case TypeBool:
      // Compares the stored byte: false before true.
      return m_value[0] < other.m_value[0];
    case TypeUInt8:
    case TypeUInt16:
    case TypeUInt32:
    case TypeUInt64:
      // Compared through 64 unsigned bits, so no sign extension enters.
      return VariantBase::GetUInt64() < other.VariantBase::GetUInt64();
    case TypeExternalData:
    case TypeExternalPointer: {
      // Size first, then the low 32 bits of the stored field.
      if (m_size != other.m_size) return m_size < other.m_size;
      ULONG low = 0;
      ULONG otherLow = 0;
      std::memcpy(&low, m_value, sizeof low);
      std::memcpy(&otherLow, other.m_value, sizeof otherLow);
      return low < otherLow;
    }
    case TypeData:
      if (m_size != other.m_size) return m_size < other.m_size;
      // Blocks of equal size compare byte by byte as unsigned; two empty blocks are not ordered.
      return m_size != 0 && std::memcmp(GetBlock(), other.GetBlock(), m_size) < 0;
    case TypeString:
      return IsTextBefore(other);
    default:
      // The signed integers, the floating tags (NaN never before) and arrays, element by element.
      return IsBefore(*this, other, 0);
  }
}

bool VariantEx::IsTextBefore(const VariantEx& other) const {
  const TextView a = GetTextView();
  const TextView b = other.GetTextView();
  // The same text pointer, as for a shared buffer or self, is equal.
  if (a.text == b.text) return false;
  // Unsigned bytes, so bytes from 0x80 up come after ASCII.
  const auto* aBytes = reinterpret_cast<const unsigned char*>(a.text);
  const auto* bBytes = reinterpret_cast<const unsigned char*>(b.text);
  const ULONG common = std::min(a.length, b.length);
  const auto differ = std::mismatch(aBytes, aBytes + common, bBytes);
  if (differ.first != aBytes + common) return *differ.first < *differ.second;
  // A prefix comes first: "ab" before "abc".
  return a.length < b.length;
}

LONG VariantEx::Compare(const VariantEx& other) const {
  // 0 when neither side is before the other.
  if (IsLess(other)) return -1;
  if (other.IsLess(*this)) return 1;
  return 0;
}

StringT<char, WCHAR> VariantEx::GetText() const {
  switch (m_type) {
    case TypeString:
      // Built from the buffer, sharing it.
      if (m_buffer) return StringT<char, WCHAR>(m_buffer);
      // Without a buffer the text is built from the view's characters.
      return StringT<char, WCHAR>(GetTextView().text);
    case TypeArray:
      return FormatText(0);
    default: {
      const std::string text = Describe();
      return StringT<char, WCHAR>(text.c_str());
    }
  }
}

StringT<char, WCHAR> VariantEx::FormatText(ULONG indentLevel) const {
  // Only arrays use indentLevel; any other value reads as GetText.
  if (m_type != TypeArray) return GetText();
  std::string text;
  AppendText(text, indentLevel, 0);
  return StringT<char, WCHAR>(text.c_str());
}

void VariantEx::AppendText(std::string& out, ULONG level, ULONG depth) const {
  if (m_type != TypeArray) {
    // A text is appended by its view length, not up to a terminator.
    out += m_type == TypeString ? std::string(GetTextView().text, GetTextView().length) : Describe();
    return;
  }
  if (depth >= MaxNestingDepth) {
    out += VariantTextLayout::Elided;
    return;
  }
  const ULONG count = GetArrayCount();
  // The elements are read out first, so the layout's callback can reach any index by position.
  Array<VariantEx> elements;
  elements.SetCount(count);
  for (ULONG i = 0; i < count; ++i) GetArrayElement(i, elements.GetAtUnchecked(i));
  VariantTextLayout::AppendArray(out, count, level, [&](std::string& text, ULONG index, ULONG elementLevel) {
    elements.GetAtUnchecked(index).AppendText(text, elementLevel, depth + 1);
  });
}

std::string VariantEx::Describe() const {
  switch (m_type) {
    case TypeEmpty:
      return "<empty>";
    case TypeBool:
      return m_value[0] != 0 ? "true" : "false";
    case TypeInt8:
      // The hex is of the sign-extended 32-bit value: -1 prints "-1 (0xFFFFFFFF)"; the width is
      // only a minimum.
      return Formatted("%" PRId32 " (0x%02" PRIX32 ")", static_cast<int32_t>(VariantBase::GetInt8()),
                       static_cast<uint32_t>(static_cast<int32_t>(VariantBase::GetInt8())));
    case TypeUInt8:
      // 200 prints "200 (0xC8)".
      return Formatted("%" PRIu32 " (0x%02" PRIX32 ")", static_cast<uint32_t>(m_value[0]),
                       static_cast<uint32_t>(m_value[0]));
    case TypeInt16:
      return Formatted("%" PRId32 " (0x%04" PRIX32 ")", static_cast<int32_t>(VariantBase::GetInt16()),
                       static_cast<uint32_t>(static_cast<int32_t>(VariantBase::GetInt16())));
    case TypeUInt16:
      return Formatted("%" PRIu32 " (0x%04" PRIX32 ")", static_cast<uint32_t>(VariantBase::GetUInt16()),
                       static_cast<uint32_t>(VariantBase::GetUInt16()));
    case TypeInt32:
      return Formatted("%" PRId32 " (0x%08" PRIX32 ")", static_cast<int32_t>(VariantBase::GetInt32()),
                       static_cast<uint32_t>(VariantBase::GetInt32()));
    case TypeUInt32:
      return Formatted("%" PRIu32 " (0x%08" PRIX32 ")", static_cast<uint32_t>(VariantBase::GetUInt32()),
                       static_cast<uint32_t>(VariantBase::GetUInt32()));
    case TypeFloat:
      // Six decimals: 1.5 prints "1.500000".
      return Formatted("%f", static_cast<double>(VariantBase::GetFloat()));
    case TypeDouble:
      return Formatted("%f", VariantBase::GetDouble());
    case TypeInt64:
      return Formatted("%" PRId64 " (0x%" PRIX64 ")", static_cast<int64_t>(VariantBase::GetInt64()),
                       static_cast<uint64_t>(VariantBase::GetInt64()));
    case TypeUInt64:
      // Hex only, without a prefix: 255 prints "FF".
      return Formatted("%" PRIX64, static_cast<uint64_t>(VariantBase::GetUInt64()));
    case TypeExternalData:
    case TypeExternalPointer:
    case TypeData: {
      uint64_t field = 0;
      // The first eight bytes of m_value, printed in hex.
      std::memcpy(&field, m_value, sizeof field);
      return Formatted("%" PRIX64, field);
    }
    default:
      // Text and array tags also land here, but GetText and AppendText route those elsewhere.
      return std::string();
  }
}

StringT<WCHAR, char> VariantEx::ToString() const { return StringT<WCHAR, char>(GetText()); }

void* VariantEx::Allocate(ULONG size) {
  // Replacing m_buffer drops the reference to the previous buffer.
  m_buffer = VariantBuffer::Create(size, 0, false);
  return m_buffer->GetData();
}

// Bytes still shared by a copy stay alive until its reference goes too.
void VariantEx::Free(void*) { m_buffer = nullptr; }

}  // namespace Qv
