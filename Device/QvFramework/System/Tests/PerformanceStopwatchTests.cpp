#include "Device/QvFramework/System/PerformanceStopwatch.h"

#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

namespace {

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
  stopwatch.Start();
  AdvanceMicroseconds(10);
  EXPECT_EQ(stopwatch.GetElapsedMicroseconds(), 10) << "a restart measures from the new start";
}

}  // namespace
