/*
 * Tests the interning of notification names and the life cycle of notification records. InternName
 * maps equal texts to one stored pointer, so names are compared by address. FindInternedName works
 * the other way and knows only those stored pointers. Records come from LNotification::Create.
 * With pooling on, a record returns to a pool on its last release, drops its parameter, and is
 * handed out again, most recently returned first. PoolingScope sets pooling for the tests that use
 * it, and several tests race threads against the name table and the pool.
 */
#include "Device/QvFramework/Notification/Notification.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

using Qv::LNotification;
using String = Qv::StringT<WCHAR, char>;

TEST(NotificationNames, InterningTheSameTextTwiceGivesOnePointerWhichInternsToItself) {
  const std::u16string first = u"NID_TEST_INTERN_TWICE";
  const std::u16string second = first;
  const WCHAR* interned = LNotification::InternName(first.c_str());
  ASSERT_NE(interned, nullptr);
  // The table keeps its own copy, so the interned pointer differs from the caller's buffer.
  EXPECT_NE(interned, first.c_str()) << "the table keeps its own copy";
  EXPECT_EQ(LNotification::InternName(second.c_str()), interned);
  // An already interned pointer interns to itself.
  EXPECT_EQ(LNotification::InternName(interned), interned);
  EXPECT_EQ(std::u16string(interned), first);
}

TEST(NotificationNames, NamesDifferingInCaseAreDifferentNotifications) {
  const WCHAR* upper = LNotification::InternName(u"NID_VALUE_CHANGE");
  const WCHAR* lower = LNotification::InternName(u"nid_value_change");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // Interning is case-sensitive.
  EXPECT_NE(upper, lower);
}

TEST(NotificationNames, NullAndEmptyTextsAreNoName) {
  EXPECT_EQ(LNotification::InternName(nullptr), nullptr);
  // Both give null rather than a name.
  EXPECT_EQ(LNotification::InternName(u""), nullptr);
}

// Names come from skin and menu files too: no length is too long.
TEST(NotificationNames, TextOfAnyLengthIsInternedWhole) {
  const std::u16string longName = u"NID_" + std::u16string(100000, u'X');
  const WCHAR* interned = LNotification::InternName(longName.c_str());
  ASSERT_NE(interned, nullptr);
  EXPECT_EQ(std::u16string(interned), longName);
  // The lookup returns the whole stored text, all 100004 characters.
  EXPECT_EQ(LNotification::FindInternedName(interned).GetLength(), longName.size());
}

TEST(NotificationNames, FourThreadsInterningTheSameTextsGetOnePointerPerText) {
  constexpr int ThreadCount = 4;
  constexpr int TextCount = 200;
  std::vector<std::u16string> texts;
  // 200 distinct NID_RACE_ texts, each built from its index.
  for (int i = 0; i < TextCount; ++i) texts.push_back(std::u16string(u"NID_RACE_") + String(i, -1).GetCString());
  std::vector<std::vector<const WCHAR*>> results(ThreadCount);
  // All threads spin until this flag is set, so they start interning together.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread walks the texts from another starting point, so first internings collide.
      for (int i = 0; i < TextCount; ++i) {
        // The offset t * 200 / 4 gives threads 0 to 3 the starting points 0, 50, 100 and 150.
        // Thread t's i-th call interns text (i + 50t) % 200.
        const std::u16string copy = texts[(i + t * TextCount / ThreadCount) % TextCount];
        results[t].push_back(LNotification::InternName(copy.c_str()));
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < TextCount; ++i) {
    SCOPED_TRACE(i);
    // Interning after the join gives the pointer that every thread must also have received.
    const WCHAR* expected = LNotification::InternName(texts[i].c_str());
    for (int t = 0; t < ThreadCount; ++t) {
      // The inverse of the thread's order. For t = 3 and i = 10: (10 - 150 + 200) % 200 = 60, and
      // that thread's 60th call interned text (60 + 150) % 200 = 10.
      EXPECT_EQ(results[t][(i - t * TextCount / ThreadCount + TextCount) % TextCount], expected) << "thread " << t;
    }
  }
}

