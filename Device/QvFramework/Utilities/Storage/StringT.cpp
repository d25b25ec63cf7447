/*
 * Implements the reference-counted string for wide and narrow characters. The text lives in a
 * buffer of units ended by a zero. An unlocked string's buffer holds exactly its text plus the
 * terminator, so its length is the buffer size less one, and copies share the buffer; writers
 * build a new buffer before letting go of the old one. Lock marks the buffer unshareable: copies
 * then take their own text, StoreText and += write in place, and the length is found by scanning
 * to the zero until Unlock shrinks the buffer back. Units<C> supplies what differs per character
 * type.
 */
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/BufferT.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringConstants.h"
#include "Device/QvFramework/Utilities/Storage/StringConversion.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Platform/Base/Format.h"
#include "Platform/Base/WideString.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Qv {
namespace {

using StringBuffer = LBufferT<1, 128, 8, char*>;

// What differs between the two character types.
template <class C>
struct Units;

// The wide side uses the C runtime's wide functions and the platform's case mapping.
template <>
struct Units<WCHAR> {
  // TrimLeft searches these with a count of 4, so the terminator is never treated as a blank.
  static constexpr WCHAR Blanks[] = u" \t\r\n";
  static size_t Length(const WCHAR* text, size_t maximum) { return wcsnlen(text, maximum); }
  static const WCHAR* Find(const WCHAR* text, const WCHAR* pattern) { return wcsstr(text, pattern); }
  static WCHAR* Tokenize(WCHAR* text, const WCHAR* delimiters, WCHAR** context) {
    return wcstok_s(text, delimiters, context);
  }
  static int Compare(const WCHAR* left, const WCHAR* right) { return wcscmp(left, right); }
  static int CompareIgnoringCase(const WCHAR* left, const WCHAR* right) { return _wcsicmp(left, right); }
  static WCHAR ToLower(WCHAR unit) { return Platform::ToLowerWide(unit); }
  static WCHAR ToUpper(WCHAR unit) { return Platform::ToUpperWide(unit); }
  // With _TRUNCATE, output longer than size - 1 units is cut off and still terminated.
  static int FormatInto(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
    return _vsnwprintf_s(buffer, size, _TRUNCATE, format, args);
  }
};

template <>
struct Units<char> {
  static constexpr char Blanks[] = " \t\r\n";
  static size_t Length(const char* text, size_t maximum) { return strnlen(text, maximum); }
  static const char* Find(const char* text, const char* pattern) { return std::strstr(text, pattern); }
  static char* Tokenize(char* text, const char* delimiters, char** context) { return strtok_r(text, delimiters, context); }
  static int Compare(const char* left, const char* right) { return std::strcmp(left, right); }
  // Only A to Z are folded, and units are compared as unsigned bytes. For "abc" against "ABD", the
  // first difference is c against d, giving -1. Reaching the end of left stops the loop; the
  // difference is 0 only if right ends there too.
  static int CompareIgnoringCase(const char* left, const char* right) {
    for (;; ++left, ++right) {
      const int difference = static_cast<unsigned char>(ToLower(*left)) - static_cast<unsigned char>(ToLower(*right));
      if (difference != 0 || *left == 0) return difference;
    }
  }
  // Maps ASCII only: 'A' (65) plus 32 is 'a' (97); every other byte is left as it is.
  static char ToLower(char unit) { return unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit + 32) : unit; }
  static char ToUpper(char unit) { return unit >= 'a' && unit <= 'z' ? static_cast<char>(unit - 32) : unit; }
  static int FormatInto(char* buffer, size_t size, const char* format, va_list args) {
    return _vsnprintf_s(buffer, size, _TRUNCATE, format, args);
  }
};

// One formatting buffer per character type, shared by all callers under its own lock.
template <class C, ULONG Size>
struct FormatState {
  // Held for as long as the buffer is being written and copied out.
  FastMutex lock;
  C buffer[Size];
};

