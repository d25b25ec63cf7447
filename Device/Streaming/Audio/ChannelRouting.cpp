/*
 * Routes audio channels between segment buffers. ConvertSegments walks paired channel runs of a
 * source and a destination segment list. Each pair goes either to ConvertMonoSegments, when one
 * side is several adjacent mono segments, or to ConvertRun as a pair of ChannelRuns. Whole
 * identical lists at unity go to CopySegments instead. MixRunThroughMatrix applies a RoutingMatrix
 * to one run pair, either overwriting from its last row or batching non-silent cells for a matrix
 * mixer, and MeasurePeaks hands a run to a peak meter. Converters are chosen per call from the two
 * formats and `mix`, and a missing converter writes nothing and answers 0.
 */
#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Audio/SampleConverter.h"

#include <cstring>

namespace {

// Bytes of one interleaved frame of the run's segment, when the run lies inside the segment and
// the frame fits a converter's 32-bit stride.
bool RunStride(const ChannelRun& run, ULONG& stride) {
  // Widened to 64 bits so FirstChannel + Channels cannot wrap; FirstChannel 6 with Channels 3 in
  // an 8-channel segment gives 9 > 8 and fails.
  if (static_cast<ULONGLONG>(run.FirstChannel) + run.Channels > run.SegmentChannels) return false;
  // The stride spans the whole segment frame, not just the run: 8 channels of 3-byte samples put
  // 24 bytes between one frame's sample and the next.
  const ULONGLONG bytes = static_cast<ULONGLONG>(run.SegmentChannels) * BytesPerSample(run.Format);
  if (bytes > 0xFFFFFFFFULL) return false;
  stride = static_cast<ULONG>(bytes);
  return true;
}

// True when no gain would change a sample: a null array, or each of the first `channels` gains at
// unity; zero channels also count as plain.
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
  // The offset is the run's first channel plus `channel`, times the sample width: FirstChannel 2,
  // channel 1 and 4-byte samples land 12 bytes in.
  return buffer + static_cast<SIZE_T>(run.FirstChannel + channel) * BytesPerSample(run.Format);
}

ULONGLONG Smaller(ULONGLONG a, ULONGLONG b) { return a < b ? a : b; }

// Whole equal lists at unity in overwrite mode: one block copy per segment.
LONG CopySegments(ULONG frames, const SegmentList& list, const void* const* sourceBuffers, ULONGLONG sourceFrameOffset,
                  void* const* destinationBuffers, ULONGLONG destinationFrameOffset) {
  for (ULONGLONG i = 0; i < list.Count; ++i) {
    const auto* in = static_cast<const UCHAR*>(sourceBuffers[i]);
    auto* out = static_cast<UCHAR*>(destinationBuffers[i]);
    // A null buffer on either side skips that segment; a rejected byte count or offset ends the
    // loop with E_INVALIDARG, leaving earlier segments already copied.
    if (in == nullptr || out == nullptr) continue;
    SIZE_T bytes = 0;
    SIZE_T sourceSkip = 0;
    SIZE_T destinationSkip = 0;
    if (!SegmentFrameBytes(list.Segments[i], frames, bytes) ||
        !SegmentFrameBytes(list.Segments[i], sourceFrameOffset, sourceSkip) ||
        !SegmentFrameBytes(list.Segments[i], destinationFrameOffset, destinationSkip)) {
      return E_INVALIDARG;
    }
    // The source and destination skips are applied separately, so one list can be read and written
    // at different frame positions.
    memcpy(out + destinationSkip, in + sourceSkip, bytes);
  }
  return 0;
}

// Matrix routing in overwrite mode: every row overwrites each column whole, so each column holds
// what the last row in range converts into it.
LONG OverwriteFromLastRow(ULONG frames, const RoutingMatrix& matrix, const ChannelRun& source, const UCHAR* in,
                          ULONG sourceStride, ULONGLONG row, ULONG lastChannel, const ChannelRun& destination,
                          UCHAR* out, ULONG destinationStride, ULONGLONG firstColumn, ULONG columns) {
  // Mix 0 is passed on purpose: this path always overwrites, whatever the caller's mix value.
  const SampleConverter converter = SelectSampleConverter(source.Format, destination.Format, 0);
  const GainSampleConverter gainConverter = SelectGainSampleConverter(source.Format, destination.Format, 0);
  // A missing converter for the format pair leaves the destination untouched and still answers 0.
  if (converter == nullptr || gainConverter == nullptr) return 0;
  const SampleGain* gains = matrix.Row(row) + firstColumn;
  // Every column reads this one source channel; the caller passes `lastChannel` as the
  // run-relative index of `row`.
  const UCHAR* from = ChannelStart(in, source, lastChannel);
  for (ULONG j = 0; j < columns; ++j) {
    UCHAR* to = ChannelStart(out, destination, j);
    if (gains[j] == SAMPLE_GAIN_UNITY) {
      converter(from, sourceStride, to, destinationStride, frames);
    } else {
      gainConverter(from, sourceStride, to, destinationStride, frames, gains[j]);
    }
  }
  return 0;
}

