/*
 * Tests the parameter list variants. Descriptor lists are arrays of (id, descriptor) pairs, range
 * lists are arrays of (first id, count) pairs, and value lists are arrays of three-element records
 * holding value, id and descriptor. ParamDescriptorValue and ParamValuesEx split those records
 * back into a value and a two-element descriptor, and render them as text. The setters return 0 on
 * success and -4 for a null record pointer with a nonzero count. In each tested case the list is
 * left an array with no elements on that failure.
 */
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Qv::IVariant;
using Qv::ParamDescriptorEx;
using Qv::ParamDescriptorValue;
using Qv::ParamValuesEx;
using Qv::VariantBase;
using Qv::VariantFast;

std::u16string Wide(const Qv::StringT<WCHAR, char>& text) { return text.GetCString(); }

// Checks that element index of list is a two-element array: a 32-bit integer id, then either the
// string second or an empty value when second is null.
template <class V>
void ExpectPair(const V& list, ULONG index, LONG first, const char* second) {
  SCOPED_TRACE(index);
  V pair;
  // A failed ASSERT returns from this helper only, so the calling test goes on to its next check.
  ASSERT_EQ(list.GetArrayElement(index, pair), 0);
  ASSERT_EQ(pair.GetArrayCount(), 2u);
  V element;
  pair.GetArrayElement(0, element);
  EXPECT_EQ(element.GetType(), IVariant::TypeInt32);
  EXPECT_EQ(element.GetInt32(), first);
  pair.GetArrayElement(1, element);
  if (second == nullptr) {
    EXPECT_TRUE(element.IsEmpty());
  } else {
    EXPECT_STREQ(element.GetString(), second);
  }
}

// A record whose descriptor was never set yields an empty second element, as in the pair for id 9.
TEST(ParamDescriptors, PairsCarryTag6IdsAndTheirDescriptors) {
  Qv::ParamDescriptorT<VariantBase> records[2];
  records[0].paramId = 5;
  records[0].descriptor.Set("a");
  records[1].paramId = 9;
  Qv::ParamDescriptorsT<VariantBase> list;
  EXPECT_EQ(list.SetDescriptors(records, 2), 0);
  EXPECT_EQ(list.GetArrayCount(), 2u);
  ExpectPair<VariantBase>(list, 0, 5, "a");
  ExpectPair<VariantBase>(list, 1, 9, nullptr);
  // Building a list from its IVariant view gives a list equal to the original.
  const Qv::ParamDescriptorsT<VariantBase> copied(static_cast<const IVariant&>(list));
  EXPECT_TRUE(copied.IsEqual(list));
}

TEST(ParamDescriptors, NullOrNoRecordsGiveAnArrayWithoutElements) {
  const struct {
    bool null;
    ULONG count;
    LONG result;
  } cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 3, -4}};
  Qv::ParamDescriptorT<VariantBase> record;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Qv::ParamDescriptorsT<VariantBase> list;
    // Starting as an integer shows that SetDescriptors turns the list into an empty array, even
    // when it fails with -4.
    list.Set(LONG{1});
    EXPECT_EQ(list.SetDescriptors(c.null ? nullptr : &record, c.count), c.result);
    EXPECT_TRUE(list.IsArray());
    EXPECT_EQ(list.GetArrayCount(), 0u);
  }
}

// Unlike a fresh value list, a fresh range list is empty rather than an array. Negative first ids
// such as -256 are stored as 32-bit integers.
TEST(ParamRanges, PairsOfFirstIdAndCount) {
  const Qv::ParamRangesT<VariantBase> fresh;
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_FALSE(fresh.IsArray());
  const Qv::ParamRange ranges[] = {{0, 12}, {-256, 128}};
  Qv::ParamRangesT<VariantFast> list;
  EXPECT_EQ(list.SetRanges(ranges, 2), 0);
  ASSERT_EQ(list.GetArrayCount(), 2u);
  EXPECT_EQ(list.GetAt(1).GetAt(0).GetInt32(), -256);
  EXPECT_EQ(list.GetAt(1).GetAt(1).GetType(), IVariant::TypeInt32);
  EXPECT_EQ(list.GetAt(0).GetAt(1).GetInt32(), 12);
  EXPECT_EQ(list.SetRanges(nullptr, 3), -4);
  EXPECT_TRUE(list.IsArray());
  EXPECT_EQ(list.GetArrayCount(), 0u);
}

TEST(ParamValues, ANewListIsAnArrayWithoutElements) {
  const Qv::ParamValuesT<VariantBase> base;
  EXPECT_TRUE(base.IsArray());
  EXPECT_EQ(base.GetArrayCount(), 0u);
  const ParamValuesEx ex;
  EXPECT_TRUE(ex.IsArray());
  EXPECT_EQ(ex.GetArrayCount(), 0u);
}

// Records are ordered value, id, descriptor. Value true with id -8 gives [true, -8, empty].
TEST(ParamValues, SetSingleValueMakesOneRecord) {
  Qv::ParamDescriptorT<VariantFast> descriptor;
  descriptor.paramId = -8;
  VariantFast yes;
  yes.Set(true);
  Qv::ParamValuesT<VariantFast> list;
  EXPECT_EQ(list.SetSingleValue(descriptor, yes), 0);
  ASSERT_EQ(list.GetArrayCount(), 1u);
  const VariantFast record = list.GetAt(0);
  ASSERT_EQ(record.GetArrayCount(), 3u);
  EXPECT_TRUE(record.GetAt(0).GetBool());
  EXPECT_EQ(record.GetAt(1).GetInt32(), -8);
  EXPECT_EQ(record.GetAt(1).GetType(), IVariant::TypeInt32);
  EXPECT_TRUE(record.GetAt(2).IsEmpty());
  // The copy reports the same contents as its source.
  const Qv::ParamValuesT<VariantFast> shared(list);
  EXPECT_EQ(shared.GetContents(), list.GetContents());
}

