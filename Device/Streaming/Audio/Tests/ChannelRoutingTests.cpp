/*
 * Tests the channel routing functions. ConvertSegments pairs channels of a source and a
 * destination segment list from given first channels, either overwriting or adding, with optional
 * per-channel gains. ConvertRun moves one run between buffers. MixRunThroughMatrix adds each
 * source channel into each destination channel with a RoutingMatrix gain, and MeasurePeaks raises
 * per-channel peak values. Inputs are built from 16-bit values, raw bytes or seeded noise, and
 * results are compared as 16-bit values or byte for byte; refusals are checked to leave the
 * destination untouched.
 */
#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Audio/Tests/RoutingTestSupport.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Platform::Kernel::Testing::KernelTest;

Bytes Noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes buffer(bytes);
  for (auto& byte : buffer) byte = static_cast<uint8_t>(random());
  return buffer;
}

// Reads bytes as host-order 16-bit samples; Of16 does the reverse.
std::vector<int16_t> Read16(const Bytes& buffer) {
  std::vector<int16_t> samples(buffer.size() / 2);
  memcpy(samples.data(), buffer.data(), samples.size() * 2);
  return samples;
}

Bytes Of16(const std::vector<int16_t>& samples) {
  Bytes buffer(samples.size() * 2);
  memcpy(buffer.data(), samples.data(), buffer.size());
  return buffer;
}

// Float segments have no converter: bytes that move between them moved by block copy.
TEST(ChannelRoutingTest, EqualListsRoutedWholeMoveByBlockCopy) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_FLOAT, 2), Segment(SAMPLE_FORMAT_FLOAT, 3)};
  const SegmentList list = ListOf(segments);
  constexpr ULONG kFrames = 5;
  const Bytes first = Noise(8 * (kFrames + 1), 1);
  const Bytes second = Noise(12 * (kFrames + 1), 2);
  Bytes out1(8 * kFrames, 0xAA);
  Bytes out2(12 * (kFrames + 2), 0xAA);
  const void* in[] = {first.data(), second.data()};
  void* out[] = {out1.data(), out2.data()};

  // The arguments are frames, channel count and mix flag; then the source list, buffers, first
  // channel and frame offset; then the destination list, buffers and first channel; then gains.
  // All 5 channels route from source frame 1.
  ASSERT_EQ(ConvertSegments(kFrames, 5, 0, list, in, 0, 1, list, out, 0, 0, nullptr), 0);
  EXPECT_EQ(out1, Bytes(first.begin() + 8, first.end())) << "source frame offset 1";
  EXPECT_EQ(Bytes(out2.begin(), out2.begin() + 12 * kFrames), Bytes(second.begin() + 12, second.end()));
  EXPECT_EQ(Bytes(out2.begin() + 12 * kFrames, out2.end()), Bytes(24, 0xAA)) << "beyond the frames";

  const std::vector<SampleGain> unity(5, SAMPLE_GAIN_UNITY);
  Bytes again(8 * kFrames, 0xAA);
  // A null buffer skips its segment, so only the stereo segment is compared.
  void* outAgain[] = {again.data(), nullptr};
  ASSERT_EQ(ConvertSegments(kFrames, 5, 0, list, in, 0, 1, list, outAgain, 0, 0, unity.data()), 0);
  EXPECT_EQ(again, out1) << "an all-unity gain vector is plain";
}

