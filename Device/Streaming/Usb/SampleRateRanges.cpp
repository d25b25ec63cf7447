/*
 * Expands a clock source's RANGE reply into a bounded list of rates. Only whole 12-byte subranges
 * that lie within the returned bytes after the 2-byte count are read.
 */
#include "Device/Streaming/Usb/SampleRateRanges.h"

#include "Device/Streaming/Support/LittleEndian.h"

namespace {

constexpr ULONG RangeHeadBytes = 2;
constexpr ULONG SubrangeBytes = 12;

}  // namespace

ULONG ExpandRateRanges(const UCHAR* reply, ULONG replyBytes, PULONG rates, ULONG capacity) {
  if (reply == nullptr || replyBytes < RangeHeadBytes) return 0;
  // With a null list it only counts, and the limit is MaximumRangeRates whatever capacity says.
  ULONG limit = rates == nullptr || capacity > MaximumRangeRates ? MaximumRangeRates : capacity;
  ULONG claimed = ReadLittleEndian16(reply);
  // Example: replyBytes 40 gives (40 - 2) / 12 = 3 whole subranges. The trailing partial subrange
  // is ignored, and a claimed count of 5 is cut to 3.
  ULONG present = (replyBytes - RangeHeadBytes) / SubrangeBytes;
  ULONG subranges = claimed < present ? claimed : present;

  ULONG count = 0;
  for (ULONG s = 0; s < subranges && count < limit; ++s) {
    const UCHAR* subrange = reply + RangeHeadBytes + s * SubrangeBytes;
    ULONGLONG minimum = ReadLittleEndian32(subrange);
    ULONGLONG maximum = ReadLittleEndian32(subrange + 4);
    ULONGLONG resolution = ReadLittleEndian32(subrange + 8);
    if (maximum < minimum) continue;
    if (maximum > minimum && resolution == 0) continue;
    if (maximum == minimum) resolution = 1;
    // Start at the first step inside the plausible range; 64-bit, so nothing wraps.
    ULONGLONG rate = minimum;
    // Rounds up to the first step at or above MinimumSampleRate. Example: minimum 7000 with
    // resolution 300 gives 7000 + 1299 / 300 * 300 = 8200.
    if (rate < MinimumSampleRate) rate += (MinimumSampleRate - rate + resolution - 1) / resolution * resolution;
    ULONGLONG last = maximum < MaximumSampleRate ? maximum : MaximumSampleRate;
    for (; rate <= last && count < limit; rate += resolution) {
      if (rates != nullptr) rates[count] = static_cast<ULONG>(rate);
      ++count;
    }
  }
  return count;
}
