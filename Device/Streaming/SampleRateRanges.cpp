/*
 * Expands a device's rate-range reply into discrete sample rates between MinimumSampleRate and
 * MaximumSampleRate. The reply is a 2-byte little-endian subrange count followed by 12-byte
 * minimum, maximum and resolution triples. With rates null, the function only counts the rates, up
 * to MaximumRangeRates.
 */
#include "Device/Streaming/SampleRateRanges.h"

namespace {

constexpr ULONG RangeHeadBytes = 2;
constexpr ULONG SubrangeBytes = 12;

ULONG ReadLong(const UCHAR* bytes) {
  return static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 | static_cast<ULONG>(bytes[2]) << 16 |
         static_cast<ULONG>(bytes[3]) << 24;
}

}  // namespace

ULONG ExpandRateRanges(const UCHAR* reply, ULONG replyBytes, PULONG rates, ULONG capacity) {
  if (reply == nullptr || replyBytes < RangeHeadBytes) return 0;
  ULONG limit = rates == nullptr || capacity > MaximumRangeRates ? MaximumRangeRates : capacity;
  ULONG claimed = static_cast<ULONG>(reply[0]) | static_cast<ULONG>(reply[1]) << 8;
  ULONG present = (replyBytes - RangeHeadBytes) / SubrangeBytes;
  // Only whole subranges in the buffer are read, e.g. 26 bytes gives 2 even if the count claims 5.
  ULONG subranges = claimed < present ? claimed : present;

  ULONG count = 0;
  for (ULONG s = 0; s < subranges && count < limit; ++s) {
    const UCHAR* subrange = reply + RangeHeadBytes + s * SubrangeBytes;
    ULONGLONG minimum = ReadLong(subrange);
    ULONGLONG maximum = ReadLong(subrange + 4);
    ULONGLONG resolution = ReadLong(subrange + 8);
    if (maximum < minimum) continue;
    // A span with a zero step would never advance, so it is skipped; a single rate gets step 1 so
    // the loop ends after it.
    if (maximum > minimum && resolution == 0) continue;
    if (maximum == minimum) resolution = 1;
    // Start at the first step inside the plausible range; 64-bit, so nothing wraps.
    ULONGLONG rate = minimum;
    // Rounds up to the first step at or above the bound: with bound 8000, minimum 1000 and step
    // 3000, (7000+2999)/3000 = 3 steps, so the start is 10000.
    if (rate < MinimumSampleRate) rate += (MinimumSampleRate - rate + resolution - 1) / resolution * resolution;
    ULONGLONG last = maximum < MaximumSampleRate ? maximum : MaximumSampleRate;
    for (; rate <= last && count < limit; rate += resolution) {
      if (rates != nullptr) rates[count] = static_cast<ULONG>(rate);
      ++count;
    }
  }
  return count;
}