template <class C>
bool Contains(const C* set, ULONG setLength, C unit) {
  return std::find(set, set + setLength, unit) != set + setLength;
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// Writes two uppercase digits per byte, high nibble first (0x3C becomes "3C"), with no terminator.
void EncodeHex(const unsigned char* data, unsigned size, char* text) {
  for (unsigned i = 0; i < size; ++i) {
    *text++ = HexDigits[data[i] >> 4];
    *text++ = HexDigits[data[i] & 15];
  }
}

// Each group of 3 bytes gives 4 characters; a final group of 1 or 2 bytes is padded with zero
// bits and completed with "=".
void EncodeBase64(const unsigned char* data, unsigned size, char* text) {
  // For the bytes 4D 61, remaining is 2 and the group is 0x4D6100. Its 6-bit indices 19, 22 and 4
  // give "TWE", and the missing third byte gives "=".
  for (unsigned i = 0; i < size; i += 3) {
    const unsigned remaining = size - i;
    const uint32_t group = (data[i] << 16) | (remaining > 1 ? data[i + 1] << 8 : 0) | (remaining > 2 ? data[i + 2] : 0);
    *text++ = Base64Alphabet[(group >> 18) & 63];
    *text++ = Base64Alphabet[(group >> 12) & 63];
    *text++ = remaining > 1 ? Base64Alphabet[(group >> 6) & 63] : '=';
    *text++ = remaining > 2 ? Base64Alphabet[group & 63] : '=';
  }
}

}  // namespace

// Shares the empty string's buffer, so default construction allocates nothing.
template <class C, class Other>
StringT<C, Other>::StringT() : m_buffer(GetEmpty().m_buffer) {}

// Builds the single-unit buffer holding only a zero that GetEmpty's static keeps and every empty
// string shares.
template <class C, class Other>
StringT<C, Other>::StringT(EmptyTag) : m_buffer(NewBuffer(1)) {
  Data()[0] = 0;
}

template <class C, class Other>
StringT<C, Other>::StringT(const StringT& other) {
  // A locked buffer must not be shared, and it may hold units past the text, so only the text up
  // to its zero is copied.
  if (!other.IsLocked()) {
    m_buffer = other.m_buffer;
    return;
  }
  SetText(other.Data(), other.GetLength());
}

template <class C, class Other>
StringT<C, Other>::StringT(const C* text) : StringT() {
  Assign(text, WholeText);
}

// A zero unit gives a one-unit buffer holding just the terminator, which has length 0 but is not
// the shared empty buffer.
template <class C, class Other>
StringT<C, Other>::StringT(C ch) : m_buffer(NewBuffer(ch == 0 ? 1 : 2)) {
  Data()[0] = ch;
  if (ch != 0) Data()[1] = 0;
}

template <class C, class Other>
StringT<C, Other>::~StringT() = default;

template <class C, class Other>
StringT<C, Other>& StringT<C, Other>::operator=(const StringT& other) {
  // The buffer is shared only when both strings are unlocked. If this string is locked, Assign
  // writes into its own buffer, so it stays locked; if other is locked, its text is copied.
  if (!IsLocked() && !other.IsLocked()) {
    m_buffer = other.m_buffer;
    return *this;
  }
  Assign(other.GetCString(), WholeText);
  return *this;
}

template <class C, class Other>
StringT<C, Other>::StringT(const Other* text)
  requires(IsWide)
    : StringT() {
  // The byte length is capped at WholeText; if the text is not valid UTF-8, the string keeps what
  // was converted before the bad sequence.
  if (text != nullptr) AssignNarrow(text, static_cast<ULONG>(std::min<size_t>(std::strlen(text), WholeText)));
}

template <class C, class Other>
StringT<C, Other>::StringT(const StringT<Other, C>& text)
  requires(IsWide)
    : StringT() {
  AssignNarrow(text.GetCString(), text.GetLength());
}

template <class C, class Other>
StringT<C, Other>::StringT(Other ch)
  requires(IsWide)
    : StringT() {
  // The single byte is converted as UTF-8 text. A byte that is not a whole sequence by itself
  // stops the conversion with nothing written, which leaves the string empty.
  const char text[2] = {ch, 0};
  AssignNarrow(text, 1);
}