// Builds an array variant from the listed elements, in order.
VariantFast RecordOf(std::initializer_list<VariantFast> elements) {
  VariantFast record;
  record.SetArray(elements.begin(), static_cast<ULONG>(elements.size()));
  return record;
}

// SetFromRecord returns the entry itself. The record [1.5, 3, "x"] gives value 1.5 and descriptor
// [3, "x"], which renders as "ParamID = 3, Descriptor = x".
TEST(ParamDescriptorValue, SplitsAValueRecord) {
  VariantFast value;
  value.Set(1.5);
  VariantFast x;
  x.Set("x");
  ParamDescriptorValue entry;
  EXPECT_EQ(&entry.SetFromRecord(RecordOf({value, VariantFast(3), x})), &entry);
  EXPECT_EQ(entry.value.GetDouble(), 1.5);
  EXPECT_EQ(entry.descriptor.GetAt(0).GetInt32(), 3);
  EXPECT_STREQ(entry.descriptor.GetAt(1).GetString(), "x");
  EXPECT_EQ(Wide(entry.descriptor.ToString()), u"ParamID = 3, Descriptor = x");

  // A record holding only the value still gives a two-element descriptor, both parts empty.
  entry.SetFromRecord(RecordOf({value}));
  EXPECT_EQ(entry.descriptor.GetArrayCount(), 2u) << "a short record gives empty parts";
  EXPECT_TRUE(entry.descriptor.GetAt(0).IsEmpty());
  EXPECT_TRUE(entry.descriptor.GetAt(1).IsEmpty());
  // The copied entry reports the same value contents as the original.
  const ParamDescriptorValue copy = entry;
  EXPECT_EQ(copy.value.GetContents(), entry.value.GetContents());
}

// With one record, index 1 equals the count and is refused with -4. The refusal also resets the
// output to id -1 with an empty descriptor and value, the same state ParamDescriptorEx(-1) prints
// as "<empty>".
TEST(ParamValuesEx, GetRecordResetsItsOutputAndRefusesAnIndexAtTheCount) {
  VariantFast value;
  value.Set(LONG{42});
  Qv::ParamDescriptorT<VariantFast> descriptor;
  descriptor.paramId = 7;
  Qv::ParamValuesT<VariantFast> list;
  list.SetSingleValue(descriptor, value);
  const ParamValuesEx batch(list);
  ParamDescriptorValue out;
  EXPECT_EQ(batch.GetRecord(0, out), 0);
  EXPECT_EQ(out.value.GetInt32(), 42);
  EXPECT_EQ(out.descriptor.GetAt(0).GetInt32(), 7);
  EXPECT_EQ(batch.GetRecord(1, out), -4);
  EXPECT_EQ(out.descriptor.GetAt(0).GetInt32(), -1);
  EXPECT_TRUE(out.descriptor.GetAt(1).IsEmpty());
  EXPECT_TRUE(out.value.IsEmpty());
  EXPECT_EQ(Wide(ParamDescriptorEx(-1).ToString()), u"ParamID = -1, Descriptor = <empty>");
}

// ToString walks from the last index to the first, starting each record with a newline. Integer
// values print with a hex form, so 5 shows as "5 (0x00000005)".
TEST(ParamValuesEx, TextListsTheRecordsLastFirst) {
  VariantFast a;
  a.Set("on");
  const VariantFast records[] = {RecordOf({VariantFast(5), VariantFast(0), VariantFast()}),
                                 RecordOf({a, VariantFast(-9), VariantFast()})};
  VariantFast array;
  array.SetArray(records, 2);
  const ParamValuesEx batch(array);
  EXPECT_EQ(Wide(batch.ToString()),
            u"\n1:ParamID = -9, Descriptor = <empty>, Value = on"
            u"\n0:ParamID = 0, Descriptor = <empty>, Value = 5 (0x00000005)");
}

// The library's callback wraps its batch for the device-layer queue.
TEST(ParamValuesEx, WrappedBatchesAreCountedAndConverted) {
  Qv::ParamDescriptorT<VariantBase> descriptor;
  descriptor.paramId = -2;
  VariantBase present;
  present.Set(true);
  Qv::ParamValuesT<VariantBase> library;
  library.SetSingleValue(descriptor, present);
  using Batch = Qv::LWrapper<ParamValuesEx, Qv::LRefCountedObject>;
  // The RCPtr holds the only reference, so the count starts at 1.
  const Qv::RCPtr<Batch> batch(new Batch(library));
  EXPECT_EQ(batch->GetRefCount(), 1);
  ParamDescriptorValue out;
  ASSERT_EQ(batch->GetRecord(0, out), 0);
  EXPECT_TRUE(out.value.GetBool());
  EXPECT_EQ(out.descriptor.GetAt(0).GetInt32(), -2);
  // Undo on a wrapped batch raises rather than returning a code.
  EXPECT_THROW(batch->Undo(), std::exception);
}

}  // namespace
