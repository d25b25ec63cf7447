/*
 * Tests the locked ring queue of reference-counted items: arrival order across wraps and growth,
 * exact ring sizes, the empty-queue error, Dequeue locking once, reference handling, and racing
 * threads. The ring keeps one slot empty, so N slots hold N - 1 items, and each arrival at a full
 * ring adds exactly one slot. OneSlotRing models this rule, and a randomized run compares every
 * answer the queue gives against it. Posted carries a producer and a sequence, so threads can
 * check order per producer, and an atomic counter observes releases from any thread.
 */
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"

#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

// A queued notification: who posted it and its place in that poster's sequence.
class Posted : public Qv::LRefCountedObject {
 public:
  explicit Posted(int sequence, int producer = 0, std::atomic<int>* released = nullptr)
      : sequence(sequence), producer(producer), m_released(released) {}
  ~Posted() override {
    if (m_released != nullptr) ++*m_released;
  }

  const int sequence;
  const int producer;

 private:
  std::atomic<int>* m_released;
};

using NotificationQueue = Qv::RCPtrQueue<Posted, 256, Qv::Mutex>;
using SmallQueue = Qv::RCPtrQueue<Posted, 4, Qv::FastMutex>;

// Dequeues until GetCount reads zero, so it suits only a queue no other thread is feeding. A null
// item reads -1.
template <class Queue>
std::vector<int> DrainSequences(Queue& queue) {
  std::vector<int> sequences;
  while (queue.GetCount() > 0) {
    Qv::RCPtr<Posted> out;
    queue.Dequeue(out);
    sequences.push_back(out ? out->sequence : -1);
  }
  return sequences;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> values;
  for (int i = first; i <= last; ++i) values.push_back(i);
  return values;
}

// 256 slots hold 255 items because one slot stays empty. The 256th arrival grows the ring to 257,
// and each later arrival adds a single slot.
TEST(RCPtrQueue, NewQueueHolds255ItemsThenGrowsOneSlotPerArrival) {
  Qv::Mutex lock;
  NotificationQueue queue(&lock);
  EXPECT_EQ(queue.GetRingCount(), 256u);
  for (int i = 1; i <= 255; ++i) {
    ASSERT_EQ(queue.Enqueue(new Posted(i)), static_cast<ULONG>(i)) << "Enqueue answers the count after it";
  }
  EXPECT_EQ(queue.GetRingCount(), 256u) << "255 items fit without growth";
  struct Case {
    int sequence;
    ULONG ringCount;
  } cases[] = {{256, 257}, {257, 258}, {258, 259}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    EXPECT_EQ(queue.Enqueue(new Posted(c.sequence)), static_cast<ULONG>(c.sequence));
    EXPECT_EQ(queue.GetRingCount(), c.ringCount);
  }
  EXPECT_EQ(DrainSequences(queue), Range(1, 258)) << "arrival order";
  EXPECT_EQ(queue.GetRingCount(), 259u) << "the ring never shrinks";
}

// With four slots, three enqueued and two dequeued, reading starts at slot 2. Items 4 and 5 go
// into slots 3 and 0, wrapping. Three items fill a four-slot ring without growth.
TEST(RCPtrQueue, WrappedItemsKeepTheirOrder) {
  SmallQueue queue;
  for (int i = 1; i <= 3; ++i) queue.Enqueue(new Posted(i));
  Qv::RCPtr<Posted> out;
  queue.Dequeue(out);
  EXPECT_EQ(out->sequence, 1);
  queue.Dequeue(out);
  EXPECT_EQ(out->sequence, 2);
  EXPECT_EQ(queue.Enqueue(new Posted(4)), 2u);
  EXPECT_EQ(queue.Enqueue(new Posted(5)), 3u);
  EXPECT_EQ(queue.GetCount(), 3u);
  EXPECT_EQ(queue.GetRingCount(), 4u);
  EXPECT_EQ(DrainSequences(queue), Range(3, 5));
}

