/*
 * Tests Qv::Array together with FixedCountArray and ArrayBuffer, mostly through operations they
 * share. Items walks any IConstIterable from GetBegin to GetEnd, so one check reads all three
 * classes. MakeArray builds an Array by repeated AddItem. CountingArray overrides the virtual
 * SetCount to count how often storage is resized. The tests cover Advance clamping at the
 * sentinels, and range errors that return E_INVALIDARG for some calls but throw std::out_of_range
 * for GetAt and removals. They also cover value-initialised growth, appends and assignments across
 * classes and onto the array itself, and a FixedCountArray whose count never changes.
 */
#include "Device/QvFramework/Utilities/Storage/Array.h"

#include "Device/QvFramework/Utilities/Storage/ArrayBuffer.h"
#include "Device/QvFramework/Utilities/Storage/FixedCountArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <class T>
std::vector<T> Items(const Qv::IConstIterable<T>& items) {
  std::vector<T> result;
  const auto end = items.GetEnd();
  // The loop compares positions only with ==, so the helper needs no other comparison from the
  // iterator.
  for (auto at = items.GetBegin(); !(at == end); ++at) result.push_back(*at);
  return result;
}

template <class T>
Qv::Array<T> MakeArray(std::initializer_list<T> items) {
  Qv::Array<T> array;
  for (const T& item : items) array.AddItem(item);
  return array;
}

// Counts SetCount calls, to show which operations grow the storage.
class CountingArray : public Qv::Array<int> {
 public:
  // Because SetCount is virtual, any resize that Array's own methods route through it is counted
  // here.
  LONG SetCount(ULONG count) override {
    ++setCountCalls;
    return Qv::Array<int>::SetCount(count);
  }
  int setCountCalls = 0;
};

// An empty array reports null for all four positions. Find returns 0xFFFFFFFF when there is no
// match, and Advance from null stays null in either direction.
TEST(Array, EmptyArrayHasNullPositionsAndData) {
  Qv::Array<unsigned int> array;
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_EQ(array.GetBegin().position, nullptr);
  EXPECT_EQ(array.GetEnd().position, nullptr);
  EXPECT_EQ(array.GetReverseBegin().position, nullptr);
  EXPECT_EQ(array.GetReverseEnd().position, nullptr);
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.Find(0), 0xFFFFFFFFu);
  EXPECT_EQ(array.Advance(nullptr, 1), nullptr);
  EXPECT_EQ(array.Advance(nullptr, -1), nullptr);
}

// Advance clamps at two sentinels: the end, one past the last item, and the before-first position.
// For example, first + 100 stops at the end, and end - 100 stops at before-first. From
// before-first, one step forward reaches the first item.
TEST(Array, AdvanceStopsAtTheSentinels) {
  Qv::Array<int> array = MakeArray({10, 20, 30});
  int* const first = array.GetData();
  int* const end = array.GetEndPosition();
  int* const beforeFirst = array.GetBeforeFirstPosition();
  ASSERT_EQ(end, &array.GetAt(2) + 1);
  const struct {
    const char* name;
    int* from;
    LONG steps;
    int* expected;
  } cases[] = {
      {"end +1 stays at the end", end, 1, end},
      {"first -1 is before-first", first, -1, beforeFirst},
      {"before-first -5 stays", beforeFirst, -5, beforeFirst},
      {"before-first +1 is first", beforeFirst, 1, first},
      {"first +1 is the second", first, 1, &array.GetAt(1)},
      {"last +1 is the end", &array.GetAt(2), 1, end},
      {"first +100 is the end", first, 100, end},
      {"end -1 is the last", end, -1, &array.GetAt(2)},
      {"end -100 is before-first", end, -100, beforeFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(array.Advance(c.from, c.steps), c.expected);
  }
}

TEST(Array, IteratesForwardAndInReverse) {
  const Qv::Array<int> array = MakeArray({1, 2, 3});
  EXPECT_EQ(Items<int>(array), (std::vector<int>{1, 2, 3}));
  std::vector<int> reversed;
  const auto end = array.GetReverseEnd();
  // The reverse positions walk from the last item back to the first.
  for (auto at = array.GetReverseBegin(); !(at == end); ++at) reversed.push_back(*at);
  EXPECT_EQ(reversed, (std::vector<int>{3, 2, 1}));
}

// Index 2 equals the count, so "c" is appended and the new count 3 is returned. Index 4 is past
// that count and is refused.
TEST(Array, InsertItemAppendsAtTheCountAndRefusesPastIt) {
  Qv::Array<std::string> array = MakeArray<std::string>({"a", "b"});
  EXPECT_EQ(array.InsertItem(2, "c"), 3);
  EXPECT_EQ(array.InsertItem(4, "x"), E_INVALIDARG);
  EXPECT_EQ(array.InsertItem(0, "z"), 4);
  EXPECT_EQ(Items<std::string>(array), (std::vector<std::string>{"z", "a", "b", "c"}));
}

TEST(Array, InsertingAnItemOfTheArrayItselfIsSafe) {
  Qv::Array<std::string> array = MakeArray<std::string>({"first", "second"});
  // The argument refers to an item whose slot shifts when the new item is put in front. The result
  // shows that the value inserted is still "second".
  array.InsertItem(0, array.GetAt(1));
  EXPECT_EQ(Items<std::string>(array), (std::vector<std::string>{"second", "first", "second"}));
}

TEST(Array, AddItemAnswersTheIndexOfTheNewItem) {
  Qv::Array<int> array;
  for (LONG expected = 0; expected < 5; ++expected) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(array.AddItem(static_cast<int>(expected * 10)), expected);
  }
  EXPECT_EQ(array.GetAt(4), 40);
}

