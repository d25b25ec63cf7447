/*
 * Builds descriptor pairs and unpacks value records for the VariantFast side of the parameter
 * lists. Each constructor fills its pair with one two-element SetArray; GetRecord resets its
 * output, then SetFromRecord splits a record [value, id, descriptor] into the value and a fresh
 * pair.
 */
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"

namespace Qv {

ParamDescriptorEx::ParamDescriptorEx(LONG paramId) {
  const VariantFast id(paramId);
  // The second element is an empty variant, so a bare id still gives a pair of two elements.
  const VariantFast elements[] = {id, VariantFast()};
  SetArray(elements, 2);
}

ParamDescriptorEx::ParamDescriptorEx(const ParamDescriptorT<VariantFast>& record) {
  const VariantFast elements[] = {VariantFast(record.paramId), record.descriptor};
  SetArray(elements, 2);
}

StringT<WCHAR, char> ParamDescriptorEx::ToString() const {
  // The id is read unsigned and shown signed, as the library numbers root parameters below 0.
  const auto id = static_cast<LONG>(GetAt(0).GetUInt32());
  return StringT<WCHAR, char>(u"ParamID = ") + StringT<WCHAR, char>(static_cast<int>(id), -1) +
         StringT<WCHAR, char>(u", Descriptor = ") + GetAt(1).ToString();
}

ParamDescriptorValue& ParamDescriptorValue::SetFromRecord(const VariantFast& record) {
  value = record.GetAt(0);
  const VariantFast pair[] = {record.GetAt(1), record.GetAt(2)};
  descriptor.SetArray(pair, 2);
  return *this;
}

ParamValuesEx::ParamValuesEx() { SetArray(static_cast<const VariantFast*>(nullptr), 0); }

ParamValuesEx::ParamValuesEx(const VariantFast& source) : VariantFast(source) {}

ParamValuesEx::ParamValuesEx(const VariantBase& source) { Set(source); }

LONG ParamValuesEx::GetRecord(ULONG index, ParamDescriptorValue& out) const {
  // The reset comes first, so an index past the end leaves out as an empty [-1, empty] entry, not
  // as the previous record.
  out = ParamDescriptorValue();
  if (index >= GetArrayCount()) return ParamListBadIndex;
  out.SetFromRecord(GetAt(index));
  return 0;
}

StringT<WCHAR, char> ParamValuesEx::ToString() const {
  StringT<WCHAR, char> text;
  ParamDescriptorValue record;
  // Counts down with the test before the decrement: 3 records give 2, 1, 0, and the unsigned index
  // never wraps.
  for (ULONG index = GetArrayCount(); index-- > 0;) {
    GetRecord(index, record);
    text += StringT<WCHAR, char>(u"\n") + StringT<WCHAR, char>(static_cast<int>(index), -1) +
            StringT<WCHAR, char>(u":") + record.descriptor.ToString() + StringT<WCHAR, char>(u", Value = ") +
            record.value.ToString();
  }
  return text;
}

}  // namespace Qv
