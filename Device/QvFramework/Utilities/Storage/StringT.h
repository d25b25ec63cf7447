// The framework's two strings, one template: the wide string StringT<WCHAR,char> holds UTF-16
// text (the string of every framework interface), the narrow string StringT<char,WCHAR> UTF-8
// text (conversions, file contents, encodings). The second argument names the other string's
// character type. Indexes and counts are in units: UTF-16 code units or bytes.
//
// Storage and copy-on-write. The text lives in a reference-counted byte buffer, always followed
// by a zero unit inside the buffer. A string is in one of two states:
// - normal: the buffer is shareable and exactly (length + 1) units long, so the length is read
//   from its size; copies and assignments share it and cost one count operation. Every result of
//   an operation is a normal string (or the shared empty string).
// - locked (after Lock): the buffer is unshareable and belongs to this string alone; its size is
//   the capacity asked of Lock and the caller writes into it directly. The length is the number of
//   units before the first zero. Copies of a locked string copy its text; assignment and += keep
//   it locked and write into its buffer, growing it when the text does not fit. Unlock trims the
//   buffer and makes it shareable again.
// A string therefore never writes into a buffer another string can see.
//
// Case mapping and case-insensitive comparison use fixed, locale-free rules: for the wide string
// the single-unit mappings of Platform/Base/WideString.h, for the narrow one ASCII letters only
// (bytes of multi-byte UTF-8 sequences are never changed).
//
// A string object is not synchronised; strings that share a buffer may live on different threads.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/IBuffer.h"
#include "Platform/Base/Types.h"

#include <cstdarg>
#include <type_traits>

namespace Qv {

template <class C, class Other>
class StringArrayT;

template <class C, class Other>
class StringT {
  static_assert((std::is_same_v<C, WCHAR> && std::is_same_v<Other, char>) ||
                    (std::is_same_v<C, char> && std::is_same_v<Other, WCHAR>),
                "the wide string is StringT<WCHAR,char>, the narrow one StringT<char,WCHAR>");

 public:
  static constexpr bool IsWide = std::is_same_v<C, WCHAR>;
  // As a maximum length: the whole zero-terminated text.
  static constexpr ULONG WholeText = 2147483646;
  // Formatting stops at this many units, terminator included.
  static constexpr ULONG FormatBufferUnits = 16384;

  // Shares the empty string.
  StringT();
  // Shares a normal string's buffer; copies a locked string's text.
  StringT(const StringT& other);
  // The zero-terminated text; null gives the empty string.
  StringT(const C* text);
  // A fresh buffer {ch, 0}, or {0} for ch = 0 (not the shared empty buffer).
  explicit StringT(C ch);
  virtual ~StringT();

  // Two normal strings share; otherwise the other text is copied in (a locked string stays
  // locked).
  StringT& operator=(const StringT& other);

  // Wide string: UTF-8 text converted; conversion stops at the first ill-formed sequence.
  StringT(const Other* text)
    requires(IsWide);
  StringT(const StringT<Other, C>& text)
    requires(IsWide);
  // Wide string: the one narrow character taken as UTF-8 (empty for a byte that is no character
  // by itself).
  explicit StringT(Other ch)
    requires(IsWide);
  // Narrow string: the whole UTF-16 text in UTF-8 (as AssignWideCount); null gives the empty
  // string. Explicit, so that a wide literal never finds two strings to become.
  explicit StringT(const Other* text)
    requires(!IsWide);
  explicit StringT(const StringT<Other, C>& text)
    requires(!IsWide);

  // Decimal text of the value: width < 0 plain, else zero-padded to at least width characters,
  // sign included. Precision < 0 gives 6 decimals.
  StringT(int value, int width)
    requires(IsWide);
  StringT(unsigned value, int width);
  StringT(double value, int precision)
    requires(IsWide);

  // Narrow string: the text in a byte buffer (file contents), up to its first zero byte. The
  // buffer is shared only when it holds exactly that text and its terminator; otherwise the text
  // is copied, so the bytes other holders see never change.
  explicit StringT(const ConstRCPtr<LIBuffer>& bytes)
    requires(!IsWide);
  // Narrow string: the bytes encoded as text, encoding 0 upper-case hexadecimal, 1 Base64 with
  // padding; any other encoding, no data or size 0 gives the empty string.
  StringT(int encoding, const void* data, unsigned size)
    requires(!IsWide);

  // At most maxLength units of text (up to its terminator). Null, empty text or maxLength 0 empty
  // the string. A locked string receives the text in its own buffer, grown when too small.
  void Assign(const C* text, ULONG maxLength);
  // Wide string: at most maxLength bytes of UTF-8 text, converted, with the storage rules of
  // Assign. E_FAIL when the conversion stopped at an ill-formed sequence (the text converted
  // before it is kept).
  QVRESULT AssignNarrow(const Other* text, ULONG maxLength)
    requires(IsWide);
  // Narrow string: the first count units of UTF-16 text (up to its terminator) in UTF-8; null,
  // empty text or count 0 empty the string. An unpaired surrogate gets its own 3-byte form.
  void AssignWideCount(const Other* text, ULONG count)
    requires(!IsWide);
  // A normal string shares the empty string; a locked one keeps its buffer with a zero first unit.
  void Clear();

  ULONG GetLength() const;
  // The zero-terminated text, valid while the string is unchanged.
  const C* GetCString() const;
  bool IsEmpty() const;
  // The buffer; two strings that report the same buffer share their text.
  const ConstRCPtr<LIBuffer>& GetBuffer() const { return m_buffer; }

