/*
 * Tests a fixed-capacity cache of reference-counted objects keyed by intptr_t handles and bucketed
 * by Qv::GetBits<8, 4>, along with the HashedList and GetBits it is built on. Each Cached object
 * shares an int counter with its test, so the count shows when the cache has dropped an object.
 * Use does a lookup and fills the slot if it is empty. PositionOf scans the slots by handle, so
 * the tests can check which slot a key took over.
 */
#include "Device/QvFramework/Renderer/PurgableObjectCache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace QvTests {
namespace {

// The counter goes up on construction and down on destruction, so *alive always equals the number
// of Cached objects still alive.
struct Cached : Qv::LRefCountedObject {
  explicit Cached(int* alive) : alive(alive) { ++*alive; }
  ~Cached() override { --*alive; }
  int* alive;
};

// The handle stored for a key is the key itself, so PositionOf can compare a slot's handle
// directly with a key.
intptr_t HandleOf(const intptr_t& key) { return key; }

using Cache = Qv::PurgableObjectCache<Cached, intptr_t, intptr_t, &HandleOf, 8, &Qv::GetBits<8, 4, intptr_t>>;

// GetBits<8, 4> shifts right by 4 and keeps 8 bits, so P, Q and R fall into buckets 1, 2 and 3.
constexpr intptr_t P = 0x10, Q = 0x20, R = 0x30;

// Looks the key up and stores a new object when the slot is empty; the slot's object.
const Cached* Use(Cache& cache, intptr_t key, int* alive, bool reset = false) {
  // slot is a reference into the cache entry, so assigning to it stores the new object in the
  // cache itself.
  Qv::ConstRCPtr<Cached>& slot = cache.GetEntry(key, reset);
  if (slot == nullptr) slot = new Cached(alive);
  return slot.Get();
}

// Scans every slot, including slots whose object was released, and returns -1 when no slot holds
// the handle.
LONG PositionOf(const Cache& cache, intptr_t key) {
  for (LONG i = 0; i < cache.GetCapacity(); ++i) {
    if (cache.GetEntryAt(i).handle == key) return i;
  }
  return -1;
}

// With capacity 2, R takes slot 1 from Q and Q then takes slot 0 from P. Alive stays at 2, so each
// replaced object was destroyed.
TEST(PurgableObjectCache, NewKeyTakesTheOldestEntryThenTheSmallerUseCount) {
  int alive = 0;
  Cache cache(2);
  Use(cache, P, &alive);
  Use(cache, Q, &alive);
  Use(cache, P, &alive);
  Use(cache, R, &alive);
  EXPECT_EQ(PositionOf(cache, R), 1);
  EXPECT_EQ(PositionOf(cache, P), 0);
  EXPECT_EQ(alive, 2);
  Use(cache, Q, &alive);
  EXPECT_EQ(PositionOf(cache, Q), 0);
  EXPECT_EQ(PositionOf(cache, P), -1);
  EXPECT_EQ(cache.GetIndexedCount(), 2);
}

// After releasing R, the new key 0x50 reuses R's slot 2 rather than P's slot 0, even though P is
// older.
TEST(PurgableObjectCache, ReleasedEntryIsTakenFirstEvenWhenOthersAreOlder) {
  int alive = 0;
  Cache cache(3);
  Use(cache, P, &alive);
  Use(cache, Q, &alive);
  Use(cache, R, &alive);
  EXPECT_EQ(cache.ReleaseEntry(R), S_OK);
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(cache.ReleaseEntry(0x40), S_FALSE);
  Use(cache, 0x50, &alive);
  EXPECT_EQ(PositionOf(cache, 0x50), 2);
  EXPECT_EQ(PositionOf(cache, P), 0);
}

TEST(PurgableObjectCache, ReleaseLeastRecentEmptiesTheOldestObjectButTheKeptOne) {
  int alive = 0;
  Cache cache(3);
  Use(cache, P, &alive);
  Use(cache, Q, &alive);
  Use(cache, R, &alive);
  Use(cache, P, &alive);
  // Looking up P again made it the newest, so R is the oldest. kept refers to Q's slot, which
  // ReleaseLeastRecent must skip.
  const Qv::ConstRCPtr<Cached>& kept = cache.GetEntry(Q, false);
  EXPECT_TRUE(cache.ReleaseLeastRecent(kept));
  EXPECT_EQ(cache.GetEntryAt(PositionOf(cache, R)).object, nullptr) << "R is the oldest but Q, which is kept";
  EXPECT_EQ(alive, 2);
  EXPECT_TRUE(cache.ReleaseLeastRecent(kept));
  EXPECT_EQ(cache.GetEntryAt(PositionOf(cache, P)).object, nullptr);
  EXPECT_FALSE(cache.ReleaseLeastRecent(kept)) << "only the kept one holds an object";
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(cache.GetIndexedCount(), 3) << "released entries stay indexed";
}

// Two lookups give a use count of 2. A reset lookup destroys the object, returns an empty slot and
// sets the count back to 1.
TEST(PurgableObjectCache, ResetLookupGivesAnEmptySlotAndCountsOneUse) {
  int alive = 0;
  Cache cache(2);
  Use(cache, P, &alive);
  Use(cache, P, &alive);
  EXPECT_EQ(cache.GetEntryAt(0).useCount, 2u);
  EXPECT_TRUE(cache.GetEntry(P, true) == nullptr);
  EXPECT_EQ(cache.GetEntryAt(0).useCount, 1u);
  EXPECT_EQ(alive, 0);
  EXPECT_NE(Use(cache, P, &alive), nullptr);
}

TEST(PurgableObjectCache, PurgeReleasesWhatWasNotUsedSinceThePreviousPurge) {
  int alive = 0;
  Cache cache(4);
  EXPECT_EQ(cache.Purge(), 0u);
  Use(cache, P, &alive);  // stamp 1
  Use(cache, Q, &alive);  // stamp 2, the last lookup before the first purge
  cache.Purge();          // mark 2: both survive
  EXPECT_EQ(alive, 2);
  Use(cache, R, &alive);  // stamp 3
  cache.Purge();          // P (1 < 2) goes; Q's stamp equals the mark and survives once more
  EXPECT_TRUE(cache.GetEntryAt(PositionOf(cache, P)).IsEmpty());
  EXPECT_FALSE(cache.GetEntryAt(PositionOf(cache, Q)).IsEmpty());
  EXPECT_EQ(alive, 2);
  cache.Purge();          // mark 3: Q (2 < 3) goes, R equals the mark
  EXPECT_TRUE(cache.GetEntryAt(PositionOf(cache, Q)).IsEmpty());
  EXPECT_FALSE(cache.GetEntryAt(PositionOf(cache, R)).IsEmpty());
  EXPECT_EQ(cache.GetIndexedCount(), 3);
}

TEST(PurgableObjectCache, DestructionReleasesEveryObject) {
  int alive = 0;
  {
    Cache cache(2);
    Use(cache, P, &alive);
    Use(cache, Q, &alive);
    EXPECT_EQ(alive, 2);
  }
  // Destroying the cache drops every object it holds.
  EXPECT_EQ(alive, 0);
}

TEST(PurgableObjectCache, HandlesDifferingAboveThirtyTwoBitsStayApart) {
  int alive = 0;
  Cache cache(2);
  const intptr_t low = 0x10;
  // Both handles have the same low 32 bits and land in bucket 1, so only a full-width compare
  // keeps them apart.
  const intptr_t high = static_cast<intptr_t>((static_cast<uint64_t>(1) << 32) | 0x10);
  const Cached* a = Use(cache, low, &alive);
  const Cached* b = Use(cache, high, &alive);
  EXPECT_NE(a, b);
  EXPECT_EQ(Use(cache, low, &alive), a);
}

// Clearing the low 4 bits maps 0x101 and 0x102 to key 0x100. 0x1100 shares bucket 0x10 with 0x100,
// since 0x110 & 0xFF is 0x10.
intptr_t KeyOfValue(const intptr_t& value) { return value & ~static_cast<intptr_t>(0xF); }
using List = Qv::HashedList<intptr_t, intptr_t, &KeyOfValue, 8, &Qv::GetBits<8, 4, intptr_t>>;

// Add returns false when it replaces the value of a key that is already present. Find returns the
// fallback pointer when the key is missing.
TEST(HashedList, AddReplacesTheValueOfAKnownKeyAndFindFallsBack) {
  List list;
  EXPECT_TRUE(list.Add(0x101));
  EXPECT_TRUE(list.Add(0x1101));  // same bucket, other key
  EXPECT_FALSE(list.Add(0x102));
  EXPECT_EQ(list.GetCount(), 2);
  intptr_t fallback = -1;
  EXPECT_EQ(*list.Find(0x100, &fallback), 0x102);
  EXPECT_EQ(list.Find(0x200, &fallback), &fallback);
  EXPECT_TRUE(list.Remove(0x100));
  EXPECT_FALSE(list.Remove(0x100));
  EXPECT_EQ(*list.Find(0x1100, &fallback), 0x1101);
  EXPECT_EQ(list.GetCount(), 1);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(GetBits, ShiftsThenMasks) {
  // 0x12345 >> 4 is 0x1234, and masking with 0xFF leaves 0x34.
  EXPECT_EQ((Qv::GetBits<8, 4, intptr_t>(0x12345)), 0x34u);
  EXPECT_EQ((Qv::GetBits<8, 0, long>(0x1FF)), 0xFFu);
}

}  // namespace
}  // namespace QvTests