template <class C, class Other>
StringT<C, Other>::StringT(const Other* text)
  requires(!IsWide)
    : StringT() {
  // Goes through a wide temporary and ToNarrow, so the conversion rules of ToNarrow apply.
  AssignWideCount(text, WholeText);
}

template <class C, class Other>
StringT<C, Other>::StringT(const StringT<Other, C>& text)
  requires(!IsWide)
    : StringT() {
  AssignWideCount(text.GetCString(), text.GetLength());
}

// A negative width means no padding; otherwise zeros pad to width, with the sign counted: 42 with
// width 5 gives "00042", and -42 gives "-0042".
template <class C, class Other>
StringT<C, Other>::StringT(int value, int width)
  requires(IsWide)
    : StringT(width < 0 ? Format(u"%lld", static_cast<long long>(value))
                        : Format(u"%0*lld", width, static_cast<long long>(value))) {}

template <class C, class Other>
StringT<C, Other>::StringT(unsigned value, int width) : StringT() {
  if constexpr (IsWide) {
    *this = width < 0 ? Format(u"%llu", static_cast<unsigned long long>(value))
                      : Format(u"%0*llu", width, static_cast<unsigned long long>(value));
  } else {
    *this = width < 0 ? Format("%llu", static_cast<unsigned long long>(value))
                      : Format("%0*llu", width, static_cast<unsigned long long>(value));
  }
}

// A negative precision leaves the formatting default of six decimal places.
template <class C, class Other>
StringT<C, Other>::StringT(double value, int precision)
  requires(IsWide)
    : StringT(precision < 0 ? Format(u"%Lf", value) : Format(u"%.*Lf", precision, value)) {}

template <class C, class Other>
StringT<C, Other>::StringT(const ConstRCPtr<LIBuffer>& bytes)
  requires(!IsWide)
    : StringT() {
  // Missing or zero-size data, or data whose first byte is zero, leaves the shared empty string.
  if (bytes == nullptr || bytes->GetSize() == 0) return;
  const char* text = static_cast<const char*>(bytes->GetData());
  const ULONG size = bytes->GetSize();
  const size_t length = strnlen(text, size);
  if (length == 0) return;
  // The buffer is adopted only if it may be shared and holds exactly the text plus one zero;
  // otherwise the text up to the first zero is copied.
  if (bytes->IsShareable() && length + 1 == size) {
    m_buffer = bytes;
    return;
  }
  SetText(text, length);
}