// Adjacent mono segments of one format from `first`, with their buffers present: a client's
// channel buffers. How many, up to `limit`.
ULONG MonoSegmentsFrom(const SegmentList& list, const void* const* buffers, ULONG first, ULONGLONG limit) {
  ULONG count = 0;
  // Counting stops at the first segment that is not a single unmasked channel in the format of
  // segment `first`, or has no buffer; `first` is checked too, so the answer can be 0.
  for (ULONGLONG s = first; count < limit && s < list.Count; ++s, ++count) {
    const StreamSegment& segment = list.Segments[s];
    if (segment.ChannelCount != 1 || segment.IsMasked(0) || segment.Format != list.Segments[first].Format ||
        buffers[s] == nullptr) {
      break;
    }
  }
  return count;
}

// `monos` adjacent channels of one side's run against as many mono segments of the other, at unity:
// one converter, selected once, called per channel, instead of pairing the runs one by one.
LONG ConvertMonoSegments(ULONG frames, ULONG mix, const SegmentList& source, const void* const* sourceBuffers,
                         SegmentPosition from, ULONGLONG sourceFrameOffset, const SegmentList& destination,
                         void* const* destinationBuffers, SegmentPosition to, ULONGLONG destinationFrameOffset,
                         ULONG monos) {
  // One side is the multichannel run at `from` or `to`; the other is `monos` consecutive mono
  // segments starting at that side's segment, and `intoMonos` says which.
  const StreamSegment& sourceSegment = source.Segments[from.Segment];
  const StreamSegment& destinationSegment = destination.Segments[to.Segment];
  const auto* in = static_cast<const UCHAR*>(sourceBuffers[from.Segment]);
  auto* out = static_cast<UCHAR*>(destinationBuffers[to.Segment]);
  if (in == nullptr || out == nullptr) return 0;
  SIZE_T sourceSkip = 0;
  SIZE_T destinationSkip = 0;
  // ChannelCount must fit 32 bits before it is multiplied into a stride below.
  if (sourceSegment.ChannelCount > 0xFFFFFFFFULL || destinationSegment.ChannelCount > 0xFFFFFFFFULL ||
      !SegmentFrameBytes(sourceSegment, sourceFrameOffset, sourceSkip) ||
      !SegmentFrameBytes(destinationSegment, destinationFrameOffset, destinationSkip)) {
    return E_INVALIDARG;
  }
  const FrameConverter converter = SelectFrameConverter(sourceSegment.Format, destinationSegment.Format, mix);
  if (converter == nullptr) return 0;
  const ULONG sourceWidth = BytesPerSample(sourceSegment.Format);
  const ULONG destinationWidth = BytesPerSample(destinationSegment.Format);
  // For a mono segment the stride is just the sample width, so one converter call steps through a
  // mono buffer and an interleaved one alike.
  const auto sourceStride = static_cast<ULONG>(sourceSegment.ChannelCount * sourceWidth);
  const auto destinationStride = static_cast<ULONG>(destinationSegment.ChannelCount * destinationWidth);
  const bool intoMonos = destinationSegment.ChannelCount == 1;
  // 24- and 32-bit samples copied as they are (a client at the device's format) move four channels
  // at a time.
  const bool copyFour = !IsMixing(mix) && sourceSegment.Format == destinationSegment.Format &&
                        (sourceWidth == 3 || sourceWidth == 4);
  ULONG k = 0;
  // With 6 monos, one four-channel pass handles channels 0 to 3 and the loop below handles 4 and 5
  // one at a time.
  for (; copyFour && k + 4 <= monos; k += 4) {
    if (intoMonos) {
      void* targets[4];
      for (ULONG m = 0; m < 4; ++m) {
        // Every mono buffer uses the skip computed for the first mono segment; MonoSegmentsFrom
        // accepted only one-channel segments of one format.
        targets[m] = static_cast<UCHAR*>(destinationBuffers[to.Segment + k + m]) + destinationSkip;
      }
      const UCHAR* samples = in + sourceSkip + static_cast<SIZE_T>(from.Channel + k) * sourceWidth;
      (sourceWidth == 4 ? ScatterFour32 : ScatterFour24)(samples, sourceStride, targets, frames);
    } else {
      const void* samples[4];
      for (ULONG m = 0; m < 4; ++m) {
        samples[m] = static_cast<const UCHAR*>(sourceBuffers[from.Segment + k + m]) + sourceSkip;
      }
      UCHAR* target = out + destinationSkip + static_cast<SIZE_T>(to.Channel + k) * destinationWidth;
      (sourceWidth == 4 ? GatherFour32 : GatherFour24)(samples, target, destinationStride, frames);
    }
  }
  // Whatever the four-channel loop left, or every channel when mixing or when formats or widths
  // differ, goes through the frame converter one channel per call.
  for (; k < monos; ++k) {
    const UCHAR* samples = intoMonos ? in + sourceSkip + static_cast<SIZE_T>(from.Channel + k) * sourceWidth
                                     : static_cast<const UCHAR*>(sourceBuffers[from.Segment + k]) + sourceSkip;
    UCHAR* target = intoMonos ? static_cast<UCHAR*>(destinationBuffers[to.Segment + k]) + destinationSkip
                              : out + destinationSkip + static_cast<SIZE_T>(to.Channel + k) * destinationWidth;
    converter(samples, sourceStride, target, destinationStride, frames, 1);
  }
  return 0;
}

}  // namespace

