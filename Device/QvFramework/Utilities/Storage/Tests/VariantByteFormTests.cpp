/*
 * Checks the byte form that VariantBase and VariantEx share. A typed suite runs each check for
 * both kinds: writing values to records, reading records of the two forms back, and showing what a
 * failed read leaves behind. Expected bytes are built with the Record, Concat and WithLength
 * helpers, so each is spelled out by form, tag and payload; the sizes checked here put a header at
 * 12 bytes. Two plain tests walk array blocks that hold damaged element records and check that the
 * count and element reads stop at whole, readable records.
 */
#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantBase;
using Qv::VariantEx;
using QvTests::Bytes;
using QvTests::Concat;
using QvTests::DataOf;
using QvTests::Record;
using QvTests::RecordOf;

// Both kinds of variant read and write through the one byte-form code of VariantBase.
template <class V>
class VariantByteForm : public ::testing::Test {};

using VariantKinds = ::testing::Types<VariantBase, VariantEx>;
// Every TYPED_TEST below runs once with VariantBase and once with VariantEx as TypeParam.
TYPED_TEST_SUITE(VariantByteForm, VariantKinds);

TYPED_TEST(VariantByteForm, WritesTheRecordOfEachValue) {
  // Each case pairs a setter with the exact record it must write; that record is then read into a
  // second value, to show that the write and the read agree.
  const struct {
    const char* name;
    std::function<void(TypeParam&)> make;
    Bytes record;
  } cases[] = {
      {"empty", [](TypeParam& v) { v.Clear(); }, Record(1, 0, {})},
      {"int16 -2", [](TypeParam& v) { v.Set(SHORT{-2}); }, Record(1, 4, {0xFE, 0xFF})},
      {"text abc", [](TypeParam& v) { v.Set("abc"); }, Record(1, 15, {'a', 'b', 'c', 0})},
      {"uint64", [](TypeParam& v) { v.Set(ULONGLONG{0x0102030405060708}); }, Record(1, 11, {8, 7, 6, 5, 4, 3, 2, 1})},
      {"data", [](TypeParam& v) { v.SetData("\x09\x08", 2); }, Record(1, 14, {9, 8})},
      {"empty data", [](TypeParam& v) { v.SetData(nullptr, 0); }, Record(1, 14, {})},
      {"array of 1 and 2",
       [](TypeParam& v) {
         VariantBase elements[2];
         elements[0].Set(LONG{1});
         elements[1].Set(LONG{2});
         // The elements are VariantBase even when TypeParam is VariantEx, and the expected array
         // record is simply the two int32 element records laid end to end.
         v.SetArray(elements, 2);
       },
       Record(1, 16, Concat({Record(1, 6, {1, 0, 0, 0}), Record(1, 6, {2, 0, 0, 0})}))},
      {"array without elements",
       [](TypeParam& v) { v.SetArray(static_cast<const VariantBase*>(nullptr), 0); },
       Record(1, 16, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam value;
    c.make(value);
    // GetSerializedSize must match the bytes actually written, header included: "abc" gives 12 + 4
    // = 16.
    EXPECT_EQ(value.GetSerializedSize(), c.record.size());
    EXPECT_EQ(RecordOf(value), c.record);
    // Starting from an int32 99 shows that Deserialize replaces an earlier value of another type
    // rather than merging into it.
    TypeParam back;
    back.Set(LONG{99});
    ASSERT_EQ(back.Deserialize(c.record.data(), static_cast<ULONG>(c.record.size())), S_OK);
    EXPECT_EQ(back.GetType(), value.GetType());
    EXPECT_TRUE(back.IsEqual(value));
  }
  // The array of two int32 elements is 12 + 2 × (12 + 4) = 44 bytes and the int16 record is 12 + 2
  // = 14, which fixes the header at 12 bytes.
  Bytes sized = Record(1, 16, Concat({Record(1, 6, {1, 0, 0, 0}), Record(1, 6, {2, 0, 0, 0})}));
  EXPECT_EQ(sized.size(), 44u);
  EXPECT_EQ(Record(1, 4, {0xFE, 0xFF}).size(), 14u);
}

TYPED_TEST(VariantByteForm, SerializeWritesNothingWhenItCannot) {
  TypeParam value;
  value.Set("abc");
  const ULONG total = value.GetSerializedSize();
  // Filling with 0xAA makes any stray write visible: after the short call the whole buffer must
  // still be 0xAA.
  Bytes buffer(total + 4, 0xAA);
  // total - 1 is one byte short of the 16-byte record; the call fails with E_FAIL instead of
  // writing a partial record.
  EXPECT_EQ(value.Serialize(buffer.data(), total - 1), E_FAIL);
  EXPECT_EQ(buffer, Bytes(total + 4, 0xAA)) << "one byte short writes nothing";
  EXPECT_EQ(value.Serialize(nullptr, 100), E_FAIL);
  // With room to spare the call returns the record length, 16, not the buffer size, and leaves
  // byte 16 untouched.
  EXPECT_EQ(value.Serialize(buffer.data(), total + 4), static_cast<LONG>(total));
  EXPECT_EQ(buffer[total], 0xAA) << "nothing beyond the record";
  const uint8_t external[] = {1, 2};
  // External tags serialize with their own tag and payload bytes, but with no payload (nullptr, 0)
  // the write fails.
  for (const LONG tag : {IVariant::TypeExternalData, IVariant::TypeExternalPointer}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(QvTests::ExternalVariant(tag, nullptr, 0).Serialize(buffer.data(), total), E_FAIL);
    EXPECT_EQ(RecordOf(QvTests::ExternalVariant(tag, external, 2)), Record(1, static_cast<ULONG>(tag), {1, 2}));
  }
}

TYPED_TEST(VariantByteForm, DeserializeReadsTheRecordsOfBothForms) {
  // The array payload serves both as the record body and as the expected data, since a read array
  // keeps its element records as its data.
  const Bytes arrayOfTwo = Concat({Record(1, 6, {1, 0, 0, 0}), Record(1, 6, {2, 0, 0, 0})});
  // Form 1 keeps the tag as written; form 0 carries other type numbers that map to tags, for
  // instance type 2 to tag 6 and type 9 to tag 15. Text stops at its first zero byte, and the
  // record's length bounds the read, so trailing bytes are ignored.
  const struct {
    const char* name;
    Bytes record;
    LONG tag;
    Bytes data;
  } cases[] = {
      {"empty", Record(1, 0, {}), 0, {}},
      {"bool", Record(1, 1, {1}), 1, {1}},
      {"signed 16-bit -2", Record(1, 4, {0xFE, 0xFF}), 4, {0xFE, 0xFF}},
      {"unsigned 32-bit", Record(1, 7, {1, 0, 0, 0}), 7, {1, 0, 0, 0}},
      {"float", Record(1, 8, {0, 0, 0x80, 0x3F}), 8, {0, 0, 0x80, 0x3F}},
      {"double", Record(1, 9, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 9, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"text", Record(1, 15, {'a', 'b', 'c', 0}), 15, {'a', 'b', 'c', 0}},
      {"text ends at its first zero", Record(1, 15, {'a', 0, 'c', 0}), 15, {'a', 0}},
      {"data", Record(1, 14, {9, 8, 7}), 14, {9, 8, 7}},
      {"data without payload", Record(1, 14, {}), 14, {}},
      {"array of two", Record(1, 16, arrayOfTwo), 16, arrayOfTwo},
      {"array without elements", Record(1, 16, {}), 16, {}},
      {"bytes after the record are not read", Concat({Record(1, 3, {7}), Bytes{1, 2, 3}}), 3, {7}},
      {"first form, type 2 is signed 32-bit", Record(0, 2, {5, 0, 0, 0}), 6, {5, 0, 0, 0}},
      {"first form, type 3 is signed 64-bit", Record(0, 3, Bytes(8, 1)), 10, Bytes(8, 1)},
      {"first form, type 4 is float", Record(0, 4, {0, 0, 0x80, 0x3F}), 8, {0, 0, 0x80, 0x3F}},
      {"first form, text", Record(0, 9, {'x', 0}), 15, {'x', 0}},
      {"first form, array", Record(0, 10, {}), 16, {}},
  };
  // Each value starts as the text "before", so a tag or data left over from it would show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam value;
    value.Set("before");
    EXPECT_EQ(value.Deserialize(c.record.data(), static_cast<ULONG>(c.record.size())), S_OK);
    EXPECT_EQ(value.GetType(), c.tag);
    EXPECT_EQ(DataOf(value), c.data);
  }
}

TYPED_TEST(VariantByteForm, FailedReadLeavesTheValueAsTheFormSays) {
  // longer is a 16-byte record that is offered with only 15 bytes available, so its length runs
  // past the input.
  const Bytes longer = Record(1, 7, {1, 0, 0, 0});
  const Bytes old{'o', 'l', 'd', 0};
  const struct {
    const char* name;
    Bytes record;
    ULONG available;
    LONG tagAfter;
    Bytes dataAfter;
  } cases[] = {
      {"shorter than a header", Bytes(11, 0), 11, 15, old},
      {"length beyond the bytes", longer, 15, 15, old},
      {"length below a header", Record(1, 7, {1, 0, 0, 0}, 4), 16, 15, old},
      {"length of zero", QvTests::WithLength(Record(1, 0, {}), 0), 12, 15, old},
      {"unknown tag", Record(1, 17, {1}), 13, 15, old},
      {"unknown form", Record(2, 7, {1, 0, 0, 0}), 16, 15, old},
      {"first form, type 11", Record(0, 11, {1}), 13, 15, old},
      {"scalar without payload", Record(1, 3, {}), 12, 15, old},
      {"text without payload", Record(1, 15, {}), 12, 15, old},
      {"empty with payload", Record(1, 0, {1}), 13, 15, old},
      {"scalar of the wrong width", Record(1, 6, {1, 2}), 14, 0, {}},
      {"external data", Record(1, 12, {1, 2}), 14, 14, {1, 2}},
      {"external pointer", Record(1, 13, {3}), 13, 14, {3}},
      {"first form, external data", Record(0, 6, {4}), 13, 14, {4}},
  };
  // Three outcomes follow from these cases. Rejected sizes, lengths, tags, forms and payload sizes
  // leave the old text untouched. An int32 record with a 2-byte payload leaves the value empty. A
  // record with an external tag, in either form, leaves a data block of its payload, yet the call
  // still reports E_FAIL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam value;
    value.Set("old");
    EXPECT_EQ(value.Deserialize(c.record.data(), c.available), E_FAIL);
    EXPECT_EQ(value.GetType(), c.tagAfter);
    EXPECT_EQ(DataOf(value), c.dataAfter);
  }
  TypeParam value;
  // A null source fails even with a nonzero length.
  EXPECT_EQ(value.Deserialize(nullptr, 100), E_FAIL);
}

TYPED_TEST(VariantByteForm, TextWithoutTerminatorEndsAtTheRecordNotBeyondIt) {
  // The record's bytes are followed by more text in memory that must not be read.
  Bytes memory = Record(1, 15, {'a', 'b', 'c'});
  // recordSize covers only the header and "abc"; the XYZ bytes after it lie outside what
  // Deserialize is given.
  const ULONG recordSize = static_cast<ULONG>(memory.size());
  memory.insert(memory.end(), {'X', 'Y', 'Z', 0});
  TypeParam value;
  ASSERT_EQ(value.Deserialize(memory.data(), recordSize), S_OK);
  EXPECT_STREQ(value.GetString(), "abc");
  // The three bytes gain a zero terminator of their own, so the data is four bytes long.
  EXPECT_EQ(DataOf(value), (Bytes{'a', 'b', 'c', 0}));
}

TYPED_TEST(VariantByteForm, GeneratedValuesRoundTripToEqualValuesAndIdenticalBytes) {
  // Runs 2000 generated values; each is read back into TypeParam and serialized again, and the
  // bytes must match exactly.
  QvTests::VariantGenerator generator(7);
  for (int i = 0; i < 2000; ++i) {
    VariantBase original;
    generator.MakeAny(original, 3);
    SCOPED_TRACE(testing::Message() << "value " << i << ", tag " << original.GetType());
    const Bytes record = RecordOf(original);
    // RecordOf must produce exactly GetSerializedSize bytes for every generated value.
    ASSERT_EQ(record.size(), original.GetSerializedSize());
    TypeParam copy;
    ASSERT_EQ(copy.Deserialize(record.data(), static_cast<ULONG>(record.size())), S_OK);
    EXPECT_EQ(RecordOf(copy), record);
    // NaN is unequal to itself; every other value reads back equal.
    const bool nan = original.GetType() == IVariant::TypeFloat || original.GetType() == IVariant::TypeDouble
                         ? original.GetDouble() != original.GetDouble()
                         : false;
    EXPECT_EQ(copy.IsEqual(original), !nan);
    // Compare reports 0 even for a NaN, where IsEqual reports false.
    EXPECT_EQ(copy.Compare(original), 0);
  }
}

// Array blocks come from outside as well: the walks count whole records only and never read past
// the block.
TEST(VariantArrayWalk, DamagedBlocksEndTheWalk) {
  // Each block is wrapped in an array record and read back. The walk stops at the first record
  // whose length is zero, below the 12-byte header or past the block, or whose header does not
  // fit. For "a length of zero", the third record is whole yet never reached, so the count is 1.
  const Bytes one = Record(1, 6, {1, 0, 0, 0});
  const Bytes two = Record(1, 6, {2, 0, 0, 0});
  const struct {
    const char* name;
    Bytes block;
    ULONG count;
  } cases[] = {
      {"two whole records", Concat({one, two}), 2},
      {"a length of zero", Concat({one, QvTests::WithLength(two, 0), two}), 1},
      {"a length below a header", Concat({one, Record(1, 6, {3, 0, 0, 0}, 11), two}), 1},
      {"a length past the block", Concat({one, Record(1, 6, {3, 0, 0, 0}, 17)}), 1},
      {"a length of all ones", Concat({one, QvTests::WithLength(two, 0xFFFFFFFF)}), 1},
      {"a tail shorter than a header", Concat({one, Bytes{16, 0, 0}}), 1},
      {"nothing whole", Bytes{4, 0, 0, 0, 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block alone on the heap, so a read past it is caught.
    const Bytes record = Record(1, 16, c.block);
    const VariantBase array = QvTests::Read(record);
    ASSERT_TRUE(array.IsArray());
    EXPECT_EQ(array.GetArrayCount(), c.count);
    // Looping up to count inclusive checks one index past the end: that index returns -1 and
    // leaves the element empty, while every earlier index gives 0 and an int32.
    for (ULONG i = 0; i <= c.count; ++i) {
      VariantBase element;
      // Presetting "x" shows that a miss resets the element rather than leaving its old value.
      element.Set("x");
      EXPECT_EQ(array.GetArrayElement(i, element), i < c.count ? 0 : -1) << "element " << i;
      EXPECT_EQ(element.GetType(), i < c.count ? IVariant::TypeInt32 : IVariant::TypeEmpty);
    }
    // Comparing a damaged array with itself still gives 0.
    EXPECT_EQ(array.Compare(array), 0);
  }
}

TEST(VariantArrayWalk, DamagedElementIsMissingNotSuccess) {
  // The second record has form 7 and the third an int32 tag with a 2-byte payload. Both have whole
  // headers and fitting lengths, so the count is 3 even though only index 0 reads.
  const Bytes block = Concat({Record(1, 6, {1, 0, 0, 0}), Record(7, 6, {2, 0, 0, 0}), Record(1, 6, {3, 0})});
  const VariantBase array = QvTests::Read(Record(1, 16, block));
  ASSERT_EQ(array.GetArrayCount(), 3u) << "whole records, readable or not";
  const struct {
    ULONG index;
    LONG result;
  } cases[] = {{0, 0}, {1, -1}, {2, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    VariantBase element;
    element.Set("before");
    EXPECT_EQ(array.GetArrayElement(c.index, element), c.result);
    // A failed element read leaves the target empty rather than still holding "before".
    EXPECT_EQ(element.IsEmpty(), c.result != 0);
  }
}

}  // namespace