TEST(NotificationNames, TheProgramDefines82DistinctNames) {
  EXPECT_EQ(Qv::NotificationNameCount, 82u);
  std::set<const WCHAR*> interned;
  for (const WCHAR* name : Qv::NotificationNames) {
    const std::u16string text = name;
    SCOPED_TRACE(String(name).ToNarrow().GetCString());
    // rfind from position 0 checks that each name starts with "NID_".
    EXPECT_EQ(text.rfind(u"NID_", 0), 0u);
    interned.insert(LNotification::InternName(name));
  }
  // 82 distinct pointers means that no two names share text.
  EXPECT_EQ(interned.size(), 82u) << "every name is its own notification";
  EXPECT_EQ(std::u16string(Qv::NID_VISIBLITY_CONDITION_CHANGE), u"NID_VISIBLITY_CONDITION_CHANGE");
  EXPECT_EQ(std::u16string(Qv::NID_APP_EXIT_REQ), u"NID_APP_EXIT_REQ");
}

TEST(NotificationNames, TheNameOfAnAddressIsFoundOnlyForInternedAddresses) {
  const WCHAR* interned = LNotification::InternName(u"NID_TEST_LOOKUP");
  const std::u16string sameText = u"NID_TEST_LOOKUP";
  // Only the interned pointer itself is found.
  EXPECT_TRUE(LNotification::FindInternedName(interned) == u"NID_TEST_LOOKUP");
  EXPECT_TRUE(LNotification::FindInternedName(sameText.c_str()).IsEmpty()) << "an equal text elsewhere is no name";
  EXPECT_TRUE(LNotification::FindInternedName(nullptr).IsEmpty());
  // The name table is read directly, so the notification lock is held for as long as table is
  // used.
  const Qv::MutexLock hold(LNotification::GetLock());
  const auto& table = LNotification::GetNameTable();
  EXPECT_GE(table.Find(String(u"NID_TEST_LOOKUP"), true, 0), 0);
}

TEST(NotificationRecords, CreateGivesARecordWithTheInternedNameAndParameter) {
  // The same checks run with pooling off and on.
  for (bool pooling : {false, true}) {
    SCOPED_TRACE(pooling);
    const PoolingScope scope(pooling);
    std::atomic<int> params{0};
    const Qv::ConstRCPtr<Qv::LRefCountedObject> param(new CountedParam(&params, 5));
    const std::u16string name = u"NID_TEST_CREATE";
    // The name comes from a separate buffer; the record stores the interned pointer, not the
    // buffer.
    const Qv::NotificationRCPtr record = LNotification::Create(name.c_str(), param);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetInternedName(), LNotification::InternName(u"NID_TEST_CREATE"));
    EXPECT_EQ(record->GetParameter().Get(), param.Get());
    EXPECT_FALSE(record->IsPosted());
    EXPECT_TRUE(LNotification::GetName(record) == u"NID_TEST_CREATE");
  }
  // A null record has no name.
  EXPECT_TRUE(LNotification::GetName(nullptr).IsEmpty());
}

TEST(NotificationRecords, NullOrEmptyNameGivesNoRecordAndLeavesThePoolAlone) {
  struct Case {
    bool pooling;
    bool poolHoldsRecords;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pooling " << c.pooling << ", pool holds records " << c.poolHoldsRecords);
    const PoolingScope scope(c.pooling);
    // The record is released at once, so with pooling on it enters the pool before the count is
    // read.
    if (c.poolHoldsRecords) LNotification::Create(u"NID_TEST_FILL");
    const ULONG pooled = LNotification::GetPoolCount();
    EXPECT_FALSE(LNotification::Create(nullptr));
    EXPECT_FALSE(LNotification::Create(u""));
    // A failed Create neither takes a record from the pool nor adds one.
    EXPECT_EQ(LNotification::GetPoolCount(), pooled);
  }
}