template <class C, class Other>
StringT<C, Other>::StringT(int encoding, const void* data, unsigned size)
  requires(!IsWide)
    : StringT() {
  // Encoding 0 selects hex and 1 selects Base64; any other encoding, null data or a zero size
  // leaves the string empty.
  if ((encoding != 0 && encoding != 1) || data == nullptr || size == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Hex needs two characters per byte, so 3 bytes give 6. Base64 needs four per started group of
  // three, so 4 bytes give 4 × ((4 + 2) / 3) = 8.
  const ULONGLONG length = encoding == 0 ? 2ULL * size : 4ULL * ((size + 2ULL) / 3);
  ConstRCPtr<LIBuffer> buffer = NewBuffer(length + 1);
  char* text = static_cast<char*>(buffer->GetData());
  if (encoding == 0) {
    EncodeHex(bytes, size, text);
  } else {
    EncodeBase64(bytes, size, text);
  }
  text[length] = 0;
  m_buffer = buffer;
}

template <class C, class Other>
void StringT<C, Other>::Assign(const C* text, ULONG maxLength) {
  // At most maxLength units are read, stopping at a zero; null text or a zero maxLength gives an
  // empty string. StoreText keeps a locked string locked.
  const size_t length = text == nullptr || maxLength == 0 ? 0 : Units<C>::Length(text, maxLength);
  StoreText(text, length);
}

template <class C, class Other>
QVRESULT StringT<C, Other>::AssignNarrow(const Other* text, ULONG maxLength)
  requires(IsWide)
{
  const size_t bytes = text == nullptr || maxLength == 0 ? 0 : strnlen(text, maxLength);
  if (bytes == 0) {
    StoreText(nullptr, 0);
    return S_OK;
  }
  // Converted into a scratch buffer first: a locked string may be given its own text.
  ConstRCPtr<LIBuffer> converted = NewBuffer(bytes + 1);
  WCHAR* units = static_cast<WCHAR*>(converted->GetData());
  size_t written = 0;
  const QVRESULT result = ConvertUtf8ToUtf16(text, bytes, units, written);
  // Whatever was converted before a failure is stored, and the failure is still answered.
  StoreText(units, written);
  return result;
}

template <class C, class Other>
void StringT<C, Other>::AssignWideCount(const Other* text, ULONG count)
  requires(!IsWide)
{
  StringT<Other, C> wide;
  wide.Assign(text, count);
  *this = wide.ToNarrow();
}

template <class C, class Other>
void StringT<C, Other>::Clear() {
  StoreText(nullptr, 0);
}

template <class C, class Other>
ULONG StringT<C, Other>::GetLength() const {
  // An unlocked buffer holds exactly the text and its zero. A locked one may be larger, so it is
  // scanned up to its size.
  if (!IsLocked()) return BufferUnits() - 1;
  return static_cast<ULONG>(Units<C>::Length(Data(), BufferUnits()));
}

template <class C, class Other>
const C* StringT<C, Other>::GetCString() const {
  return Data();
}

template <class C, class Other>
bool StringT<C, Other>::IsEmpty() const {
  // Checking the first unit works for both locked and unlocked strings.
  return Data()[0] == 0;
}

template <class C, class Other>
bool StringT<C, Other>::operator==(const C* text) const {
  // A null pointer equals only an empty string.
  if (text == nullptr) return IsEmpty();
  const ULONG length = GetLength();
  // The scan stops after length + 1 units, so a longer text is never read past that point. Against
  // "ab", the text "abc" scans to 3, which is not 2, so they are unequal.
  return Units<C>::Length(text, length + 1) == length && std::memcmp(text, Data(), length * UnitSize) == 0;
}

template <class C, class Other>
bool StringT<C, Other>::operator==(const StringT& other) const {
  // Strings sharing a buffer are equal without a comparison.
  if (m_buffer == other.m_buffer) return true;
  const ULONG length = GetLength();
  return other.GetLength() == length && std::memcmp(other.Data(), Data(), length * UnitSize) == 0;
}

template <class C, class Other>
bool StringT<C, Other>::Less(const StringT& other) const {
  if (Data() == other.Data()) return false;
  // Compares unit by unit up to the first zero.
  return Units<C>::Compare(Data(), other.Data()) < 0;
}

template <class C, class Other>
int StringT<C, Other>::CompareTo(const StringT& other, bool caseSensitive) const {
  if (m_buffer == other.m_buffer) return 0;
  return caseSensitive ? Units<C>::Compare(Data(), other.Data()) : Units<C>::CompareIgnoringCase(Data(), other.Data());
}

template <class C, class Other>
bool StringT<C, Other>::StartsWith(const StringT& prefix) const {
  // If prefix is longer, Substring gives back the whole string, which differs from prefix. An
  // empty prefix gives an empty piece and always matches.
  return Substring(0, prefix.GetLength()) == prefix;
}

template <class C, class Other>
bool StringT<C, Other>::EndsWith(const StringT& suffix) const {
  const ULONG length = suffix.GetLength();
  // A negative start counts from the end: "hello" with "lo" takes Substring(-2, 2), starting at 3.
  // A suffix longer than the string gets the whole string back and fails, while an empty suffix
  // matches.
  return Substring(-static_cast<int>(length), length) == suffix;
}

template <class C, class Other>
LONG StringT<C, Other>::Find(const StringT& text) const {
  // Searches up to the first zero; an empty pattern is found at 0.
  const C* found = Units<C>::Find(Data(), text.Data());
  return found == nullptr ? -1 : static_cast<LONG>(found - Data());
}

template <class C, class Other>
LONG StringT<C, Other>::FindFrom(const StringT& text, int start) const {
  const ULONG length = GetLength();
  // A start past the end gives -1, and a negative start is treated as 0. An empty pattern is found
  // at the start itself, which may be the length.
  if (start > static_cast<LONGLONG>(length)) return -1;
  const C* const begin = Data();
  const C* const end = begin + length;
  const C* const pattern = text.Data();
  const C* const found = std::search(begin + std::max(start, 0), end, pattern, pattern + text.GetLength());
  if (found == end && text.GetLength() != 0) return -1;
  return static_cast<LONG>(found - begin);
}

template <class C, class Other>
LONG StringT<C, Other>::FindFrom(C ch, int start) const {
  const ULONG length = GetLength();
  if (start > static_cast<LONGLONG>(length)) return -1;
  const C* const begin = Data();
  const C* const found = std::find(begin + std::max(start, 0), begin + length, ch);
  return found == begin + length ? -1 : static_cast<LONG>(found - begin);
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::Substring(int start, ULONG count) const {
  // Trace with "hello": start -3 and count 2 give first 2 and "ll". Start -7 and count 4 give
  // first -2, so wanted drops to 2 from 0 and the piece is "he".
  const LONGLONG length = GetLength();
  LONGLONG first = start;
  LONGLONG wanted = count;
  if (first < 0) {
    first += length;
    if (first < 0) {
      // Shortened by the excess; never below zero.
      wanted = std::max<LONGLONG>(0, wanted + first);
      first = 0;
    }
  }
  if (first >= length || wanted <= 0) return StringT();
  wanted = std::min(wanted, length - first);
  // The whole text of an unlocked string is answered by sharing its buffer.
  if (first == 0 && wanted == length && !IsLocked()) return *this;
  StringT piece;
  piece.SetText(Data() + first, wanted);
  return piece;
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::SubstringFrom(int start) const {
  // A negative start makes the count exceed the length, and Substring cuts it back: "hello" from
  // -2 gives count 7, then "lo". The count is clamped into the ULONG range.
  const LONGLONG count = static_cast<LONGLONG>(GetLength()) - start;
  return Substring(start, static_cast<ULONG>(std::clamp<LONGLONG>(count, 0, UINT_MAX)));
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::operator+(const StringT& other) const {
  StringT sum(*this);
  sum += other;
  return sum;
}

template <class C, class Other>
StringT<C, Other>& StringT<C, Other>::operator+=(const StringT& other) {
  const ULONG added = other.GetLength();
  // Appending nothing leaves the buffer untouched, so a shared buffer stays shared.
  if (added == 0) return *this;
  const ULONG length = GetLength();
  const ULONGLONG units = static_cast<ULONGLONG>(length) + added + 1;
  if (IsLocked()) {
    if (BufferUnits() < units) Buffer().SetSize(UnitBytes(units));
    // Read after the resize: other may be this very string.
    std::memcpy(Data() + length, other.Data(), added * UnitSize);
    Data()[length + added] = 0;
    return *this;
  }
  // An unlocked string always gets a new buffer, so other strings sharing the old one keep their
  // text.
  ConstRCPtr<LIBuffer> buffer = NewBuffer(units);
  C* text = static_cast<C*>(buffer->GetData());
  std::memcpy(text, Data(), length * UnitSize);
  std::memcpy(text + length, other.Data(), added * UnitSize);
  text[length + added] = 0;
  m_buffer = buffer;
  return *this;
}

template <class C, class Other>
QVRESULT StringT<C, Other>::Insert(ULONG pos, const StringT& text) {
  // Appending and prepending avoid cutting the string; any other position joins three pieces. A
  // position past the end is refused, and 0 is answered after inserting.
  const ULONG length = GetLength();
  if (pos > length) return E_INVALIDARG;
  if (pos == length) {
    *this += text;
  } else if (pos == 0) {
    *this = text + *this;
  } else {
    *this = Substring(0, pos) + text + SubstringFrom(static_cast<int>(pos));
  }
  return 0;
}

template <class C, class Other>
QVRESULT StringT<C, Other>::Insert(ULONG pos, const C* text, ULONG maxLength) {
  if (pos > GetLength()) return E_INVALIDARG;
  StringT piece;
  piece.Assign(text, maxLength);
  return Insert(pos, piece);
}

template <class C, class Other>
QVRESULT StringT<C, Other>::Insert(ULONG pos, const Other* text, ULONG maxLength)
  requires(IsWide)
{
  if (pos > GetLength()) return E_INVALIDARG;
  StringT piece;
  // The converted part is inserted even when the conversion failed, and that failure is what gets
  // answered.
  const QVRESULT converted = piece.AssignNarrow(text, maxLength);
  Insert(pos, piece);
  return converted;
}

template <class C, class Other>
QVRESULT StringT<C, Other>::InsertWide(ULONG pos, const Other* text, ULONG maxLength)
  requires(!IsWide)
{
  if (pos > GetLength()) return E_INVALIDARG;
  StringT piece;
  piece.AssignWideCount(text, maxLength);
  return Insert(pos, piece);
}

template <class C, class Other>
bool StringT<C, Other>::Remove(ULONG pos, ULONG count) {
  const ULONG length = GetLength();
  // Both pos and the removed range must lie inside the text. "hello" with Remove(1, 3) becomes "h"
  // + "o" = "ho"; a count of 0 answers true and changes nothing.
  if (pos >= length || static_cast<ULONGLONG>(pos) + count > length) return false;
  *this = Substring(0, pos) + SubstringFrom(static_cast<int>(pos + count));
  return true;
}

template <class C, class Other>
ULONG StringT<C, Other>::RemoveAll(const StringT& text) {
  const ULONG patternLength = text.GetLength();
  // Matches are removed left to right without overlap, so "aaaa" with "aa" removes 2 and leaves
  // nothing.
  if (patternLength == 0) return 0;
  const C* const begin = Data();
  const C* const end = begin + GetLength();
  const C* const pattern = text.Data();
  ULONG removed = 0;
  std::basic_string<C> kept;
  for (const C* from = begin;;) {
    const C* const found = std::search(from, end, pattern, pattern + patternLength);
    kept.append(from, found);
    if (found == end) break;
    ++removed;
    from = found + patternLength;
  }
  if (removed == 0) return 0;
  StringT result;
  result.SetText(kept.data(), kept.size());
  // Assigned, so that a locked string stays locked.
  *this = result;
  return removed;
}

template <class C, class Other>
void StringT<C, Other>::ReplaceAny(const C* set, C with) {
  // A zero replacement unit and a null set are refused.
  if (with == 0 || set == nullptr) return;
  const ULONG setLength = static_cast<ULONG>(Units<C>::Length(set, WholeText));
  const ULONG length = GetLength();
  C* text = nullptr;
  for (ULONG i = 0; i < length; ++i) {
    if (!Contains(set, setLength, Data()[i])) continue;
    // A private copy is taken only at the first match, so a string with no match keeps its shared
    // buffer.
    if (text == nullptr) text = WritableText();
    text[i] = with;
  }
}

template <class C, class Other>
LONG StringT<C, Other>::Replace(const StringT& text, const StringT& replacement, LONG maxCount)
  requires(IsWide)
{
  // An empty text or replacement changes nothing, and a negative maxCount means every match.
  // "a-b-c" with "-" replaced by "+" and maxCount 1 becomes "a+b-c" and answers 1.
  if (maxCount == 0 || text.IsEmpty() || replacement.IsEmpty()) return 0;
  const std::u16string_view whole(GetCString(), GetLength());
  const std::u16string_view find(text.GetCString(), text.GetLength());
  std::u16string result;
  LONG count = 0;
  size_t from = 0;
  for (size_t at = whole.find(find); at != std::u16string_view::npos && (maxCount < 0 || count < maxCount);
       at = whole.find(find, from)) {
    result.append(whole.substr(from, at - from)).append(replacement.GetCString(), replacement.GetLength());
    from = at + find.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(whole.substr(from));
  StoreText(result.data(), result.size());
  return count;
}

template <class C, class Other>
StringArrayT<C, Other> StringT<C, Other>::SplitToArray(const StringT& delimiters, LONG, bool keepTrailingEmpty) const
  requires(IsWide)
{
  StringArrayT<C, Other> pieces;
  pieces.Split(*this, delimiters, false, keepTrailingEmpty);
  return pieces;
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::TrimLeft() const {
  const ULONG length = GetLength();
  ULONG first = 0;
  while (first < length && Contains(Units<C>::Blanks, 4, Data()[first])) ++first;
  if (first == length) return *this;
  return SubstringFrom(static_cast<int>(first));
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::TrimRight(const StringT& set) const {
  const ULONG setLength = set.GetLength();
  ULONG end = GetLength();
  while (end > 0 && Contains(set.Data(), setLength, Data()[end - 1])) --end;
  return Substring(0, end);
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::Trim() const {
  // Both ends are trimmed of the same four blanks.
  return TrimLeft().TrimRight(StringT(Units<C>::Blanks));
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::Tokenize(const StringT& delimiters) {
  // The run-time tokenizer writes into its text, so it works on a private copy.
  const ULONG length = GetLength();
  ConstRCPtr<LIBuffer> scratch = NewBuffer(static_cast<ULONGLONG>(length) + 1);
  C* text = static_cast<C*>(scratch->GetData());
  std::memcpy(text, Data(), (length + 1) * UnitSize);
  C* context = nullptr;
  // The tokenizer skips leading delimiters and ends the token at the next one, which it overwrites
  // with a zero and moves context past. For "a,b,c" with ",", this string becomes "a" and "b,c" is
  // answered. With no token at all, both are empty.
  const C* token = Units<C>::Tokenize(text, delimiters.GetCString(), &context);
  StringT rest(token != nullptr ? context : nullptr);
  Assign(token, WholeText);
  return rest;
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::ToLower() const {
  return MapUnits(&Units<C>::ToLower);
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::ToUpper() const {
  return MapUnits(&Units<C>::ToUpper);
}

template <class C, class Other>
StringT<Other, C> StringT<C, Other>::ToNarrow() const
  requires(IsWide)
{
  const ULONG length = GetLength();
  if (length == 0) return StringT<Other, C>();
  // The whole text with its terminator, so a high surrogate at its end is not taken for half of a
  // pair cut off; room for the longest form of every unit, zero-filled, cut to the text by Unlock.
  const ULONGLONG units = static_cast<ULONGLONG>(length) + 1;
  StringT<Other, C> narrow;
  // For a length of 3, units is 4 and the capacity is 17 bytes, the longest form of each unit plus
  // one.
  const ULONGLONG capacity = 4 * units + 1;
  if (capacity > UINT_MAX) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::StringT<wchar_t,char>::ToNarrow"));
  char* bytes = narrow.Lock(static_cast<ULONG>(capacity));
  size_t written = 0;
  ConvertUtf16ToUtf8(Data(), units, bytes, written);
  narrow.Unlock();
  return narrow;
}

// Lock reuses no buffer it shares: a shared buffer is copied first, so the other holders keep
// their text. A nullptr comes back if the string is already locked, and a zero capacity means the
// current length plus one.
template <class C, class Other>
C* StringT<C, Other>::Lock(ULONG capacity) {
  if (IsLocked()) return nullptr;
  if (capacity == 0) capacity = GetLength() + 1;
  const ULONG bytes = UnitBytes(capacity);
  if (m_buffer->GetRefCount() > 1) {
    ConstRCPtr<LIBuffer> copy;
    m_buffer->CreateResizedCopy(copy, bytes, 0);
    if (copy == nullptr) {
      if constexpr (IsWide) {
        ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::StringT<wchar_t,char>::Lock"));
      } else {
        ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::StringT<char,wchar_t>::Lock"));
      }
    }
    m_buffer = copy;
  }
  Buffer().SetUnshareable(true);
  const ULONG old = m_buffer->GetSize();
  Buffer().SetSize(bytes);
  // Units beyond the old text are zero, as in a copied buffer.
  if (bytes > old) std::memset(static_cast<char*>(m_buffer->GetData()) + old, 0, bytes - old);
  // The last unit is forced to zero, so text longer than capacity - 1 units is cut there and the
  // length scan stays inside the buffer.
  Data()[capacity - 1] = 0;
  return Data();
}

template <class C, class Other>
LONG StringT<C, Other>::Unlock() {
  // An unlocked string answers 1. On success, an empty text returns to the shared empty buffer;
  // any other text is shrunk to itself plus the terminator, so GetLength's size rule holds again.
  if (!IsLocked()) return 1;
  const ULONG length = GetLength();
  if (length == 0) {
    m_buffer = GetEmpty().m_buffer;
    return 0;
  }
  Buffer().SetUnshareable(false);
  Buffer().SetSize(UnitBytes(static_cast<ULONGLONG>(length) + 1));
  return 0;
}

template <class C, class Other>
const StringT<C, Other>& StringT<C, Other>::GetEmpty() {
  // This is a function-local static, so it is built on first use and shared by every
  // default-constructed string of this type.
  static const StringT empty{EmptyTag{}};
  return empty;
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::Format(const C* format, ...) {
  va_list args;
  va_start(args, format);
  StringT text = FormatV(format, args);
  va_end(args);
  return text;
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::FormatV(const C* format, va_list args) {
  // There is one state per character type. The lock is held until the result has been copied out
  // of the buffer, and results are cut to FormatBufferUnits - 1 units.
  static FormatState<C, FormatBufferUnits> state;
  FastMutexLock lock(state.lock);
  state.buffer[0] = 0;
  // A cut is wanted here, not a failure: output beyond the buffer is dropped and the rest kept.
  Units<C>::FormatInto(state.buffer, FormatBufferUnits, format, args);
  return StringT(state.buffer);
}

template <class C, class Other>
ULONG StringT<C, Other>::UnitBytes(ULONGLONG units) {
  // The byte count must fit a ULONG; for example, 2-byte units allow at most UINT_MAX / 2 of them.
  // Larger counts throw.
  if (units * UnitSize > UINT_MAX) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::StringT::UnitBytes"));
  return static_cast<ULONG>(units * UnitSize);
}

template <class C, class Other>
ConstRCPtr<LIBuffer> StringT<C, Other>::NewBuffer(ULONGLONG units) {
  return StringBuffer::Create(UnitBytes(units), 0, false);
}

template <class C, class Other>
void StringT<C, Other>::SetText(const C* text, ULONGLONG length) {
  // A zero length goes back to the shared empty buffer. Any other length gets a fresh buffer, so
  // strings sharing the old one are unaffected.
  if (length == 0) {
    m_buffer = GetEmpty().m_buffer;
    return;
  }
  // The new buffer is filled before the old one goes: text may lie in it.
  ConstRCPtr<LIBuffer> buffer = NewBuffer(length + 1);
  C* data = static_cast<C*>(buffer->GetData());
  std::memcpy(data, text, length * UnitSize);
  data[length] = 0;
  m_buffer = buffer;
}

template <class C, class Other>
void StringT<C, Other>::StoreText(const C* text, ULONGLONG length) {
  if (!IsLocked()) {
    SetText(text, length);
    return;
  }
  // Text from this string's own buffer always fits, so growing never moves text still to be read.
  if (BufferUnits() < length + 1) Buffer().SetSize(UnitBytes(length + 1));
  if (length > 0) std::memmove(Data(), text, length * UnitSize);
  Data()[length] = 0;
}

template <class C, class Other>
C* StringT<C, Other>::WritableText() {
  // This is copy-on-write: a shared, unlocked buffer is replaced by a private copy before any
  // writing. A locked buffer is never shared, so it is written directly.
  if (!IsLocked() && m_buffer->GetRefCount() > 1) SetText(Data(), GetLength());
  return Data();
}

template <class C, class Other>
StringT<C, Other> StringT<C, Other>::MapUnits(C (*map)(C)) const {
  const ULONG length = GetLength();
  StringT mapped;
  // An empty text maps onto the shared empty buffer, and the loop then runs zero times, so that
  // buffer is never written.
  mapped.SetText(Data(), length);
  C* text = mapped.Data();
  for (ULONG i = 0; i < length; ++i) text[i] = map(text[i]);
  return mapped;
}

// Both instantiations are built here; the requires clauses pick the wide-only and narrow-only
// members.
template class StringT<WCHAR, char>;
template class StringT<char, WCHAR>;

}  // namespace Qv
