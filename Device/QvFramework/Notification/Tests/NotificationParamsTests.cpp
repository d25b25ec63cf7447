/*
 * Checks the notification parameter classes and the reuse pools they are allocated from. Each
 * class P draws its blocks from the pool returned by GetParamPool<P, n>, and the tests read that
 * pool's block, free and list-capacity counts before and after making and releasing parameters.
 * Every check compares against counts read at the start of the test, so it holds whatever earlier
 * tests left in a pool. Other cases check each parameter's text form, that fields survive being
 * carried by a notification, and that one pool can serve several threads at once.
 */
#include "Device/QvFramework/Notification/NotificationParams.h"

#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

using String = Qv::StringT<WCHAR, char>;

// Converts to a narrow std::string so gtest can compare the result with char literals and print
// both sides on failure.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// True when each of the size bytes at object equals fill; with size zero, all_of returns true.
bool AllBytesAre(const void* object, std::size_t size, unsigned char fill) {
  const auto* bytes = static_cast<const unsigned char*>(object);
  return std::all_of(bytes, bytes + size, [fill](unsigned char b) { return b == fill; });
}

// Frees one parameter of class P and makes another: the freed block reads 0x7D and comes back.
template <class P, ULONG n>
void ExpectFreedBlockIsFilledAndReusedFirst() {
  // The helper runs once per parameter class, so the class name labels any failure.
  SCOPED_TRACE(typeid(P).name());
  Qv::ReuseAllocator<P, n>& pool = Qv::GetParamPool<P, n>();
  const Qv::RCPtr<P> kept(new P);
  const void* freed = nullptr;
  {
    const Qv::RCPtr<P> param(new P);
    // Only the address is kept. After the closing brace it names a block the pool holds on to, so
    // its bytes can still be inspected.
    freed = param.Get();
  }
  EXPECT_TRUE(AllBytesAre(freed, sizeof(P), Qv::ReuseAllocator<P, n>::FreedFill));
  // The count is read after the release. The next new P must take the freed block back instead of
  // allocating, which leaves the count unchanged.
  const ULONG blocks = pool.GetBlockCount();
  const Qv::RCPtr<P> again(new P);
  EXPECT_EQ(static_cast<const void*>(again.Get()), freed);
  EXPECT_EQ(pool.GetBlockCount(), blocks) << "no new block";
}

TEST(NotificationParams, AFreedBlockReads7DAndIsTheNextOneHandedOut) {
  ExpectFreedBlockIsFilledAndReusedFirst<Qv::LPointWithModifiersParam, 32>();
  ExpectFreedBlockIsFilledAndReusedFirst<Qv::LMouseButtonParam, 32>();
  ExpectFreedBlockIsFilledAndReusedFirst<Qv::LMouseWheelParam, 4>();
  ExpectFreedBlockIsFilledAndReusedFirst<Qv::LValueParam, 4>();
  ExpectFreedBlockIsFilledAndReusedFirst<Qv::LConditionsParam, 4>();
}

TEST(NotificationParams, FortyRecordsGrowAPoolOfGranule32) {
  auto& pool = Qv::GetParamPool<Qv::LPointWithModifiersParam, 32>();
  // Counts blocks in use, so free blocks left by earlier tests do not raise the baseline.
  const ULONG before = pool.GetBlockCount() - pool.GetFreeCount();
  std::vector<Qv::RCPtr<Qv::LPointWithModifiersParam>> params;
  for (LONG i = 0; i < 40; ++i) params.push_back(new Qv::LPointWithModifiersParam({i, -i}, 0, 0));
  // Each of the 40 live records needs its own block. Once every free block is taken, the pool must
  // allocate the rest, and the free count falls to zero.
  EXPECT_GE(pool.GetBlockCount(), before + 40);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  // With a granule of 32, forty blocks do not fit in one granule of list slots: 32 < 40 ≤ 64.
  EXPECT_GE(pool.GetBlockListCapacity(), 64u) << "the list grew by granules of 32";
  for (LONG i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // Each record keeps its own point, so no two records share a block.
    EXPECT_EQ(params[i]->Point, (Qv::PointT<LONG>{i, -i}));
  }
}