TEST(NotificationRecords, WithPoolingOnTheReturnedRecordIsReusedAndItsParameterWasReleased) {
  const PoolingScope scope;
  std::atomic<int> params{0};
  const LNotification* first = nullptr;
  {
    const Qv::NotificationRCPtr record = LNotification::Create(u"NID_TEST_OLD", new CountedParam(&params));
    first = record.Get();
    // The parameter lives as long as the record holds it.
    EXPECT_EQ(params.load(), 1);
  }
  EXPECT_EQ(params.load(), 0) << "the parameter goes when the record enters the pool";
  EXPECT_EQ(LNotification::GetPoolCount(), 1u);
  const Qv::NotificationRCPtr again = LNotification::Create(u"NID_TEST_NEW", new CountedParam(&params, 9));
  // The pooled record comes back with the new name and parameter and a reference count of 1, and
  // the pool is empty again.
  EXPECT_EQ(again.Get(), first);
  EXPECT_EQ(again->GetInternedName(), LNotification::InternName(u"NID_TEST_NEW"));
  ASSERT_NE(again->GetParameterAs<CountedParam>(), nullptr);
  EXPECT_EQ(again->GetParameterAs<CountedParam>()->value, 9);
  EXPECT_EQ(again->GetRefCount(), 1);
  EXPECT_EQ(LNotification::GetPoolCount(), 0u);
}

TEST(NotificationRecords, ThePoolHandsOutTheMostRecentlyReturnedRecordFirst) {
  const PoolingScope scope;
  Qv::NotificationRCPtr a = LNotification::Create(u"NID_TEST_A");
  Qv::NotificationRCPtr b = LNotification::Create(u"NID_TEST_B");
  const LNotification* firstReturned = a.Get();
  const LNotification* lastReturned = b.Get();
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(LNotification::GetPoolCount(), 2u);
  // The temporary record takes b, the top of the pool, and returns it at the end of the statement,
  // so b is on top again.
  EXPECT_EQ(LNotification::Create(u"NID_TEST_C").Get(), lastReturned);
  const Qv::NotificationRCPtr next = LNotification::Create(u"NID_TEST_D");
  EXPECT_EQ(next.Get(), lastReturned) << "the record just returned is on top again";
  const Qv::NotificationRCPtr other = LNotification::Create(u"NID_TEST_E");
  // The pool then holds only a, which E receives.
  EXPECT_EQ(other.Get(), firstReturned);
}

TEST(NotificationRecords, WithPoolingOffTheLastReleaseDestroysRecordAndParameter) {
  const PoolingScope scope(false);
  std::atomic<int> params{0};
  // The temporary record, and with it the parameter, dies at the end of the statement.
  LNotification::Create(u"NID_TEST_OFF", new CountedParam(&params));
  EXPECT_EQ(params.load(), 0);
  EXPECT_EQ(LNotification::GetPoolCount(), 0u);
}

TEST(NotificationRecords, SwitchingPoolingOffDestroysEveryPooledRecord) {
  const PoolingScope scope;
  // Each temporary record returns to the pool before the next Create, so one record cycles.
  for (int i = 0; i < 5; ++i) LNotification::Create(u"NID_TEST_MANY");
  EXPECT_EQ(LNotification::GetPoolCount(), 1u) << "one record, reused each time";
  {
    std::vector<Qv::NotificationRCPtr> alive;
    // Five live records need five: the one pooled record plus four new ones. All five return when
    // the vector goes.
    for (int i = 0; i < 5; ++i) alive.push_back(LNotification::Create(u"NID_TEST_MANY"));
  }
  EXPECT_EQ(LNotification::GetPoolCount(), 5u);
  // Switching pooling off destroys every pooled record.
  LNotification::EnablePooling(false);
  EXPECT_FALSE(LNotification::IsPoolingEnabled());
  EXPECT_EQ(LNotification::GetPoolCount(), 0u);
}

