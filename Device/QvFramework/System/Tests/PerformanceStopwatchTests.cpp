/*
 * Drives the microsecond clock and the stopwatch on a virtual clock. Each test starts it eleven
 * days in and moves it only when told, so every expected reading is exact and the large-counter
 * arithmetic is exercised.
 */
#include "Device/QvFramework/System/PerformanceStopwatch.h"

#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Ten clock ticks per microsecond, so AdvanceMicroseconds(40) moves the clock 400 ticks.
constexpr LONGLONG TicksPerMicrosecond = 10;

class PerformanceStopwatchTest : public ::testing::Test {
 protected:
  // Eleven days into the counter: the product counter x 1,000,000 no longer fits 64 bits.
  void SetUp() override { Platform::Clock::UseVirtualTime(11LL * 86'400 * Platform::Clock::TicksPerSecond); }
  void TearDown() override { Platform::Clock::UseRealTime(); }

  static void AdvanceMicroseconds(LONGLONG microseconds) {
    Platform::Clock::AdvanceBy(microseconds * TicksPerMicrosecond);
  }
};

// Each test runs in a process of its own, so these are the process's first calls.
TEST_F(PerformanceStopwatchTest, FirstCallsOnSeveralThreadsShareOneBase) {
  constexpr int Threads = 8;
  std::vector<LONGLONG> readings(Threads, -1);
  {
    // The latch holds all eight threads until each has arrived, so their first calls overlap.
    std::latch ready(Threads);
    std::vector<std::jthread> callers;
    for (int index = 0; index < Threads; ++index) {
      callers.emplace_back([&readings, &ready, index] {
        ready.arrive_and_wait();
        readings[index] = Qv::GetMicroseconds();
      });
    }
  }
  for (int index = 0; index < Threads; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(readings[index], 0) << "the clock stands still, so every caller reads the base";
  }
  AdvanceMicroseconds(40);
  EXPECT_EQ(Qv::GetMicroseconds(), 40);
}

TEST_F(PerformanceStopwatchTest, MicrosecondsFollowTheClockAfterDaysOfUptime) {
  const LONGLONG start = Qv::GetMicroseconds();
  const struct {
    LONGLONG advance;
    LONGLONG total;
  } steps[] = {{1, 1}, {1499, 1500}, {0, 1500}, {2'000'000, 2'001'500}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.total);
    AdvanceMicroseconds(step.advance);
    EXPECT_EQ(Qv::GetMicroseconds() - start, step.total);
  }
}

TEST_F(PerformanceStopwatchTest, ANeverStartedStopwatchReportsZero) {
  Qv::PerformanceStopwatch stopwatch;
  AdvanceMicroseconds(500);
  // Both stored times are still 0 and the stopwatch is not running, so 0 - 0 = 0.
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 0);
}

TEST_F(PerformanceStopwatchTest, ElapsedGrowsWhileRunningAndFreezesWhenStopped) {
  Qv::PerformanceStopwatch stopwatch;
  stopwatch.Start();
  AdvanceMicroseconds(2500);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 2500);
  AdvanceMicroseconds(500);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 3000);
  stopwatch.Stop();
  AdvanceMicroseconds(7000);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 3000);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 3000);
  // Start resets the start time, so the elapsed 10 does not add the earlier 3000.
  stopwatch.Start();
  AdvanceMicroseconds(10);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 10) << "a restart measures from the new start";
}

}  // namespace
