/*
 * Exercises VariantFast, whose contents block is shared between copies until one of them is
 * changed. Setters answer the tag they stored, getters convert between tags, and arrays hold slots
 * that may be empty. The array tests cover growing by index, appending from iterator ranges,
 * copying runs out, and the index limits of the slot array. The last test uses copies on four
 * threads and checks that each block taken from the value and contents pools is back at the end.
 */
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include "Device/QvFramework/Utilities/Storage/VariantContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantFast;

// Helpers that build a variant through the LONG and text setters, so array items can be written
// inline.
VariantFast Int32(LONG value) {
  VariantFast v;
  v.Set(value);
  return v;
}

VariantFast Text(const char* text) {
  VariantFast v;
  v.Set(text);
  return v;
}

// A default variant has no contents, so every query falls back to the empty value: no tag, no
// slots and an integer of 0.
TEST(VariantFast, ANewVariantIsEmpty) {
  const VariantFast value;
  EXPECT_EQ(value.GetType(), IVariant::TypeEmpty);
  EXPECT_EQ(value.GetArrayCount(), 0u);
  EXPECT_EQ(value.GetInt32(), 0);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_FALSE(value.IsArray());
}

// One variant takes each tag in turn, and each Set replaces the contents before it. GetInt32
// widens the int8 -3 to -3, and the uint64 7 reads back as the int64 7.
TEST(VariantFast, SettersAnswerTheTagAndGettersReadTheValue) {
  VariantFast value;
  EXPECT_EQ(value.Set(true), IVariant::TypeBool);
  EXPECT_TRUE(value.GetBool());
  EXPECT_EQ(value.Set(static_cast<signed char>(-3)), IVariant::TypeInt8);
  EXPECT_EQ(value.GetInt32(), -3);
  EXPECT_EQ(value.Set(ULONGLONG{7}), IVariant::TypeUInt64);
  EXPECT_EQ(value.GetInt64(), 7);
  EXPECT_EQ(value.Set(2.5), IVariant::TypeDouble);
  EXPECT_EQ(value.GetInt32(), 3) << "half away from zero";
  EXPECT_EQ(value.Set("True"), IVariant::TypeString);
  EXPECT_TRUE(value.GetBool()) << "a text value parses";
  EXPECT_STREQ(value.GetString(), "True");
  // SetData stores the three bytes and reports their count through the out parameter of GetData.
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(value.SetData(bytes, 3), IVariant::TypeData);
  ULONG size = 0;
  EXPECT_NE(value.GetData(size), nullptr);
  EXPECT_EQ(size, 3u);
  // The converting constructor stores the int so GetInt32 reads it back.
  EXPECT_EQ(VariantFast(12).GetInt32(), 12);
}

// Copy construction and assignment both share the contents pointer. Set on the copy gives it
// contents of its own, so the original still reads 5.
TEST(VariantFast, CopiesShareContentsAndSetLeavesTheOriginal) {
  const VariantFast first = Int32(5);
  VariantFast copy(first);
  EXPECT_EQ(copy.GetContents(), first.GetContents());
  VariantFast assigned;
  assigned = first;
  EXPECT_EQ(assigned.GetContents(), first.GetContents());
  copy.Set(LONG{7});
  EXPECT_EQ(first.GetInt32(), 5);
  EXPECT_EQ(copy.GetInt32(), 7);
}

// Slot 1 holds an empty variant. GetArrayElement answers E_INVALIDARG for it and empties the out
// variant. It answers the same for index 5, which is past the count, and for a source that is not
// an array.
TEST(VariantFast, ArraysHoldSlotsThatMayBeEmpty) {
  const VariantFast items[] = {Int32(1), VariantFast(), Text("a")};
  VariantFast array;
  array.SetArray(items, 3);
  EXPECT_EQ(array.GetType(), IVariant::TypeArray);
  EXPECT_EQ(array.GetArrayCount(), 3u);
  VariantFast out = Int32(9);
  EXPECT_EQ(array.GetArrayElement(1, out), E_INVALIDARG);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_TRUE(array.GetAt(1).IsEmpty());
  EXPECT_EQ(array.GetArrayElement(2, out), 0);
  EXPECT_EQ(out.GetContents(), items[2].GetContents());
  EXPECT_EQ(array.GetArrayElement(5, out), E_INVALIDARG);
  EXPECT_EQ(Int32(1).GetArrayElement(0, out), E_INVALIDARG);
  EXPECT_EQ(array.GetInt32(), 0) << "an array reads as the empty value";
  // After the call the array is replaced by element 0, so GetInt32 reads 1 instead of the 0 that
  // an array reads as.
  EXPECT_TRUE(array.GetArrayElement(0, array) == 0 && array.GetInt32() == 1) << "out may be the array itself";
}

