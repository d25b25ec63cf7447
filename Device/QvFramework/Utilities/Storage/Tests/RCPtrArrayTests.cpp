/*
 * Tests the reference-counted pointer array through its writable and read-only views. It covers
 * construction and capacity, what insertion and removal answer, the one reference each slot holds,
 * release order, range errors, counts that wrap 32 bits, copies of unshareable items, paged
 * capacity, reentrant destructors and the shared, taggable array forms. Item records its value in
 * an optional vector when destroyed, so tests see which items went and in what order. Values
 * flattens any array to item values. Array and ReadOnlyArray share template arguments 1 and 0,
 * while PagedArray uses 256 and 256.
 */
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace QvTests {

// The destructor appends m_value to *m_released when one is given, which is how tests observe
// releases. CreateCopy answers a new Item whose value is 1000 higher and that has no release
// vector, so a stored copy is told apart from its original: 4 becomes 1004.
class Item : public virtual Qv::LRefCountedObject {
 public:
  explicit Item(int value = 0, std::vector<int>* released = nullptr) : m_value(value), m_released(released) {}
  ~Item() override {
    if (m_released != nullptr) m_released->push_back(m_value);
  }
  int Value() const { return m_value; }
  Qv::ConstRCPtr<Qv::LRefCountedObject> CreateCopy() const override { return new Item(m_value + 1000); }

 private:
  int m_value;
  std::vector<int>* m_released;
};

using Array = Qv::RCPtrArray<Item, 1, 0>;
using ReadOnlyArray = Qv::ConstRCPtrArray<Item, 1, 0>;
using PagedArray = Qv::RCPtrArray<Item, 256, 256>;

// Capacity is answered in bytes, so the tests multiply expected item counts by the size of one
// pointer.
constexpr ULONG PointerSize = sizeof(Item*);

// Reads through the read-only view so both array kinds can be passed. A null slot reads -1, so {1,
// 2} after SetCount(5) reads {1, 2, -1, -1, -1}.
std::vector<int> Values(const ReadOnlyArray& array) {
  std::vector<int> values;
  for (ULONG i = 0; i < array.GetCount(); ++i) {
    const Qv::ConstRCPtr<Item>& item = array.GetAt(i);
    values.push_back(item ? item->Value() : -1);
  }
  return values;
}

TEST(RCPtrArray, ConstructionGivesNullItemsAndStorageOnlyWhenNeeded) {
  struct Case {
    ULONG count;
    ULONG reserve;
    ULONG capacityItems;
  } cases[] = {
      {0, 0, 0},
      {3, 0, 3},
      {0, 4, 0},  // a reservation beyond the shrink threshold is given back at once
      {2, 2, 2},
  };
  // The data pointer is null exactly when the count is zero, so a reservation alone never leaves a
  // buffer behind in this Array.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + ", " + std::to_string(c.reserve));
    Array array(c.count, c.reserve);
    EXPECT_EQ(array.GetCount(), c.count);
    EXPECT_EQ(array.GetCapacity(), c.capacityItems * PointerSize);
    EXPECT_EQ(array.GetData() == nullptr, c.count == 0);
    for (ULONG i = 0; i < c.count; ++i) EXPECT_EQ(array.GetAt(i), nullptr);
  }
}

// InsertItem on the writable view answers the index (0), while on the read-only view it answers
// the new count (1 after inserting into an empty array). AddItem answers the new item's index on
// both, 1 for the second item. Index 3 on a two-item array is past the count, so both views refuse
// it.
TEST(RCPtrArray, InsertAnswersTheIndexOnTheWritableViewAndTheCountOnTheReadOnlyView) {
  Qv::RCPtr<Item> first(new Item(1));
  Qv::RCPtr<Item> second(new Item(2));
  Array writable;
  Array other;
  ReadOnlyArray& readOnly = other;
  EXPECT_EQ(writable.InsertItem(0, first), 0);
  EXPECT_EQ(readOnly.InsertItem(0, first), 1);
  EXPECT_EQ(writable.AddItem(second), 1);
  EXPECT_EQ(readOnly.AddItem(second), 1);
  EXPECT_EQ(writable.InsertItem(3, first), E_INVALIDARG);
  EXPECT_EQ(readOnly.InsertItem(3, first), E_INVALIDARG);
  EXPECT_EQ(Values(writable), (std::vector<int>{1, 2}));
  EXPECT_EQ(Values(other), (std::vector<int>{1, 2}));
}

