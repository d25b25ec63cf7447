#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Audio/SampleConverter.h"

#include <cstring>

namespace {

// Bytes of one interleaved frame of the run's segment, when the run lies inside the segment and
// the frame fits a converter's 32-bit stride.
bool RunStride(const ChannelRun& run, ULONG& stride) {
  if (static_cast<ULONGLONG>(run.FirstChannel) + run.Channels > run.SegmentChannels) return false;
  const ULONGLONG bytes = static_cast<ULONGLONG>(run.SegmentChannels) * BytesPerSample(run.Format);
  if (bytes > 0xFFFFFFFFULL) return false;
  stride = static_cast<ULONG>(bytes);
  return true;
}

bool IsPlain(const SampleGain* gains, ULONG channels) {
  if (gains == nullptr) return true;
  for (ULONG k = 0; k < channels; ++k) {
    if (gains[k] != SAMPLE_GAIN_UNITY) return false;
  }
  return true;
}

// The channel's first sample in a segment buffer at frame 0.
template <typename Byte>
Byte* ChannelStart(Byte* buffer, const ChannelRun& run, ULONG channel) {
  return buffer + static_cast<SIZE_T>(run.FirstChannel + channel) * BytesPerSample(run.Format);
}

// Whole equal lists at unity in overwrite mode: one block copy per segment.
LONG CopySegments(ULONG frames, const SegmentList& list, const void* const* sourceBuffers, ULONGLONG sourceFrameOffset,
                  void* const* destinationBuffers, ULONGLONG destinationFrameOffset) {
  for (ULONGLONG i = 0; i < list.Count; ++i) {
    const auto* in = static_cast<const UCHAR*>(sourceBuffers[i]);
    auto* out = static_cast<UCHAR*>(destinationBuffers[i]);
    if (in == nullptr || out == nullptr) continue;
    SIZE_T bytes = 0;
    SIZE_T sourceSkip = 0;
    SIZE_T destinationSkip = 0;
    if (!SegmentFrameBytes(list.Segments[i], frames, bytes) ||
        !SegmentFrameBytes(list.Segments[i], sourceFrameOffset, sourceSkip) ||
        !SegmentFrameBytes(list.Segments[i], destinationFrameOffset, destinationSkip)) {
      return E_INVALIDARG;
    }
    memcpy(out + destinationSkip, in + sourceSkip, bytes);
  }
  return 0;
}

}  // namespace

LONG ConvertRun(ULONG frames, ULONG mix, const ChannelRun& source, const void* sourceBuffer,
                const ChannelRun& destination, void* destinationBuffer, const SampleGain* gains) {
  if (frames == 0) return 0;
  ULONG sourceStride = 0;
  ULONG destinationStride = 0;
  if (!RunStride(source, sourceStride) || !RunStride(destination, destinationStride)) return E_INVALIDARG;
  if (source.Channels != destination.Channels) return E_INVALIDARG;
  if (sourceBuffer == nullptr || destinationBuffer == nullptr) return E_INVALIDARG;
  const auto* in = static_cast<const UCHAR*>(sourceBuffer);
  auto* out = static_cast<UCHAR*>(destinationBuffer);
  const bool plain = IsPlain(gains, source.Channels);
  if (plain && source.Format == destination.Format && source.SegmentChannels == source.Channels &&
      destination.SegmentChannels == destination.Channels && !IsMixing(mix)) {
    memcpy(out, in, static_cast<SIZE_T>(frames) * sourceStride);
    return 0;
  }
  const FrameConverter converter = SelectFrameConverter(source.Format, destination.Format, mix);
  const GainFrameConverter gainConverter = SelectGainFrameConverter(source.Format, destination.Format, mix);
  if (converter == nullptr || gainConverter == nullptr) return 0;
  // Adjacent channels with one gain convert together, in one pass over the frames.
  for (ULONG k = 0; k < source.Channels;) {
    const SampleGain gain = plain ? SAMPLE_GAIN_UNITY : gains[k];
    ULONG end = k + 1;
    while (end < source.Channels && (plain || gains[end] == gain)) ++end;
    const UCHAR* from = ChannelStart(in, source, k);
    UCHAR* to = ChannelStart(out, destination, k);
    if (gain == SAMPLE_GAIN_UNITY) {
      converter(from, sourceStride, to, destinationStride, frames, end - k);
    } else {
      gainConverter(from, sourceStride, to, destinationStride, frames, end - k, gain);
    }
    k = end;
  }
  return 0;
}

