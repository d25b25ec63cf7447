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

  // The next run of audio channels at or after `from`: its first channel and how many follow it
  // unmasked. Only channels below 32 are addressable. Without a run, `first` is the channel count
  // (at most 32) and the answer false. Callers walk a segment by starting again at first + length.
  bool FindRun(ULONG from, ULONG& first, ULONG& length) const {
    const ULONG end = ChannelCount < 32 ? static_cast<ULONG>(ChannelCount) : 32;
    length = 0;
    first = end;
    if (from >= end) return false;
    // Bit k set: channel k exists and carries audio; only those from `from` on count.
    const ULONG present = end == 32 ? 0xFFFFFFFF : (1u << end) - 1;
    const ULONG audio = ~ChannelMask & present & (0xFFFFFFFF << from);
    if (audio == 0) return false;
    first = static_cast<ULONG>(__builtin_ctz(audio));
    const ULONG run = audio >> first;
    length = ~run == 0 ? 32 - first : static_cast<ULONG>(__builtin_ctz(~run));
    return true;
  }

  // Channel below 32 whose mask bit says it carries no audio.
  bool IsMasked(ULONG channel) const { return (ChannelMask >> channel & 1) != 0; }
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