// Setting index 3 on a scalar turns it into a four-slot array. The scalar 4 is not kept, and slots
// 0 to 2 stay empty.
TEST(VariantFast, SetArrayElementMakesAPrivateArray) {
  VariantFast single = Int32(4);
  EXPECT_EQ(single.SetArrayElement(3, Int32(8)), 0);
  EXPECT_EQ(single.GetArrayCount(), 4u);
  for (ULONG i = 0; i < 3; ++i) EXPECT_TRUE(single.GetAt(i).IsEmpty());
  EXPECT_EQ(single.GetAt(3).GetInt32(), 8);

  // The array and the other variant start out sharing contents. SetArrayElement gives the array a
  // private copy before it changes slot 0, so their contents pointers then differ.
  const VariantFast items[] = {Int32(1), Int32(2)};
  VariantFast array(items, 2);
  const VariantFast other(array);
  array.SetArrayElement(0, Int32(10));
  EXPECT_EQ(array.GetAt(0).GetInt32(), 10);
  EXPECT_EQ(other.GetAt(0).GetInt32(), 1) << "the sharing variant keeps its elements";
  EXPECT_NE(array.GetContents(), other.GetContents());
  // The array stored into its own slot 1 is the array as it was at the call: two slots, and slot 0
  // reads 10.
  array.SetArrayElement(1, array);
  EXPECT_EQ(array.GetAt(1).GetArrayCount(), 2u) << "an array may become its own element";
  EXPECT_EQ(array.GetAt(1).GetAt(0).GetInt32(), 10);
}