TEST(ChannelRoutingTest, EqualListsInMixingModeConvertPerChannel) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const SegmentList list = ListOf(segments);
  const Bytes source = Of16({0x7FFF, 1, -5, 2});
  Bytes destination = Of16({1, 1, -32768, 3});
  const void* in[] = {source.data()};
  void* out[] = {destination.data()};
  // The mix flag 1 adds with clamping: 0x7FFF + 1 stays 0x7FFF and -32768 + -5 stays -32768, while
  // 1 + 1 = 2 and 3 + 2 = 5.
  ASSERT_EQ(ConvertSegments(2, 2, 1, list, in, 0, 0, list, out, 0, 0, nullptr), 0);
  EXPECT_EQ(Read16(destination), (std::vector<int16_t>{0x7FFF, 2, -32768, 5}));

  // The same lists of float samples have no converter: mixing leaves them alone.
  const std::vector<StreamSegment> floats{Segment(SAMPLE_FORMAT_FLOAT, 1)};
  const Bytes floatSource = Noise(8, 3);
  Bytes floatDestination(8, 0xAA);
  const void* floatIn[] = {floatSource.data()};
  void* floatOut[] = {floatDestination.data()};
  ASSERT_EQ(ConvertSegments(2, 1, 1, ListOf(floats), floatIn, 0, 0, ListOf(floats), floatOut, 0, 0, nullptr), 0);
  EXPECT_EQ(floatDestination, Bytes(8, 0xAA));
}

// A block copy would drop the gains; equal lists with a gain other than unity are converted.
TEST(ChannelRoutingTest, EqualListsWithGainsApplyTheGains) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const SegmentList list = ListOf(segments);
  const Bytes source = Of16({100, 3, -100, 7});
  Bytes destination(8, 0xAA);
  const void* in[] = {source.data()};
  void* out[] = {destination.data()};
  const SampleGain gains[] = {SAMPLE_GAIN_UNITY / 2, SAMPLE_GAIN_UNITY};
  // A half gain on channel 0 halves 100 and -100; channel 1 at unity keeps 3 and 7.
  ASSERT_EQ(ConvertSegments(2, 2, 0, list, in, 0, 0, list, out, 0, 0, gains), 0);
  EXPECT_EQ(Read16(destination), (std::vector<int16_t>{50, 3, -50, 7}));
}

TEST(ChannelRoutingTest, AllUnityGainsRouteExactlyAsNoGains) {
  // Differing formats and masks on the two sides force per-channel conversion.
  const std::vector<StreamSegment> sources{Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, 0b010),
                                           Segment(SAMPLE_FORMAT_16BIT_BIG_ENDIAN, 4)};
  const std::vector<StreamSegment> destinations{Segment(SAMPLE_FORMAT_AM824, 5, 0b00100),
                                                Segment(SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 2)};
  constexpr ULONG kFrames = 7;
  const Bytes first = Noise(9 * kFrames, 4);
  const Bytes second = Noise(8 * kFrames, 5);
  const std::vector<SampleGain> unity(6, SAMPLE_GAIN_UNITY);
  for (ULONG mix : {0u, 1u}) {
    SCOPED_TRACE(mix ? "mix" : "overwrite");
    Bytes plain[] = {Noise(20 * kFrames, 6), Noise(8 * kFrames, 7)};
    Bytes withGains[] = {plain[0], plain[1]};
    const void* in[] = {first.data(), second.data()};
    void* plainOut[] = {plain[0].data(), plain[1].data()};
    void* gainOut[] = {withGains[0].data(), withGains[1].data()};
    // Both destinations start as the same noise, so in overwrite and mix alike the two routes must
    // leave identical bytes.
    ASSERT_EQ(
        ConvertSegments(kFrames, 6, mix, ListOf(sources), in, 0, 0, ListOf(destinations), plainOut, 0, 0, nullptr), 0);
    ASSERT_EQ(
        ConvertSegments(kFrames, 6, mix, ListOf(sources), in, 0, 0, ListOf(destinations), gainOut, 0, 0, unity.data()),
        0);
    EXPECT_EQ(plain[0], withGains[0]);
    EXPECT_EQ(plain[1], withGains[1]);
  }
}

