// One interleaved buffer's description: its sample format, its channels, and which of them carry no
// audio. Configuration records hold arrays of these; the routing layer walks them.
#pragma once

#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Platform/Base/Types.h"

#include <cstddef>

struct StreamSegment {
  SampleFormat Format;
  ULONG Reserved1;
  ULONGLONG ChannelCount;        // at most 32 are addressable
  ULONGLONG MaskedChannelCount;  // channels that carry no audio
  ULONG ChannelMask;             // bit k set: channel k carries no audio
  ULONG Reserved2;

  bool operator==(const StreamSegment&) const = default;  // every word, the reserved ones too
};
static_assert(sizeof(StreamSegment) == 32);
static_assert(offsetof(StreamSegment, ChannelCount) == 8);
static_assert(offsetof(StreamSegment, MaskedChannelCount) == 16);
static_assert(offsetof(StreamSegment, ChannelMask) == 24);

// Segments are the same when format, channel count, masked count and mask agree; the reserved
// words do not count.
inline bool SameSegment(const StreamSegment& a, const StreamSegment& b) {
  return a.Format == b.Format && a.ChannelCount == b.ChannelCount && a.MaskedChannelCount == b.MaskedChannelCount &&
         a.ChannelMask == b.ChannelMask;
}
