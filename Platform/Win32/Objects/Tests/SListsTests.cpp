/*
 * Tests the interlocked singly linked list: push and pop order with depth, and a flush that hands
 * over the whole chain. Two stress runs on real threads keep a holder count for each entry, so an
 * entry held by two threads at once shows up, and a final drain shows any entry that was lost or
 * doubled.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "Platform/Win32/Objects/SLists.h"

namespace {

struct Item {
  SLIST_ENTRY entry;
  int id = 0;
};

// CONTAINING_RECORD recovers the Item from a pointer to its embedded entry, whatever the field's
// offset.
Item* ItemOf(PSLIST_ENTRY entry) { return CONTAINING_RECORD(entry, Item, entry); }

TEST(SListsTest, PushAndPopAreLastInFirstOutWithDepth) {
  SLIST_HEADER head;
  InitializeSListHead(&head);
  std::array<Item, 3> items;
  for (int i = 0; i < 3; ++i) items[i].id = i;
  // Each push answers the entry that was on top before it, or null on an empty list, so the chain
  // is built as 2 on 1 on 0.
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[0].entry), nullptr);
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[1].entry), &items[0].entry);
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[2].entry), &items[1].entry);
  EXPECT_EQ(QueryDepthSList(&head), 3);
  // Pops come out in reverse push order. Popping id 2 leaves depth 2, and popping id 0 leaves
  // depth 0, so the expected id is also the remaining depth.
  for (int expected : {2, 1, 0}) {
    PSLIST_ENTRY popped = InterlockedPopEntrySList(&head);
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(ItemOf(popped)->id, expected);
    EXPECT_EQ(QueryDepthSList(&head), expected);
  }
  // Popping an empty list answers null; it does not block.
  EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

TEST(SListsTest, FlushTakesTheWholeChainAndEmptiesTheList) {
  SLIST_HEADER head;
  InitializeSListHead(&head);
  // Flushing an empty list answers null and changes nothing.
  EXPECT_EQ(InterlockedFlushSList(&head), nullptr);
  std::array<Item, 4> items;
  for (int i = 0; i < 4; ++i) {
    items[i].id = i;
    InterlockedPushEntrySList(&head, &items[i].entry);
  }
  std::vector<int> chain;
  // The flushed chain is walked through Next alone, top first, so pushes of 0 to 3 read back as 3,
  // 2, 1, 0.
  for (PSLIST_ENTRY entry = InterlockedFlushSList(&head); entry != nullptr; entry = entry->Next) {
    chain.push_back(ItemOf(entry)->id);
  }
  EXPECT_EQ(chain, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(QueryDepthSList(&head), 0);
  EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

// Entries pass between a free list and a pending list on several threads at once, the way a
// deferred-call queue uses them; every entry must come out exactly once, none lost or doubled.
TEST(SListsTest, EntriesSurviveConcurrentPushPopAndFlushOnRealThreads) {
  constexpr int EntryCount = 64;
  constexpr int ThreadCount = 6;
  constexpr int Rounds = 20000;
  SLIST_HEADER freeList;
  SLIST_HEADER pending;
  InitializeSListHead(&freeList);
  InitializeSListHead(&pending);
  std::vector<Item> items(EntryCount);
  for (int i = 0; i < EntryCount; ++i) {
    items[i].id = i;
    InterlockedPushEntrySList(&freeList, &items[i].entry);
  }
  // holders[i] counts the threads holding entry i right now. take raises it and counts a double
  // hold when it was already nonzero; give lowers it before the entry is pushed on.
  std::vector<std::atomic<int>> holders(EntryCount);
  std::atomic<int> doubleHeld{0};
  auto take = [&](PSLIST_ENTRY entry) {
    if (holders[ItemOf(entry)->id].fetch_add(1) != 0) ++doubleHeld;
  };
  auto give = [&](PSLIST_ENTRY entry) { holders[ItemOf(entry)->id].fetch_sub(1); };

  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        // On every 16th round, thread 0 moves the whole pending list back to the free list, so
        // flushes race with the other threads' pops and pushes.
        if (t == 0 && round % 16 == 0) {
          PSLIST_ENTRY chain = InterlockedFlushSList(&pending);
          while (chain != nullptr) {
            // Next is read before the push, because pushing rewrites the entry's link.
            PSLIST_ENTRY next = chain->Next;
            take(chain);
            give(chain);
            InterlockedPushEntrySList(&freeList, chain);
            chain = next;
          }
          continue;
        }
        // Even rounds move one entry from free to pending, and odd rounds move one back; when the
        // source is empty, the round does nothing.
        PSLIST_HEADER from = (round % 2 == 0) ? &freeList : &pending;
        PSLIST_HEADER to = (round % 2 == 0) ? &pending : &freeList;
        if (PSLIST_ENTRY entry = InterlockedPopEntrySList(from)) {
          take(entry);
          give(entry);
          InterlockedPushEntrySList(to, entry);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(doubleHeld.load(), 0) << "an entry was popped by two threads at once";
  // Both lists are drained after the threads end. Each list must hold as many entries as its depth
  // reported, and each id must appear exactly once across the two lists.
  std::vector<int> seen(EntryCount, 0);
  int total = 0;
  for (PSLIST_HEADER list : {&freeList, &pending}) {
    const int depth = QueryDepthSList(list);
    int counted = 0;
    while (PSLIST_ENTRY entry = InterlockedPopEntrySList(list)) {
      ++seen[ItemOf(entry)->id];
      ++counted;
    }
    EXPECT_EQ(counted, depth);
    total += counted;
  }
  EXPECT_EQ(total, EntryCount);
  for (int i = 0; i < EntryCount; ++i) EXPECT_EQ(seen[i], 1) << "entry " << i;
}

// Few entries and many threads that each take two and give them back in the other order: the
// head returns to an entry it held before with the same depth, the case the sequence number in the
// head exists for. The window is a few instructions wide, so a list without the sequence hands an
// entry to two threads in some runs of this test, not in all.
TEST(SListsTest, AHeadThatComesBackToTheSameEntryIsNotTakenForUnchanged) {
  // With only 4 entries and 32 threads, the head keeps returning to entries it held before.
  constexpr int EntryCount = 4;
  constexpr int ThreadCount = 32;
  constexpr int Rounds = 100000;
  SLIST_HEADER head;
  InitializeSListHead(&head);
  std::vector<Item> items(EntryCount);
  for (int i = 0; i < EntryCount; ++i) {
    items[i].id = i;
    InterlockedPushEntrySList(&head, &items[i].entry);
  }
  std::vector<std::atomic<int>> holders(EntryCount);
  std::atomic<int> doubleHeld{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < Rounds; ++round) {
        // The two pops take the top entry and then the one below it. Pushing them back in the same
        // order leaves them swapped, so the head comes back to the same entry with the same depth.
        PSLIST_ENTRY first = InterlockedPopEntrySList(&head);
        PSLIST_ENTRY second = InterlockedPopEntrySList(&head);
        for (PSLIST_ENTRY entry : {first, second}) {
          // All holds are counted before any entry is given back, so two threads holding the same
          // entry within one round are caught here.
          if (entry != nullptr && holders[ItemOf(entry)->id].fetch_add(1) != 0) ++doubleHeld;
        }
        for (PSLIST_ENTRY entry : {first, second}) {
          if (entry == nullptr) continue;
          // The count drops before the push, because once the entry is pushed another thread may
          // pop it without a double hold.
          holders[ItemOf(entry)->id].fetch_sub(1);
          InterlockedPushEntrySList(&head, entry);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(doubleHeld.load(), 0) << "an entry was popped by two threads at once";
  int counted = 0;
  while (InterlockedPopEntrySList(&head) != nullptr) ++counted;
  // All four entries must still be in the list: none lost, none duplicated.
  EXPECT_EQ(counted, EntryCount);
}

}  // namespace
