// The interface every variant implements, and its typed companion.
//
// The operations are declared in the order of their table slots: the device-control library is
// handed variants by address and calls them through these tables, so the order is part of the
// interface and must not change.
//
// Type tags: 0 empty, 1 bool, 2/3 signed/unsigned 8-bit, 4/5 16-bit, 6/7 32-bit, 8 float,
// 9 double, 10/11 64-bit, 12 external data and 13 external pointer (bytes the variant does not
// own), 14 data, 15 narrow text (terminator included in the size), 16 array (the elements'
// records back to back). Tags above 13 own their block.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Platform/Base/Types.h"

namespace Qv {

class VariantBase;

class IVariant {
 public:
  static constexpr LONG TypeEmpty = 0;
  static constexpr LONG TypeBool = 1;
  static constexpr LONG TypeInt8 = 2;
  static constexpr LONG TypeUInt8 = 3;
  static constexpr LONG TypeInt16 = 4;
  static constexpr LONG TypeUInt16 = 5;
  static constexpr LONG TypeInt32 = 6;
  static constexpr LONG TypeUInt32 = 7;
  static constexpr LONG TypeFloat = 8;
  static constexpr LONG TypeDouble = 9;
  static constexpr LONG TypeInt64 = 10;
  static constexpr LONG TypeUInt64 = 11;
  static constexpr LONG TypeExternalData = 12;
  static constexpr LONG TypeExternalPointer = 13;
  static constexpr LONG TypeData = 14;
  static constexpr LONG TypeString = 15;
  static constexpr LONG TypeArray = 16;

  virtual ~IVariant() = default;

  // The empty value; an owned block is released.
  virtual void Clear() = 0;
  virtual LONG GetType() const = 0;
  virtual bool IsEmpty() const { return GetType() == TypeEmpty; }
  virtual bool IsArray() const { return GetType() == TypeArray; }

  // Getters never fail: they convert from any tag, rounding floating values half away from zero,
  // and give 0 (false) where a tag has nothing to give.
  virtual bool GetBool() const = 0;
  virtual signed char GetInt8() const = 0;
  virtual SHORT GetInt16() const = 0;
  virtual LONG GetInt32() const = 0;
  virtual LONGLONG GetInt64() const = 0;
  virtual UCHAR GetUInt8() const = 0;
  virtual USHORT GetUInt16() const = 0;
  virtual ULONG GetUInt32() const = 0;
  virtual ULONGLONG GetUInt64() const = 0;
  virtual float GetFloat() const = 0;
  virtual double GetDouble() const = 0;
  // The raw bytes: a scalar's inline value and natural width, a block's address and size; null
  // and 0 for the empty value. Borrowed: valid until the value changes.
  virtual const void* GetData(ULONG& size) const = 0;
  // The text of a text value; null for any other tag. Borrowed as GetData.
  virtual const char* GetString() const = 0;

  // Each setter replaces the value and answers the new tag.
  // A copy of the text and its terminator.
  virtual LONG Set(const char* text) = 0;
  virtual LONG Set(double value) = 0;
  virtual LONG Set(float value) = 0;
  virtual LONG Set(ULONGLONG value) = 0;
  virtual LONG Set(ULONG value) = 0;
  virtual LONG Set(USHORT value) = 0;
  virtual LONG Set(UCHAR value) = 0;
  virtual LONG Set(LONGLONG value) = 0;
  virtual LONG Set(LONG value) = 0;
  virtual LONG Set(SHORT value) = 0;
  virtual LONG Set(signed char value) = 0;
  virtual LONG Set(bool value) = 0;
  // A copy of the source's value; a block is copied, never shared.
  virtual LONG Set(const VariantBase& source) = 0;
  virtual LONG Set(const IVariant& source) = 0;
  // A block of size bytes holding a copy of data (zeros when data is null).
  virtual LONG SetData(const void* data, ULONG size) = 0;
  // An array of copies of count values (borrowed).
  virtual LONG SetArray(const IVariant* const* values, ULONG count) = 0;
  // The number of whole element records in an array value; 0 for any other tag.
  virtual ULONG GetArrayCount() const = 0;
  virtual bool IsScalar() const { return GetType() < TypeExternalData; }
  virtual bool IsNegative() const = 0;

  // The byte count of the record Serialize writes.
  virtual ULONG GetSerializedSize() const = 0;
  // Writes the value's record at buffer (capacity bytes): its length, or E_FAIL with nothing written.
  virtual LONG Serialize(void* buffer, ULONG capacity) const = 0;
  // Replaces the value by the record at data (size bytes readable from there): 0, or E_FAIL.
  virtual LONG Deserialize(const void* data, ULONG size) = 0;
  // target.Set of this value; answers target.
  virtual VariantBase& CopyTo(VariantBase& target) const = 0;
};

// The operations that take or give variants of one implementing class T.
template <class T>
class IVariantT : public virtual IVariant {
 public:
  // An array of copies of count values, given by address (borrowed) or as a run; answers this.
  virtual T& SetArray(const T* const* values, ULONG count) = 0;
  virtual T& SetArray(const T* values, ULONG count) = 0;
  using IVariant::SetArray;
  // out receives element index: 0, or a negative code with out empty when there is no such
  // element or its record is damaged.
  virtual LONG GetArrayElement(ULONG index, T& out) const = 0;
  virtual bool IsEqual(const T& other) const = 0;
  // Whether this value is ordered before other.
  virtual bool IsLess(const T& other) const = 0;
  // -1, 0 or 1 as this value is before, beside or after other.
  virtual LONG Compare(const T& other) const = 0;
};

}  // namespace Qv
