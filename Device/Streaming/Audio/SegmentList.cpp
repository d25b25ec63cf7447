/*
 * Maps channels numbered through a list of segments to positions and walks their runs of unmasked
 * channels. Locate turns a list channel into a segment and a channel inside it, and NextRun finds
 * the next run by asking each segment's FindRun, moving on to later segments. CountRuns,
 * FirstAudioChannel and NextRunPair are built on NextRun, and their callers step the position past
 * each run themselves. The size helpers refuse values that would overflow.
 */
#include "Device/Streaming/Audio/SegmentList.h"

ULONG SegmentList::CountRuns() const {
  ULONG runs = 0;
  SegmentPosition at{0, 0};
  // NextRun finds runs at or after its position, so stepping by the run's length is what moves the
  // search past a run instead of finding it again.
  for (ULONG length = 0; NextRun(at, length); at.Channel += length) ++runs;
  return runs;
}

ULONGLONG SegmentList::GetAudioChannelCount() const {
  ULONGLONG channels = 0;
  for (ULONGLONG i = 0; i < Count; ++i) {
    const StreamSegment& s = Segments[i];
    // The masked count is capped at the channel count so the subtraction cannot wrap: a segment of
    // 8 channels with 10 masked adds 0.
    channels += s.ChannelCount - (s.MaskedChannelCount < s.ChannelCount ? s.MaskedChannelCount : s.ChannelCount);
  }
  return channels;
}

ULONGLONG SegmentList::GetChannelCount() const {
  ULONGLONG channels = 0;
  for (ULONGLONG i = 0; i < Count; ++i) channels += Segments[i].ChannelCount;
  return channels;
}

bool SegmentList::IsAudioChannel(ULONGLONG channel) const {
  SegmentPosition at{};
  if (!Locate(channel, at)) return false;
  // Locate gives channel 32 for any channel from 32 on, so list channel 40 of a 48-channel segment
  // answers false before IsMasked is asked.
  return at.Channel < 32 && !Segments[at.Segment].IsMasked(at.Channel);
}

bool SegmentList::NextRun(SegmentPosition& at, ULONG& length) const {
  // The channel resets to 0 on each new segment, so its search starts at that segment's first
  // channel.
  for (; at.Segment < Count; ++at.Segment, at.Channel = 0) {
    ULONG first = 0;
    if (Segments[at.Segment].FindRun(at.Channel, first, length)) {
      at.Channel = first;
      return true;
    }
  }
  return false;
}

HRESULT SegmentList::FirstAudioChannel(ULONG& segment, ULONG& channel) const {
  SegmentPosition at{0, 0};
  ULONG length = 0;
  if (!NextRun(at, length)) return E_FAIL;
  segment = at.Segment;
  channel = at.Channel;
  return 0;
}

bool SegmentList::Locate(ULONGLONG channel, SegmentPosition& at) const {
  for (ULONGLONG i = 0; i < Count; ++i) {
    const ULONGLONG channels = Segments[i].ChannelCount;
    if (channel < channels) {
      // Channels from 32 on are not addressable; any such position holds no run.
      at = {static_cast<ULONG>(i), channel < 32 ? static_cast<ULONG>(channel) : 32};
      return true;
    }
    // This makes the channel relative to the next segment: with segments of 8 and 4 channels, list
    // channel 10 lands in segment 1 at channel 2.
    channel -= channels;
  }
  return false;
}

bool SegmentList::SegmentStartingAt(ULONGLONG channel, ULONG& segment) const {
  SegmentPosition at{};
  if (!Locate(channel, at) || at.Channel != 0) return false;
  segment = at.Segment;
  return true;
}

bool SegmentList::IsSameList(const SegmentList& other) const {
  if (Count != other.Count) return false;
  for (ULONGLONG i = 0; i < Count; ++i) {
    if (!SameSegment(Segments[i], other.Segments[i])) return false;
  }
  return true;
}

bool SegmentList::HasMaskedChannel() const {
  for (ULONGLONG i = 0; i < Count; ++i) {
    if (Segments[i].ChannelMask != 0 || Segments[i].MaskedChannelCount != 0) return true;
  }
  return false;
}

bool NextRunPair(const SegmentList& first, SegmentPosition& firstAt, const SegmentList& second,
                 SegmentPosition& secondAt, ULONG& firstLength, ULONG& secondLength) {
  // With no run left in the first list, the second position is not moved.
  return first.NextRun(firstAt, firstLength) && second.NextRun(secondAt, secondLength);
}

bool RunOfSegment(const StreamSegment& segment, ULONG segmentIndex, ULONG channel, ULONG channels, ChannelRun& run) {
  // The run keeps the segment's 64-bit channel count in 32 bits.
  if (segment.ChannelCount > 0xFFFFFFFFULL) return false;
  run = {segment.Format, static_cast<ULONG>(segment.ChannelCount), channel, channels, segmentIndex};
  return true;
}

bool SegmentFrameBytes(const StreamSegment& segment, ULONGLONG frames, SIZE_T& bytes) {
  ULONGLONG frameBytes = 0;
  if (__builtin_mul_overflow(segment.ChannelCount, BytesPerSample(segment.Format), &frameBytes)) return false;
  return !__builtin_mul_overflow(frameBytes, frames, &bytes);
}
