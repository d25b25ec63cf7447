// Sample rates the driver accepts from a device: the plausible range, and the expansion of a clock
// source's RANGE answer (a 16-bit subrange count, then {u32 minimum, u32 maximum, u32 resolution}
// triples) into a bounded list. The device's answer is outside input: only the subranges inside
// the bytes it returned are read, and no list grows with what it claims.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG MinimumSampleRate = 8000;
inline constexpr ULONG MaximumSampleRate = 768000;
// No real clock offers more distinct rates than this; a wider claim is cut here.
inline constexpr ULONG MaximumRangeRates = 32;

constexpr bool IsPlausibleSampleRate(ULONGLONG rate) {
  return rate >= MinimumSampleRate && rate <= MaximumSampleRate;
}

// Writes the rates of `reply` (its first `replyBytes` bytes) to `rates`, in subrange order, at
// most min(capacity, MaximumRangeRates) of them, and answers how many were written.
// - A subrange whose minimum equals its maximum gives that one rate.
// - A subrange whose maximum is below its minimum, or that spans rates with a resolution of 0,
//   gives none.
// - Otherwise minimum, minimum + resolution, ... up to the maximum.
// Rates outside MinimumSampleRate..MaximumSampleRate are left out. With `rates` null it only
// counts, up to MaximumRangeRates.
ULONG ExpandRateRanges(const UCHAR* reply, ULONG replyBytes, PULONG rates, ULONG capacity);
