/*
 * Tests FastMutex's state-word protocol step by step with two real threads. It also checks that
 * both locks keep a second thread out of an unprotected read-yield-write counter, that Mutex nests
 * for its holder, and that scoped locks release when an exception leaves the scope.
 */
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace QvTests {

using LockTest = Platform::Win32::Testing::Win32Test;

// Spins with yields until another thread raises the flag.
void WaitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

TEST_F(LockTest, UncontendedFastMutexGoesZeroOneZeroWithoutSettingItsEvent) {
  Qv::FastMutex mutex;
  EXPECT_EQ(mutex.GetState(), 0);
  {
    Qv::FastMutexLock lock(mutex);
    EXPECT_EQ(mutex.GetState(), 1);
  }
  EXPECT_EQ(mutex.GetState(), 0);
  EXPECT_FALSE(mutex.GetWaitEvent().IsSet());
}

// The contended protocol with two real threads, step by step.
TEST_F(LockTest, ContendedFastMutexHandsOverThroughStateTwoAndItsEvent) {
  Qv::FastMutex mutex;
  std::atomic<bool> holding = false;
  std::atomic<bool> mayUnlock = false;
  // Held in an optional so the test can unlock at a point of its choosing.
  std::optional<Qv::FastMutexLock> first(mutex);
  std::thread second([&] {
    Qv::FastMutexLock lock(mutex);
    holding = true;
    WaitFor(mayUnlock);
  });
  // The second thread found state 1 and exchanged it for 2 before it sleeps.
  while (mutex.GetState() != 2) std::this_thread::yield();
  EXPECT_FALSE(holding.load());
  first.reset();  // sees 2, sets the event; the woken thread exchanges 2 and gets 0
  WaitFor(holding);
  EXPECT_EQ(mutex.GetState(), 2) << "a thread that had to wait holds the lock in state 2";
  EXPECT_FALSE(mutex.GetWaitEvent().IsSet()) << "the waiter consumed the event";
  mayUnlock = true;
  second.join();
  EXPECT_EQ(mutex.GetState(), 0);
  // Its unlock set the event once more, with nobody waiting.
  EXPECT_TRUE(mutex.GetWaitEvent().IsSet());
  // The IsSet just above consumed the auto-reset signal.
  EXPECT_FALSE(mutex.GetWaitEvent().IsSet());
  // The next contender finds the stale signal, retries and takes the free lock.
  Qv::FastMutexLock again(mutex);
  EXPECT_EQ(mutex.GetState(), 1);
}

// Two threads each run 20000 rounds that read the counter, yield, and write it back plus one. Any
// overlap loses an update, so only full exclusion gives 2 × 20000 = 40000.
template <class Lock, class Mutex>
long CountUnderLock(Mutex& mutex, int nesting) {
  long counter = 0;  // deliberately not atomic: only the lock protects it
  constexpr int Rounds = 20000;
  auto work = [&] {
    for (int i = 0; i < Rounds; ++i) {
      Lock lock(mutex);
      std::optional<Lock> inner;
      // With nesting 2 the same thread takes the lock a second time while it already holds it.
      if (nesting > 1) inner.emplace(mutex);
      long seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
    }
  };
  std::thread other(work);
  work();
  other.join();
  return counter;
}

TEST_F(LockTest, FastMutexExcludesTwoThreads) {
  Qv::FastMutex mutex;
  EXPECT_EQ(CountUnderLock<Qv::FastMutexLock>(mutex, 1), 40000);
  // However often contention set the word to 2, the last unlock left it at 0.
  EXPECT_EQ(mutex.GetState(), 0);
}

TEST_F(LockTest, MutexExcludesTwoThreadsAndNestsForItsOwner) {
  Qv::Mutex mutex;
  EXPECT_EQ(CountUnderLock<Qv::MutexLock>(mutex, 1), 40000);
  EXPECT_EQ(CountUnderLock<Qv::MutexLock>(mutex, 2), 40000);
}

TEST_F(LockTest, MutexLockedTwiceIsFreeOnlyAfterBothUnlocks) {
  Qv::Mutex mutex;
  std::atomic<bool> entered = false;
  std::optional<Qv::MutexLock> outer(mutex);
  std::optional<Qv::MutexLock> inner(mutex);
  std::thread other([&] {
    Qv::MutexLock lock(mutex);
    entered = true;
  });
  inner.reset();
  // Gives the other thread time to try the lock, which the outer level still holds.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_FALSE(entered.load()) << "one lock is still held";
  outer.reset();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST_F(LockTest, ScopedLocksReleaseWhenAnExceptionLeavesTheScope) {
  Qv::Mutex mutex;
  Qv::FastMutex fast;
  EXPECT_THROW(
      {
        Qv::MutexLock lock(mutex);
        Qv::FastMutexLock fastLock(fast);
        throw std::runtime_error("leaves the scope");
      },
      std::runtime_error);
  EXPECT_EQ(fast.GetState(), 0);
  // The thread can lock only if the exception released the mutex; otherwise this join would block.
  std::thread([&] { Qv::MutexLock lock(mutex); }).join();
}

}  // namespace QvTests