LONG ConvertSegments(ULONG frames, ULONG channels, ULONG mix, const SegmentList& source,
                     const void* const* sourceBuffers, ULONGLONG sourceFirst, ULONGLONG sourceFrameOffset,
                     const SegmentList& destination, void* const* destinationBuffers, ULONGLONG destinationFirst,
                     ULONGLONG destinationFrameOffset, const SampleGain* gains) {
  if (frames == 0) return 0;
  // Gains other than unity must reach the samples, so only a plain route moves as a block.
  if (source.IsSameList(destination) && sourceFirst == 0 && destinationFirst == 0 &&
      channels == source.GetChannelCount() && !IsMixing(mix) && !source.HasMaskedChannel() &&
      IsPlain(gains, channels)) {
    return CopySegments(frames, source, sourceBuffers, sourceFrameOffset, destinationBuffers, destinationFrameOffset);
  }
  SegmentPosition from{};
  SegmentPosition to{};
  if (!source.Locate(sourceFirst, from) || !destination.Locate(destinationFirst, to)) return 0;
  ULONG length = 0;
  while (channels != 0 && NextRunPair(source, from, destination, to, length)) {
    const ULONG piece = length < channels ? length : channels;
    const auto* in = static_cast<const UCHAR*>(sourceBuffers[from.Segment]);
    auto* out = static_cast<UCHAR*>(destinationBuffers[to.Segment]);
    if (in != nullptr && out != nullptr) {
      const StreamSegment& sourceSegment = source.Segments[from.Segment];
      const StreamSegment& destinationSegment = destination.Segments[to.Segment];
      ChannelRun sourceRun{};
      ChannelRun destinationRun{};
      SIZE_T sourceSkip = 0;
      SIZE_T destinationSkip = 0;
      if (!RunOfSegment(sourceSegment, from.Segment, from.Channel, piece, sourceRun) ||
          !RunOfSegment(destinationSegment, to.Segment, to.Channel, piece, destinationRun) ||
          !SegmentFrameBytes(sourceSegment, sourceFrameOffset, sourceSkip) ||
          !SegmentFrameBytes(destinationSegment, destinationFrameOffset, destinationSkip)) {
        return E_INVALIDARG;
      }
      const LONG result =
          ConvertRun(frames, mix, sourceRun, in + sourceSkip, destinationRun, out + destinationSkip, gains);
      if (result < 0) return result;
    }
    from.Channel += piece;
    to.Channel += piece;
    if (gains != nullptr) gains += piece;
    channels -= piece;
  }
  return 0;
}

LONG MixRunThroughMatrix(ULONG frames, ULONG mix, const RoutingMatrix& matrix, const ChannelRun& source,
                         const void* sourceBuffer, ULONGLONG firstRow, const ChannelRun& destination,
                         void* destinationBuffer, ULONGLONG firstColumn) {
  if (frames == 0) return 0;
  ULONG sourceStride = 0;
  ULONG destinationStride = 0;
  if (!RunStride(source, sourceStride) || !RunStride(destination, destinationStride)) return E_INVALIDARG;
  if (sourceBuffer == nullptr || destinationBuffer == nullptr) return E_INVALIDARG;
  const SampleConverter converter = SelectSampleConverter(source.Format, destination.Format, mix);
  const GainSampleConverter gainConverter = SelectGainSampleConverter(source.Format, destination.Format, mix);
  if (converter == nullptr || gainConverter == nullptr) return 0;
  const ULONGLONG rowCount = matrix.GetRowCount();
  const ULONGLONG columnCount = matrix.GetColumnCount();
  for (ULONG i = 0; i < source.Channels && firstRow < rowCount && i < rowCount - firstRow; ++i) {
    const ULONGLONG row = firstRow + i;
    if (IsMixing(mix) && matrix.IsSilentRow(row)) continue;
    const bool identity = IsMixing(mix) && matrix.IsIdentityRow(row);
    const SampleGain* gains = matrix.Row(row);
    const UCHAR* from = ChannelStart(static_cast<const UCHAR*>(sourceBuffer), source, i);
    for (ULONG j = 0; j < destination.Channels && firstColumn < columnCount && j < columnCount - firstColumn; ++j) {
      const ULONGLONG column = firstColumn + j;
      if (identity && column != row) continue;
      UCHAR* to = ChannelStart(static_cast<UCHAR*>(destinationBuffer), destination, j);
      if (gains[column] == SAMPLE_GAIN_UNITY) {
        converter(from, sourceStride, to, destinationStride, frames);
      } else {
        gainConverter(from, sourceStride, to, destinationStride, frames, gains[column]);
      }
    }
  }
  return 0;
}

LONG MeasurePeaks(ULONG frames, const ChannelRun& run, const void* buffer, ULONG* peaks) {
  if (frames == 0) return 0;
  if (buffer == nullptr || peaks == nullptr) return E_INVALIDARG;
  ULONG stride = 0;
  if (!RunStride(run, stride)) return E_INVALIDARG;
  const PeakMeter meter = SelectPeakMeter(run.Format);
  if (meter == nullptr) return 0;
  for (ULONG k = 0; k < run.Channels; ++k)
    meter(ChannelStart(static_cast<const UCHAR*>(buffer), run, k), stride, frames, &peaks[k]);
  return 0;
}