  // Unit-by-unit equality; a null or empty text equals exactly the empty string.
  bool operator==(const C* text) const;
  bool operator==(const StringT& other) const;
  bool Equals(const StringT& other) const { return *this == other; }
  // Order by code unit, a prefix first; orders string-keyed maps.
  bool Less(const StringT& other) const;
  // Below, at or above zero; without caseSensitive the lower-case forms are compared.
  int CompareTo(const StringT& other, bool caseSensitive) const;
  // An empty prefix is always a prefix.
  bool StartsWith(const StringT& prefix) const;
  // The last units equal suffix unit by unit; an empty suffix always matches.
  bool EndsWith(const StringT& suffix) const;
  // Index of the first occurrence, -1 when absent.
  LONG Find(const StringT& text) const;
  // Index of the first occurrence at or after start, -1 when absent; the search stays inside the
  // text's length. A negative start searches from 0; a start past the end finds nothing, and an
  // empty text is found at start.
  LONG FindFrom(const StringT& text, int start) const;
  LONG FindFrom(C ch, int start) const;

  // count units from start. A negative start counts from the end; if it is still negative, count
  // is shortened by the excess and start becomes 0. Out-of-range parts are clamped away.
  StringT Substring(int start, ULONG count) const;
  StringT SubstringFrom(int start) const;
  StringT operator+(const StringT& other) const;
  StringT& operator+=(const StringT& other);
  // E_INVALIDARG when pos is past the end, else 0.
  QVRESULT Insert(ULONG pos, const StringT& text);
  QVRESULT Insert(ULONG pos, const C* text, ULONG maxLength);
  // Wide string: at most maxLength bytes of UTF-8 text, converted; E_FAIL when the conversion
  // stopped early (the converted part is inserted).
  QVRESULT Insert(ULONG pos, const Other* text, ULONG maxLength)
    requires(IsWide);
  // Narrow string: at most maxLength units of UTF-16 text, in UTF-8, inserted at the byte pos
  // (appended when pos is the length); E_INVALIDARG, nothing changed, when pos is past the end.
  QVRESULT InsertWide(ULONG pos, const Other* text, ULONG maxLength)
    requires(!IsWide);
  // False, nothing changed, when pos is not inside the text or the run reaches past its end.
  bool Remove(ULONG pos, ULONG count);
  // Removes every occurrence of text, scanning on after each removal: the number removed (0 for
  // an empty text).
  ULONG RemoveAll(const StringT& text);
  // Replaces every unit found in set by with; nothing happens when with is 0.
  void ReplaceAny(const C* set, C with);
  // Wide string: replaces occurrences of text from left to right, at most maxCount of them (-1 for
  // all), searching on after each replacement, which is never searched again. The number
  // replaced; 0, nothing changed, for a count of 0, an empty text or an empty replacement.
  LONG Replace(const StringT& text, const StringT& replacement, LONG maxCount)
    requires(IsWide);
  // Wide string: the pieces between any of the delimiters, as StringArrayT::Split cuts them; the
  // maximum count is accepted for its callers and, as Split's third argument, has no effect.
  StringArrayT<C, Other> SplitToArray(const StringT& delimiters, LONG maxCount, bool keepTrailingEmpty) const
    requires(IsWide);

  // Without the leading blanks (space, tab, CR, LF). A text of blanks only comes back unchanged,
  // which callers that trim both ends rely on (see Trim).
  StringT TrimLeft() const;
  // Without the trailing units that occur in set.
  StringT TrimRight(const StringT& set) const;
  // Blanks removed at both ends; a text of blanks only becomes empty.
  StringT Trim() const;
  // Splits off the first token: leading delimiters are skipped, this string becomes the token
  // (empty when there is none) and the text after the delimiter that ended it is returned (empty
  // when the token ran to the end).
  StringT Tokenize(const StringT& delimiters);
  StringT ToLower() const;
  StringT ToUpper() const;
  // Wide string: the text in UTF-8. An unpaired surrogate gets its own 3-byte form.
  StringT<Other, C> ToNarrow() const
    requires(IsWide);

  // Makes the buffer private and writable with room for capacity units, the last of which is set
  // to zero, and returns it; 0 means length + 1. The text keeps its first capacity - 1 units.
  // Null when the string is locked already.
  C* Lock(ULONG capacity);
  // Back to the normal state with an exactly sized buffer; 1 when the string was not locked.
  LONG Unlock();

  // The process-wide empty string of this character type.
  static const StringT& GetEmpty();

  // printf-style formatting with the Windows run-time rules (Platform/Base/Format.h) into a new
  // string. Output is cut at FormatBufferUnits - 1 units; an invalid format gives the empty
  // string. All callers of one character type share one buffer under one lock.
  static StringT Format(const C* format, ...);
  static StringT FormatV(const C* format, va_list args);

 private:
  static constexpr ULONG UnitSize = sizeof(C);

  struct EmptyTag {};
  explicit StringT(EmptyTag);

  static ULONG UnitBytes(ULONGLONG units);
  static ConstRCPtr<LIBuffer> NewBuffer(ULONGLONG units);

  bool IsLocked() const { return !m_buffer->IsShareable(); }
  LIBuffer& Buffer() const { return const_cast<LIBuffer&>(*m_buffer); }
  C* Data() const { return static_cast<C*>(m_buffer->GetData()); }
  ULONG BufferUnits() const { return m_buffer->GetSize() / UnitSize; }

  // A normal string holding the length units of text.
  void SetText(const C* text, ULONGLONG length);
  // The string holding the text, in its own buffer when locked (grown to fit) or as SetText does.
  void StoreText(const C* text, ULONGLONG length);
  // The text, writable: a locked string's own buffer, or a normal buffer no other string holds.
  C* WritableText();
  StringT MapUnits(C (*map)(C)) const;

  ConstRCPtr<LIBuffer> m_buffer;
};

extern template class StringT<WCHAR, char>;
extern template class StringT<char, WCHAR>;

}  // namespace Qv
