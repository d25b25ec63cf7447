/*
 * Checks that every Win32 time source reads the same clock, by setting virtual time to chosen
 * values. The cases cover a sub-millisecond remainder, which is truncated, and a value just past
 * 2^32 ms, where the 32-bit counts wrap and the 64-bit count does not.
 */
#include "Platform/Win32/Objects/Time.h"

#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

namespace {

namespace Clock = Platform::Clock;

struct TimeTest : ::testing::Test {
  // Restores real time, so a virtual setting does not carry over into later tests.
  void TearDown() override { Clock::UseRealTime(); }
};

TEST_F(TimeTest, EveryTimeSourceReadsTheOneClock) {
  constexpr LONGLONG Ms = Clock::TicksPerMillisecond;
  constexpr LONGLONG Wrap = 0x100000000LL * Ms;  // 2^32 ms, where the 32-bit counts wrap
  // For example, 1500 ms plus 7 ticks gives 1500, and 2^32 ms plus 5 ms gives 5 from the 32-bit
  // counts but 0x100000005 from GetTickCount64.
  struct Case {
    LONGLONG clock;
    DWORD ticks;
    ULONGLONG ticks64;
  } cases[] = {
      {0, 0, 0},
      {Ms - 1, 0, 0},
      {1500 * Ms + 7, 1500, 1500},
      {Wrap + 5 * Ms, 5, 0x100000005ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    Clock::UseVirtualTime(c.clock);
    EXPECT_EQ(GetTickCount(), c.ticks);
    EXPECT_EQ(timeGetTime(), c.ticks);
    EXPECT_EQ(GetTickCount64(), c.ticks64);
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    EXPECT_TRUE(QueryPerformanceCounter(&counter));
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    // At 10,000,000 ticks per second the counter is the raw clock value, with no scaling.
    EXPECT_EQ(counter.QuadPart, c.clock);
  }
}

}  // namespace
