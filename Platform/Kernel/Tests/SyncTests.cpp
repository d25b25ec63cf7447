#include "Platform/Kernel/Sync.h"

#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/Time.h"

#include <atomic>
#include <thread>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using SyncTest = Testing::KernelTest;

// Negative means relative, in clock ticks, so RelativeMs(40) holds -40 *
// Clock::TicksPerMillisecond.
LARGE_INTEGER RelativeMs(LONGLONG ms) {
  LARGE_INTEGER t;
  t.QuadPart = -ms * Clock::TicksPerMillisecond;
  return t;
}

TEST_F(SyncTest, InStackQueuedSpinLockExcludesTwoThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long counter = 0;  // deliberately not atomic: only the lock protects it
  constexpr int Rounds = 20000;
  auto work = [&] {
    for (int i = 0; i < Rounds; ++i) {
      KLOCK_QUEUE_HANDLE handle;
      KeAcquireInStackQueuedSpinLock(&lock, &handle);
      EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
      // Read, yield, then write back: the yield widens the gap, so any overlap between the two
      // threads would lose increments and leave counter below 2 * Rounds.
      long seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
      KeReleaseInStackQueuedSpinLock(&handle);
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(counter, 2 * Rounds);
  // Releasing the in-stack lock restores the IRQL saved at acquire, so this thread is back at
  // passive level.
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(SyncTest, SynchronizationEventWakesOneWaiterAndResets) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  std::atomic<int> woken = 0;
  auto waiter = [&] {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    ++woken;
  };
  std::thread first(waiter);
  std::thread second(waiter);
  // If this set comes before either thread waits, the event stays signalled until one waiter takes
  // it; either way only one wakes.
  KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  while (woken.load() == 0) std::this_thread::yield();
  // A synchronization event resets as it releases its waiter, so the state reads 0 while the other
  // thread still waits.
  EXPECT_EQ(KeReadStateEvent(&event), 0);
  KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  first.join();
  second.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST_F(SyncTest, NotificationEventStaysSignalled) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // KeSetEvent answers the previous state, 0 here.
  EXPECT_EQ(KeSetEvent(&event, IO_NO_INCREMENT, FALSE), 0);
  LARGE_INTEGER zero{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  // A satisfied wait does not consume a notification event, so the second zero-timeout wait also
  // succeeds.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
  // KeResetEvent also answers the previous state, 1 since the event was set.
  EXPECT_EQ(KeResetEvent(&event), 1);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

TEST_F(SyncTest, TimedWaitOnThePumpThreadEndsExactlyAtItsDeadline) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER timeout = RelativeMs(40);
  // Nothing can signal the event, so the wait runs to its deadline and the clock moves exactly 40
  // ms from zero.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(Clock::Now(), 40 * Clock::TicksPerMillisecond);
  LARGE_INTEGER delay = RelativeMs(5);
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  EXPECT_EQ(Clock::Now(), 45 * Clock::TicksPerMillisecond);
}

TEST_F(SyncTest, RelativeTimeoutBeyondTheClockRangeWaitsWithoutOverflow) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, TRUE);
  // Moving the clock off zero makes now plus a huge relative timeout overflow, and INT64_MIN
  // cannot even be negated; both must clamp to Clock::Infinite.
  AdvanceTimeMs(1);
  const LONGLONG timeouts[] = {INT64_MIN, -INT64_MAX};
  for (LONGLONG relative : timeouts) {
    SCOPED_TRACE(relative);
    LARGE_INTEGER timeout;
    timeout.QuadPart = relative;
    EXPECT_EQ(DeadlineFromTimeout(&timeout), Clock::Infinite);
    // The event starts signalled, so the wait returns at once instead of waiting on the infinite
    // deadline.
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  }
}

TEST_F(SyncTest, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
  // The owner's second acquire nests instead of blocking.
  KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS otherResult = STATUS_SUCCESS;
  std::thread other([&] {
    LARGE_INTEGER zero{};
    otherResult = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &zero);
  });
  other.join();
  // While this thread owns the mutex, a zero-timeout wait from another thread fails.
  EXPECT_EQ(otherResult, STATUS_TIMEOUT);
  KeReleaseMutex(&mutex, FALSE);
  KeReleaseMutex(&mutex, FALSE);
  // Two releases match the two acquires; state 1 means the mutex is free.
  EXPECT_EQ(KeReadStateMutex(&mutex), 1);
  std::thread taker([&] {
    otherResult = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    KeReleaseMutex(&mutex, FALSE);
  });
  taker.join();
  EXPECT_EQ(otherResult, STATUS_SUCCESS);
}

TEST_F(SyncTest, InterlockedOperationsAnswerAsTheKernelDoes) {
  LONG value = 5;
  // Increment and Decrement answer the new value; Exchange, CompareExchange and ExchangeAdd answer
  // the old one.
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedExchange(&value, 10), 6);
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 9), 10);  // no exchange: answers the current value
  EXPECT_EQ(InterlockedCompareExchange(&value, 20, 10), 10);
  EXPECT_EQ(value, 20);
  // The value becomes 23, so the decrement below answers 22.
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 20);
  EXPECT_EQ(InterlockedDecrement(&value), 22);
}

using SyncDeathTest = SyncTest;

TEST_F(SyncDeathTest, MisuseFailsLoudly) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  EXPECT_DEATH(
      {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeAcquireSpinLock(&lock, &old);
      },
      "already held by this thread");
  // Releasing a lock nobody acquired fails.
  EXPECT_DEATH(KeReleaseSpinLock(&lock, PASSIVE_LEVEL), "not held");
  // Waiting while a spin lock holds the IRQL at DISPATCH_LEVEL (2) fails.
  EXPECT_DEATH(
      {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      },
      "KeWaitForSingleObject called at IRQL 2");
  EXPECT_DEATH(KeReleaseMutex(&mutex, FALSE), "not owned");
  EXPECT_DEATH(KeWaitForSingleObject(nullptr, Executive, KernelMode, FALSE, nullptr), "null object");
}

}  // namespace
