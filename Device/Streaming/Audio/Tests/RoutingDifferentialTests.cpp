// Random routes through the real routing code and through a naive per-sample reference built on
// the converters' rules, compared byte for byte over whole buffers: the routed samples must match
// and every other byte must stay as it was.
#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Audio/SampleConverter.h"
#include "Device/Streaming/Audio/Tests/RoutingTestSupport.h"
#include "Device/Streaming/Audio/Tests/SampleReference.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace SampleReference;
using Bytes = std::vector<uint8_t>;

// A segment list with one buffer per segment (some null) holding `frames` frames after `offset`
// frames, and one spare frame behind them.
struct Side {
  // One entry per segment, in list order, giving its format, channel count and channel mask.
  std::vector<StreamSegment> segments;
  // Every segment owns a buffer, even an absent one, so that Sample() and the reference copy can
  // still address it.
  std::vector<Bytes> buffers;
  // A false entry gives the segment a null pointer in SourcePointers() and DestinationPointers(),
  // and the reference routes nothing through it.
  std::vector<bool> present;
  // The offset counts frames, not bytes, and applies to every buffer of the side; it is passed to
  // ConvertSegments as the frame offset.
  ULONG offset = 0;

  // The list points into this Side's segments vector, so it stays valid only while the Side lives
  // unchanged.
  SegmentList List() const { return ListOf(segments); }
  ULONG FrameBytes(size_t segment) const {
    // For example, a 3-byte format with 6 channels gives 18-byte frames.
    return BytesPerSample(segments[segment].Format) * static_cast<ULONG>(segments[segment].ChannelCount);
  }
  uint8_t* Sample(size_t segment, ULONG channel, ULONG frame) {
    // The offset frames are skipped first, then whole frames, then channel samples. For an offset
    // of 2, frame 1, 18-byte frames and channel 4 of a 3-byte format, that is (2 + 1) × 18 + 4 × 3
    // = 66.
    return buffers[segment].data() + (offset + frame) * FrameBytes(segment) +
           channel * BytesPerSample(segments[segment].Format);
  }
  std::vector<const void*> SourcePointers() const {
    std::vector<const void*> pointers;
    // Absent segments keep their buffers but pass null, so any write through them would have to go
    // through a null pointer.
    for (size_t i = 0; i < buffers.size(); ++i) pointers.push_back(present[i] ? buffers[i].data() : nullptr);
    return pointers;
  }
  std::vector<void*> DestinationPointers() {
    std::vector<void*> pointers;
    for (size_t i = 0; i < buffers.size(); ++i) pointers.push_back(present[i] ? buffers[i].data() : nullptr);
    return pointers;
  }
  // The audio channels of the list from list channel `first` on: (segment, channel) in order.
  std::vector<std::pair<size_t, ULONG>> AudioChannelsFrom(ULONGLONG first) const {
    std::vector<std::pair<size_t, ULONG>> channels;
    ULONGLONG number = 0;
    // List channel numbers count every channel, masked or not, but only unmasked ones are
    // returned. With a 2-channel segment and a 3-channel segment whose channel 1 is masked, first
    // = 1 gives (0,1), (1,0), (1,2).
    for (size_t s = 0; s < segments.size(); ++s) {
      for (ULONG c = 0; c < segments[s].ChannelCount; ++c, ++number) {
        if (number >= first && !segments[s].IsMasked(c)) channels.emplace_back(s, c);
      }
    }
    return channels;
  }
};

// Makes the random layouts, buffers and gains for one trial. Each trial seeds its own generator,
// so a failing trial number is enough to replay it.
class RouteMaker {
 public:
  explicit RouteMaker(uint32_t seed) : random_(seed) {}

  // Returns a value from 0 up to bound − 1, and 0 for a zero bound instead of dividing by zero.
  ULONG Below(ULONG bound) { return bound == 0 ? 0 : static_cast<ULONG>(random_() % bound); }
  // Below(100) is 0 to 99, so Chance(0) is never true and Chance(100) is always true.
  bool Chance(ULONG percent) { return Below(100) < percent; }
  SampleFormat Format() { return kFormats[Below(kFormats.size())].format; }

