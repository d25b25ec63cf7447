// The self-contained variant: scalars inside the object, a block (data, text, array) on the heap
// that belongs to this object alone and is obtained and released only through its own Allocate
// and Free. Subclasses that keep blocks elsewhere override the two, so a block is always released
// by the allocator that made it, whichever kind of variant the value came from. The device-control
// library is handed these objects by address; it reads inputs and fills results through the
// interface.
//
// The byte form: a record of total length, form version and tag (unsigned 32-bit little-endian
// each), then the payload: a scalar in its natural width, a block's bytes, a text with its
// terminator, an array's element records back to back. Version 0 records, which number the types
// differently, are read too. Records come from outside (the device-control library, the registry),
// so every read checks its lengths: a walk over array elements stops at a record shorter than a
// header or one that runs past its block, and the ordering of nested arrays stops at
// MaxNestingDepth.
//
// Not synchronised: one thread uses a variant at a time.
#pragma once

#include "Device/QvFramework/Utilities/Storage/IVariant.h"

#include <concepts>
#include <cstdint>

namespace Qv {

class VariantBase : public virtual IVariantT<VariantBase>, public virtual IVariant {
 public:
  // Header of a record: total length, form version, tag.
  static constexpr ULONG RecordHeaderSize = 12;
  // How deep the walks that recurse into nested arrays go; foreign records may nest further.
  static constexpr ULONG MaxNestingDepth = 64;

  // The empty value.
  VariantBase() = default;
  // Set of the source: a block is copied through this object's Allocate.
  VariantBase(const VariantBase& source);
  // Set of the source: a copy of a VariantBase, else the source's CopyTo.
  explicit VariantBase(const IVariant& source);
  VariantBase& operator=(const VariantBase& source);
  ~VariantBase() override;

  void Clear() override;
  LONG GetType() const override { return m_type; }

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

  // A null text leaves the value empty and answers 0.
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
  // When Allocate gives nothing, the value stays empty and the answer is 0.
  LONG Set(const VariantBase& source) override;
  LONG Set(const IVariant& source) override;
  // Size 0 holds no block. When Allocate gives nothing, the value stays empty and the answer is 0.
  LONG SetData(const void* data, ULONG size) override;
  // External data (12): a reference to size bytes of the caller's, which must outlive the value
  // and are never freed by it; copies of the value refer to the same bytes. Null bytes or size 0
  // leave the value empty (answer 0). Not in the interface's table: the device-control library
  // only reads such values.
  LONG SetExternalData(const void* bytes, ULONG size);

  // Arrays: a null list gives an array without elements, a null entry an empty element. An
  // element that cannot be written (external bytes that are not there) or an Allocate that gives
  // nothing leaves the value empty (answer 0).
  LONG SetArray(const IVariant* const* values, ULONG count) override;
  VariantBase& SetArray(const VariantBase* const* values, ULONG count) override;
  VariantBase& SetArray(const VariantBase* values, ULONG count) override;
  // A run of a derived class has another stride; it goes through a list of addresses instead.
  template <class Derived>
    requires(std::derived_from<Derived, VariantBase> && !std::same_as<Derived, VariantBase>)
  VariantBase& SetArray(const Derived* values, ULONG count) = delete;
  ULONG GetArrayCount() const override;
  // -1, with out empty, for an index past the whole records or a damaged record.
  LONG GetArrayElement(ULONG index, VariantBase& out) const override;
  bool IsNegative() const override;

  ULONG GetSerializedSize() const override;
  LONG Serialize(void* buffer, ULONG capacity) const override;
  // On failure the value is unchanged when the header is at fault, empty when a scalar's payload
  // has the wrong width, and a data value holding the payload for external records (tags 12 and
  // 13 are never accepted). A text without a terminator ends at the end of the record.
  LONG Deserialize(const void* data, ULONG size) override;
  VariantBase& CopyTo(VariantBase& target) const override;

  bool IsEqual(const VariantBase& other) const override;
  // Empty first; numbers by value across tags; blocks by size, then bytes; arrays element by
  // element (nesting deeper than MaxNestingDepth is not ordered).
  bool IsLess(const VariantBase& other) const override;
  LONG Compare(const VariantBase& other) const override;

  // The inline value and its natural width for scalars, the block of external data, data and
  // text; null and 0 for the empty value, external pointers and arrays.
  virtual const void* GetRawData(ULONG& size) const;

 protected:
  // A block of size bytes (size above 0), or null when there is none to be had.
  virtual void* Allocate(ULONG size);
  // Releases a block that Allocate gave.
  virtual void Free(void* block);

  // Replaces the value by a block of size bytes under tag: copied bytes from bytes, zeros after
  // them. bytes may lie in this value's own block. Answers the tag, or 0 (empty) when Allocate
  // gives nothing.
  LONG StoreBlock(LONG tag, const void* bytes, ULONG copied, ULONG size);
  // Whether a is ordered before b, recursing into nested arrays from depth on.
  static bool IsBefore(const VariantBase& a, const VariantBase& b, ULONG depth);
  // Whether the tag is bool or an integer of any width (1 to 7, 10, 11).
  static bool IsIntegerTag(LONG tag);
  // Two values of integer tags by their exact values: through a double, two 64-bit ids that
  // differ only beyond its 53 bits would be one key.
  static bool IsIntegerBefore(const VariantBase& a, const VariantBase& b);

  // The block's address, null for a value without one.
  const uint8_t* GetBlock() const;
  void SetBlockAddress(const void* block);

  // Scalars little-endian in their natural width with the rest zero; blocks as their address.
  uint8_t m_value[8] = {};
  // Byte count of the block; 0 for scalars.
  ULONG m_size = 0;
  LONG m_type = TypeEmpty;

 private:
  // The element at index of a list of count elements.
  using ElementAt = const IVariant* (*)(const void* list, ULONG index);
  // Which conversion a floating value takes on its way to an integer getter.
  enum class IntegerTarget { Narrow, Signed64, Unsigned64 };

  template <class V>
  LONG SetScalar(LONG tag, V value);
  LONG BuildArray(const void* list, ULONG count, ElementAt elementAt);
  // Step 6 of reading a record: the header was valid, the payload is not in this value's block.
  LONG ReadPayload(LONG tag, const uint8_t* payload, ULONG payloadSize);
  bool HoldsBytes(const void* bytes) const;
  // The value in its natural width, zero-extended (scalars only).
  ULONGLONG GetNaturalBits() const;
  // The value in its natural width, sign-extended (signed integer tags only).
  LONGLONG GetSignedValue() const;
  // What an integer getter of width bytes truncates.
  ULONGLONG GetIntegerBits(ULONG width, IntegerTarget target) const;
};

}  // namespace Qv