// Array checks the index before the count. So (3, 0) is refused here, whereas ArrayBuffer accepted
// it and returned 3.
TEST(Array, RemoveItemsTestsTheIndexBeforeTheRun) {
  const struct {
    ULONG index;
    ULONG count;
    LONG result;
    std::vector<int> remaining;
  } cases[] = {
      {3, 0, E_INVALIDARG, {1, 2, 3}}, {1, 0, 3, {1, 2, 3}},          {0, 3, 0, {}},
      {1, 2, 1, {1}},                  {2, 2, E_INVALIDARG, {1, 2, 3}}, {0, 1, 2, {2, 3}},
      {1, 0xFFFFFFFF, E_INVALIDARG, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "RemoveItems(" << c.index << ", " << c.count << ")");
    Qv::Array<int> array = MakeArray({1, 2, 3});
    EXPECT_EQ(array.RemoveItems(c.index, c.count), c.result);
    EXPECT_EQ(Items<int>(array), c.remaining);
  }
}

// Swapping an index with itself is allowed and changes nothing. Either index equal to the count of
// 3 is refused.
TEST(Array, SwapRefusesIndexesPastTheEnd) {
  const struct {
    ULONG a;
    ULONG b;
    LONG result;
    std::vector<int> after;
  } cases[] = {
      {0, 2, 0, {3, 2, 1}}, {1, 1, 0, {1, 2, 3}}, {3, 0, E_INVALIDARG, {1, 2, 3}}, {0, 3, E_INVALIDARG, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Swap(" << c.a << ", " << c.b << ")");
    Qv::Array<int> array = MakeArray({1, 2, 3});
    EXPECT_EQ(array.Swap(c.a, c.b), c.result);
    EXPECT_EQ(Items<int>(array), c.after);
  }
}

// On Array these calls throw std::out_of_range with the message "invalid vector subscript" instead
// of returning E_INVALIDARG. A failed RemoveItem leaves both the out item and the count unchanged.
TEST(Array, GetAtPastTheEndRaisesTheVectorSubscriptError) {
  Qv::Array<int> array = MakeArray({1, 2});
  const Qv::Array<int>& constant = array;
  int out = -1;
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"GetAt", [&] { array.GetAt(2); }},
      {"const GetAt", [&] { constant.GetAt(5); }},
      {"RemoveItem", [&] { array.RemoveItem(2, out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid vector subscript");
    }
  }
  EXPECT_EQ(out, -1);
  EXPECT_EQ(array.GetCount(), 2u);

  Qv::Array<int> empty;
  // RemoveLastItem on an empty Array also throws, where ArrayBuffer returned E_INVALIDARG.
  EXPECT_THROW(empty.RemoveLastItem(out), std::out_of_range);
}

TEST(Array, RemoveItemAndRemoveLastItemHandTheItemOut) {
  Qv::Array<int> array = MakeArray({4, 5, 6});
  int out = 0;
  // RemoveItem returns the remaining count, 2, and hands out the removed value, 5.
  EXPECT_EQ(array.RemoveItem(1, out), 2);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(array.RemoveLastItem(out), 1);
  EXPECT_EQ(out, 6);
  EXPECT_EQ(Items<int>(array), std::vector<int>{4});
}

// New items are value-initialised: 0 for double and an empty string for std::string.
// InsertEmptyItems with count 0 returns the count unchanged, and index 4 past the count of 3 is
// refused. Shrinking to 1 keeps the first of the inserted empty strings.
TEST(Array, SetCountValueInitialisesNewItems) {
  Qv::Array<double> numbers;
  EXPECT_EQ(numbers.SetCount(3), 3);
  EXPECT_EQ(Items<double>(numbers), (std::vector<double>{0, 0, 0}));
  Qv::Array<std::string> texts = MakeArray<std::string>({"a"});
  EXPECT_EQ(texts.InsertEmptyItems(0, 2), 3);
  EXPECT_EQ(Items<std::string>(texts), (std::vector<std::string>{"", "", "a"}));
  EXPECT_EQ(texts.InsertEmptyItems(4, 1), E_INVALIDARG);
  EXPECT_EQ(texts.InsertEmptyItems(1, 0), 3);
  EXPECT_EQ(texts.SetCount(1), 1);
  EXPECT_EQ(texts.GetAt(0), "");
  EXPECT_EQ(texts.RemoveAll(), 0);
  EXPECT_EQ(texts.GetCount(), 0u);
}

TEST(Array, AppendingAnEmptySourceDoesNotTouchTheStorage) {
  CountingArray array;
  array.AddItem(1);
  // The baseline is taken after AddItem, which may itself resize. Only calls made by the appends
  // are compared.
  const int calls = array.setCountCalls;
  const Qv::Array<int> empty;
  // An empty source returns the current count, 1, and never reaches SetCount.
  EXPECT_EQ(array.AppendItems(empty), 1);
  EXPECT_EQ(array.AppendItemsDirect(empty), 1);
  EXPECT_EQ(array.setCountCalls, calls);
}

// Sources of another class are read through the shared interface. The counts grow 1 + 2 = 3 and
// then 3 + 1 = 4. The buffer then takes all four Array items, giving 1 + 4 = 5.
TEST(Array, AppendItemsWorksAcrossImplementations) {
  Qv::FixedCountArray<int, 2> pair;
  pair.InsertItem(0, 7);
  pair.InsertItem(1, 8);
  Qv::ArrayBuffer<int, 1, 0> buffer;
  buffer.AddItem(9);

  Qv::Array<int> array = MakeArray({1});
  EXPECT_EQ(array.AppendItems(pair), 3);
  EXPECT_EQ(array.AppendItemsDirect(buffer), 4);
  EXPECT_EQ(Items<int>(array), (std::vector<int>{1, 7, 8, 9}));

  EXPECT_EQ(buffer.AppendItems(array), 5);
  EXPECT_EQ(Items<int>(buffer), (std::vector<int>{9, 1, 7, 8, 9}));
}

// Each append copies the items that were present when it started, so 2 becomes 4 and 4 becomes 8.
// It does not keep reading items it has just added.
TEST(Array, AppendingAnArrayToItselfDoublesIt) {
  Qv::Array<std::string> array = MakeArray<std::string>({"x", "y"});
  EXPECT_EQ(array.AppendItems(array), 4);
  EXPECT_EQ(array.AppendItemsDirect(array), 8);
  EXPECT_EQ(Items<std::string>(array), (std::vector<std::string>{"x", "y", "x", "y", "x", "y", "x", "y"}));
}

// A shorter source removes the trailing items, so only 7, 8 and 9 remain, and the result is the
// new count.
TEST(Array, AssignItemsLeavesExactlyTheSourceItems) {
  Qv::Array<int> array = MakeArray({1, 2, 3, 4, 5});
  const Qv::Array<int> source = MakeArray({7, 8, 9});
  EXPECT_EQ(array.AssignItems(source), 3);
  EXPECT_EQ(Items<int>(array), (std::vector<int>{7, 8, 9}));
}

// Assigning the array to itself returns 3 and keeps the items in their order.
TEST(Array, AssigningAnArrayToItselfKeepsItsItems) {
  Qv::Array<int> array = MakeArray({1, 2, 3});
  EXPECT_EQ(array.AssignItems(array), 3);
  EXPECT_EQ(Items<int>(array), (std::vector<int>{1, 2, 3}));
}

// With the duplicate 5, Find returns the first index, 0. The absent 6 gives 0xFFFFFFFF.
TEST(Array, FindAnswersTheFirstMatchingIndex) {
  const Qv::Array<unsigned int> array = MakeArray<unsigned int>({5, 7, 5, 9});
  const struct {
    unsigned int value;
    ULONG expected;
  } cases[] = {{5, 0}, {7, 1}, {9, 3}, {6, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(array.Find(c.value), c.expected);
  }
}

// All three classes report 2147483647, which is 0x7FFFFFFF, whatever the item type or the fixed
// count.
TEST(Array, MaxCountIsTheLargestSignedCount) {
  EXPECT_EQ(Qv::Array<int>().GetMaxCount(), 2147483647u);
  EXPECT_EQ((Qv::FixedCountArray<int, 2>().GetMaxCount()), 2147483647u);
  EXPECT_EQ((Qv::ArrayBuffer<int, 1, 0>().GetMaxCount()), 2147483647u);
}

// Calls that would resize return the fixed count of 2 and change nothing, while RemoveAll fails
// with E_FAIL. The two items stay default-constructed empty strings.
TEST(FixedCountArray, CountNeverChanges) {
  Qv::FixedCountArray<std::string, 2> pair;
  EXPECT_EQ(pair.GetCount(), 2u);
  EXPECT_EQ(pair.SetCount(7), 2);
  EXPECT_EQ(pair.InsertEmptyItems(0, 3), 2);
  EXPECT_EQ(pair.RemoveItems(0, 1), 2);
  EXPECT_EQ(pair.RemoveAll(), E_FAIL);
  EXPECT_EQ(pair.GetCount(), 2u);
  EXPECT_EQ(Items<std::string>(pair), (std::vector<std::string>{"", ""}));
}

// InsertItem overwrites the slot at the index and returns 2. RemoveItem and RemoveLastItem copy
// the item out but leave it in place.
TEST(FixedCountArray, InsertItemReplacesInPlace) {
  Qv::FixedCountArray<std::string, 2> pair;
  EXPECT_EQ(pair.InsertItem(1, "second"), 2);
  EXPECT_EQ(pair.InsertItem(0, "first"), 2);
  EXPECT_EQ(Items<std::string>(pair), (std::vector<std::string>{"first", "second"}));
  std::string out;
  EXPECT_EQ(pair.RemoveItem(0, out), 2);
  EXPECT_EQ(out, "first");
  EXPECT_EQ(pair.RemoveLastItem(out), 2);
  EXPECT_EQ(out, "second");
  EXPECT_EQ(Items<std::string>(pair), (std::vector<std::string>{"first", "second"}));
}

// The array never grows: an index at or past the count would address storage it does not have.
TEST(FixedCountArray, IndexAtOrPastTheCountIsRefused) {
  Qv::FixedCountArray<std::string, 2> pair;
  pair.InsertItem(0, "a");
  pair.InsertItem(1, "b");
  std::string out = "untouched";
  const struct {
    const char* name;
    std::function<LONG()> call;
  } cases[] = {
      {"AddItem", [&] { return pair.AddItem("c"); }},
      {"InsertItem at the count", [&] { return pair.InsertItem(2, "c"); }},
      {"InsertItem far past", [&] { return pair.InsertItem(1000, "c"); }},
      {"RemoveItem at the count", [&] { return pair.RemoveItem(2, out); }},
  };
  // Each call is refused, and the failed RemoveItem does not write its out string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), E_INVALIDARG);
  }
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(Items<std::string>(pair), (std::vector<std::string>{"a", "b"}));
}

// An empty source is accepted and returns the count of 2. Any non-empty source fails with E_FAIL,
// AssignItems included, and the items stay zero.
TEST(FixedCountArray, AppendingAndAssigningFailUnlessTheSourceIsEmpty) {
  Qv::FixedCountArray<int, 2> pair;
  const Qv::Array<int> empty;
  const Qv::Array<int> one = MakeArray({1});
  EXPECT_EQ(pair.AppendItems(empty), 2);
  EXPECT_EQ(pair.AppendItemsDirect(empty), 2);
  EXPECT_EQ(pair.AssignItems(empty), 2);
  EXPECT_EQ(pair.AppendItems(one), E_FAIL);
  EXPECT_EQ(pair.AppendItemsDirect(one), E_FAIL);
  EXPECT_EQ(pair.AssignItems(one), E_FAIL);
  EXPECT_EQ(Items<int>(pair), (std::vector<int>{0, 0}));
}

}  // namespace