  StreamSegment RandomSegment(ULONG maxChannels) {
    // One segment in twenty has 32 channels, so the mask can use every bit of its 32-bit width.
    const ULONG channels = Chance(5) ? 32 : 1 + Below(maxChannels);
    ULONG mask = 0;
    // Four segments in ten get a mask, with each channel masked one time in four. Segment()
    // derives the masked count from it.
    if (Chance(40)) {
      for (ULONG c = 0; c < channels; ++c) mask |= Chance(25) ? 1u << c : 0;
    }
    return Segment(Format(), channels, mask);
  }

  Side MakeSide(const std::vector<StreamSegment>& segments, ULONG frames) {
    Side side;
    side.segments = segments;
    // An offset of 0 to 3 frames is shared by every buffer on this side.
    side.offset = Below(4);
    for (size_t i = 0; i < segments.size(); ++i) {
      // Each buffer holds the offset frames, the routed frames and one spare frame, all filled
      // with noise so that any stray write changes a byte the comparison checks.
      Bytes buffer(static_cast<size_t>(side.offset + frames + 1) * side.FrameBytes(i));
      for (auto& byte : buffer) byte = static_cast<uint8_t>(random_());
      side.buffers.push_back(buffer);
      // About one segment in twelve is absent and passed as a null pointer.
      side.present.push_back(!Chance(8));
    }
    return side;
  }

  SampleGain Gain() {
    // Cases 4 and 5 fall to the default, so a third of the gains are unity. Case 3 yields unity up
    // to, but not including, four times unity.
    switch (Below(6)) {
      case 0: return 0;
      case 1: return SAMPLE_GAIN_UNITY / 2;
      case 2: return random_() % SAMPLE_GAIN_UNITY;
      case 3: return SAMPLE_GAIN_UNITY + random_() % (3 * SAMPLE_GAIN_UNITY);
      default: return SAMPLE_GAIN_UNITY;
    }
  }

 private:
  std::mt19937_64 random_;
};

void ReferenceSample(const uint8_t* in, SampleFormat source, uint8_t* out, SampleFormat destination, ULONG mix,
                     SampleGain gain) {
  // Unity takes the plain reference and any other gain takes the gain reference, the same split
  // MixCellByCell makes between the two converters. Any nonzero mix counts as mixing.
  if (gain == SAMPLE_GAIN_UNITY) {
    ReferencePlain(in, InfoOf(source), out, InfoOf(destination), mix != 0);
  } else {
    ReferenceGain(in, InfoOf(source), out, InfoOf(destination), mix != 0, gain);
  }
}

// Reports only the first differing byte and then stops, so one bad trial does not flood the log.
// Sizes are taken from expected, so actual must be at least as large.
void ExpectSameBytes(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected) {
  for (size_t s = 0; s < expected.size(); ++s) {
    for (size_t i = 0; i < expected[s].size(); ++i) {
      if (actual[s][i] == expected[s][i]) continue;
      ADD_FAILURE() << "segment " << s << " byte " << i << ": expected 0x" << std::hex << int{expected[s][i]}
                    << ", got 0x" << int{actual[s][i]};
      return;
    }
  }
}

