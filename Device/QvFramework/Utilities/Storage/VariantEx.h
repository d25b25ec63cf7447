// The framework's variant whose block (data, text, array) lives in a reference-counted buffer:
// a VariantBase that obtains its blocks from a new buffer each time and releases them by dropping
// its reference. Copies of a VariantEx share the buffer; a shared buffer is never written, since
// every change of a block takes a fresh one, so copies stay independent. Copying from or to any
// other variant copies the bytes through the receiving object's own allocator.
//
// It reads the framework's byte form (VariantBase::Deserialize), which is how registry values of
// any other type reach a variant. It prints itself (GetText, FormatText), reads numbers and flags
// out of a text value, and orders itself against another VariantEx.
//
// Texts and the device library's values come from outside: parsing reads only the text's own
// bytes and saturates instead of overflowing, and the walks into nested arrays stop at
// MaxNestingDepth ("..." in a text).
//
// Not synchronised: one thread uses a variant at a time.
#pragma once

#include "Device/QvFramework/ObjectBase/IStringable.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/IBuffer.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

#include <string>

namespace Qv {

class VariantEx : public VariantBase, public virtual IVariantT<VariantEx>, public IStringable {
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

  // The process-wide empty value, built before main.
  static const VariantEx& GetEmpty();

  using VariantBase::Set;
  // Text: a copy of the string's text and terminator.
  LONG Set(const StringT<char, WCHAR>& text);
  // Takes the source's value, sharing its buffer.
  void CopyFrom(const VariantEx& source);

  // The buffer of a data or text value; any other tag raises the runtime error
  // "Runtime Error : Qv::VariantEx::GetBuffer".
  const ConstRCPtr<LIBuffer>& GetBuffer() const;
  // A data value holding a copy of the buffer; a null buffer leaves the value empty. The new tag.
  LONG SetBuffer(const ConstRCPtr<LIBuffer>& buffer);
  // Writes the byte form at offset of target, which is made (null holder) or grown to fit; a
  // larger buffer keeps its size, which then limits the record. The result of Serialize.
  LONG SerializeToBuffer(RCPtr<LIBuffer>& target, ULONG offset) const;

  // Text values parse their text (leading blanks and a sign accepted, up to the first character
  // that does not fit, 0 without a number); integers saturate to the 32- or 64-bit range before
  // a narrower getter keeps the low bits. GetBool is whether the text is "True" in any case.
  bool GetBool() const override;
  signed char GetInt8() const override;
  SHORT GetInt16() const override;
  LONG GetInt32() const override;
  LONGLONG GetInt64() const override;
  UCHAR GetUInt8() const override;
  USHORT GetUInt16() const override;
  ULONG GetUInt32() const override;
  ULONGLONG GetUInt64() const override;
  float GetFloat() const override;
  double GetDouble() const override;

  using VariantBase::SetArray;
  VariantEx& SetArray(const VariantEx* const* values, ULONG count) override;
  VariantEx& SetArray(const VariantEx* values, ULONG count) override;
  using VariantBase::GetArrayElement;
  LONG GetArrayElement(ULONG index, VariantEx& out) const override;

  using VariantBase::Compare;
  using VariantBase::IsEqual;
  using VariantBase::IsLess;
  // VariantBase's equality.
  bool IsEqual(const VariantEx& other) const override;
  // Empty first; integers of differing tags by exact value, other differing tags by GetDouble;
  // same tags by value, texts byte by byte, arrays element by element as VariantBase orders
  // them, so that Compare is a strict order.
  bool IsLess(const VariantEx& other) const override;
  LONG Compare(const VariantEx& other) const override;

  // The narrow (UTF-8) text of the value; a text value's shares its buffer.
  StringT<char, WCHAR> GetText() const;
  // GetText, with an array laid out one element per line, indented by indentLevel units of two
  // spaces.
  virtual StringT<char, WCHAR> FormatText(ULONG indentLevel) const;
  // GetText in UTF-16.
  StringT<WCHAR, char> ToString() const override;
  StringT<WCHAR, char> GetWideString() const { return ToString(); }

 protected:
  // A new buffer of size bytes, which becomes this variant's buffer.
  void* Allocate(ULONG size) override;
  // Drops this variant's buffer; the block address is not needed.
  void Free(void* block) override;

 private:
  // The text bytes up to the terminator or the end of the block.
  struct TextView {
    const char* text;
    ULONG length;
  };
  TextView GetTextView() const;
  bool IsTextBefore(const VariantEx& other) const;
  // The text of a value that is neither text nor array.
  std::string Describe() const;
  // Appends FormatText(level); depth counts the arrays entered.
  void AppendText(std::string& out, ULONG level, ULONG depth) const;

  ConstRCPtr<LIBuffer> m_buffer;
};

}  // namespace Qv