TEST(NotificationParams, AnItemConditionsParamLeavesItsBasesPoolUnchanged) {
  auto& pool = Qv::GetParamPool<Qv::LConditionsParam, 4>();
  { const Qv::RCPtr<Qv::LConditionsParam> warm(new Qv::LConditionsParam); }
  const ULONG blocks = pool.GetBlockCount();
  const ULONG free = pool.GetFreeCount();
  {
    // The derived class takes nothing from the base class's pool, neither while it lives nor when
    // it is released.
    const Qv::RCPtr<Qv::LItemConditionsParam> item(new Qv::LItemConditionsParam(1, 2, {3.0, 4.0}, 5, -1, 1));
    EXPECT_EQ(pool.GetBlockCount(), blocks);
    EXPECT_EQ(pool.GetFreeCount(), free);
    EXPECT_EQ(item->ItemIndex, 5);
  }
  EXPECT_EQ(pool.GetBlockCount(), blocks);
  EXPECT_EQ(pool.GetFreeCount(), free);
}

TEST(NotificationParams, TextForms) {
  const Qv::ConstRCPtr<Qv::LRefCountedObject> point(new Qv::LPointParam({1, 2}));
  // Expected texts: modifiers print as eight hex digits; a button adds nothing beyond point and
  // modifiers; in these cases any nonzero wheel direction reads "up" and zero reads "down"; the
  // value parameter shows only its first argument; indexed data appends the text of its Data
  // object, or nothing when Data is null.
  struct Case {
    Qv::ConstRCPtr<Qv::LRefCountedObject> param;
    const char* text;
  } cases[] = {
      {new Qv::LPointParam({-3, 7}), "point(-3, 7)"},
      {new Qv::LPointWithModifiersParam({3, 4}, Qv::KeyModifierCtrl | Qv::KeyModifierAlt),
       "point(3, 4)  modifiers: 0x00000041"},
      {new Qv::LMouseButtonParam(1, {3, 4}, Qv::KeyModifierShift, 1, 1), "point(3, 4)  modifiers: 0x00000008"},
      {new Qv::LMouseWheelParam({3, 4}, Qv::KeyModifierShift, 1), "point(3, 4)  modifiers: 0x00000008  direction: up"},
      {new Qv::LMouseWheelParam({3, 4}, Qv::KeyModifierShift, 3), "point(3, 4)  modifiers: 0x00000008  direction: up"},
      {new Qv::LMouseWheelParam({3, 4}, Qv::KeyModifierShift, 2), "point(3, 4)  modifiers: 0x00000008  direction: up"},
      {new Qv::LMouseWheelParam({3, 4}, Qv::KeyModifierShift, 0), "point(3, 4)  modifiers: 0x00000008  direction: down"},
      {new Qv::LValueParam(0.5, 440.0), "ValueParam = 0.500000"},
      {new Qv::LConditionsParam(0, 1, {1.5, -2.0}), "(1.5, -2)"},
      {new Qv::LItemConditionsParam(0, 1, {0.25, 100.0}, 3), "(0.25, 100)"},
      {new Qv::LIndexedDataParam(point, 7), "LIndexedDataParam: Index = 7, Data = point(1, 2)"},
      {new Qv::LIndexedDataParam(nullptr, -1), "LIndexedDataParam: Index = -1, Data = "},
      {new Qv::LIndexedDataWithValueParam(point, 2, 2.5),
       "LIndexedDataParam: Index = 2, Data = point(1, 2) Value = 2.500000"},
  };
  // Each case is converted through the base ToString, so the test checks the overriding text of
  // the most derived class.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Narrow(c.param->ToString()), c.text);
  }
}

TEST(NotificationParams, FieldsTravelUnchangedFromCreatorToHandler) {
  // The parameter is handed to the notification, and the test then reads it back as a handler
  // would.
  const Qv::NotificationRCPtr notification = Qv::LNotification::Create(
      Qv::NID_MOUSE_UP, new Qv::LMouseButtonParam(4, {10, 20}, Qv::KeyModifierCtrl, 1, 4 | 1, 3));
  const auto* param = notification->GetParameterAs<Qv::LMouseButtonParam>();
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->Button, 4);
  EXPECT_EQ(param->Point, (Qv::PointT<LONG>{10, 20}));
  EXPECT_EQ(param->Modifiers, Qv::KeyModifierCtrl);
  EXPECT_EQ(param->DoubleClick, 1);
  // The ButtonsHeld argument was 4 | 1, which is 5.
  EXPECT_EQ(param->ButtonsHeld, 5u);
  EXPECT_EQ(param->PointerIndex, 3);
  // GetParameterAs behaves like a checked downcast. It succeeds for the parameter's own class and
  // its base, and gives null for a sibling or an unrelated class.
  EXPECT_NE(notification->GetParameterAs<Qv::LPointWithModifiersParam>(), nullptr) << "seen as its base";
  EXPECT_EQ(notification->GetParameterAs<Qv::LMouseWheelParam>(), nullptr) << "not as a sibling class";
  EXPECT_EQ(notification->GetParameterAs<Qv::LValueParam>(), nullptr);
}

