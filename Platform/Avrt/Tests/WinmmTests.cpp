/*
 * Tests the counting timer-period calls: begins and ends pair by period, out-of-range periods and
 * unmatched ends are refused, and counts stay exact when many threads call at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Avrt/Winmm.h"

namespace {

TEST(WinmmTest, EveryBeginIsCountedUntilItsEnd) {
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
  // Two begins of 1 and one of 5 leave period 1 at 2 and all periods together at 3.
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(1), 2u);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 3u);
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(1), 1u);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  // The counts are process-wide, so each test closes everything it opened, leaving none for the
  // next.
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
}

TEST(WinmmTest, RefusesPeriodsOutOfRangeAndEndsWithoutBegin) {
  struct Case {
    UINT period;
    MMRESULT begin;
  };
  for (const Case& c :
       {Case{0, TIMERR_NOCANDO}, Case{TimerPeriodMax + 1, TIMERR_NOCANDO}, Case{TimerPeriodMax, TIMERR_NOERROR}}) {
    SCOPED_TRACE(c.period);
    EXPECT_EQ(timeBeginPeriod(c.period), c.begin);
    EXPECT_EQ(timeEndPeriod(c.period), c.begin) << "an end matches only a begin that succeeded";
    // In every case a second end finds no open request.
    EXPECT_EQ(timeEndPeriod(c.period), TIMERR_NOCANDO);
  }
  EXPECT_EQ(timeBeginPeriod(2), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO) << "an end must name the period of its begin";
  EXPECT_EQ(timeEndPeriod(2), TIMERR_NOERROR);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
}

TEST(WinmmTest, CountsStayExactUnderConcurrentRequests) {
  constexpr int ThreadCount = 8;
  constexpr int Rounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([] {
      for (int round = 0; round < Rounds; ++round) timeBeginPeriod(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads of 5000 begins make 40000 open requests on period 1; any lost increment would show
  // here.
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(1), static_cast<UINT>(ThreadCount * Rounds));
  threads.clear();
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([] {
      for (int round = 0; round < Rounds; ++round) EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
}

}  // namespace
