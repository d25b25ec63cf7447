// The variant in which parameter values, descriptors and value batches travel inside Panel: one
// pointer to shared, immutable contents (VariantContents.h), so that copying, storing and queuing
// a value costs one reference increment. Every change builds new contents (or a private deep copy)
// and swaps them in with one atomic exchange; contents another variant can reach never change.
//
// States: empty (no contents), a single value, an array (contents without a value). Reading a
// value of an empty or array variant reads the shared empty VariantEx.
//
// Threads: copies of one value may be read and replaced on different threads freely; one and the
// same VariantFast must not be written on one thread while another reads it.
//
// Values from the device library may nest without end: conversion, comparison and text stop at
// VariantBase::MaxNestingDepth (a conversion leaves its target empty, a text prints "...").
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/IVariant.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <atomic>
#include <vector>

namespace Qv {

class LIBuffer;
class LVariantContents;
class VariantEx;

class VariantFast : public virtual IVariantT<VariantFast> {
 public:
  using ContentsHolder = ConstRCPtr<LVariantContents, std::atomic<LVariantContents*>>;

  VariantFast();
  // Shares the source's contents.
  VariantFast(const VariantFast& source);
  VariantFast& operator=(const VariantFast& source);
  // A signed 32-bit value.
  VariantFast(int value);
  // An array of count elements sharing the contents of values[0, count).
  VariantFast(const VariantFast* values, ULONG count);
  virtual ~VariantFast();

  // Own operations, in their table order.
  // GetText in UTF-16.
  virtual StringT<WCHAR, char> ToString() const;
  // The byte form at offset of target, through a temporary VariantEx (VariantEx::SerializeToBuffer).
  virtual LONG SerializeToBuffer(RCPtr<LIBuffer>& target, ULONG offset) const;
  // out receives the elements first to first + count (a negative count: to the end): 0, or 1 with
  // out emptied when first is not below the element count.
  virtual LONG GetArrayElements(Array<VariantFast>& out, ULONG first, LONG count) const;

  // The contents; two variants that answer the same address share them.
  const LVariantContents* GetContents() const;
  // Shares contents (null: empty).
  void SetContents(const LVariantContents* contents);

  void Clear() override;
  // Contents whose single value became empty are dropped here, leaving the variant empty.
  LONG GetType() const override;
  // Whether there are no contents; nothing is dropped.
  bool IsEmpty() const override;
  bool IsArray() const override;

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
  const void* GetData(ULONG& size) const override;
  const char* GetString() const override;

  LONG Set(const char* text) override;
  LONG Set(double value) override;
  LONG Set(float value) override;
  LONG Set(ULONGLONG value) override;
  LONG Set(ULONG value) override;
  LONG Set(USHORT value) override;
  LONG Set(UCHAR value) override;
  LONG Set(LONGLONG value) override;
  LONG Set(LONG value) override;
  LONG Set(SHORT value) override;
  LONG Set(signed char value) override;
  LONG Set(bool value) override;
  // Conversion in: an array element by element (nested arrays too), any other value as a new
  // value (from a VariantEx sharing its buffer). Answers the source's tag; nesting beyond the
  // limit leaves this variant empty and answers 0.
  LONG Set(const VariantBase& source) override;
  LONG Set(const VariantEx& source);
  // A VariantFast is shared; other classes convert as above. Answers this variant's tag.
  LONG Set(const IVariant& source) override;
  LONG SetData(const void* data, ULONG size) override;
  // A new single value sharing source's buffer; source is a single value. Answers the new value.
  const VariantEx& SetValue(const VariantEx& source);

  // An array of count elements, each converted from values[i]; answers 16.
  LONG SetArray(const IVariant* const* values, ULONG count) override;
  // An array whose slots share the contents of the given variants.
  VariantFast& SetArray(const VariantFast* const* values, ULONG count) override;
  VariantFast& SetArray(const VariantFast* values, ULONG count) override;
  ULONG GetArrayCount() const override;
  // E_INVALIDARG, with out empty, for no such element or an empty one.
  LONG GetArrayElement(ULONG index, VariantFast& out) const override;
  // The element at index, empty when there is none.
  VariantFast GetAt(ULONG index) const;
  // Makes the variant an array (a single value is dropped, an array deep-copied), grown to
  // index + 1 slots when shorter, whose slot index shares value's contents. Answers 0, or
  // E_INVALIDARG, changing nothing, for an index the slot array cannot hold (0x7FFFFFFF and up).
  LONG SetArrayElement(ULONG index, const VariantFast& value);
  // Appends [begin, end) to an array (an empty variant becomes one): E_INVALIDARG for a single
  // value, 1 for an empty range, else the index of the last slot appended.
  template <class Iterator>
  LONG AppendElements(Iterator begin, Iterator end) {
    std::vector<const VariantFast*> run;
    for (; !(begin == end); ++begin) run.push_back(&*begin);
    return AppendRun(run.data(), static_cast<ULONG>(run.size()));
  }
  // An array of count empty slots.
  void MakeArray(ULONG count);
  // Replaces the contents by a private deep copy.
  void DetachContents();

  bool IsNegative() const override;

  ULONG GetSerializedSize() const override;
  LONG Serialize(void* buffer, ULONG capacity) const override;
  // The reading's result; E_FAIL, with the variant empty, when the record nests too deeply.
  LONG Deserialize(const void* data, ULONG size) override;
  // Conversion out; tags 12 and 13, and nesting beyond the limit, leave target empty.
  VariantBase& CopyTo(VariantBase& target) const override;
  // As CopyTo, a data block as a copy of its buffer (VariantEx::SetBuffer).
  void ToVariantEx(VariantEx& target) const;

  // Equal contents by tag, value and shape; copies are equal without looking at values.
  bool IsEqual(const VariantFast& other) const override;
  bool IsLess(const VariantFast& other) const override;
  // Empty first, then single values in VariantEx order, then arrays by count, then element by
  // element.
  LONG Compare(const VariantFast& other) const override;

  // Narrow text: a value's GetText, an array laid out as FormatText(0).
  StringT<char, WCHAR> GetText() const;
  StringT<WCHAR, char> FormatText(ULONG indentLevel) const;

 private:
  // The single value, or the shared empty value.
  const VariantEx& Value() const;
  LONG AppendRun(const VariantFast* const* values, ULONG count);

  mutable ContentsHolder m_contents;
};

}  // namespace Qv
