/*
 * Exercises Qv::ArrayBuffer, a growable array of plain items, mostly through the Numbers alias for
 * unsigned int with template arguments 1 and 0. Items copies the live items into a std::vector so
 * a whole array can be compared in one expectation, and Append fills an array from a list. The
 * tests check several behaviours. New items always read as zero. Results are either a count, an
 * index or E_INVALIDARG. Range and overflow refusals leave the contents as they were. Capacity is
 * reported in bytes, rounded to whole granules of items. An item read from the array itself can be
 * inserted into it.
 */
#include "Device/QvFramework/Utilities/Storage/ArrayBuffer.h"

#include "Device/QvFramework/Utilities/Storage/Tests/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace {

using Numbers = Qv::ArrayBuffer<unsigned int, 1, 0>;

// The element type comes from what GetData points to, so one helper serves the unsigned int, bool,
// double and Marked arrays below.
template <class A>
std::vector<typename std::remove_reference_t<decltype(*std::declval<A&>().GetData())>> Items(const A& array) {
  return std::vector<typename std::remove_reference_t<decltype(*std::declval<A&>().GetData())>>(
      array.GetData(), array.GetData() + array.GetCount());
}

// AddItem results are ignored here; tests that check a result call the method directly.
void Append(Numbers& numbers, std::initializer_list<unsigned int> items) {
  for (const unsigned int item : items) numbers.AddItem(item);
}

// A default array holds no block at all, so both the data pointer and the begin position are null
// rather than pointing at an empty allocation.
TEST(ArrayBuffer, DefaultArrayIsEmptyAndOwnsNothing) {
  const Numbers numbers;
  EXPECT_EQ(numbers.GetCount(), 0u);
  EXPECT_EQ(numbers.GetCapacity(), 0u);
  EXPECT_EQ(numbers.GetData(), nullptr);
  EXPECT_EQ(numbers.GetBegin().position, nullptr);
}

// Item 2 is set to 9 and then cut off by shrinking to 1. Growing back to 3 must show 0 in that
// slot, so growth clears the new items instead of exposing bytes left in the block.
TEST(ArrayBuffer, NewItemsAreZeroFilled) {
  Numbers numbers;
  EXPECT_EQ(numbers.SetCount(3), 3);
  EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{0, 0, 0}));
  numbers.GetAt(2) = 9;
  EXPECT_EQ(numbers.SetCount(1), 1);
  EXPECT_EQ(numbers.SetCount(3), 3);
  EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{0, 0, 0})) << "regrown items are zero again";

  Qv::ArrayBuffer<bool, 1, 0> flags;
  flags.SetCount(5);
  EXPECT_EQ(Items(flags), (std::vector<bool>(5, false)));
  Qv::ArrayBuffer<double, 1, 0> values;
  values.AddItem(2.5);
  values.SetCount(3);
  EXPECT_EQ(Items(values), (std::vector<double>{2.5, 0.0, 0.0}));
}

