/*
 * Checks VariantFast against the other variant classes. It covers order and equality over nested
 * arrays, conversion in and out of VariantBase and VariantEx, the byte form it writes and reads,
 * its limits on deep nesting, and its wide text. Small helpers build int32 values and arrays, so
 * each case states its nested shape inline.
 */
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantBase;
using Qv::VariantEx;
using Qv::VariantFast;
using QvTests::Bytes;

VariantFast Int32(LONG value) {
  VariantFast v;
  v.Set(value);
  return v;
}

// Builds an array from the given elements; an empty list gives an empty array.
VariantFast ArrayOf(std::vector<VariantFast> items) {
  VariantFast array;
  array.SetArray(items.data(), static_cast<ULONG>(items.size()));
  return array;
}

// Narrows the text so traces and checks use std::string.
std::string Narrow(const VariantFast& value) { return value.GetText().GetCString(); }

TEST(VariantFastCompare, OrdersEmptyValuesArraysThenElements) {
  // Empty ranks before int32, and int32 before an array. Arrays compare element by element and
  // then by length, so [1, 2] precedes [1, 2, 0] and [5] follows []. An empty element ranks before
  // an int32 0.
  const struct {
    VariantFast a;
    VariantFast b;
    LONG expected;
  } cases[] = {
      {VariantFast(), Int32(0), -1},
      {Int32(5), ArrayOf({}), -1},
      {ArrayOf({Int32(1), Int32(2)}), ArrayOf({Int32(1), Int32(3)}), -1},
      {ArrayOf({Int32(1), Int32(2)}), ArrayOf({Int32(1), Int32(2), Int32(0)}), -1},
      {ArrayOf({Int32(5)}), ArrayOf({}), 1},
      {Int32(2), Int32(3), -1},
      {ArrayOf({VariantFast(), Int32(1)}), ArrayOf({Int32(0), Int32(1)}), -1},
      {ArrayOf({Int32(1)}), ArrayOf({Int32(1)}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.a) + " against " + Narrow(c.b));
    EXPECT_EQ(c.a.Compare(c.b), c.expected);
    // Swapping the operands must negate the result, and IsLess must agree with a negative Compare.
    EXPECT_EQ(c.b.Compare(c.a), -c.expected);
    EXPECT_EQ(c.a.IsLess(c.b), c.expected < 0);
  }
}

TEST(VariantFastEqual, ComparesTagsValuesAndShape) {
  EXPECT_TRUE(ArrayOf({Int32(1), ArrayOf({Int32(2)})}).IsEqual(ArrayOf({Int32(1), ArrayOf({Int32(2)})})));
  // A nested array element never equals an int32 element, in either order.
  EXPECT_FALSE(ArrayOf({ArrayOf({})}).IsEqual(ArrayOf({Int32(5)})));
  EXPECT_FALSE(ArrayOf({Int32(5)}).IsEqual(ArrayOf({ArrayOf({})})));
  VariantFast int8;
  int8.Set(static_cast<signed char>(1));
  // Equal numbers with different tags are unequal.
  EXPECT_FALSE(Int32(1).IsEqual(int8));
  const VariantFast original = Int32(3);
  EXPECT_TRUE(VariantFast(original).IsEqual(original));
  EXPECT_TRUE(VariantFast().IsEqual(VariantFast()));
  // An empty element differs from an int32 0.
  EXPECT_FALSE(ArrayOf({Int32(1), VariantFast()}).IsEqual(ArrayOf({Int32(1), Int32(0)})));
}

// A base array holding an int32 and a nested array [true, "x"].
VariantBase NestedBase() {
  VariantBase yes;
  yes.Set(true);
  VariantBase x;
  x.Set("x");
  const VariantBase innerItems[] = {yes, x};
  VariantBase inner;
  inner.SetArray(innerItems, 2);
  VariantBase one;
  one.Set(LONG{1});
  const VariantBase items[] = {one, inner};
  VariantBase outer;
  outer.SetArray(items, 2);
  return outer;
}

TEST(VariantFastConversion, ANestedBaseArrayConvertsInAndOutToTheSameShape) {
  const VariantBase source = NestedBase();
  VariantFast fast;
  // Set returns the tag it took, and the nested array becomes elements reachable through GetAt.
  EXPECT_EQ(fast.Set(source), IVariant::TypeArray);
  ASSERT_EQ(fast.GetArrayCount(), 2u);
  EXPECT_EQ(fast.GetAt(0).GetInt32(), 1);
  EXPECT_EQ(fast.GetAt(1).GetArrayCount(), 2u);
  EXPECT_STREQ(fast.GetAt(1).GetAt(1).GetString(), "x");
  VariantBase back;
  // CopyTo, ToVariantEx and Set from the VariantEx must all keep the shape, so each result equals
  // the source.
  fast.CopyTo(back);
  EXPECT_TRUE(back.IsEqual(source));
  VariantEx ex;
  fast.ToVariantEx(ex);
  // Naming the base method makes the VariantEx compare with VariantBase equality.
  EXPECT_TRUE(ex.VariantBase::IsEqual(source));
  VariantFast again;
  EXPECT_EQ(again.Set(static_cast<const IVariant&>(ex)), IVariant::TypeArray);
  EXPECT_TRUE(again.IsEqual(fast));
  // Setting from an empty VariantBase replaces the array with an empty value.
  EXPECT_EQ(fast.Set(VariantBase()), IVariant::TypeEmpty);
  EXPECT_TRUE(fast.IsEmpty());
}