// Each stored item adds one reference. RemoveItem moves the array's reference into out instead of
// dropping it, so the count stays at start + 1. SetCount(0) then releases the two references taken
// by the two later AddItem calls, out having been cleared first, which brings the count back to
// start.
TEST(RCPtrArray, ItemsHoldOneReferenceEachAndGiveItBackWhenRemoved) {
  Qv::RCPtr<Item> item(new Item(7));
  const LONG start = item->GetRefCount();
  Array array;
  array.AddItem(item);
  EXPECT_EQ(item->GetRefCount(), start + 1);
  Qv::RCPtr<Item> out;
  EXPECT_EQ(array.RemoveItem(0, out), 0);
  EXPECT_EQ(item->GetRefCount(), start + 1) << "the reference moved into out";
  EXPECT_EQ(out.Get(), item.Get());
  array.AddItem(item);
  array.AddItem(item);
  out = nullptr;
  EXPECT_EQ(array.SetCount(0), 0);
  EXPECT_EQ(item->GetRefCount(), start);
}

// Each case goes past the end through a different entry point. The message must begin with "Out of
// Range : ", then the throwing function's qualified name with its template arguments, then " : ",
// and it must name the header and line. RemoveItems(0, 2) on one item is reported under the
// read-only view's RemoveItem. The empty paged array fails at index 0. After every throw, both the
// array and out must be unchanged.
TEST(RCPtrArray, RemoveItemPastTheEndRaisesOutOfRangeAndChangesNothing) {
  Qv::RCPtr<Item> item(new Item(1));
  Array array;
  array.AddItem(item);
  PagedArray paged;
  Qv::RCPtr<Item> out(new Item(9));
  Qv::ConstRCPtr<Item> readOnlyOut;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* function;
  } cases[] = {
      {"writable view", [&] { array.RemoveItem(1, out); }, "Qv::RCPtrArray<QvTests::Item,1,0>::RemoveItem"},
      {"read-only view", [&] { static_cast<ReadOnlyArray&>(array).RemoveItem(1, readOnlyOut); },
       "Qv::ConstRCPtrArray<QvTests::Item,1,0>::RemoveItem"},
      {"run past the end", [&] { array.RemoveItems(0, 2); }, "Qv::ConstRCPtrArray<QvTests::Item,1,0>::RemoveItem"},
      {"paged array", [&] { paged.RemoveItem(0, out); }, "Qv::RCPtrArray<QvTests::Item,256,256>::RemoveItem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind(std::string("Out of Range : ") + c.function + " : ", 0), 0u) << text;
      EXPECT_NE(text.find("RCPtrArray.h : Line "), std::string::npos) << text;
      // The exception also derives from Qv::ExceptionBase, not only from std::out_of_range.
      EXPECT_NE(dynamic_cast<const Qv::ExceptionBase*>(&error), nullptr);
    }
    EXPECT_EQ(array.GetCount(), 1u);
    EXPECT_EQ(out->Value(), 9) << "out untouched";
  }
  // An index equal to the count with a length of zero is accepted and answers the count, 1.
  EXPECT_EQ(array.RemoveItems(1, 0), 1) << "an empty run at the end is no error";
}