TEST(ChannelRoutingTest, NullBufferSkipsItsSegmentButKeepsThePairing) {
  const std::vector<StreamSegment> sources{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2),
                                           Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const std::vector<StreamSegment> destinations{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4)};
  const Bytes second = Of16({5, 6});
  Bytes destination = Of16({-1, -1, -1, -1});
  const void* in[] = {nullptr, second.data()};
  void* out[] = {destination.data()};
  const SampleGain gains[] = {SAMPLE_GAIN_UNITY, SAMPLE_GAIN_UNITY, SAMPLE_GAIN_UNITY / 2, SAMPLE_GAIN_UNITY};
  // Four channels route in order. Channels 0 and 1 come from the null buffer and are skipped,
  // keeping -1. Channels 2 and 3 come from the second segment, and the gain index follows the
  // route channel.
  ASSERT_EQ(ConvertSegments(1, 4, 0, ListOf(sources), in, 0, 0, ListOf(destinations), out, 0, 0, gains), 0);
  EXPECT_EQ(Read16(destination), (std::vector<int16_t>{-1, -1, 2, 6})) << "channel 2 takes gain 2: half of 5";
}

TEST(ChannelRoutingTest, FirstChannelsAndCountsBoundTheRoute) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4)};
  const SegmentList list = ListOf(segments);
  const Bytes source = Of16({1, 2, 3, 4});
  const void* in[] = {source.data()};
  const struct {
    const char* rule;
    ULONG channels;
    ULONGLONG sourceFirst;
    ULONGLONG destinationFirst;
    std::vector<int16_t> after;
  } cases[] = {
      {"from source channel 1 to destination channel 2", 2, 1, 2, {0, 0, 2, 3}},
      {"the count stops the route", 1, 0, 0, {1, 0, 0, 0}},
      {"an exhausted list ends the route", 9, 2, 0, {3, 4, 0, 0}},
      {"a source first channel past the list routes nothing", 4, 4, 0, {0, 0, 0, 0}},
      {"a destination first channel past the list routes nothing", 4, 0, 0xFFFFFFFFFFFFFFFFULL, {0, 0, 0, 0}},
  };
  // One frame holds samples 1 to 4, and the destination starts at 0 so routed channels show. In
  // the first row, 2 channels from source 1 to destination 2 put 2 and 3 in slots 2 and 3. A count
  // of 9 from source channel 2 stops after 2 channels when the list ends.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Bytes destination(8, 0);
    void* out[] = {destination.data()};
    EXPECT_EQ(ConvertSegments(1, c.channels, 0, list, in, c.sourceFirst, 0, list, out, c.destinationFirst, 0, nullptr),
              0);
    EXPECT_EQ(Read16(destination), c.after);
  }
}

TEST(ChannelRoutingTest, RefusesRunsOutsideTheirSegments) {
  Bytes source(64, 0x11);
  const struct {
    const char* rule;
    ChannelRun source;
    ChannelRun destination;
  } cases[] = {
      {"source run past its segment",
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 3, 2, 0},
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 2, 0}},
      {"destination run past its segment",
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 2, 0},
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 1, 2, 0}},
      {"first channel wraps 32 bits",
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0xFFFFFFFF, 2, 0},
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 2, 0}},
      {"unequal channel counts",
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 2, 0},
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 3, 0}},
      {"frame wider than 32 bits",
       {SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0x40000000, 0, 1, 0},
       {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 1, 0}},
  };
  // Each row breaks one bound: 3 + 2 > 4 channels, 1 + 2 > 2, 0xFFFFFFFF + 2 past 32 bits, 2
  // against 3 channels, or 4 × 0x40000000 = 2^32 bytes a frame.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Bytes destination(64, 0xAA);
    EXPECT_EQ(ConvertRun(2, 0, c.source, source.data(), c.destination, destination.data(), nullptr), E_INVALIDARG);
    EXPECT_EQ(destination, Bytes(64, 0xAA));
  }
  Bytes destination(64, 0xAA);
  const ChannelRun run{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 4, 0, 4, 0};
  // A null source is refused, while zero frames succeed with nothing to move.
  EXPECT_EQ(ConvertRun(2, 0, run, nullptr, run, destination.data(), nullptr), E_INVALIDARG);
  EXPECT_EQ(ConvertRun(0, 0, run, source.data(), run, destination.data(), nullptr), 0);
}

