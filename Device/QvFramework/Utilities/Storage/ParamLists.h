// The lists Panel and the device-control library exchange about the device's parameters, each a
// variant holding an array with one small array per parameter:
//   descriptor pair  [id (int32), descriptor]
//   range pair       [first id (int32), number of ids (int32)]
//   value record     [value, id (int32), descriptor]
// The containers over VariantBase are what the library is handed and hands back; those over
// VariantFast are kept and passed around inside Panel. The containers add no data and no virtual
// operations to their variant (the VariantFast ones replace only ToString), plus the plain records
// the device layer and the engine keep in arrays, and the conversions between the two.
//
// List builders and record access answer 0, or -4 for a null list or an index past the end.
#pragma once

#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include <vector>

namespace Qv {

// What list builders and record access answer for a null list or an index past the end.
inline constexpr LONG ParamListBadIndex = -4;

template <class T>
struct ParamDescriptorT {
  LONG paramId = -1;
  T descriptor;
};

template <class T>
struct ParamValueT;

template <>
struct ParamValueT<VariantFast> {
  LONG paramId = -1;
  VariantFast descriptor;
  VariantFast value;
};

struct ParamRange {
  LONG first = 0;
  LONG count = 0;
};

namespace Detail {

// A small array of the given elements (an address per element).
template <class V>
V ArrayOf(std::initializer_list<const V*> elements) {
  V array;
  const std::vector<const V*> list(elements);
  array.SetArray(list.data(), static_cast<ULONG>(list.size()));
  return array;
}

template <class V>
V Int32Variant(LONG value) {
  V variant;
  variant.Set(value);
  return variant;
}

// list becomes the array of count elements that make(i) builds; a null or empty source gives an
// array without elements, and -4 when count promised some.
template <class V, class Make>
LONG SetListOf(V& list, bool present, ULONG count, Make make) {
  if (!present || count == 0) {
    list.SetArray(static_cast<const V*>(nullptr), 0);
    return count > 0 ? ParamListBadIndex : 0;
  }
  std::vector<V> elements;
  elements.reserve(count);
  for (ULONG i = 0; i < count; ++i) elements.push_back(make(i));
  list.SetArray(elements.data(), count);
  return 0;
}

}  // namespace Detail

// An array of descriptor pairs.
template <class V>
class ParamDescriptorsT : public V {
 public:
  ParamDescriptorsT() = default;
  // A Set of the source.
  explicit ParamDescriptorsT(const IVariant& source) { this->Set(source); }

  // The list of the records' pairs: 0, or -4 (list emptied) for null records with a count.
  LONG SetDescriptors(const ParamDescriptorT<V>* records, ULONG count) {
    return Detail::SetListOf<V>(*this, records != nullptr, count, [records](ULONG i) {
      const V id = Detail::Int32Variant<V>(records[i].paramId);
      return Detail::ArrayOf<V>({&id, &records[i].descriptor});
    });
  }
};

// An array of range pairs; a new one is empty, not an array.
template <class V>
class ParamRangesT : public V {
 public:
  ParamRangesT() = default;

  // The list of the ranges' pairs: 0, or -4 (list emptied) for null ranges with a count.
  LONG SetRanges(const ParamRange* ranges, ULONG count) {
    return Detail::SetListOf<V>(*this, ranges != nullptr, count, [ranges](ULONG i) {
      const V first = Detail::Int32Variant<V>(ranges[i].first);
      const V number = Detail::Int32Variant<V>(ranges[i].count);
      return Detail::ArrayOf<V>({&first, &number});
    });
  }
};

// An array of value records; a new one is an array without elements.
template <class V>
class ParamValuesT : public V {
 public:
  ParamValuesT() { this->SetArray(static_cast<const V*>(nullptr), 0); }
  // A Set of the source (a VariantFast source is shared).
  explicit ParamValuesT(const IVariant& source) { this->Set(source); }

  // The list of exactly one record [value, id, descriptor]. Answers 0.
  LONG SetSingleValue(const ParamDescriptorT<V>& descriptor, const V& value) {
    const V id = Detail::Int32Variant<V>(descriptor.paramId);
    const V record = Detail::ArrayOf<V>({&value, &id, &descriptor.descriptor});
    this->SetArray(&record, 1);
    return 0;
  }
};

// One descriptor pair [id, descriptor].
class ParamDescriptorEx : public VariantFast {
 public:
  // [id, empty].
  explicit ParamDescriptorEx(LONG paramId);
  // [its id, its descriptor].
  explicit ParamDescriptorEx(const ParamDescriptorT<VariantFast>& record);
  // Shares the source's contents.
  ParamDescriptorEx(const ParamDescriptorEx& source) = default;
  ParamDescriptorEx& operator=(const ParamDescriptorEx& source) = default;

  // "ParamID = <id>, Descriptor = <text of the descriptor>".
  StringT<WCHAR, char> ToString() const override;
};

// A descriptor pair and a value, as the engine and the main control keep them; id -1 marks an
// empty entry. Copies share both contents.
struct ParamDescriptorValue {
  ParamDescriptorEx descriptor{-1};
  VariantFast value;

  // Element 0 of a value record becomes the value, elements 1 and 2 the descriptor pair; missing
  // elements are empty. Answers this.
  ParamDescriptorValue& SetFromRecord(const VariantFast& record);
};

// An array of value records: the batch of values the device reports or is sent.
class ParamValuesEx : public VariantFast {
 public:
  // An array without elements.
  ParamValuesEx();
  // Shares the source's contents.
  ParamValuesEx(const VariantFast& source);
  // A Set of the source: a library batch converted into shared contents.
  explicit ParamValuesEx(const VariantBase& source);

  // out is reset to [-1, empty] and an empty value, then receives record index: 0, or -4 for an
  // index past the end.
  LONG GetRecord(ULONG index, ParamDescriptorValue& out) const;

  // One line per record, the last record first: "\n<index>:" then the descriptor pair's text,
  // ", Value = " and the value's text.
  StringT<WCHAR, char> ToString() const override;
};

}  // namespace Qv