// On an empty array, RemoveLastItem answers E_FAIL and clears out, which releases the item out
// held, so 5 is recorded. With two items, out afterwards holds the only reference to item 2,
// because the array's reference moved into it.
TEST(RCPtrArray, RemoveLastItemOnAnEmptyArrayFailsAndLeavesOutNull) {
  std::vector<int> released;
  Array array;
  Qv::RCPtr<Item> out(new Item(5, &released));
  EXPECT_EQ(array.RemoveLastItem(out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(released, std::vector<int>{5});
  array.AddItem(new Item(1));
  array.AddItem(new Item(2));
  EXPECT_EQ(array.RemoveLastItem(out), 1);
  EXPECT_EQ(out->Value(), 2);
  EXPECT_EQ(out->GetRefCount(), 1);
}

// SetCount grows with null slots. When it shrinks, it releases the removed items first to last:
// cutting {1, 3, -1, 2, -1, -1, -1} to one item releases 3 then 2, and the null slots release
// nothing. Setting the same count again just answers it.
TEST(RCPtrArray, SetCountAddsNullItemsAndReleasesRemovedOnesInOrder) {
  std::vector<int> released;
  Array array;
  array.AddItem(new Item(1, &released));
  array.AddItem(new Item(2, &released));
  EXPECT_EQ(array.SetCount(5), 5);
  EXPECT_EQ(Values(array), (std::vector<int>{1, 2, -1, -1, -1}));
  EXPECT_EQ(array.InsertItem(1, nullptr), 1) << "null items are allowed";
  EXPECT_EQ(array.InsertItem(1, new Item(3, &released)), 1);
  EXPECT_EQ(Values(array), (std::vector<int>{1, 3, -1, 2, -1, -1, -1}));
  EXPECT_EQ(array.SetCount(1), 1);
  EXPECT_EQ(released, (std::vector<int>{3, 2}));
  EXPECT_EQ(array.SetCount(1), 1);
}

// The cases run in order on one array, each starting from the previous values. InsertEmptyItems
// answers the new count. An index equal to the count appends (5 + 1 gives 6), an index beyond it
// (4 on 3 items) gives E_INVALIDARG, and a count of zero changes nothing and answers 3.
TEST(RCPtrArray, InsertEmptyItemsMovesTheFollowingItemsUp) {
  Array array;
  for (int value : {1, 2, 3}) array.AddItem(new Item(value));
  struct Case {
    ULONG index;
    ULONG count;
    LONG result;
    std::vector<int> values;
  } cases[] = {
      {0, 0, 3, {1, 2, 3}},
      {4, 1, E_INVALIDARG, {1, 2, 3}},
      {1, 2, 5, {1, -1, -1, 2, 3}},
      {5, 1, 6, {1, -1, -1, 2, 3, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.count));
    EXPECT_EQ(array.InsertEmptyItems(c.index, c.count), c.result);
    EXPECT_EQ(Values(array), c.values);
  }
}

// Growing at the end by 2^32 - k items must not wrap into a shrink that releases items.
TEST(RCPtrArray, InsertEmptyItemsAtTheEndRefusesACountThatWraps32BitsAndKeepsTheItems) {
  struct Case {
    bool readOnlyView;
    ULONG count;
  } cases[] = {
      {false, 0xFFFFFFFF},  // 3 + count wraps to 2
      {false, 0xFFFFFFFD},  // wraps to 0
      {true, 0xFFFFFFFE},   // wraps to 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.readOnlyView ? "read-only" : "writable") + " view, count " + std::to_string(c.count));
    std::vector<int> released;
    Array array;
    for (int value : {1, 2, 3}) array.AddItem(new Item(value, &released));
    // Both views must refuse. The released vector stays empty only if no wrapped count was ever
    // applied as a shrink.
    const LONG result = c.readOnlyView ? static_cast<ReadOnlyArray&>(array).InsertEmptyItems(3, c.count)
                                       : array.InsertEmptyItems(3, c.count);
    EXPECT_EQ(result, E_INVALIDARG);
    EXPECT_EQ(Values(array), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(released.empty());
  }
}

// Swap exchanges slots without touching references, so each item stays at two: the test's holder
// and the array. Index 2 on two items is refused. The read-only view swaps too, and first then
// gains a third reference from plain.
TEST(RCPtrArray, WritableSwapChecksItsIndexesAndKeepsTheCounts) {
  Qv::RCPtr<Item> first(new Item(1));
  Qv::RCPtr<Item> second(new Item(2));
  Array array;
  array.AddItem(first);
  array.AddItem(second);
  EXPECT_EQ(array.Swap(0, 2), E_INVALIDARG);
  EXPECT_EQ(array.Swap(0, 1), 0);
  EXPECT_EQ(Values(array), (std::vector<int>{2, 1}));
  EXPECT_EQ(first->GetRefCount(), 2);
  EXPECT_EQ(second->GetRefCount(), 2);
  ReadOnlyArray plain;
  plain.AddItem(first);
  plain.AddItem(second);
  EXPECT_EQ(plain.Swap(1, 0), 0);
  EXPECT_EQ(Values(plain), (std::vector<int>{2, 1}));
  EXPECT_EQ(first->GetRefCount(), 3);
}

// When an unshareable object is stored while someone else references it, the array stores its
// CreateCopy instead. The slot reads 1004, and the original keeps its single reference.
TEST(RCPtrArray, StoringAnUnshareableObjectHeldElsewhereStoresACopy) {
  Qv::RCPtr<Item> locked(new Item(4));
  locked->SetUnshareable(true);
  Array array;
  array.AddItem(locked);
  EXPECT_EQ(array.GetAt(0)->Value(), 1004);
  EXPECT_EQ(locked->GetRefCount(), 1);
}

// With 256 and 256 as arguments, the first item allocates a 256-item block. Removing that item
// keeps the block, because the unused space of 256 items does not exceed the allowed slack.
TEST(RCPtrArray, PagedArrayKeepsItsBlockWhileTheSlackAllowsIt) {
  PagedArray array;
  array.AddItem(new Item(1));
  EXPECT_EQ(array.GetCapacity(), 256 * PointerSize);
  Qv::RCPtr<Item> out;
  array.RemoveItem(0, out);
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_EQ(array.GetCapacity(), 256 * PointerSize) << "capacity minus size is 256 items, not more";
}

// Leaving the scope destroys the array, which releases its items in index order.
TEST(RCPtrArray, DestructionReleasesEveryItemFirstToLast) {
  std::vector<int> released;
  {
    Array array;
    for (int value : {1, 2, 3}) array.AddItem(new Item(value, &released));
  }
  EXPECT_EQ(released, (std::vector<int>{1, 2, 3}));
}

// A destructor that reaches back into the array it is being removed from.
class Reentrant : public Item {
 public:
  explicit Reentrant(Array* owner) : m_owner(owner) {}
  ~Reentrant() override { m_counts.push_back(m_owner->GetCount()); }
  // Shared by every instance and cleared by the test. Each destructor appends its owner's count at
  // the moment it runs.
  static inline std::vector<ULONG> m_counts;

 private:
  Array* m_owner;
};

// Removing items 1 and 2 must bring the count to 2 before either is released, so both reentrant
// destructors record 2 rather than a count from mid-removal.
TEST(RCPtrArray, ItemsGoOnlyAfterTheArrayIsSettled) {
  Reentrant::m_counts.clear();
  Array array;
  array.AddItem(new Item(1));
  array.AddItem(new Reentrant(&array));
  array.AddItem(new Reentrant(&array));
  array.AddItem(new Item(4));
  EXPECT_EQ(array.RemoveItems(1, 2), 2);
  EXPECT_EQ(Reentrant::m_counts, (std::vector<ULONG>{2, 2}));
}

// GetBegin to GetEnd walks in index order. AppendItems on the read-only copy answers the new
// count, 3, and shares the items rather than copying them, so item 1 has two references: the
// array's and the copy's.
TEST(RCPtrArray, IterationAndAppendWorkOnBothViews) {
  Array array;
  for (int value : {1, 2, 3}) array.AddItem(new Item(value));
  std::vector<int> forward;
  for (auto it = array.GetBegin(); it != array.GetEnd(); ++it) forward.push_back((*it)->Value());
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3}));
  ReadOnlyArray copy;
  EXPECT_EQ(copy.AppendItems(static_cast<ReadOnlyArray&>(array)), 3);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(array.GetAt(0)->GetRefCount(), 2);
}