// Routes that cover whole segments of one layout in other formats are the common case; a share of the
// trials makes them, the rest are free.
TEST(RoutingDifferentialTest, ConvertSegmentsMatchesThePerSampleReference) {
  constexpr int kTrials = 1500;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RouteMaker maker(0xC0FFEE + trial);
    // One trial in five runs up to 200 frames; the rest run 1 to 12.
    const ULONG frames = maker.Chance(20) ? 1 + maker.Below(200) : 1 + maker.Below(12);
    std::vector<StreamSegment> sourceSegments;
    const ULONG sourceCount = 1 + maker.Below(3);
    for (ULONG i = 0; i < sourceCount; ++i) sourceSegments.push_back(maker.RandomSegment(10));
    std::vector<StreamSegment> destinationSegments;
    // Shape 3 uses mono buffers, 0 uses the same list, 1 uses the same channel counts in other
    // formats, and 2 uses a free layout.
    const ULONG shape = maker.Below(4);
    if (shape == 3) {
      // A client's channel buffers, one mono segment each, against the list, either way round.
      const SampleFormat format = maker.Format();
      // One mono segment is made for each channel the source list reports, all in one random
      // format.
      for (ULONGLONG c = ListOf(sourceSegments).GetChannelCount(); c != 0; --c) {
        destinationSegments.push_back(Segment(format, 1));
      }
      // Half of these trials swap the sides, so the mono buffers become the source.
      if (maker.Chance(50)) std::swap(sourceSegments, destinationSegments);
    } else if (shape == 0) {
      destinationSegments = sourceSegments;  // the same list: the straight path when routed whole
    } else if (shape == 1) {
      // Each destination segment keeps its source segment's channel count in a random format. The
      // sources are then rebuilt without masks, so whole segments line up channel for channel.
      for (const auto& s : sourceSegments) destinationSegments.push_back(Segment(maker.Format(), s.ChannelCount));
      for (auto& s : sourceSegments) s = Segment(s.Format, s.ChannelCount);
    } else {
      const ULONG count = 1 + maker.Below(3);
      for (ULONG i = 0; i < count; ++i) destinationSegments.push_back(maker.RandomSegment(10));
    }
    Side source = maker.MakeSide(sourceSegments, frames);
    Side destination = maker.MakeSide(destinationSegments, frames);
    // The source list's channel count bounds the random starts and counts below, whichever side is
    // longer.
    const ULONGLONG total = source.List().GetChannelCount();
    const bool whole = maker.Chance(50);
    // Starts can be total or total + 1, past every channel, in which case the reference routes
    // nothing.
    const ULONGLONG sourceFirst = whole ? 0 : maker.Below(static_cast<ULONG>(total) + 2);
    const ULONGLONG destinationFirst = whole ? 0 : maker.Below(static_cast<ULONG>(total) + 2);
    // A count can exceed the channels available after either start; the reference stops at
    // whichever runs out first.
    const ULONG channels = whole ? static_cast<ULONG>(total) : maker.Below(static_cast<ULONG>(total) + 3);
    const ULONG mix = maker.Chance(30) ? 1 : 0;
    std::vector<SampleGain> gains;
    // Kind 0 passes no gain array (null), kind 1 passes all unity, and kind 2 passes random gains.
    // There is one gain per routed channel index k.
    const ULONG gainKind = maker.Below(3);
    for (ULONG k = 0; k < channels && gainKind != 0; ++k) {
      gains.push_back(gainKind == 1 ? SAMPLE_GAIN_UNITY : maker.Gain());
    }

    const auto from = source.AudioChannelsFrom(sourceFirst);
    const auto to = destination.AudioChannelsFrom(destinationFirst);
    // The reference starts as a copy of the destination before routing, so every byte the route
    // does not reach is expected unchanged.
    Side reference = destination;
    // The k-th audio channel from each start is paired with its opposite number, masked channels
    // skipped, until the count or either list runs out.
    for (size_t k = 0; k < channels && k < from.size() && k < to.size(); ++k) {
      const auto [sourceSegment, sourceChannel] = from[k];
      const auto [destinationSegment, destinationChannel] = to[k];
      // A pair with an absent segment writes nothing but still uses up its index k, so later pairs
      // and their gains do not shift.
      if (!source.present[sourceSegment] || !destination.present[destinationSegment]) continue;
      const SampleGain gain = gains.empty() ? SAMPLE_GAIN_UNITY : gains[k];
      for (ULONG f = 0; f < frames; ++f) {
        ReferenceSample(source.Sample(sourceSegment, sourceChannel, f), sourceSegments[sourceSegment].Format,
                        reference.Sample(destinationSegment, destinationChannel, f),
                        destinationSegments[destinationSegment].Format, mix, gain);
      }
    }
    // Kept so the source can be checked for writes after the call.
    const std::vector<Bytes> sourceBefore = source.buffers;

    const auto in = source.SourcePointers();
    const auto out = destination.DestinationPointers();
    // ConvertSegments must return 0 in every trial, including starts past the end and counts past
    // the available channels.
    ASSERT_EQ(
        ConvertSegments(frames, channels, mix, source.List(), in.data(), sourceFirst, source.offset, destination.List(),
                        out.data(), destinationFirst, destination.offset, gains.empty() ? nullptr : gains.data()),
        0);
    ExpectSameBytes(destination.buffers, reference.buffers);
    ExpectSameBytes(source.buffers, sourceBefore);
    // Stops at the first failing trial so its trace identifies it.
    if (HasFailure()) return;
  }
}

// RoutingMatrix draws from the RoutingTag pool (see the pool checks in the matrix tests), so these
// trials run under the kernel test fixture.
class MatrixDifferentialTest : public Platform::Kernel::Testing::KernelTest {};

