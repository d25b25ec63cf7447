// Segment bookkeeping: audio travels as a list of interleaved buffers (segments), each with its own
// format and channel count, some channels of which carry no audio. Channels are numbered through
// the list in order, masked ones included; routing walks the unmasked ones in runs of adjacent
// channels.
#pragma once

#include "Device/Streaming/Configuration/StreamSegment.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

// A stretch of adjacent channels inside one segment.
struct ChannelRun {
  SampleFormat Format;
  ULONG SegmentChannels;  // the interleave step, in samples
  ULONG FirstChannel;     // within the segment
  ULONG Channels;
  ULONG Segment;
};
static_assert(sizeof(ChannelRun) == 20);

// A position in a list: a segment and a channel within it.
struct SegmentPosition {
  ULONG Segment;
  ULONG Channel;
};

// A count of segments and, borrowed, that many entries. A buffer table goes with a list: one buffer
// per segment, any of which may be null (its channels are then skipped).
struct SegmentList {
  ULONGLONG Count;
  const StreamSegment* Segments;

  // Runs over all segments.
  ULONG CountRuns() const;
  // Channels carrying audio: the channel counts less the masked counts (a masked count above its
  // channel count counts as the whole segment).
  ULONGLONG GetAudioChannelCount() const;
  // The sum of the channel counts.
  ULONGLONG GetChannelCount() const;
  // Whether list channel `channel` exists, is addressable and is not masked.
  bool IsAudioChannel(ULONGLONG channel) const;
  // Moves `at` to the next run at or after it, moving on to later segments as needed; false with
  // `at` past the last segment when there is none.
  bool NextRun(SegmentPosition& at, ULONG& length) const;
  // 0 with the first audio channel, or E_FAIL when no segment has one.
  HRESULT FirstAudioChannel(ULONG& segment, ULONG& channel) const;
  // Where list channel `channel` lies; false when it is past the end of the list.
  bool Locate(ULONGLONG channel, SegmentPosition& at) const;
  // The segment whose first channel is list channel `channel`; false when the channel lies inside a
  // segment or past the end of the list.
  bool SegmentStartingAt(ULONGLONG channel, ULONG& segment) const;
  // Same count and the same four fields in every entry.
  bool IsSameList(const SegmentList& other) const;
  bool HasMaskedChannel() const;
};

// The run of `channels` channels from `channel` of a segment; false when the segment's channel
// count does not fit the run's 32 bits.
bool RunOfSegment(const StreamSegment& segment, ULONG segmentIndex, ULONG channel, ULONG channels, ChannelRun& run);
// Bytes of `frames` frames of a segment, in 64 bits; false when they would not fit.
bool SegmentFrameBytes(const StreamSegment& segment, ULONGLONG frames, SIZE_T& bytes);

// Moves both positions to their next runs (the first list first) and answers both runs' lengths; the
// smaller is the piece the two have in common. False as soon as either list has no further run.
bool NextRunPair(const SegmentList& first, SegmentPosition& firstAt, const SegmentList& second,
                 SegmentPosition& secondAt, ULONG& firstLength, ULONG& secondLength);
