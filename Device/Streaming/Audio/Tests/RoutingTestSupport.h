// Small builders shared by the routing tests.
#pragma once

#include "Device/Streaming/Audio/SegmentList.h"

#include <vector>

// The masked count is the number of set mask bits, so 0b1010 gives 2 masked channels out of
// however many the segment has.
inline StreamSegment Segment(SampleFormat format, ULONGLONG channels, ULONG mask = 0) {
  StreamSegment segment{};
  segment.Format = format;
  segment.ChannelCount = channels;
  segment.ChannelMask = mask;
  segment.MaskedChannelCount = static_cast<ULONGLONG>(__builtin_popcount(mask));
  return segment;
}

// The list points into the vector's storage, so it is valid only while that vector lives and is
// not resized.
inline SegmentList ListOf(const std::vector<StreamSegment>& segments) { return {segments.size(), segments.data()}; }