// A channel count from a descriptor or a client is 64-bit; one that does not fit a stride is refused
// before any byte moves.
TEST(ChannelRoutingTest, RefusesSegmentsWhoseFrameDoesNotFit) {
  // 0x100000002 channels cut to 32 bits would read as 2, equal to the destination's 2.
  const std::vector<StreamSegment> sources{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 0x100000002ULL)};
  const std::vector<StreamSegment> destinations{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const Bytes source(64, 0x11);
  Bytes destination(64, 0xAA);
  const void* in[] = {source.data()};
  void* out[] = {destination.data()};
  EXPECT_EQ(ConvertSegments(2, 2, 0, ListOf(sources), in, 0, 0, ListOf(destinations), out, 0, 0, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(destination, Bytes(64, 0xAA));
}

class MatrixMixTest : public KernelTest {};

TEST_F(MatrixMixTest, EverySourceChannelAddsIntoEveryDestinationWithItsGain) {
  RoutingMatrix matrix;
  // Resize leaves unity on the diagonal; the sets add half from row 0 into column 1 and unity from
  // row 1 into column 2.
  ASSERT_TRUE(matrix.Resize(2, 3));
  ASSERT_TRUE(matrix.Set(0, 1, SAMPLE_GAIN_UNITY / 2));
  ASSERT_TRUE(matrix.Set(1, 2, SAMPLE_GAIN_UNITY));
  const ChannelRun source{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 0, 2, 0};
  const ChannelRun destination{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0, 3, 0};
  const Bytes in = Of16({100, 10, -40, 20});
  Bytes out = Of16({1, 1, 1, 2, 2, 2});
  ASSERT_EQ(MixRunThroughMatrix(2, 1, matrix, source, in.data(), 0, destination, out.data(), 0), 0);
  // Row 0: unity into column 0, one half into column 1; row 1: unity into 1 and 2.
  EXPECT_EQ(Read16(out), (std::vector<int16_t>{101, 1 + 50 + 10, 1 + 10, -38, 2 - 20 + 20, 2 + 20}));
}

TEST_F(MatrixMixTest, RowsAndColumnsPastTheMatrixContributeNothing) {
  RoutingMatrix matrix;
  ASSERT_TRUE(matrix.Resize(2, 2));
  // Every gain of the 2×2 matrix is set to unity.
  matrix.FillBlock(0, 2, 0, 2, RoutingMatrix::FillAll, SAMPLE_GAIN_UNITY);
  const ChannelRun run{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 0, 2, 0};
  const Bytes in = Of16({100, 10});
  const struct {
    const char* rule;
    ULONGLONG firstRow;
    ULONGLONG firstColumn;
    std::vector<int16_t> after;
  } cases[] = {
      {"the whole matrix", 0, 0, {110, 110}},
      {"from row 1 only its row", 1, 0, {100, 100}},
      {"from column 1 only its column", 0, 1, {110, 0}},
      {"rows past the end", 2, 0, {0, 0}},
      {"columns past the end", 0, 2, {0, 0}},
      {"a row index that would wrap", 0xFFFFFFFFFFFFFFFFULL, 0, {0, 0}},
      {"a column index that would wrap", 0, 0xFFFFFFFFFFFFFFFFULL, {0, 0}},
  };
  // Source channel c uses row firstRow + c and destination channel d uses column firstColumn + d.
  // From row 1 only source 0 has a row, so 100 reaches both outputs. From column 1 only output 0
  // has a column, and it gets 100 + 10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Bytes out = Of16({0, 0});
    ASSERT_EQ(MixRunThroughMatrix(1, 1, matrix, run, in.data(), c.firstRow, run, out.data(), c.firstColumn), 0);
    EXPECT_EQ(Read16(out), c.after);
  }
}

TEST_F(MatrixMixTest, IdentityAndSilentRowsMixAsTheirGainsSay) {
  RoutingMatrix matrix;
  ASSERT_TRUE(matrix.Resize(3, 2));  // rows 0 and 1 identity, row 2 silent
  const ChannelRun source{SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, 0, 3, 0};
  const ChannelRun destination{SAMPLE_FORMAT_AM824, 2, 0, 2, 0};
  const Bytes in{0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x7F};
  Bytes out{0x33, 0x00, 0x00, 0x05, 0x33, 0x00, 0x00, 0x06};
  // The 24-bit samples 0x010000 and 0x020000 add to AM824 samples 5 and 6, held big-endian in
  // bytes 1 to 3. The first byte becomes 0x40, and row 2's 0x7F0000 adds nothing.
  ASSERT_EQ(MixRunThroughMatrix(1, 1, matrix, source, in.data(), 0, destination, out.data(), 0), 0);
  EXPECT_EQ(out, (Bytes{0x40, 0x01, 0x00, 0x05, 0x40, 0x02, 0x00, 0x06}));
}

TEST(PeakTest, PeaksRiseToTheLargestMagnitude) {
  const struct {
    const char* rule;
    SampleFormat format;
    Bytes samples;  // one channel
    ULONG before;
    ULONG after;
  } cases[] = {
      {"16-bit 100, -200, 50", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, Of16({100, -200, 50}), 0, 0x00C7FFFF},
      {"full-scale negative", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, Of16({-32768}), 0, 0x7FFFFFFF},
      {"a peak is never lowered", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, Of16({1}), 0x40000000, 0x40000000},
      {"big-endian 16-bit", SAMPLE_FORMAT_16BIT_BIG_ENDIAN, {0x01, 0x00}, 0, 0x01000000},
      {"24-bit little-endian", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, {0x01, 0x02, 0x03}, 0, 0x03020100},
      {"24-bit big-endian", SAMPLE_FORMAT_24BIT_BIG_ENDIAN, {0x03, 0x02, 0x01}, 0, 0x03020100},
      {"32-bit", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, {0xFE, 0xFF, 0xFF, 0xFF}, 0, 1},
      {"a quadlet's label is not part of the sample", SAMPLE_FORMAT_AM824, {0x7F, 0x00, 0x00, 0x01}, 0, 0x00000100},
      {"the other quadlet format", SAMPLE_FORMAT_32BIT_BIG_ENDIAN, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x000000FF},
      {"float has no peak function", SAMPLE_FORMAT_FLOAT, {0x00, 0x00, 0x80, 0x3F}, 5, 5},
  };
  // Peaks are 32-bit: a 16-bit sample s counts as s × 65536, and a negative one by its bitwise
  // complement, so -200 gives 0x00C7FFFF and 32-bit -2 gives 1. 24-bit samples shift left by 8.
  // The AM824 and 32-bit big-endian rows take only bytes 1 to 3 as the sample.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const ChannelRun run{c.format, 1, 0, 1, 0};
    ULONG peak = c.before;
    EXPECT_EQ(
        MeasurePeaks(static_cast<ULONG>(c.samples.size() / BytesPerSample(c.format)), run, c.samples.data(), &peak), 0);
    EXPECT_EQ(peak, c.after);
  }
}

TEST(PeakTest, EachChannelOfTheRunHasItsPeak) {
  const Bytes samples = Of16({9, 100, -7, -3, 300, 8});  // frames of three channels
  const ChannelRun run{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 1, 2, 0};
  ULONG peaks[2] = {0, 0};
  // Peaks follow run channels: peaks[0] is segment channel 1 (300 × 65536), and peaks[1] is
  // channel 2, where 8 × 65536 beats -7's 0x0006FFFF.
  ASSERT_EQ(MeasurePeaks(2, run, samples.data(), peaks), 0);
  EXPECT_EQ(peaks[0], 0x012C0000u) << "channel 1: 100, 300";
  EXPECT_EQ(peaks[1], 0x00080000u) << "channel 2: -7, 8";
  // Null samples are refused only when there are frames to read.
  EXPECT_EQ(MeasurePeaks(2, run, nullptr, peaks), E_INVALIDARG);
  EXPECT_EQ(MeasurePeaks(0, run, nullptr, peaks), 0);
}

}  // namespace