// Each case starts from {5, 6}. For example, index 1 with count 2 gives count 4 and {5, 0, 0, 6}.
// An index equal to the count appends. Index 3 is past the count of 2 and is refused, yet with a
// count of 0 it returns 2, so a zero count is accepted before the index is checked.
TEST(ArrayBuffer, InsertEmptyItemsOpensAZeroRun) {
  const struct {
    ULONG index;
    ULONG count;
    LONG result;
    std::vector<unsigned int> after;
  } cases[] = {
      {1, 2, 4, {5, 0, 0, 6}}, {0, 1, 3, {0, 5, 6}}, {2, 2, 4, {5, 6, 0, 0}},
      {1, 0, 2, {5, 6}},       {3, 1, E_INVALIDARG, {5, 6}}, {3, 0, 2, {5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "InsertEmptyItems(" << c.index << ", " << c.count << ")");
    Numbers numbers;
    Append(numbers, {5, 6});
    EXPECT_EQ(numbers.InsertEmptyItems(c.index, c.count), c.result);
    EXPECT_EQ(Items(numbers), c.after);
  }
}

// Each case starts from {1, 2, 3}, and the result is the remaining count. Runs that reach past the
// end are refused, including 1 + 0xFFFFFFFF, whose sum wraps 32 bits, and index 0xFFFFFFFF.
TEST(ArrayBuffer, RemoveItemsClosesTheRun) {
  const struct {
    ULONG index;
    ULONG count;
    LONG result;
    std::vector<unsigned int> after;
  } cases[] = {
      {3, 0, 3, {1, 2, 3}},  // a count of 0 is tested first
      {0, 1, 2, {2, 3}},
      {1, 2, 1, {1}},
      {0, 3, 0, {}},
      {2, 2, E_INVALIDARG, {1, 2, 3}},
      {1, 0xFFFFFFFF, E_INVALIDARG, {1, 2, 3}},
      {0xFFFFFFFF, 1, E_INVALIDARG, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "RemoveItems(" << c.index << ", " << c.count << ")");
    Numbers numbers;
    Append(numbers, {1, 2, 3});
    EXPECT_EQ(numbers.RemoveItems(c.index, c.count), c.result);
    EXPECT_EQ(Items(numbers), c.after);
  }
}

// Every out-of-range call returns E_INVALIDARG and never writes the out item, which keeps its 77.
// This includes RemoveLastItem on an empty array.
TEST(ArrayBuffer, RangeErrorsLeaveTheArrayAndTheOutItemAlone) {
  Numbers numbers;
  Append(numbers, {1, 2});
  unsigned int out = 77;
  EXPECT_EQ(numbers.Swap(0, 2), E_INVALIDARG);
  EXPECT_EQ(numbers.InsertItem(3, 9), E_INVALIDARG);
  EXPECT_EQ(numbers.RemoveItem(2, out), E_INVALIDARG);
  EXPECT_EQ(out, 77u);
  EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{1, 2}));

  Numbers empty;
  EXPECT_EQ(empty.RemoveLastItem(out), E_INVALIDARG);
  EXPECT_EQ(out, 77u);
}

// The return values differ by method. AddItem gives the index of the new item, InsertItem and the
// removals give the count afterwards, and Swap gives 0. RemoveAll gives 0 and also releases the
// block, so GetData is null again.
TEST(ArrayBuffer, ItemOperationsUseTheDefaultsOfTheInterface) {
  Numbers numbers;
  EXPECT_EQ(numbers.AddItem(10), 0);
  EXPECT_EQ(numbers.AddItem(30), 1);
  EXPECT_EQ(numbers.InsertItem(1, 20), 3);
  EXPECT_EQ(numbers.Swap(0, 2), 0);
  EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{30, 20, 10}));
  unsigned int out = 0;
  EXPECT_EQ(numbers.RemoveItem(0, out), 2);
  EXPECT_EQ(out, 30u);
  EXPECT_EQ(numbers.RemoveLastItem(out), 1);
  EXPECT_EQ(out, 10u);
  EXPECT_EQ(numbers.RemoveAll(), 0);
  EXPECT_EQ(numbers.GetData(), nullptr);
}

TEST(ArrayBuffer, InsertingAnItemOfTheArrayItselfIsSafe) {
  // Granule 1 reallocates on every change, so the item's old address is gone after the insertion.
  Qv::ArrayBuffer<unsigned int, 1, 0, 1, 8, &QvTests::GetRecordingAllocator> numbers;
  numbers.AddItem(1);
  numbers.AddItem(2);
  // GetAt(1) refers into the array's own storage, which moves during the insertion. Tracing the
  // steps, {1, 2} becomes {2, 1, 2} with count 3. AddItem then appends the 2 at index 0 and
  // returns its index 3, giving {2, 1, 2, 2}.
  EXPECT_EQ(numbers.InsertItem(0, numbers.GetAt(1)), 3);
  EXPECT_EQ(numbers.AddItem(numbers.GetAt(0)), 3);
  EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{2, 1, 2, 2}));
}