TEST(NotificationParams, CreateTakesItsArgumentsInOrderFromThePool) {
  auto& pool = Qv::GetParamPool<Qv::LMouseButtonParam, 32>();
  const void* freed = nullptr;
  {
    const Qv::ConstRCPtr<Qv::LMouseButtonParam> button =
        Qv::LMouseButtonParam::Create(4, {3, -4}, Qv::KeyModifierShift, 1, 5, 2);
    EXPECT_EQ(button->Button, 4);
    EXPECT_EQ(button->Point, (Qv::PointT<LONG>{3, -4}));
    EXPECT_EQ(button->Modifiers, Qv::KeyModifierShift);
    EXPECT_EQ(button->DoubleClick, 1);
    EXPECT_EQ(button->ButtonsHeld, 5u);
    EXPECT_EQ(button->PointerIndex, 2);
    EXPECT_EQ(Narrow(button->ToString()), "point(3, -4)  modifiers: 0x00000008");
    freed = button.Get();
  }
  const ULONG blocks = pool.GetBlockCount();
  // Create with quite different arguments still takes back the block just freed, so Create and new
  // share one pool.
  const Qv::ConstRCPtr<Qv::LMouseButtonParam> again = Qv::LMouseButtonParam::Create(1, {}, 0, 0, 0, 0);
  EXPECT_EQ(static_cast<const void*>(again.Get()), freed);
  EXPECT_EQ(pool.GetBlockCount(), blocks);

  const Qv::ConstRCPtr<Qv::LPointWithModifiersParam> point =
      Qv::LPointWithModifiersParam::Create({-1, 2}, Qv::KeyModifierAlt, 3);
  EXPECT_EQ(point->Point, (Qv::PointT<LONG>{-1, 2}));
  EXPECT_EQ(point->Modifiers, Qv::KeyModifierAlt);
  EXPECT_EQ(point->PointerIndex, 3);
}

// Parameters made on one thread may be released on another: the pools lock themselves.
TEST(NotificationParams, PoolsServeSeveralThreadsAtOnce) {
  auto& pool = Qv::GetParamPool<Qv::LMouseButtonParam, 32>();
  // The rest of the test relies on the pool locking itself.
  ASSERT_TRUE(pool.IsThreadSafe());
  constexpr LONG Threads = 4;
  constexpr LONG Rounds = 20000;
  std::vector<std::thread> threads;
  // Threads count mismatches instead of calling gtest macros, and the main thread checks the total
  // after joining.
  std::atomic<int> mismatches{0};
  for (LONG thread = 0; thread < Threads; ++thread) {
    threads.emplace_back([thread, &mismatches] {
      std::vector<Qv::ConstRCPtr<Qv::LMouseButtonParam>> kept;
      for (LONG round = 0; round < Rounds; ++round) {
        // Each thread stamps its own number into x and PointerIndex and the round into y. If one
        // block were handed to two threads at once, a thread would read another thread's values.
        kept.push_back(Qv::LMouseButtonParam::Create(1, {thread, round}, 0, 0, 0, thread));
        // Keeps at most eight parameters alive per thread by erasing the oldest, so blocks are
        // released and reused all through the run.
        if (kept.size() > 8) kept.erase(kept.begin());
        const Qv::LMouseButtonParam& last = *kept.back();
        if (last.Point.x != thread || last.Point.y != round || last.PointerIndex != thread) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // After the join, every thread's vector has been destroyed and no parameter of this class from
  // this test is alive, so the free list must account for every block.
  EXPECT_EQ(pool.GetFreeCount(), pool.GetBlockCount()) << "every block free again, each once";
}

}  // namespace
}  // namespace QvTests