TEST_F(MatrixDifferentialTest, MatrixMixMatchesThePerSampleReference) {
  constexpr int kTrials = 400;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RouteMaker maker(0xFACADE + trial);
    const ULONG frames = 1 + maker.Below(20);
    // There is one segment per side, so the runs sit within a single interleaved buffer.
    std::vector<StreamSegment> sourceSegments{Segment(maker.Format(), 1 + maker.Below(8))};
    std::vector<StreamSegment> destinationSegments{Segment(maker.Format(), 1 + maker.Below(8))};
    Side source = maker.MakeSide(sourceSegments, frames);
    Side destination = maker.MakeSide(destinationSegments, frames);
    const auto sourceChannels = static_cast<ULONG>(sourceSegments[0].ChannelCount);
    const auto destinationChannels = static_cast<ULONG>(destinationSegments[0].ChannelCount);
    const ULONG sourceFirst = maker.Below(sourceChannels);
    const ULONG destinationFirst = maker.Below(destinationChannels);
    // Each run starts at a random channel and covers 1 up to the remaining channels of its
    // segment.
    const ChannelRun sourceRun{sourceSegments[0].Format, sourceChannels, sourceFirst,
                               1 + maker.Below(sourceChannels - sourceFirst), 0};
    const ChannelRun destinationRun{destinationSegments[0].Format, destinationChannels, destinationFirst,
                                    1 + maker.Below(destinationChannels - destinationFirst), 0};

    RoutingMatrix matrix;
    // Cells that are not set keep Resize's defaults, which are unity on the row's own column and
    // zero elsewhere.
    const ULONG rows = 1 + maker.Below(8);
    const ULONG columns = 1 + maker.Below(8);
    ASSERT_TRUE(matrix.Resize(rows, columns));
    for (ULONG i = 0; i < rows; ++i) {
      for (ULONG j = 0; j < columns; ++j) {
        if (maker.Chance(50)) matrix.Set(i, j, maker.Gain());
      }
    }
    // A start equal to the row or column count lies past the matrix and must mix nothing.
    const ULONG firstRow = maker.Below(rows + 1);
    const ULONG firstColumn = maker.Below(columns + 1);
    const ULONG mix = maker.Chance(80) ? 1 : 0;

    Side reference = destination;
    // Source channel i uses row firstRow + i and destination channel j uses column firstColumn +
    // j, for every cell inside both the runs and the matrix. Rows go in order, so without mixing
    // the last row in range decides each destination sample.
    for (ULONG i = 0; i < sourceRun.Channels && firstRow + i < rows; ++i) {
      for (ULONG j = 0; j < destinationRun.Channels && firstColumn + j < columns; ++j) {
        const SampleGain gain = matrix.Row(firstRow + i)[firstColumn + j];
        for (ULONG f = 0; f < frames; ++f) {
          ReferenceSample(source.Sample(0, sourceFirst + i, f), sourceRun.Format,
                          reference.Sample(0, destinationFirst + j, f), destinationRun.Format, mix, gain);
        }
      }
    }
    // MixRunThroughMatrix takes raw frame pointers rather than a frame offset, so the offset
    // frames are skipped here in bytes.
    const ULONG sourceSkip = source.offset * source.FrameBytes(0);
    const ULONG destinationSkip = destination.offset * destination.FrameBytes(0);
    ASSERT_EQ(MixRunThroughMatrix(frames, mix, matrix, sourceRun, source.buffers[0].data() + sourceSkip, firstRow,
                                  destinationRun, destination.buffers[0].data() + destinationSkip, firstColumn),
              0);
    ExpectSameBytes(destination.buffers, reference.buffers);
    if (HasFailure()) return;
  }
}

