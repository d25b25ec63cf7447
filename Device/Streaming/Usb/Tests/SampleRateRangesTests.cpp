/*
 * Tests ExpandRateRanges and IsPlausibleSampleRate. ExpandRateRanges reads a RANGE answer, a
 * two-byte subrange count followed by subranges of a 32-bit minimum, maximum and resolution, and
 * writes each plausible rate on each subrange's grid into a list up to a capacity, returning how
 * many it wrote. The cases cover counts that disagree with the bytes, malformed subranges, grids
 * that cross the plausible bounds, capacity limits, truncated answers and the 8000 to 768000 Hz
 * bounds.
 */
#include "Device/Streaming/Usb/SampleRateRanges.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Subrange {
  ULONG minimum, maximum, resolution;
};

// A RANGE answer as a device sends it: the count it claims, then the subranges.
std::vector<UCHAR> RangeAnswer(USHORT claimed, const std::vector<Subrange>& subranges) {
  // The claimed count goes in first as two little-endian bytes; it need not match the number of
  // subranges that follow.
  std::vector<UCHAR> bytes = {static_cast<UCHAR>(claimed), static_cast<UCHAR>(claimed >> 8)};
  for (const Subrange& s : subranges) {
    for (ULONG value : {s.minimum, s.maximum, s.resolution}) {
      // Each value is written as four bytes, lowest first.
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<UCHAR>(value >> shift));
    }
  }
  return bytes;
}

// The list is sized to the capacity, then cut to the count returned.
std::vector<ULONG> Expand(const std::vector<UCHAR>& answer, ULONG capacity = MaximumRangeRates) {
  std::vector<ULONG> rates(capacity);
  ULONG count = ExpandRateRanges(answer.data(), static_cast<ULONG>(answer.size()), rates.data(), capacity);
  rates.resize(count);
  return rates;
}

TEST(SampleRateRanges, ExpandsOnlyPlausibleRatesOfTheSubrangesReturned) {
  struct Case {
    const char* name;
    std::vector<UCHAR> answer;
    std::vector<ULONG> rates;
  } cases[] = {
      {"one rate per subrange",
       RangeAnswer(6, {{44100, 44100, 0}, {48000, 48000, 0}, {88200, 88200, 0}, {96000, 96000, 0},
                       {176400, 176400, 0}, {192000, 192000, 0}}),
       {44100, 48000, 88200, 96000, 176400, 192000}},
      {"a stepped range", RangeAnswer(1, {{44100, 52000, 3900}}), {44100, 48000, 51900}},
      {"claims more subranges than it returned", RangeAnswer(3, {{48000, 48000, 1}}), {48000}},
      {"returns more subranges than it claims", RangeAnswer(1, {{48000, 48000, 0}, {96000, 96000, 0}}), {48000}},
      {"maximum below minimum", RangeAnswer(2, {{96000, 48000, 1}, {44100, 44100, 0}}), {44100}},
      {"a span without a step", RangeAnswer(2, {{8000, 96000, 0}, {44100, 44100, 0}}), {44100}},
      {"steps below the plausible rates are skipped", RangeAnswer(1, {{4000, 16000, 4000}}), {8000, 12000, 16000}},
      {"the first step inside keeps the grid", RangeAnswer(1, {{1000, 20000, 3000}}), {10000, 13000, 16000, 19000}},
      {"steps above the plausible rates are cut", RangeAnswer(1, {{705600, 1411200, 705600}}), {705600}},
      {"zero", RangeAnswer(1, {{0, 0, 0}}), {}},
      {"the largest values do not wrap", RangeAnswer(2, {{0xFFFFFFFF, 0xFFFFFFFF, 0}, {0, 0xFFFFFFFF, 0x80000000}}), {}},
      {"no subranges", RangeAnswer(0, {}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expand(c.answer), c.rates);
  }
}

TEST(SampleRateRanges, CapsTheListAtTheCapacityAndTheLimit) {
  // One rate per hertz from 8000 is far more than the list may hold.
  std::vector<UCHAR> everyHertz = RangeAnswer(1, {{8000, 768000, 1}});
  std::vector<ULONG> rates = Expand(everyHertz, 64);
  // Even with room for 64, the list stops at MaximumRangeRates.
  ASSERT_EQ(rates.size(), MaximumRangeRates);
  EXPECT_EQ(rates.front(), 8000u);
  EXPECT_EQ(rates.back(), 8000u + MaximumRangeRates - 1);
  EXPECT_EQ(Expand(everyHertz, 3), (std::vector<ULONG>{8000, 8001, 8002}));
  // The count that is returned is capped the same way when there is no list to fill.
  EXPECT_EQ(ExpandRateRanges(everyHertz.data(), static_cast<ULONG>(everyHertz.size()), nullptr, 0), MaximumRangeRates)
      << "without a list it only counts";
}

TEST(SampleRateRanges, AnswerShorterThanItsCountGivesNothing) {
  const UCHAR one[] = {1};
  ULONG rate = 0;
  // One byte cannot hold the two-byte count.
  EXPECT_EQ(ExpandRateRanges(one, 1, &rate, 1), 0u);
  // 14 bytes is the count plus one subrange, but a null answer still gives nothing.
  EXPECT_EQ(ExpandRateRanges(nullptr, 14, &rate, 1), 0u);
  std::vector<UCHAR> cut = RangeAnswer(1, {{48000, 48000, 0}});
  cut.pop_back();
  // One byte short of the subrange its count claims, the whole answer gives nothing, not just the
  // complete part.
  EXPECT_EQ(ExpandRateRanges(cut.data(), static_cast<ULONG>(cut.size()), &rate, 1), 0u);
}

TEST(SampleRateRanges, PlausibleRatesAreEightKilohertzTo768) {
  struct Case {
    ULONGLONG rate;
    bool plausible;
  } cases[] = {{0, false}, {7999, false}, {8000, true}, {44100, true}, {768000, true}, {768001, false},
               {0x1FFFFFFFFull, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(IsPlausibleSampleRate(c.rate), c.plausible);
  }
}

}  // namespace