// Starting from the wrapped state (read at 2, write at 1, three items), each arrival finds the
// ring full. One slot is inserted at the read position and the read index moves past it, so items
// before it keep their slots. The ring goes from 4 to 5, and so on up to 9. After draining, the
// next item fits without growth.
TEST(RCPtrQueue, GrowthWhileWrappedKeepsTheOrder) {
  SmallQueue queue;
  for (int i = 1; i <= 3; ++i) queue.Enqueue(new Posted(i));
  Qv::RCPtr<Posted> out;
  queue.Dequeue(out);
  queue.Dequeue(out);
  queue.Enqueue(new Posted(4));
  queue.Enqueue(new Posted(5));
  struct Case {
    int sequence;
    ULONG count;
    ULONG ringCount;
  } cases[] = {{6, 4, 5}, {7, 5, 6}, {8, 6, 7}, {9, 7, 8}, {10, 8, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    EXPECT_EQ(queue.Enqueue(new Posted(c.sequence)), c.count);
    EXPECT_EQ(queue.GetRingCount(), c.ringCount);
  }
  EXPECT_EQ(DrainSequences(queue), Range(3, 10));
  EXPECT_EQ(queue.Enqueue(new Posted(11)), 1u);
  EXPECT_EQ(queue.GetRingCount(), 9u) << "room again after draining";
  EXPECT_EQ(DrainSequences(queue), Range(11, 11));
}

// A ring with no slots gets two at the first item, one for the item and the kept-empty slot, then
// grows by one at the second.
TEST(RCPtrQueue, RingWithoutSlotsGetsTwoAtTheFirstItem) {
  Qv::RCPtrQueue<Posted, 0, Qv::FastMutex> queue;
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_EQ(queue.GetRingCount(), 0u);
  EXPECT_EQ(queue.Enqueue(new Posted(1)), 1u);
  EXPECT_EQ(queue.GetRingCount(), 2u);
  EXPECT_EQ(queue.Enqueue(new Posted(2)), 2u);
  EXPECT_EQ(queue.GetRingCount(), 3u);
  EXPECT_EQ(DrainSequences(queue), Range(1, 2));
}

// The error names the queue's own template arguments.
template <class Queue>
void DequeueOnAnEmptyQueueRaisesItsRuntimeError(const std::string& function) {
  // out starts non-null so the test can see Dequeue clear it even though Dequeue raises.
  SCOPED_TRACE(function);
  Queue queue;
  EXPECT_EQ(queue.GetCount(), 0u);
  Qv::RCPtr<Posted> out(new Posted(1));
  try {
    queue.Dequeue(out);
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.rfind("Runtime Error : " + function + " : ", 0), 0u) << text;
    EXPECT_NE(text.find("RCPtrQueue.h : Line "), std::string::npos) << text;
  }
  EXPECT_FALSE(out);
}

TEST(RCPtrQueue, DequeueOnAnEmptyQueueRaisesItsRuntimeErrorAndNullsOut) {
  DequeueOnAnEmptyQueueRaisesItsRuntimeError<NotificationQueue>(
      "Qv::RCPtrQueue<QvTests::(anonymous namespace)::Posted,256,Qv::Mutex>::Dequeue");
  DequeueOnAnEmptyQueueRaisesItsRuntimeError<SmallQueue>(
      "Qv::RCPtrQueue<QvTests::(anonymous namespace)::Posted,4,Qv::FastMutex>::Dequeue");
}

// Counts how often the queue takes it.
class CountingLock {
 public:
  void Lock() { ++locks; }
  void Unlock() {}

  int locks = 0;
};