// Both shared forms: held through holders like any object, taggable, and releasing their items
// and tag with the last holder.
template <class SharedArray>
void SharedArrayIsTaggableAndGoesWithItsLastHolder(LONG insertAnswer) {
  // Runs for both shared kinds. insertAnswer is 0 for the writable one and 1 for the read-only
  // one, matching InsertItem's index-versus-count answers. The writable RCPtr made from the const
  // holder's pointer raises the count to 2, and the LTaggableObject holder raises it to 3. Nothing
  // is released until the last holder goes. Then the item and the tag are released together and
  // sorted, since their order is not checked.
  std::vector<int> released;
  {
    Qv::ConstRCPtr<SharedArray> shared(new SharedArray(0, 0));
    Qv::RCPtr<SharedArray> writer(const_cast<SharedArray*>(shared.Get()));
    EXPECT_EQ(writer->InsertItem(0, new Item(8, &released)), insertAnswer);
    writer->SetTag(new Item(9, &released));
    EXPECT_EQ(shared->GetCount(), 1u);
    EXPECT_EQ(shared->GetAt(0)->Value(), 8);
    EXPECT_EQ(shared->GetRefCount(), 2);
    const Qv::ConstRCPtr<Qv::LTaggableObject> taggable(shared);
    EXPECT_EQ(shared->GetRefCount(), 3);
    EXPECT_TRUE(released.empty());
  }
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<int>{8, 9}));
}

TEST(RCPtrArray, SharedArraysAreTaggableAndGoWithTheirLastHolder) {
  {
    SCOPED_TRACE("LRCPtrArray");
    SharedArrayIsTaggableAndGoesWithItsLastHolder<Qv::LRCPtrArray<Item, 1, 0>>(0);
  }
  {
    SCOPED_TRACE("LConstRCPtrArray");
    SharedArrayIsTaggableAndGoesWithItsLastHolder<Qv::LConstRCPtrArray<Item, 1, 0>>(1);
  }
}

// Built with count 3, the read-only shared array holds three null slots and exactly three pointers
// of capacity. The static_assert checks that it cannot be converted to the writable Array.
TEST(RCPtrArray, ReadOnlySharedArrayIsAConstRCPtrArrayBuiltWithCountAndReserve) {
  Qv::ConstRCPtr<Qv::LConstRCPtrArray<Item, 1, 0>> shared(new Qv::LConstRCPtrArray<Item, 1, 0>(3, 0));
  const ReadOnlyArray& items = *shared;
  EXPECT_EQ(Values(items), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(items.GetCapacity(), 3 * PointerSize);
  static_assert(!std::is_convertible_v<Qv::LConstRCPtrArray<Item, 1, 0>*, Array*>, "no writable view");
}

}  // namespace QvTests
