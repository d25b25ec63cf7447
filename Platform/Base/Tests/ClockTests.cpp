/*
 * Tests the clock's virtual mode, where time moves only through AdvanceBy and AdvanceTo, and its
 * real mode. They check that timed waiters wake when virtual time reaches their deadline, that
 * WaitForIdleThreads returns only once each watched thread is back waiting, and that switching
 * modes never moves time backwards. The fixture starts virtual time at 1000 ticks and restores
 * real time after each test.
 */
#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace Clock = Platform::Clock;

struct VirtualClock : ::testing::Test {
  void SetUp() override { Clock::UseVirtualTime(1000); }
  void TearDown() override { Clock::UseRealTime(); }
};

TEST_F(VirtualClock, MovesOnlyWhenAdvanced) {
  EXPECT_EQ(Clock::Now(), 1000);
  EXPECT_EQ(Clock::Now(), 1000);
  Clock::AdvanceBy(250);
  EXPECT_EQ(Clock::Now(), 1250);
  Clock::AdvanceTo(5000);
  EXPECT_EQ(Clock::Now(), 5000);
}

TEST_F(VirtualClock, TimedWaiterWakesWhenTimeReachesItsDeadline) {
  bool timedOut = false;
  std::thread waiter([&] {
    std::unique_lock lock(Clock::WaitLock());
    // WaitUntil returns true when woken before the deadline and false once it is reached; the two
    // steps below add up to exactly 5 ms, so the loop ends only after the second.
    while (Clock::WaitUntil(lock, 1000 + 5 * Clock::TicksPerMillisecond)) {
    }
    timedOut = true;
  });
  Clock::AdvanceBy(2 * Clock::TicksPerMillisecond);
  Clock::AdvanceBy(3 * Clock::TicksPerMillisecond);
  waiter.join();
  EXPECT_TRUE(timedOut);
}

TEST_F(VirtualClock, StepsFromTwoThreadsAllCount) {
  constexpr int Steps = 20000;
  auto advance = [] {
    for (int i = 0; i < Steps; ++i) Clock::AdvanceBy(1);
  };
  std::thread other(advance);
  advance();
  other.join();
  // Two threads of 20000 one-tick steps each give 1000 + 40000 = 41000; any lost concurrent step
  // would leave less.
  EXPECT_EQ(Clock::Now(), 1000 + 2 * Steps);
}

TEST_F(VirtualClock, RunningBackwardsFailsLoudly) {
  // The fixture started at 1000, so moving to 10 would go back.
  EXPECT_DEATH(Clock::AdvanceTo(10), "cannot run backwards");
}

// A watched thread serving requests: each one, notified or falling due, is served before
// WaitForIdleThreads returns; time steps and notifications alike, many times over to meet the race
// between waking and being seen waiting.
TEST_F(VirtualClock, IdleThreadsHaveServedEveryWakeBeforeTheWaitReturns) {
  int requested = 0;
  LONGLONG due = Clock::Infinite;
  bool stop = false;
  std::atomic<int> answered{0};
  std::atomic<int> expired{0};
  std::atomic<bool> watching{false};
  std::thread worker([&] {
    Clock::WatchedThread watched;
    watching = true;
    std::unique_lock lock(Clock::WaitLock());
    while (!stop) {
      if (answered < requested) {
        answered++;
      } else if (Clock::Now() >= due) {
        due = Clock::Infinite;
        expired++;
      } else {
        Clock::WaitUntil(lock, due);
      }
    }
  });
  while (!watching) std::this_thread::yield();
  for (int i = 1; i <= 2000 && !HasFailure(); ++i) {
    {
      std::lock_guard guard(Clock::WaitLock());
      requested++;
      // Odd rounds also set a deadline 10 ticks ahead, which the step later in the same round
      // makes due.
      if (i % 2 == 1) due = Clock::Now() + 10;
      Clock::NotifyAll();
    }
    // Returns only after the worker has answered and gone back to waiting, so the count matches
    // the round without any sleep.
    EXPECT_TRUE(Clock::WaitForIdleThreads());
    EXPECT_EQ(answered.load(), i);
    if (i % 2 == 1) {
      Clock::AdvanceBy(10);
      EXPECT_TRUE(Clock::WaitForIdleThreads());
      // After round i, (i + 1) / 2 odd rounds have run; for example round 3 expects 2 expiries.
      EXPECT_EQ(expired.load(), (i + 1) / 2);
    }
  }
  {
    std::lock_guard guard(Clock::WaitLock());
    stop = true;
    Clock::NotifyAll();
  }
  worker.join();
}

TEST_F(VirtualClock, BusyWatchedThreadIsNotIdle) {
  std::atomic<bool> release{false};
  std::atomic<bool> watching{false};
  std::thread busy([&] {
    Clock::WatchedThread watched;
    watching = true;
    while (!release) std::this_thread::yield();
  });
  while (!watching) std::this_thread::yield();
  // The thread spins without ever waiting, so the 50 ms bound runs out and the call reports false.
  EXPECT_FALSE(Clock::WaitForIdleThreads(Clock::TicksPerMillisecond * 50));
  release = true;
  busy.join();
  EXPECT_TRUE(Clock::WaitForIdleThreads());
}

// A thread started watched counts as busy from before the machine first runs it until it waits:
// time cannot step past a thread that has yet to be scheduled. Once it has ended it is not watched.
TEST_F(VirtualClock, StartedThreadIsBusyFromItsStartUntilItFirstWaits) {
  bool stop = false;
  Clock::HoldNewThreads();
  std::thread thread = Clock::StartWatchedThread([&] {
    std::unique_lock lock(Clock::WaitLock());
    while (!stop) Clock::WaitUntil(lock, Clock::Infinite);
  });
  EXPECT_FALSE(Clock::WaitForIdleThreads(Clock::TicksPerMillisecond * 50)) << "a thread not yet run counted as idle";
  Clock::ReleaseNewThreads();
  EXPECT_TRUE(Clock::WaitForIdleThreads()) << "the thread waits";
  {
    std::lock_guard guard(Clock::WaitLock());
    stop = true;
    Clock::NotifyAll();
  }
  thread.join();
  // With no watched thread left, even a zero bound succeeds.
  EXPECT_TRUE(Clock::WaitForIdleThreads(0)) << "an ended thread is no longer watched";
}

TEST(RealClock, NeverRunsBackwardsAcrossModeSwitches) {
  LONGLONG before = Clock::Now();
  // Real time must resume at or after the virtual time it left, here one second ahead.
  Clock::UseVirtualTime(before + Clock::TicksPerSecond);
  Clock::UseRealTime();
  EXPECT_GE(Clock::Now(), before + Clock::TicksPerSecond);
}

TEST(RealClock, WaitForDistantDeadlineEndsWhenNotified) {
  // The lock is held before the notifier starts, so the notification cannot come before this
  // thread waits; the deadline is never reached.
  std::unique_lock lock(Clock::WaitLock());
  std::thread notifier([] {
    std::lock_guard guard(Clock::WaitLock());  // gets in only once the waiter below waits
    Clock::NotifyAll();
  });
  EXPECT_TRUE(Clock::WaitUntil(lock, Clock::Infinite - 1));
  lock.unlock();
  notifier.join();
}

}  // namespace