// Dequeue must lock once whether it finds an item or raises, so checking for an item and taking it
// fall in a single lock period.
TEST(RCPtrQueue, DequeueTakesTheLockOnce) {
  CountingLock lock;
  Qv::RCPtrQueue<Posted, 4, CountingLock> queue(&lock);
  queue.Enqueue(new Posted(1));
  struct Case {
    const char* state;
    bool raises;
  } cases[] = {{"one item queued", false}, {"empty", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    lock.locks = 0;
    Qv::RCPtr<Posted> out;
    if (c.raises) {
      EXPECT_THROW(queue.Dequeue(out), std::runtime_error);
    } else {
      queue.Dequeue(out);
    }
    EXPECT_EQ(lock.locks, 1);
  }
}

// Enqueue adds the queue's own reference, making 2. Dequeue moves the slot's reference into out,
// so the count stays 2. Items 2 to 6 are still queued when the queue goes out of scope, and they
// are the five released. out's release at the end leaves first at 1.
TEST(RCPtrQueue, QueueHoldsItsOwnReferencesAndReleasesTheRestWhenItGoes) {
  std::atomic<int> released{0};
  Qv::RCPtr<Posted> first(new Posted(1, 0, &released));
  {
    SmallQueue queue;
    queue.Enqueue(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    for (int i = 2; i <= 6; ++i) queue.Enqueue(new Posted(i, 0, &released));
    Qv::RCPtr<Posted> out;
    queue.Dequeue(out);
    EXPECT_EQ(out.Get(), first.Get());
    EXPECT_EQ(first->GetRefCount(), 2) << "the reference moved from the slot to out";
  }
  EXPECT_EQ(released, 5) << "the items still queued went with the queue";
  EXPECT_EQ(first->GetRefCount(), 1);
}

// A null item takes a slot like any other and comes out as null, in order.
TEST(RCPtrQueue, NullItemsAreQueuedAsThemselves) {
  SmallQueue queue;
  queue.Enqueue(nullptr);
  queue.Enqueue(new Posted(2));
  EXPECT_EQ(DrainSequences(queue), (std::vector<int>{-1, 2}));
}

// The ring as the contract describes it: one slot inserted at the read position whenever an item
// arrives at a full ring. The queue must answer exactly as this does.
class OneSlotRing {
 public:
  explicit OneSlotRing(ULONG slots) : m_slots(slots, 0) {}

  // An empty slot vector first gets two slots, as the zero-slot queue does. When the count is one
  // below the slot count, a slot is inserted at the read index, shifting everything from there on.
  // The write index moves up only if it lay after the read index, and the read index steps past
  // the new slot. For example, with 4 slots, read 2 and write 1, a full ring becomes 5 slots with
  // read 3 and write 1.
  ULONG Enqueue(int value) {
    if (m_slots.empty()) {
      m_slots.assign(2, 0);
      m_write = m_read = 0;
    }
    if (Count() == m_slots.size() - 1) {
      if (m_read < m_write) ++m_write;
      m_slots.insert(m_slots.begin() + m_read, 0);
      m_read = (m_read + 1) % m_slots.size();
    }
    const ULONG slot = m_write;
    m_write = (m_write + 1) % m_slots.size();
    m_slots[slot] = value;
    return Count();
  }

  // Dequeue does not check for emptiness; its caller never dequeues when the count is zero.
  int Dequeue() {
    const int value = m_slots[m_read];
    m_read = (m_read + 1) % m_slots.size();
    return value;
  }

  // The distance from read to write, taken modulo the slot count; an empty vector counts 0.
  ULONG Count() const {
    return m_slots.empty() ? 0 : static_cast<ULONG>((m_write + m_slots.size() - m_read) % m_slots.size());
  }
  ULONG Slots() const { return static_cast<ULONG>(m_slots.size()); }

 private:
  std::vector<int> m_slots;
  ULONG m_write = 0;
  ULONG m_read = 0;
};

template <ULONG N>
void CompareWithOneSlotRing(unsigned seed) {
  Qv::RCPtrQueue<Posted, N, Qv::FastMutex> queue;
  OneSlotRing model(N);
  std::mt19937 random(seed);
  int next = 0;
  for (int step = 0; step < 3000; ++step) {
    // Bursts of arrivals and of removals, so the ring both grows and wraps.
    const bool arriving = (step / 50) % 3 != 2;
    // An empty model always enqueues, so Dequeue never runs on an empty queue. Otherwise, arrival
    // bursts enqueue about two steps in three and removal bursts about one in four.
    const bool enqueue = model.Count() == 0 || (arriving ? random() % 3 != 0 : random() % 4 == 0);
    if (enqueue) {
      ASSERT_EQ(queue.Enqueue(new Posted(next)), model.Enqueue(next)) << "step " << step;
      ++next;
    } else {
      Qv::RCPtr<Posted> out;
      queue.Dequeue(out);
      ASSERT_EQ(out->sequence, model.Dequeue()) << "step " << step;
    }
    // Both the count and the ring size must match the model after every step, not only at the end.
    ASSERT_EQ(queue.GetCount(), model.Count()) << "step " << step;
    ASSERT_EQ(queue.GetRingCount(), model.Slots()) << "step " << step;
  }
}

TEST(RCPtrQueue, AnswersExactlyAsARingGrownOneSlotAtATime) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // Sizes 0, 2, 5 and 256 cover the empty start, the smallest ring, odd wrap points and the
    // default size.
    CompareWithOneSlotRing<0>(seed);
    CompareWithOneSlotRing<2>(seed);
    CompareWithOneSlotRing<5>(seed);
    CompareWithOneSlotRing<256>(seed);
  }
}

template <class Lock>
class RCPtrQueueThreads : public testing::Test {};

using Locks = testing::Types<Qv::Mutex, Qv::FastMutex>;
// Every threaded test runs once with Qv::Mutex and once with Qv::FastMutex.
TYPED_TEST_SUITE(RCPtrQueueThreads, Locks);