TEST(VariantFastConversion, AValueFromAVariantExSharesItsBuffer) {
  VariantEx text;
  text.Set("shared");
  VariantFast fast;
  fast.Set(text);
  // The same pointer shows that the text was not copied.
  EXPECT_EQ(fast.GetString(), text.GetString());
  VariantFast shared;
  EXPECT_EQ(shared.Set(static_cast<const IVariant&>(fast)), IVariant::TypeString);
  // Setting from another VariantFast through IVariant also shares its contents.
  EXPECT_EQ(shared.GetContents(), fast.GetContents());
}

TEST(VariantFastConversion, SetArrayOfNoPointersGivesAnEmptyArray) {
  for (VariantFast before : {Int32(1), ArrayOf({Int32(1), Int32(2)})}) {
    // A null list with count 0 gives an empty array, replacing either an int32 or an earlier
    // array.
    EXPECT_EQ(before.SetArray(static_cast<const IVariant* const*>(nullptr), 0), IVariant::TypeArray);
    EXPECT_TRUE(before.IsArray());
    EXPECT_EQ(before.GetArrayCount(), 0u);
  }
  VariantBase base;
  base.Set(LONG{4});
  const IVariant* list[] = {&base, nullptr};
  VariantFast fast;
  // A null pointer in the list becomes an empty element.
  fast.SetArray(list, 2);
  EXPECT_EQ(fast.GetAt(0).GetInt32(), 4);
  EXPECT_TRUE(fast.GetAt(1).IsEmpty());
}

TEST(VariantFastConversion, ExternalTagsAndEmptyElementsGoOutEmpty) {
  const uint8_t bytes[] = {1, 2};
  VariantFast external;
  external.Set(QvTests::ExternalVariant(IVariant::TypeExternalData, bytes, 2));
  // VariantFast keeps the external tag, but CopyTo writes an empty value in its place.
  EXPECT_EQ(external.GetType(), IVariant::TypeExternalData);
  VariantBase target;
  target.Set(LONG{9});
  external.CopyTo(target);
  EXPECT_TRUE(target.IsEmpty());
  // Empty elements stay empty elements when copied out inside an array.
  ArrayOf({Int32(1), VariantFast()}).CopyTo(target);
  ASSERT_EQ(target.GetArrayCount(), 2u);
  VariantBase element;
  target.GetArrayElement(1, element);
  EXPECT_TRUE(element.IsEmpty());
}

// The byte form is made through a VariantBase: the records of all three classes agree.
TEST(VariantFastByteForm, RecordsMatchTheOtherClassesForGeneratedValues) {
  QvTests::VariantGenerator generator(25);
  // Runs 400 generated values; each is set into VariantFast and VariantEx, and all three
  // serializations must give the same bytes.
  for (int i = 0; i < 400; ++i) {
    VariantBase base;
    generator.MakeAny(base, 3);
    SCOPED_TRACE(i);
    VariantFast fast;
    fast.Set(base);
    const VariantEx ex(base);
    const Bytes record = QvTests::RecordOf(base);
    EXPECT_EQ(QvTests::RecordOf(fast), record);
    EXPECT_EQ(QvTests::RecordOf(ex), record);
    Qv::RCPtr<Qv::LIBuffer> buffer;
    // With offset 0 the buffer starts with the record, and the return value is the record length.
    ASSERT_EQ(fast.SerializeToBuffer(buffer, 0), static_cast<LONG>(record.size()));
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer->GetData()), static_cast<uint8_t*>(buffer->GetData()) + record.size()),
              record);
    VariantFast read;
    EXPECT_EQ(read.Deserialize(record.data(), static_cast<ULONG>(record.size())), S_OK);
    EXPECT_EQ(QvTests::RecordOf(read), record) << "a NaN is unequal to itself, so the records are compared";
  }
}