LONG ConvertRun(ULONG frames, ULONG mix, const ChannelRun& source, const void* sourceBuffer,
                const ChannelRun& destination, void* destinationBuffer, const SampleGain* gains) {
  // Zero frames answer 0 before any check, so even an invalid run or a null buffer succeeds here.
  if (frames == 0) return 0;
  ULONG sourceStride = 0;
  ULONG destinationStride = 0;
  if (!RunStride(source, sourceStride) || !RunStride(destination, destinationStride)) return E_INVALIDARG;
  if (source.Channels != destination.Channels) return E_INVALIDARG;
  if (sourceBuffer == nullptr || destinationBuffer == nullptr) return E_INVALIDARG;
  const auto* in = static_cast<const UCHAR*>(sourceBuffer);
  auto* out = static_cast<UCHAR*>(destinationBuffer);
  const bool plain = IsPlain(gains, source.Channels);
  // A block copy is correct only when both runs are whole segments in one format: then frames x
  // stride bytes are contiguous in both buffers.
  if (plain && source.Format == destination.Format && source.SegmentChannels == source.Channels &&
      destination.SegmentChannels == destination.Channels && !IsMixing(mix)) {
    memcpy(out, in, static_cast<SIZE_T>(frames) * sourceStride);
    return 0;
  }
  const FrameConverter converter = SelectFrameConverter(source.Format, destination.Format, mix);
  const GainFrameConverter gainConverter = SelectGainFrameConverter(source.Format, destination.Format, mix);
  // A missing converter skips the run; 0 then means nothing was written.
  if (converter == nullptr || gainConverter == nullptr) return 0;
  // Adjacent channels with one gain convert together, in one pass over the frames.
  for (ULONG k = 0; k < source.Channels;) {
    const SampleGain gain = plain ? SAMPLE_GAIN_UNITY : gains[k];
    // Gains of unity, unity, g, g, unity give three calls: channels 0 and 1 at unity, 2 and 3 with
    // g, and 4 at unity; a plain run converts in a single call.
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
  // As in ConvertRun, zero frames answer 0 before either list is examined.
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
  ULONG sourceLength = 0;
  ULONG destinationLength = 0;
  // NextRunPair supplies the contiguous channel counts available at `from` and `to`; each pass
  // routes `piece`, the shorter of the two capped by the channels still left.
  while (channels != 0 && NextRunPair(source, from, destination, to, sourceLength, destinationLength)) {
    const ULONG length = sourceLength < destinationLength ? sourceLength : destinationLength;
    const ULONG piece = length < channels ? length : channels;
    ULONG monos = 0;
    // Mono grouping applies only when one side has a single channel and the other is wider; the
    // cap is the wider run or the channels left, so 8 source channels with 2 left allow at most 2
    // monos.
    if (destinationLength == 1 && sourceLength > 1) {
      monos = MonoSegmentsFrom(destination, destinationBuffers, to.Segment, Smaller(sourceLength, channels));
    } else if (sourceLength == 1 && destinationLength > 1) {
      monos = MonoSegmentsFrom(source, sourceBuffers, from.Segment, Smaller(destinationLength, channels));
    }
    // A lone mono, or a group whose gains are not all unity, falls through to the run-pair path
    // below.
    if (monos > 1 && IsPlain(gains, monos)) {
      const LONG result = ConvertMonoSegments(frames, mix, source, sourceBuffers, from, sourceFrameOffset, destination,
                                              destinationBuffers, to, destinationFrameOffset, monos);
      if (result < 0) return result;
      // Past the last mono segment's only channel, and on through the other side's run.
      (destinationLength == 1 ? to : from).Segment += monos - 1;
      (destinationLength == 1 ? to : from).Channel += 1;
      (destinationLength == 1 ? from : to).Channel += monos;
      // Gains advance with the channels so the next pair starts at its own gain.
      if (gains != nullptr) gains += monos;
      channels -= monos;
      continue;
    }
    const auto* in = static_cast<const UCHAR*>(sourceBuffers[from.Segment]);
    auto* out = static_cast<UCHAR*>(destinationBuffers[to.Segment]);
    // A null buffer on either side skips the pair without writing, but positions and gains still
    // advance so later pairs stay aligned.
    if (in != nullptr && out != nullptr) {
      const StreamSegment& sourceSegment = source.Segments[from.Segment];
      const StreamSegment& destinationSegment = destination.Segments[to.Segment];
      ChannelRun sourceRun{};
      ChannelRun destinationRun{};
      SIZE_T sourceSkip = 0;
      SIZE_T destinationSkip = 0;
      // Both runs are built with `piece` channels, matching the equal channel counts ConvertRun
      // requires.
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
  const ULONGLONG rowCount = matrix.GetRowCount();
  const ULONGLONG columnCount = matrix.GetColumnCount();
  // A first row or column past the matrix leaves no cell to apply: 0 without writing.
  if (firstRow >= rowCount || firstColumn >= columnCount) return 0;
  // Rows and columns are clamped to the matrix: a 6-channel source at firstRow 60 of 64 rows uses
  // 4 rows.
  const auto rows = static_cast<ULONG>(Smaller(source.Channels, rowCount - firstRow));
  const auto columns = static_cast<ULONG>(Smaller(destination.Channels, columnCount - firstColumn));
  if (rows == 0 || columns == 0) return 0;
  const auto* in = static_cast<const UCHAR*>(sourceBuffer);
  auto* out = static_cast<UCHAR*>(destinationBuffer);
  // Overwrite mode passes both the last row's matrix index and its run channel, rows - 1.
  if (!IsMixing(mix)) return OverwriteFromLastRow(frames, matrix, source, in, sourceStride, firstRow + rows - 1,
                                                  rows - 1, destination, out, destinationStride, firstColumn, columns);
  const MatrixMixer mixer = SelectMatrixMixer(source.Format, destination.Format);
  if (mixer == nullptr) return 0;
  // Cells go column by column, each column's in row order, so every destination sample takes its
  // rows' mixes in the order one converter call per row and column gave them. Silent cells (and
  // with them silent rows and the zeros of identity rows) mix nothing and are left out. A column
  // never has more cells than the matrix has rows, so a full table is mixed before the next column.
  MixCell cells[RoutingMatrixMaxRows];
  ULONG count = 0;
  for (ULONG j = 0; j < columns; ++j) {
    // Flush before a column whose worst case, one cell per row, would overflow the table, so no
    // column's cells are split across mixer calls.
    if (count + rows > RoutingMatrixMaxRows) {
      mixer(in, sourceStride, out, destinationStride, frames, cells, count);
      count = 0;
    }
    const SampleGain* gains = matrix.Column(firstColumn + j) + firstRow;
    // Cells hold byte offsets within one frame, measured from the frame-0 pointers the mixer also
    // receives.
    const auto destinationOffset = static_cast<ULONG>(ChannelStart(out, destination, j) - out);
    for (ULONG i = 0; i < rows; ++i) {
      if (gains[i] == SAMPLE_GAIN_SILENCE) continue;
      cells[count++] = {static_cast<ULONG>(ChannelStart(in, source, i) - in), destinationOffset, gains[i]};
    }
  }
  // Mixes the last partial table, if any cell was added after the final flush.
  if (count != 0) mixer(in, sourceStride, out, destinationStride, frames, cells, count);
  return 0;
}

LONG MeasurePeaks(ULONG frames, const ChannelRun& run, const void* buffer, ULONG* peaks) {
  // Zero frames leave the peaks untouched without checking either pointer.
  if (frames == 0) return 0;
  if (buffer == nullptr || peaks == nullptr) return E_INVALIDARG;
  ULONG stride = 0;
  if (!RunStride(run, stride)) return E_INVALIDARG;
  const PeakMeter meter = SelectPeakMeter(run.Format);
  if (meter == nullptr) return 0;
  // The meter starts at the run's first channel and covers run.Channels channels, updating
  // peaks[0] through peaks[Channels - 1].
  meter(ChannelStart(static_cast<const UCHAR*>(buffer), run, 0), stride, frames, run.Channels, peaks);
  return 0;
}