// Producers race a consumer that drains as it goes, so the ring fills, grows and wraps many times.
TYPED_TEST(RCPtrQueueThreads, ItemsFromSeveralProducersAreNeitherLostNorReordered) {
  constexpr int Producers = 4;
  constexpr int PerProducer = 5000;
  TypeParam lock;
  Qv::RCPtrQueue<Posted, 256, TypeParam> queue(&lock);
  std::atomic<int> released{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < Producers; ++p) {
    producers.emplace_back([&queue, &released, p] {
      for (int i = 0; i < PerProducer; ++i) queue.Enqueue(new Posted(i, p, &released));
    });
  }
  std::vector<int> next(Producers, 0);
  int received = 0;
  int outOfOrder = 0;
  // The test thread is the only consumer, so a non-zero count seen before Dequeue guarantees an
  // item. Each producer's sequence must continue from the last one seen; any gap or repeat counts
  // as out of order.
  while (received < Producers * PerProducer) {
    if (queue.GetCount() == 0) {
      std::this_thread::yield();
      continue;
    }
    Qv::RCPtr<Posted> out;
    queue.Dequeue(out);
    ASSERT_TRUE(out);
    if (out->sequence != next[out->producer]) ++outOfOrder;
    next[out->producer] = out->sequence + 1;
    ++received;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(next, std::vector<int>(Producers, PerProducer));
  EXPECT_EQ(queue.GetCount(), 0u);
  // Each item is released once, when out drops it, so the release count equals the number posted.
  EXPECT_EQ(released, Producers * PerProducer);
  EXPECT_GE(queue.GetRingCount(), 256u);
}

// Dequeue tests for an item and takes it in one lock period, so even two consumers racing for
// the last item never take an empty slot or the same item twice; the loser sees the empty-queue
// error.
TYPED_TEST(RCPtrQueueThreads, ConsumersRacingForTheLastItemTakeEachItemOnce) {
  constexpr int Producers = 2;
  constexpr int PerProducer = 10000;
  constexpr int Items = Producers * PerProducer;
  TypeParam lock;
  Qv::RCPtrQueue<Posted, 16, TypeParam> queue(&lock);
  std::vector<std::thread> threads;
  for (int p = 0; p < Producers; ++p) {
    threads.emplace_back([&queue, p] {
      for (int i = 0; i < PerProducer; ++i) queue.Enqueue(new Posted(i, p));
    });
  }
  std::atomic<int> received{0};
  // One counter per item, indexed by producer and sequence, so an item taken twice shows as 2.
  std::vector<std::atomic<int>> taken(Items);
  std::atomic<int> nullItems{0};
  auto consume = [&] {
    while (received < Items) {
      if (queue.GetCount() == 0) {
        std::this_thread::yield();
        continue;
      }
      Qv::RCPtr<Posted> out;
      try {
        queue.Dequeue(out);
      } catch (const std::runtime_error&) {
        continue;  // the other consumer took the last item first
      }
      // A null out would mean a consumer took an empty slot, since no null item is ever posted.
      if (!out) {
        ++nullItems;
        continue;
      }
      ++taken[out->producer * PerProducer + out->sequence];
      ++received;
    }
  };
  threads.emplace_back(consume);
  threads.emplace_back(consume);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(nullItems, 0);
  int takenOnce = 0;
  // Every item must have been taken exactly once; an item taken zero or two times fails this
  // count.
  for (const auto& count : taken) takenOnce += count == 1 ? 1 : 0;
  EXPECT_EQ(takenOnce, Items);
  EXPECT_EQ(queue.GetCount(), 0u);
}

TYPED_TEST(RCPtrQueueThreads, BurstFromOneProducerComesOutInArrivalOrder) {
  constexpr int Burst = 20000;
  TypeParam lock;
  Qv::RCPtrQueue<Posted, 256, TypeParam> queue(&lock);
  std::thread producer([&queue] {
    for (int i = 0; i < Burst; ++i) queue.Enqueue(new Posted(i));
  });
  producer.join();
  // The producer finishes before any removal, so the ring grows one slot for each item past 255,
  // reaching 20001 slots for 20000 items.
  EXPECT_EQ(queue.GetCount(), static_cast<ULONG>(Burst));
  EXPECT_EQ(queue.GetRingCount(), static_cast<ULONG>(Burst + 1)) << "one slot more than the items, as grown one by one";
  EXPECT_EQ(DrainSequences(queue), Range(0, Burst - 1));
}

}  // namespace
}  // namespace QvTests