// The matrix mix as one converter call per row and column: rows in order, silent rows skipped
// and identity rows on their own column only when mixing.
void MixCellByCell(ULONG frames, ULONG mix, const RoutingMatrix& matrix, const ChannelRun& source, const uint8_t* in,
                   ULONG firstRow, const ChannelRun& destination, uint8_t* out, ULONG firstColumn) {
  // Both converters are selected once for the whole mix. A cell at unity uses the plain one and
  // any other gain uses the gain one, as in ReferenceSample.
  const ULONG sourceWidth = BytesPerSample(source.Format);
  const ULONG destinationWidth = BytesPerSample(destination.Format);
  const SampleConverter plain = SelectSampleConverter(source.Format, destination.Format, mix);
  const GainSampleConverter withGain = SelectGainSampleConverter(source.Format, destination.Format, mix);
  // Rows past the matrix end the run early, just as columns do in the inner loop.
  for (ULONG i = 0; i < source.Channels && firstRow + i < matrix.GetRowCount(); ++i) {
    const ULONG row = firstRow + i;
    // Skipping a silent row is only allowed when mixing, because mixing a zero gain leaves the
    // destination as it was, while an overwrite would still write zeros.
    if (mix != 0 && matrix.IsSilentRow(row)) continue;
    for (ULONG j = 0; j < destination.Channels && firstColumn + j < matrix.GetColumnCount(); ++j) {
      const ULONG column = firstColumn + j;
      // The identity test compares matrix indices, not run channels: the cells of an identity row
      // off its own column are zero, so when mixing they are skipped for the same reason.
      if (mix != 0 && matrix.IsIdentityRow(row) && column != row) continue;
      // Both addresses lie in the first frame; the converters step by a whole segment frame, so
      // each cell covers all frames of one channel.
      const uint8_t* from = in + (source.FirstChannel + i) * sourceWidth;
      uint8_t* to = out + (destination.FirstChannel + j) * destinationWidth;
      const SampleGain gain = matrix.Row(row)[column];
      if (gain == SAMPLE_GAIN_UNITY) {
        plain(from, source.SegmentChannels * sourceWidth, to, destination.SegmentChannels * destinationWidth, frames);
      } else {
        withGain(from, source.SegmentChannels * sourceWidth, to, destination.SegmentChannels * destinationWidth,
                 frames, gain);
      }
    }
  }
}

// Up to 70 source channels, so one destination column can hold all 64 rows and the cells of the
// run fill more than one table.
TEST_F(MatrixDifferentialTest, MatrixMixGivesTheBytesOfOneConverterCallPerCell) {
  constexpr int kTrials = 600;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    RouteMaker maker(0xBEEF + trial);
    const ULONG frames = 1 + maker.Below(maker.Chance(20) ? 300 : 9);
    // One trial in four has up to 70 source channels, more than the 64 rows a matrix can hold.
    const ULONG sourceChannels = 1 + maker.Below(maker.Chance(25) ? 70 : 10);
    const ULONG destinationChannels = 1 + maker.Below(12);
    // Each segment has two more channels than its run and the run starts at channel 0, 1 or 2, so
    // the run always fits in the segment.
    const ChannelRun source{maker.Format(), sourceChannels + 2, maker.Below(3), sourceChannels, 0};
    const ChannelRun destination{maker.Format(), destinationChannels + 2, maker.Below(3), destinationChannels, 0};
    RoutingMatrix matrix;
    const ULONG rows = 1 + maker.Below(64);
    const ULONG columns = 1 + maker.Below(16);
    ASSERT_TRUE(matrix.Resize(rows, columns));
    // Each trial picks its own density, from no changed cells to nearly all of them.
    const ULONG changed = maker.Below(100);
    for (ULONG i = 0; i < rows; ++i) {
      for (ULONG j = 0; j < columns; ++j) {
        if (maker.Chance(changed)) matrix.Set(i, j, maker.Gain());
      }
    }
    // Unlike the earlier matrix test, both starts always lie inside the matrix.
    const ULONG firstRow = maker.Below(rows);
    const ULONG firstColumn = maker.Below(columns);
    const ULONG mix = maker.Chance(80) ? 1 : 0;
    // There is one spare frame after the run, and it is compared along with the rest, so a write
    // past the last frame fails.
    Bytes in((frames + 1) * source.SegmentChannels * BytesPerSample(source.Format));
    Bytes out((frames + 1) * destination.SegmentChannels * BytesPerSample(destination.Format));
    for (auto& byte : in) byte = static_cast<uint8_t>(maker.Below(256));
    for (auto& byte : out) byte = static_cast<uint8_t>(maker.Below(256));
    Bytes expected = out;
    // The expected bytes come from converting cell by cell into a copy taken before
    // MixRunThroughMatrix runs.
    MixCellByCell(frames, mix, matrix, source, in.data(), firstRow, destination, expected.data(), firstColumn);
    ASSERT_EQ(MixRunThroughMatrix(frames, mix, matrix, source, in.data(), firstRow, destination, out.data(),
                                  firstColumn),
              0);
    ExpectSameBytes({out}, {expected});
    if (HasFailure()) return;
  }
}

}  // namespace