// Capacity is in bytes. One item takes a whole granule of 2048 items at 4 bytes, which is 8192
// bytes. A count of 2049 needs two granules, 4096 × 4 = 16384 bytes.
TEST(ArrayBuffer, StorageGrowsInGranulesOfItems) {
  const struct {
    const char* name;
    ULONG count;
    ULONG capacity;
  } cases[] = {{"one item", 1, 2048 * 4}, {"a full granule", 2048, 2048 * 4}, {"one more", 2049, 4096 * 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Qv::ArrayBuffer<unsigned int, 2048, 1600> numbers;
    EXPECT_EQ(numbers.SetCount(c.count), static_cast<LONG>(c.count));
    EXPECT_EQ(numbers.GetCapacity(), c.capacity);
  }
  // With granule 1 and slack 0, the capacity tracks the exact size: 5 items take 20 bytes, and
  // shrinking to 4 gives 16 bytes back.
  Numbers exact;
  exact.SetCount(5);
  EXPECT_EQ(exact.GetCapacity(), 20u);
  exact.SetCount(4);
  EXPECT_EQ(exact.GetCapacity(), 16u);
}

// Each call runs while the table is built, in order, on the same one-item array. 2^30 items of 4
// bytes is 2^32 bytes, which does not fit in 32 bits. 0x80000000, and 1 + 0x7FFFFFFF, both exceed
// the maximum count of 0x7FFFFFFF.
TEST(ArrayBuffer, CountsWhoseBytesExceedTheBufferAreRefused) {
  Numbers numbers;
  Append(numbers, {1});
  const struct {
    const char* name;
    LONG result;
  } cases[] = {
      {"SetCount of 2^30 items", numbers.SetCount(0x40000000)},
      {"SetCount past the maximum count", numbers.SetCount(0x80000000)},
      {"InsertEmptyItems wrapping 32 bits", numbers.InsertEmptyItems(0, 0xFFFFFFFF)},
      {"InsertEmptyItems at the end", numbers.InsertEmptyItems(1, 0x7FFFFFFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, E_INVALIDARG);
  }
  // None of the refused calls changed the array.
  EXPECT_EQ(Items(numbers), std::vector<unsigned int>{1});
}

// Growing the array at its end must not grow it by 2^32 - k items, wrapping into a shrink.
TEST(ArrayBuffer, InsertEmptyItemsAtTheEndRefusesACountThatWraps32Bits) {
  const struct {
    ULONG index;
    ULONG count;
  } cases[] = {
      {3, 0xFFFFFFFF},  // 3 + count wraps to 2
      {3, 0xFFFFFFFD},  // wraps to 0
      {3, 0xFFFFFFFE},  // wraps to 1
      {0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "InsertEmptyItems(" << c.index << ", " << c.count << ")");
    Numbers numbers;
    Append(numbers, {1, 2, 3});
    // Each case fails without touching the three items.
    EXPECT_EQ(numbers.InsertEmptyItems(c.index, c.count), E_INVALIDARG);
    EXPECT_EQ(Items(numbers), (std::vector<unsigned int>{1, 2, 3}));
  }
}

// An item of Size bytes whose bytes all hold one mark.
template <std::size_t Size>
struct Marked {
  // The sizes tested include 3, 5, 6 and 7, so clearing is checked for item sizes that are not
  // powers of two.
  std::array<unsigned char, Size> bytes;

  static Marked Of(unsigned char mark) {
    Marked item;
    item.bytes.fill(mark);
    return item;
  }
  // The defaulted equality compares the byte arrays, which lets whole vectors of items be
  // compared.
  friend bool operator==(const Marked&, const Marked&) = default;
};

// Growth zeroes exactly the new items: the old ones keep every byte.
template <std::size_t Size>
void GrowthZeroesOnlyTheNewItems() {
  SCOPED_TRACE(testing::Message() << Size << "-byte items");
  using Item = Marked<Size>;
  Qv::ArrayBuffer<Item, 1, 0> items;
  // Because ASSERT is used, a failure returns from this helper only, and the calling test then
  // goes on to the next size.
  for (unsigned char mark = 1; mark <= 3; ++mark) ASSERT_GE(items.AddItem(Item::Of(mark)), 0);
  // SetCount adds two items at the end, and InsertEmptyItems at index 5 adds a third. Both growth
  // paths must zero only the new items.
  ASSERT_EQ(items.SetCount(5), 5);
  ASSERT_EQ(items.InsertEmptyItems(5, 1), 6);
  EXPECT_EQ(Items(items), (std::vector<Item>{Item::Of(1), Item::Of(2), Item::Of(3), Item::Of(0), Item::Of(0),
                                             Item::Of(0)}));
}

TEST(ArrayBuffer, GrowthZeroesOnlyTheNewItemsWhateverTheItemSize) {
  GrowthZeroesOnlyTheNewItems<1>();
  GrowthZeroesOnlyTheNewItems<2>();
  GrowthZeroesOnlyTheNewItems<3>();
  GrowthZeroesOnlyTheNewItems<5>();
  GrowthZeroesOnlyTheNewItems<6>();
  GrowthZeroesOnlyTheNewItems<7>();
}

}  // namespace
