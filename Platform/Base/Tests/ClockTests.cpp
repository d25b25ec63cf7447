#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(Clock::Now(), 1000 + 2 * Steps);
}

TEST_F(VirtualClock, RunningBackwardsFailsLoudly) {
  EXPECT_DEATH(Clock::AdvanceTo(10), "cannot run backwards");
}

TEST(RealClock, NeverRunsBackwardsAcrossModeSwitches) {
  LONGLONG before = Clock::Now();
  Clock::UseVirtualTime(before + Clock::TicksPerSecond);
  Clock::UseRealTime();
  EXPECT_GE(Clock::Now(), before + Clock::TicksPerSecond);
}

TEST(RealClock, WaitForDistantDeadlineEndsWhenNotified) {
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
