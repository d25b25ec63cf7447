#include "Device/ASIO/Common/StreamClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>

namespace {

using KestrelAsio::StreamClock;

constexpr double Rate = 48000.0;
constexpr ULONGLONG StartNs = 5000000000;

ULONGLONG Join(ULONG hi, ULONG lo) { return (static_cast<ULONGLONG>(hi) << 32) | lo; }
ULONGLONG PositionOf(const StreamClock::Reading& reading) { return Join(reading.position.hi, reading.position.lo); }
ULONGLONG StampOf(const StreamClock::Reading& reading) { return Join(reading.stamp.hi, reading.stamp.lo); }

// Nanoseconds of `frames` at Rate, as the clock rounds them.
ULONGLONG Ns(ULONGLONG frames) { return static_cast<ULONGLONG>(std::llround(frames * 1e9 / Rate)); }

// The first switch reports the position the stream started at with the counter's time; each next
// one the frames served before it, carried into the high word past 2^32 (6.2 hours at 192 kHz).
TEST(StreamClockTest, PositionsCountFromTheStartAndCarryIntoTheHighWord) {
  constexpr ULONGLONG First = 0x100000000ULL - 512;
  StreamClock clock;
  clock.Start(First);
  const struct {
    ULONG hi;
    ULONG lo;
  } expected[] = {{0, 0xFFFFFE00}, {0, 0xFFFFFF00}, {1, 0}, {1, 256}};
  for (ULONG n = 0; n < std::size(expected); ++n) {
    SCOPED_TRACE(testing::Message() << "switch " << n);
    const StreamClock::Reading reading = clock.Advance(256, Rate, StartNs + Ns(256 * n) + (n == 0 ? 0 : 999));
    EXPECT_EQ(reading.position.hi, expected[n].hi);
    EXPECT_EQ(reading.position.lo, expected[n].lo);
    EXPECT_EQ(StampOf(reading), StartNs + Ns(256 * n));
    EXPECT_EQ(PositionOf(clock.Last()), PositionOf(reading));
  }
}

TEST(StreamClockTest, AStartForgetsTheStreamBefore) {
  StreamClock clock;
  clock.Start(0);
  clock.Advance(256, Rate, StartNs);
  clock.Advance(256, Rate, StartNs + Ns(256));
  clock.Start(0);
  EXPECT_EQ(PositionOf(clock.Last()), 0u);
  EXPECT_EQ(StampOf(clock.Last()), 0u);
  const StreamClock::Reading first = clock.Advance(256, Rate, 2 * StartNs);
  EXPECT_EQ(PositionOf(first), 0u);
  EXPECT_EQ(StampOf(first), 2 * StartNs);
}

// Switches of 16 frames come three to a millisecond: a counter that moves by whole milliseconds
// still gives each switch its own stamp, the interpolated one.
TEST(StreamClockTest, StampsOfSwitchesWithinOneTickAreDistinctAndRising) {
  StreamClock clock;
  clock.Start(0);
  ULONGLONG before = 0;
  for (ULONG n = 0; n < 300; ++n) {
    SCOPED_TRACE(testing::Message() << "switch " << n);
    const ULONGLONG now = StartNs + Ns(16 * n) / 1000000 * 1000000;
    const ULONGLONG stamp = StampOf(clock.Advance(16, Rate, now));
    EXPECT_EQ(stamp, StartNs + Ns(16 * n));
    if (n > 0) {
      EXPECT_GT(stamp, before);
    }
    before = stamp;
  }
}

// The counter running late of the interpolation by more than the slack (the device's clock drifts,
// or the rate changed) moves the anchor to the counter's time; the stamps still rise.
TEST(StreamClockTest, TheAnchorFollowsTheCounterBeyondTheSlack) {
  const struct {
    const char* name;
    double rate;
    LONGLONG offNs;  // of the counter from the interpolation at the third switch
    bool anchored;   // the stamp is the counter's
  } cases[] = {
      {"within the slack", Rate, static_cast<LONGLONG>(StreamClock::SlackNs(256, Rate)), false},
      {"late beyond it", Rate, static_cast<LONGLONG>(StreamClock::SlackNs(256, Rate)) + 1, true},
      {"a new rate", 96000.0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamClock clock;
    clock.Start(0);
    clock.Advance(256, Rate, StartNs);
    clock.Advance(256, Rate, StartNs + Ns(256));
    const ULONGLONG now = StartNs + Ns(512) + c.offNs + (c.rate == Rate ? 0 : 7);
    const ULONGLONG stamp = StampOf(clock.Advance(256, c.rate, now));
    EXPECT_EQ(stamp, c.anchored ? now : StartNs + Ns(512));
    const ULONGLONG next = StampOf(clock.Advance(256, c.rate, now + 1));
    EXPECT_GT(next, stamp);
    if (c.anchored) {
      EXPECT_EQ(next, now + static_cast<ULONGLONG>(std::llround(256 * 1e9 / c.rate)));
    }
  }
}

// A counter that goes back (or stands still past the slack) never makes a stamp repeat or fall.
TEST(StreamClockTest, ACounterGoingBackStillGivesRisingStamps) {
  StreamClock clock;
  clock.Start(0);
  const ULONGLONG first = StampOf(clock.Advance(256, Rate, StartNs));
  const ULONGLONG second = StampOf(clock.Advance(256, Rate, StartNs - 1000000000));
  const ULONGLONG third = StampOf(clock.Advance(256, Rate, StartNs - 1000000000));
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
}

// The switch thread advances while another thread reads: every reading is one switch's position with
// that switch's stamp, also as the count crosses into the high word.
TEST(StreamClockTest, ReadingsFromAnotherThreadAreNeverTorn) {
  constexpr ULONG Switches = 200000;
  constexpr ULONGLONG First = 0x100000000ULL - 256ULL * Switches / 2;
  StreamClock clock;
  clock.Start(First);
  clock.Advance(256, Rate, StartNs);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (ULONG n = 1; n < Switches; ++n) clock.Advance(256, Rate, StartNs + Ns(256 * n));
    done = true;
  });
  ULONGLONG torn = 0;
  ULONGLONG reads = 0;
  while (!done) {
    const StreamClock::Reading reading = clock.Last();
    const ULONGLONG frames = PositionOf(reading) - First;
    if (frames % 256 != 0 || frames >= 256ULL * Switches || StampOf(reading) != StartNs + Ns(frames)) ++torn;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " readings";
  EXPECT_EQ(PositionOf(clock.Last()), First + 256ULL * (Switches - 1));
}

}  // namespace