// Worker threads may still release records while the UI thread switches pooling off at tear-down.
// Emptying the pool then takes the notification lock, so no release lands in a pool that is being
// emptied, and none is lost or freed twice (the sanitizers and the leak check watch).
TEST(NotificationRecords, SwitchingPoolingOffWhileThreadsReleaseRecordsKeepsThePoolWhole) {
  constexpr int ThreadCount = 4;
  constexpr int Rounds = 60;
  constexpr int Batch = 50;
  const PoolingScope scope;
  std::atomic<int> running{ThreadCount};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    // Each round's 50 records are released together when the vector leaves scope.
    threads.emplace_back([&] {
      for (int round = 0; round < Rounds; ++round) {
        std::vector<Qv::NotificationRCPtr> records;
        for (int i = 0; i < Batch; ++i) records.push_back(LNotification::Create(u"NID_TEST_RELEASED_BY_WORKERS"));
      }
      --running;
    });
  }
  // The main thread keeps toggling pooling for as long as any worker runs.
  while (running.load() > 0) {
    LNotification::EnablePooling(false);
    LNotification::EnablePooling(true);
  }
  for (auto& thread : threads) thread.join();
  // 4 × 50 = 200, the most records the workers hold at once.
  EXPECT_LE(LNotification::GetPoolCount(), static_cast<ULONG>(ThreadCount * Batch));
  LNotification::EnablePooling(false);
  EXPECT_EQ(LNotification::GetPoolCount(), 0u);
}

// The UI thread drops a delivered record while the posting thread drops its own reference: the two
// last references go at once, and whichever goes last returns the record to the pool.
TEST(NotificationRecords, TwoThreadsDroppingTheLastTwoReferencesReturnTheRecordToThePool) {
  constexpr int Rounds = 40;
  constexpr std::size_t Batch = 1000;
  const PoolingScope scope;
  std::vector<Qv::NotificationRCPtr> theirs;
  std::atomic<int> ready{0};
  std::atomic<int> round{0};
  std::atomic<int> done{0};
  std::thread other([&] {
    for (int r = 1; r <= Rounds; ++r) {
      ready = r;
      // Spinning, so both threads start dropping at the same moment and walk the records together.
      while (round.load() != r) {
      }
      // The other thread drops its copies while the main thread drops its own at the same moment.
      for (auto& record : theirs) record = nullptr;
      done = r;
    }
  });
  for (int r = 1; r <= Rounds; ++r) {
    SCOPED_TRACE(r);
    std::vector<Qv::NotificationRCPtr> mine;
    for (std::size_t i = 0; i < Batch; ++i) mine.push_back(LNotification::Create(u"NID_TEST_SHARED"));
    // Each record now has two references, one in each vector.
    theirs = mine;
    while (ready.load() != r) std::this_thread::yield();
    round = r;
    for (auto& record : mine) record = nullptr;
    while (done.load() != r) std::this_thread::yield();
    // From round 2 on, the 1000 records are taken from what the previous round pooled. A correct
    // round therefore ends with exactly 1000 pooled, each once.
    ASSERT_EQ(LNotification::GetPoolCount(), Batch) << "records destroyed instead of pooled";
  }
  other.join();
}

TEST(NotificationRecords, TypedParameterAccessIgnoresMissingAndForeignParameters) {
  std::atomic<int> params{0};
  const Qv::NotificationRCPtr valued = LNotification::Create(u"NID_VALUE_CHANGE", new Qv::LValueParam(0.25, 5.0));
  const Qv::NotificationRCPtr foreign = LNotification::Create(u"NID_VALUE_CHANGE", new CountedParam(&params));
  const Qv::NotificationRCPtr bare = LNotification::Create(u"NID_VALUE_CHANGE");
  ASSERT_NE(valued->GetParameterAs<Qv::LValueParam>(), nullptr);
  EXPECT_EQ(valued->GetParameterAs<Qv::LValueParam>()->NormalizedValue, 0.25);
  // A parameter of another class, like a missing parameter, gives null instead of a wrongly typed
  // pointer.
  EXPECT_EQ(foreign->GetParameterAs<Qv::LValueParam>(), nullptr);
  EXPECT_EQ(bare->GetParameterAs<Qv::LValueParam>(), nullptr);
}

}  // namespace
}  // namespace QvTests