// The slot array holds at most 0x7FFFFFFF slots; for the last index the count index + 1 would
// also wrap to 0.
TEST(VariantFast, SetArrayElementRefusesIndexesTheSlotArrayCannotHold) {
  const struct {
    ULONG index;
    LONG answer;
  } cases[] = {{0, 0}, {5, 0}, {0x7FFFFFFF, E_INVALIDARG}, {0x80000000, E_INVALIDARG},
               {0xFFFFFFFE, E_INVALIDARG}, {0xFFFFFFFF, E_INVALIDARG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const VariantFast items[] = {Int32(1), Int32(2)};
    VariantFast array(items, 2);
    const Qv::LVariantContents* before = array.GetContents();
    EXPECT_EQ(array.SetArrayElement(c.index, Int32(9)), c.answer);
    if (c.answer != 0) {
      EXPECT_EQ(array.GetContents(), before) << "a refused index changes nothing";
      continue;
    }
    // Index 5 grows the array to 6 slots, while index 0 keeps the count at 2.
    EXPECT_EQ(array.GetArrayCount(), std::max<ULONG>(2, c.index + 1));
    EXPECT_EQ(array.GetAt(c.index).GetInt32(), 9);
  }
  // A scalar is refused in the same way and keeps its value 4, so the index is checked before any
  // conversion to an array.
  VariantFast single = Int32(4);
  EXPECT_EQ(single.SetArrayElement(0x80000000, Int32(1)), E_INVALIDARG);
  EXPECT_EQ(single.GetInt32(), 4);
}

// On a variant that is neither empty nor an array, AppendElements answers E_INVALIDARG and changes
// nothing. An empty variant becomes an array even when nothing is appended, and then the call
// answers 1. Appending three items answers 2, the index of the last one, and the empty middle item
// is kept as an empty slot.
TEST(VariantFast, AppendElementsAnswersTheLastIndex) {
  const std::vector<VariantFast> none;
  const std::vector<VariantFast> three = {Int32(1), VariantFast(), Int32(3)};
  VariantFast single = Int32(1);
  EXPECT_EQ(single.AppendElements(three.begin(), three.end()), E_INVALIDARG);
  EXPECT_EQ(single.GetType(), IVariant::TypeInt32);
  VariantFast empty;
  EXPECT_EQ(empty.AppendElements(none.begin(), none.end()), 1);
  EXPECT_TRUE(empty.IsArray());
  EXPECT_EQ(empty.GetArrayCount(), 0u);
  EXPECT_EQ(empty.AppendElements(three.begin(), three.end()), 2);
  EXPECT_EQ(empty.GetArrayCount(), 3u);
  EXPECT_TRUE(empty.GetAt(1).IsEmpty());
  // Both std::vector iterators and Qv::Array begin and end pointers are accepted. Appending one
  // item to the three gives index 3.
  Qv::Array<VariantFast> framework;
  framework.InsertItem(0, Int32(4));
  EXPECT_EQ(empty.AppendElements(framework.GetBegin(), framework.GetEnd()), 3);
  EXPECT_EQ(empty.GetAt(3).GetInt32(), 4);
}

// A count of -1 copies from the start index to the end. Starting at index 3 of a three-element
// array copies nothing, leaves out empty and answers 1.
TEST(VariantFast, GetArrayElementsCopiesARun) {
  const VariantFast items[] = {Int32(1), Int32(2), Int32(3)};
  const VariantFast array(items, 3);
  Qv::Array<VariantFast> out;
  EXPECT_EQ(array.GetArrayElements(out, 0, -1), 0);
  ASSERT_EQ(out.GetCount(), 3u);
  EXPECT_EQ(out.GetAt(2).GetInt32(), 3);
  EXPECT_EQ(array.GetArrayElements(out, 1, 1), 0);
  ASSERT_EQ(out.GetCount(), 1u);
  EXPECT_EQ(out.GetAt(0).GetInt32(), 2);
  EXPECT_EQ(array.GetArrayElements(out, 3, -1), 1);
  EXPECT_EQ(out.GetCount(), 0u);
}

// A null text leaves contents that hold the empty value, so IsEmpty is false at first. GetType
// notices this and drops those contents, and after that the variant has no contents.
TEST(VariantFast, AnEmptiedValueIsDroppedAtTheNextTypeQuery) {
  VariantFast value;
  value.Set(static_cast<const char*>(nullptr));
  EXPECT_FALSE(value.IsEmpty()) << "contents holding an empty value";
  EXPECT_FALSE(value.IsArray());
  EXPECT_EQ(value.GetType(), IVariant::TypeEmpty);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(value.GetContents(), nullptr);
}

// IsNegative tests the value rounded to an integer. -0.25 rounds to 0 and is not negative, while
// -0.75 rounds to -1 and is. The largest uint64 is not read as -1.
TEST(VariantFast, NegativeFollowsTheRoundedValue) {
  VariantFast value;
  value.Set(-0.25f);
  EXPECT_FALSE(value.IsNegative());
  value.Set(-0.75f);
  EXPECT_TRUE(value.IsNegative());
  value.Set(ULONGLONG{0xFFFFFFFFFFFFFFFF});
  EXPECT_FALSE(value.IsNegative());
}

// DetachContents copies the whole tree, so the array contents, each element's contents and the
// text bytes all get new addresses. The copy still compares equal to the shared original.
TEST(VariantFast, DetachContentsCopiesDeeply) {
  VariantFast text = Text("abc");
  const VariantFast items[] = {text, Int32(2)};
  VariantFast array(items, 2);
  const VariantFast before(array);
  array.DetachContents();
  EXPECT_NE(array.GetContents(), before.GetContents());
  EXPECT_NE(array.GetAt(0).GetContents(), text.GetContents());
  EXPECT_NE(array.GetAt(0).GetString(), text.GetString()) << "the text's bytes are copied";
  EXPECT_TRUE(array.IsEqual(before));
}

// The pools hand out blocks to any thread; copies of one value are read, copied and replaced on
// four threads at once, and every block is back in its pool at the end.
TEST(VariantFast, CopiesLiveOnFourThreadsAndThePoolsBalance) {
  // Blocks in use are the allocated blocks minus the free ones, counted before and after. Any
  // block that is not returned shows up as a difference.
  auto& values = Qv::GetVariantValuePool();
  auto& contents = Qv::GetVariantContentsPool();
  const auto inUse = [](const auto& pool) { return pool.GetBlockCount() - pool.GetFreeCount(); };
  const ULONG valuesBefore = inUse(values);
  const ULONG contentsBefore = inUse(contents);
  {
    const VariantFast items[] = {Int32(1), Text("shared"), Int32(3)};
    const VariantFast shared(items, 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared, t] {
        // Each thread switches mine between its own changed copy and the shared array, so copies
        // are released on threads other than the one that made them. std::abort ends the run if a
        // shared element is seen changed.
        VariantFast mine(shared);
        for (int i = 0; i < 2000; ++i) {
          VariantFast copy(mine);
          if (copy.GetAt(1).GetString()[0] != 's' || copy.GetArrayCount() != 3) std::abort();
          VariantFast replaced;
          replaced.Set(static_cast<LONG>(i + t));
          copy.SetArrayElement(0, replaced);
          mine = i % 2 == 0 ? copy : shared;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.GetAt(0).GetInt32(), 1);
  }
  EXPECT_EQ(inUse(values), valuesBefore);
  EXPECT_EQ(inUse(contents), contentsBefore);
  // The contents pool has allocated at least one block, so the balance is not met by an unused
  // pool.
  EXPECT_GT(contents.GetBlockCount(), 0u);
}

}  // namespace