// A header-only data record is an empty block, alone and as an element, not a failed read.
TEST(VariantFastByteForm, AnEmptyBlockReadsBackAsAnEmptyBlock) {
  const Bytes empty = QvTests::Record(1, IVariant::TypeData, {});
  const Bytes array =
      QvTests::Record(1, IVariant::TypeArray, QvTests::Concat({QvTests::Record(1, 6, {1, 0, 0, 0}), empty}));
  VariantFast single;
  // A data record of only its 12 header bytes reads as a TypeData value of size 0, not as a
  // failure.
  ASSERT_EQ(single.Deserialize(empty.data(), static_cast<ULONG>(empty.size())), S_OK);
  EXPECT_EQ(single.GetType(), IVariant::TypeData);
  VariantFast read;
  ASSERT_EQ(read.Deserialize(array.data(), static_cast<ULONG>(array.size())), S_OK);
  ASSERT_EQ(read.GetArrayCount(), 2u);
  const VariantFast element = read.GetAt(1);
  EXPECT_EQ(element.GetType(), IVariant::TypeData);
  // size starts at 1, so the check shows that GetData wrote 0.
  ULONG size = 1;
  element.GetData(size);
  EXPECT_EQ(size, 0u);
  // Serializing again gives the same bytes, so the empty element keeps its record.
  EXPECT_EQ(QvTests::RecordOf(read), array);
}

// Records from the device library may nest without end; conversions, comparisons and texts
// stop at the nesting limit instead of exhausting the stack.
TEST(VariantFastBadInput, DeepNestingStopsAtTheLimit) {
  const Bytes deep = QvTests::Nested(1000, QvTests::Record(1, IVariant::TypeInt32, {7, 0, 0, 0}));
  VariantFast fast;
  fast.Set(LONG{1});
  // Past the limit, Deserialize fails and empties the value instead of keeping the int32 1.
  EXPECT_EQ(fast.Deserialize(deep.data(), static_cast<ULONG>(deep.size())), E_FAIL);
  EXPECT_TRUE(fast.IsEmpty());
  fast.Set(LONG{1});
  // Setting from a VariantBase that holds the deep array also gives empty.
  EXPECT_EQ(fast.Set(QvTests::Read(deep)), IVariant::TypeEmpty);
  EXPECT_TRUE(fast.IsEmpty());

  const Bytes limit = QvTests::Nested(VariantBase::MaxNestingDepth, QvTests::Record(1, IVariant::TypeInt32, {7, 0, 0, 0}));
  // A record nested exactly MaxNestingDepth levels reads; wrapping it once more pushes its
  // innermost level past the limit.
  ASSERT_EQ(fast.Deserialize(limit.data(), static_cast<ULONG>(limit.size())), S_OK);
  VariantFast deeper;
  deeper.SetArray(&fast, 1);
  const std::string text = Narrow(deeper);
  // The text prints "[0] ..." where the limit cuts it off.
  EXPECT_NE(text.find("[0] ..."), std::string::npos);
  VariantBase out;
  out.Set(LONG{1});
  deeper.CopyTo(out);
  // CopyTo of the too-deep array writes an empty value.
  EXPECT_TRUE(out.IsEmpty());
  VariantFast alike;
  alike.Deserialize(limit.data(), static_cast<ULONG>(limit.size()));
  VariantFast deeperAlike;
  deeperAlike.SetArray(&alike, 1);
  // Compare stops at the limit and reports the two equal shapes as 0.
  EXPECT_EQ(deeper.Compare(deeperAlike), 0);
  EXPECT_FALSE(deeper.IsEqual(deeperAlike)) << "beyond the limit nothing is equal but the same contents";
}

TEST(VariantFastText, FollowsTheArrayLayoutInWideText) {
  EXPECT_EQ(Narrow(VariantFast()), "<empty>");
  VariantFast yes;
  yes.Set(true);
  const VariantFast array = ArrayOf({Int32(1), VariantFast(), yes});
  // The layout matches VariantEx, with an empty element printed as <empty>.
  EXPECT_EQ(Narrow(array), "array(3):\n  [0] 1 (0x00000001)\n  [1] <empty>\n  [2] true");
  EXPECT_TRUE((array.FormatText(0) == Qv::StringT<WCHAR, char>(u"array(3):\n  [0] 1 (0x00000001)\n  [1] <empty>\n  [2] true")));
  // ToString is FormatText at level 0.
  EXPECT_TRUE((array.ToString() == array.FormatText(0)));
  const VariantFast nested = ArrayOf({ArrayOf({}), ArrayOf({yes})});
  EXPECT_EQ(Narrow(nested), "array(2):\n  [0] <empty array>\n  [1] array(1):\n    [0] true");
  VariantFast text;
  text.Set("h\xc3\xa9");
  // The UTF-8 bytes of é convert to the single wide character U+00E9.
  EXPECT_TRUE((text.ToString() == Qv::StringT<WCHAR, char>(u"h\u00e9")));
}

}  // namespace
