/*
 * Tests the sample converters against the per-sample rules in SampleReference, over every ordered
 * pair of the seven formats in kFormats. Each converter runs in both overwrite and mix modes, at
 * full-scale, zero and one-LSB edge values, in three frame placements, and at eight gains. The
 * checks compare whole buffers byte for byte, so a converter must write only its own sample slots
 * and must never write its source. Frame converters must match one per-channel call per channel,
 * and the SIMD whole-frame, scatter and gather kernels are checked at lengths around their step
 * sizes in buffers that end at their allocations. Other tests cover known byte results, which
 * formats have converters, which converters are shared, peak metering, clearing and format widths.
 */
#include "Device/Streaming/Audio/SampleConverter.h"
#include "Device/Streaming/Audio/Tests/SampleReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace SampleReference;

// Sample bytes for the extremes of a format: full scale both signs, zero and one LSB either way.
std::vector<Bytes> EdgeSamples(const FormatInfo& f) {
  std::vector<Bytes> samples;
  // For a 16-bit format these are 32767, −32768, 0, 1 and −1. WriteValue lays each one out in the
  // format's bytes and byte order.
  for (Wide value : {Power2(f.bits - 1) - 1, -Power2(f.bits - 1), Wide{0}, Wide{1}, Wide{-1}}) {
    Bytes sample(f.footprint, 0x12);  // a quadlet keeps label 0x12, which readers must ignore
    WriteValue(sample.data(), f, value);
    samples.push_back(sample);
  }
  return samples;
}

// Where the converted channel sits: frames of `stride` bytes, the sample at `offset`.
struct Placement {
  const char* name;
  int extraChannels;  // other samples per frame
  int padding;        // further bytes per frame
  int channel;        // which sample slot of the frame is converted
};

// For a 2-byte format the strides are 2, 16 and 7 bytes, with the sample at byte 0, 6 and 2. The
// odd stride puts samples at odd offsets in later frames.
constexpr std::array<Placement, 3> kPlacements{{
    {"adjacent samples", 0, 0, 0},
    {"fourth of eight interleaved channels", 7, 0, 3},
    {"second of three channels with an odd pad byte", 2, 1, 1},
}};

struct Buffer {
  Bytes bytes;
  int stride;
  int offset;
  // The address is frame × stride + offset; a converter receives only frame 0's address and the
  // stride.
  uint8_t* Sample(int frame) { return bytes.data() + frame * stride + offset; }
};

Buffer MakeBuffer(const FormatInfo& f, const Placement& p, int frames, std::mt19937& random) {
  // For a 3-byte format in the third placement, the stride is 3 × 3 + 1 = 10 and the offset is 3.
  // The noise fill means any byte outside the slot must come back unchanged.
  Buffer buffer{Bytes(), (p.extraChannels + 1) * f.footprint + p.padding, p.channel * f.footprint};
  buffer.bytes.resize(static_cast<size_t>(buffer.stride) * frames);
  for (auto& byte : buffer.bytes) byte = static_cast<uint8_t>(random());
  return buffer;
}

// Every edge source against every edge destination, then random samples.
void PlaceEdges(Buffer& source, const FormatInfo& s, Buffer& destination, const FormatInfo& d) {
  const auto sourceEdges = EdgeSamples(s);
  const auto destinationEdges = EdgeSamples(d);
  // Frames 0 to 24 get the 5 × 5 edge pairs; every other frame keeps its random sample bytes.
  int frame = 0;
  for (const auto& in : sourceEdges) {
    for (const auto& out : destinationEdges) {
      std::copy(in.begin(), in.end(), source.Sample(frame));
      std::copy(out.begin(), out.end(), destination.Sample(frame));
      ++frame;
    }
  }
}

constexpr int kFrames = 96;  // 25 edge pairs, then random samples

struct Gain {
  const char* name;
  uint64_t value;
};

// The gains include zero, fractions, unity and above, and the last one sets the top bit of the
// 64-bit value. The known byte cases below show half of 3 as 1, which makes 0x80000000 a half.
constexpr std::array<Gain, 8> kGains{{
    {"silence", 0},
    {"one half", 0x80000000},
    {"three quarters", 0xC0000000},
    {"an odd fraction", 0x12345679},
    {"unity", 0x100000000},
    {"one and a half", 0x180000000},
    {"three and a bit", 0x312345678},
    {"beyond 2^63", 0x8000000080000000},
}};

// Both parameters are indices into kFormats; the instantiation below runs every ordered pair,
// same-format pairs included.
class ConverterPairTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  const FormatInfo& Source() const { return kFormats[std::get<0>(GetParam())]; }
  const FormatInfo& Destination() const { return kFormats[std::get<1>(GetParam())]; }

  // Runs `convert` and the reference over the same buffers and compares every byte of them.
  template <typename Convert, typename Reference>
  void Check(const Placement& placement, Convert convert, Reference reference) {
    // The seed depends on the pair, so each pair gets different noise that is still the same from
    // run to run.
    std::mt19937 random(0x5EED + std::get<0>(GetParam()) * 7 + std::get<1>(GetParam()));
    Buffer source = MakeBuffer(Source(), placement, kFrames, random);
    Buffer destination = MakeBuffer(Destination(), placement, kFrames, random);
    PlaceEdges(source, Source(), destination, Destination());
    Buffer expected = destination;
    const Bytes sourceBefore = source.bytes;
    // The reference runs frame by frame on a copy of the destination before the converter touches
    // it.
    for (int frame = 0; frame < kFrames; ++frame) reference(source.Sample(frame), expected.Sample(frame));

    // Converters return 0 on success; a stride that is not the sample width checks that each frame
    // is found by stride alone.
    EXPECT_EQ(convert(source.Sample(0), source.stride, destination.Sample(0), destination.stride, kFrames), 0);

    EXPECT_EQ(source.bytes, sourceBefore) << "the source was written";
    for (size_t i = 0; i < expected.bytes.size(); ++i) {
      if (destination.bytes[i] == expected.bytes[i]) continue;
      // The first mismatch is reported as a frame and a byte within the frame, and the comparison
      // stops there.
      ADD_FAILURE() << "frame " << i / destination.stride << " byte " << i % destination.stride << ": expected 0x"
                    << std::hex << int{expected.bytes[i]} << ", got 0x" << int{destination.bytes[i]};
      return;
    }
  }
};

TEST_P(ConverterPairTest, PlainConverterFollowsTheRules) {
  for (ULONG mix : {0u, 1u}) {
    for (const auto& placement : kPlacements) {
      SCOPED_TRACE(std::string(mix ? "mix, " : "overwrite, ") + placement.name);
      const SampleConverter converter = SelectSampleConverter(Source().format, Destination().format, mix);
      // A plain converter must exist for every pair and both modes.
      ASSERT_NE(converter, nullptr);
      Check(placement, converter, [&](const uint8_t* in, uint8_t* out) {
        ReferencePlain(in, Source(), out, Destination(), mix != 0);
      });
    }
  }
}

TEST_P(ConverterPairTest, GainConverterFollowsTheRules) {
  for (ULONG mix : {0u, 1u}) {
    for (const auto& gain : kGains) {
      for (const auto& placement : kPlacements) {
        SCOPED_TRACE(std::string(mix ? "mix, gain " : "overwrite, gain ") + gain.name + ", " + placement.name);
        const GainSampleConverter converter = SelectGainSampleConverter(Source().format, Destination().format, mix);
        ASSERT_NE(converter, nullptr);
        // The gain converter is adapted to the plain signature by binding the current gain, so
        // Check can run it unchanged.
        Check(
            placement,
            [&](const void* in, ULONG inStride, void* out, ULONG outStride, ULONG frames) {
              return converter(in, inStride, out, outStride, frames, gain.value);
            },
            [&](const uint8_t* in, uint8_t* out) {
              ReferenceGain(in, Source(), out, Destination(), mix != 0, gain.value);
            });
      }
    }
  }
}

// Where a run of adjacent channels sits in its interleaved frames.
struct RunLayout {
  const char* name;
  int segmentChannels;
  int firstChannel;
  int channels;
};

// 37 frames of 16 channels end with exactly 16 samples, where a 16-sample SIMD step would reach
// past the buffer.
constexpr std::array<RunLayout, 7> kRunLayouts{{
    {"the whole of a 16-channel frame", 16, 0, 16},
    {"the whole of an 8-channel frame", 8, 0, 8},
    {"the whole of a 2-channel frame", 2, 0, 2},
    {"channels 2 to 4 of 6", 6, 2, 3},
    {"channels 1 to 7 of 10", 10, 1, 7},
    {"one channel of 3", 3, 1, 1},
    {"a mono buffer", 1, 0, 1},
}};

// The whole-frame converter against one per-channel call per channel, over the same random frames.
template <typename PerFrame, typename PerChannel>
void CheckRunAgainstChannels(const FormatInfo& s, const FormatInfo& d, const RunLayout& run, PerFrame perFrame,
                             PerChannel perChannel, uint32_t seed) {
  // Frame counts that end exactly on a 16-sample step catch a final step that reads or writes past
  // the buffer.
  constexpr int kRunFrames = 37;
  std::mt19937 random(seed);
  Bytes source(static_cast<size_t>(kRunFrames) * run.segmentChannels * s.footprint);
  Bytes destination(static_cast<size_t>(kRunFrames) * run.segmentChannels * d.footprint);
  for (auto& byte : source) byte = static_cast<uint8_t>(random());
  for (auto& byte : destination) byte = static_cast<uint8_t>(random());
  Bytes expected = destination;
  const ULONG sourceStride = run.segmentChannels * s.footprint;
  const ULONG destinationStride = run.segmentChannels * d.footprint;
  // The expected bytes come from calling the per-channel converter once for each run channel, on a
  // copy of the same noise.
  for (int c = run.firstChannel; c < run.firstChannel + run.channels; ++c) {
    perChannel(source.data() + c * s.footprint, sourceStride, expected.data() + c * d.footprint, destinationStride,
               kRunFrames);
  }
  // The frame converter gets the address of the first run channel, the stride and the channel
  // count, and must give the same bytes, leaving the other channels of each frame alone.
  EXPECT_EQ(perFrame(source.data() + run.firstChannel * s.footprint, sourceStride,
                     destination.data() + run.firstChannel * d.footprint, destinationStride, kRunFrames, run.channels),
            0);
  EXPECT_EQ(destination, expected);
}

TEST_P(ConverterPairTest, FrameConverterGivesThePerChannelBytes) {
  for (ULONG mix : {0u, 1u}) {
    for (const auto& run : kRunLayouts) {
      SCOPED_TRACE(std::string(mix ? "mix, " : "overwrite, ") + run.name);
      const FrameConverter perFrame = SelectFrameConverter(Source().format, Destination().format, mix);
      ASSERT_NE(perFrame, nullptr);
      CheckRunAgainstChannels(Source(), Destination(), run, perFrame,
                              SelectSampleConverter(Source().format, Destination().format, mix), 7 + mix);
      const GainFrameConverter gainPerFrame = SelectGainFrameConverter(Source().format, Destination().format, mix);
      const GainSampleConverter gainPerChannel = SelectGainSampleConverter(Source().format, Destination().format, mix);
      ASSERT_NE(gainPerFrame, nullptr);
      for (const auto& gain : kGains) {
        SCOPED_TRACE(std::string("gain ") + gain.name);
        CheckRunAgainstChannels(
            Source(), Destination(), run,
            [&](const void* in, ULONG inStride, void* out, ULONG outStride, ULONG frames, ULONG channels) {
              return gainPerFrame(in, inStride, out, outStride, frames, channels, gain.value);
            },
            [&](const void* in, ULONG inStride, void* out, ULONG outStride, ULONG frames) {
              return gainPerChannel(in, inStride, out, outStride, frames, gain.value);
            },
            11 + mix);
      }
    }
  }
}

// The whole-frame SIMD kernels (16 <-> 32 and packed 24 <-> 32 bits, every channel of the frame
// overwritten) against the reference, at lengths on both sides of their 16-sample steps (and of the
// 18 samples a packed step needs), from a source and into a destination at odd addresses, with
// full-scale samples of both signs, zero and one LSB either way among the random ones. The source
// ends where its allocation ends, so a read past it is caught; guard bytes around the destination
// must stay.
TEST(SampleConverterTest, WholeFrameKernelsMatchTheReferenceAtEveryLength) {
  struct Pair {
    int source;  // indices into kFormats
    int destination;
  };
  // These four index pairs into kFormats are the whole-frame kernel pairs; they are checked in
  // overwrite mode only.
  constexpr Pair kPairs[] = {{0, 2}, {2, 0}, {1, 2}, {2, 1}};
  constexpr ULONG kChannelCounts[] = {1, 2, 3, 8};
  constexpr ULONG kFrameCounts[] = {1, 2, 3, 5, 6, 15, 16, 17, 18, 19, 33, 37, 64, 65};
  // Odd start addresses, 1 byte into the source and 3 into the destination, rule out any reliance
  // on aligned loads or stores.
  constexpr size_t kSourceOffset = 1;
  constexpr size_t kDestinationOffset = 3;
  constexpr size_t kGuard = 16;
  std::mt19937 random(0x51);
  for (const auto& pair : kPairs) {
    const FormatInfo& s = kFormats[pair.source];
    const FormatInfo& d = kFormats[pair.destination];
    const FrameConverter converter = SelectFrameConverter(s.format, d.format, 0);
    ASSERT_NE(converter, nullptr);
    const auto edges = EdgeSamples(s);
    for (ULONG channels : kChannelCounts) {
      for (ULONG frames : kFrameCounts) {
        SCOPED_TRACE(std::string(SampleFormatName(s.format)) + " to " + SampleFormatName(d.format) + ", " +
                     std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
        const size_t samples = static_cast<size_t>(channels) * frames;
        // The source has no bytes after its last sample, so any read past it runs off the
        // allocation.
        Bytes source(kSourceOffset + samples * s.footprint);
        for (auto& byte : source) byte = static_cast<uint8_t>(random());
        uint8_t* in = source.data() + kSourceOffset;
        // Every third sample is replaced by the next of the five edge values in turn; the rest
        // stay random.
        for (size_t k = 0; k < samples; k += 3) {
          std::copy(edges[k / 3 % edges.size()].begin(), edges[k / 3 % edges.size()].end(), in + k * s.footprint);
        }
        // The destination is filled with 0xA5, with a guard of 16 bytes after the samples. Only
        // sample bytes change in the expected copy, so a write into the guard fails the
        // comparison.
        Bytes destination(kDestinationOffset + samples * d.footprint + kGuard, 0xA5);
        Bytes expected = destination;
        for (size_t k = 0; k < samples; ++k) {
          ReferencePlain(in + k * s.footprint, s, expected.data() + kDestinationOffset + k * d.footprint, d, false);
        }

        // The stride equals channels × sample width, so the frames hold no other channels and
        // every sample of each frame is overwritten.
        EXPECT_EQ(converter(in, channels * s.footprint, destination.data() + kDestinationOffset,
                            channels * d.footprint, frames, channels),
                  0);

        EXPECT_EQ(destination, expected);
      }
    }
  }
}

// Four adjacent channels between interleaved frames and four mono buffers, 32- and 24-bit, at frame
// counts on both sides of the four-frame steps (and of the 6 frames a 24-bit step needs), in frames
// of only those channels and in frames with other channels around them. The interleaved buffer and
// each mono buffer end where their allocations end, so a read or write past them is caught; every
// byte that is not one of the four channels' samples must stay.
TEST(SampleConverterTest, FourChannelScatterAndGatherMoveOnlyTheirSamples) {
  // Scatter takes the first of four interleaved channels, the frame stride, four mono targets and
  // a frame count; gather takes four mono sources and writes them into the interleaved frames.
  struct Kernels {
    const char* name;
    ULONG width;
    void (*scatter)(const void*, ULONG, void* const*, ULONG);
    void (*gather)(const void* const*, void*, ULONG, ULONG);
  };
  const Kernels kKernels[] = {{"32-bit", 4, ScatterFour32, GatherFour32}, {"24-bit", 3, ScatterFour24, GatherFour24}};
  struct FrameShape {
    ULONG channels;
    ULONG first;  // the first of the four
  };
  // The shapes are the four channels alone, the last four of eight, and channels 1 to 4 of 7,
  // which gives an odd stride.
  constexpr FrameShape kShapes[] = {{4, 0}, {8, 4}, {7, 1}};
  constexpr ULONG kFrameCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 37, 192};
  std::mt19937 random(0x24);
  auto noise = [&](size_t bytes) {
    Bytes buffer(bytes);
    for (auto& byte : buffer) byte = static_cast<uint8_t>(random());
    return buffer;
  };
  for (const auto& kernels : kKernels) {
    for (const auto& shape : kShapes) {
      for (ULONG frames : kFrameCounts) {
        SCOPED_TRACE(std::string(kernels.name) + ", channels " + std::to_string(shape.first) + " to " +
                     std::to_string(shape.first + 3) + " of " + std::to_string(shape.channels) + ", " +
                     std::to_string(frames) + " frames");
        const ULONG width = kernels.width;
        const ULONG stride = shape.channels * width;
        // Gives the address of the k-th of the four channels in a given frame of an interleaved
        // buffer.
        const auto sample = [&](Bytes& frameBuffer, ULONG frame, ULONG k) {
          return frameBuffer.data() + frame * stride + (shape.first + k) * width;
        };
        const Bytes interleaved = noise(static_cast<size_t>(frames) * stride);
        std::vector<Bytes> monos;
        for (int k = 0; k < 4; ++k) monos.push_back(noise(static_cast<size_t>(frames) * width));
        std::vector<Bytes> expectedMonos = monos;
        Bytes source = interleaved;
        // Expected mono buffers are filled by plain copies of each channel's samples, frame by
        // frame.
        for (ULONG k = 0; k < 4; ++k) {
          for (ULONG f = 0; f < frames; ++f) std::copy_n(sample(source, f, k), width, &expectedMonos[k][f * width]);
        }
        void* targets[4] = {monos[0].data(), monos[1].data(), monos[2].data(), monos[3].data()};

        // Scatter starts at the first of the four channels and reaches the others by sample width,
        // the frames by stride.
        kernels.scatter(source.data() + shape.first * width, stride, targets, frames);

        EXPECT_EQ(monos, expectedMonos);
        EXPECT_EQ(source, interleaved) << "the interleaved source was written";

        // Gather writes into fresh noise; only the four channels' samples may change, so the
        // channels around them and the mono sources are checked too.
        Bytes frameBuffer = noise(static_cast<size_t>(frames) * stride);
        Bytes expected = frameBuffer;
        const std::vector<Bytes> monosBefore = monos;
        for (ULONG k = 0; k < 4; ++k) {
          for (ULONG f = 0; f < frames; ++f) std::copy_n(&monos[k][f * width], width, sample(expected, f, k));
        }
        const void* samples[4] = {monos[0].data(), monos[1].data(), monos[2].data(), monos[3].data()};

        kernels.gather(samples, frameBuffer.data() + shape.first * width, stride, frames);

        EXPECT_EQ(frameBuffer, expected);
        EXPECT_EQ(monos, monosBefore) << "a mono source was written";
      }
    }
  }
}

std::string PairName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  auto shortName = [](const FormatInfo& f) {
    // Adding the prefix length to the name pointer skips "SAMPLE_FORMAT_", and the underscores are
    // then removed. SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN becomes 16BITLITTLEENDIAN.
    std::string name = SampleFormatName(f.format) + std::string("SAMPLE_FORMAT_").size();
    std::erase(name, '_');
    return name;
  };
  return shortName(kFormats[std::get<0>(info.param)]) + "To" + shortName(kFormats[std::get<1>(info.param)]);
}

// Two ranges of 0 to 6 give 49 ordered pairs, one test instance each.
INSTANTIATE_TEST_SUITE_P(AllFormatPairs, ConverterPairTest,
                         ::testing::Combine(::testing::Range(0, 7), ::testing::Range(0, 7)), PairName);

// Bytes in memory order, before and after one converted sample.
struct ByteCase {
  const char* rule;
  SampleFormat source;
  Bytes in;
  SampleFormat destination;
  Bytes before;
  ULONG mix;
  uint64_t gain;  // unity selects the plain converter
  Bytes after;
};

TEST(SampleConverterTest, KnownSamplesConvertToKnownBytes) {
  // The cases trace the rules with numbers. Overwriting 32767 at gain one and a half gives
  // 49150.5, which floors to 49150 = 0xBFFE and is stored as FE BF, wrapping to a negative sample.
  // Mixing the same product into 0 saturates at 7F FF. In "a quadlet narrows to 16 bits", the
  // label byte 0x11 is dropped and the top two of the bytes 22 33 44 give 0x2233, stored
  // little-endian as 33 22. Half of −3 is −1.5, which floors to −2.
  const ByteCase cases[] = {
      {"16-bit widens with a zero low byte", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0x11, 0x22},
       SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, {0xAA, 0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x00, 0x11, 0x22}},
      {"24-bit narrows to its top bytes", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, {0x11, 0x22, 0x33},
       SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x22, 0x33}},
      {"32-bit into a quadlet gets label 0x40", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, {0x11, 0x22, 0x33, 0x44},
       SAMPLE_FORMAT_AM824, {0xAA, 0xAA, 0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x40, 0x44, 0x33, 0x22}},
      {"a quadlet's label is not part of the sample", SAMPLE_FORMAT_AM824, {0x11, 0x22, 0x33, 0x44},
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, {0xAA, 0xAA, 0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x00, 0x44, 0x33, 0x22}},
      {"a quadlet narrows to 16 bits", SAMPLE_FORMAT_32BIT_BIG_ENDIAN, {0x11, 0x22, 0x33, 0x44},
       SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x33, 0x22}},
      {"16-bit little-endian mix saturates", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xFF, 0x7F},
       SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0x01, 0x00}, 1, SAMPLE_GAIN_UNITY, {0xFF, 0x7F}},
      {"16-bit big-endian mix wraps", SAMPLE_FORMAT_16BIT_BIG_ENDIAN, {0x7F, 0xFF}, SAMPLE_FORMAT_16BIT_BIG_ENDIAN,
       {0x00, 0x01}, 1, SAMPLE_GAIN_UNITY, {0x80, 0x00}},
      {"24-bit into 16-bit mix saturates low", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, {0x00, 0x00, 0x80},
       SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xFF, 0xFF}, 1, SAMPLE_GAIN_UNITY, {0x00, 0x80}},
      {"quadlet to quadlet copies the label", SAMPLE_FORMAT_AM824, {0x12, 0x01, 0x02, 0x03},
       SAMPLE_FORMAT_32BIT_BIG_ENDIAN, {0xAA, 0xAA, 0xAA, 0xAA}, 0, SAMPLE_GAIN_UNITY, {0x12, 0x01, 0x02, 0x03}},
      {"big-endian mix into a quadlet keeps its label", SAMPLE_FORMAT_16BIT_BIG_ENDIAN, {0x00, 0x01},
       SAMPLE_FORMAT_AM824, {0x33, 0x00, 0x00, 0x05}, 1, SAMPLE_GAIN_UNITY, {0x33, 0x00, 0x01, 0x05}},
      {"quadlet mix into a quadlet writes 0x40", SAMPLE_FORMAT_AM824, {0x12, 0x00, 0x00, 0x01}, SAMPLE_FORMAT_AM824,
       {0x33, 0x00, 0x00, 0x05}, 1, SAMPLE_GAIN_UNITY, {0x40, 0x00, 0x00, 0x06}},
      {"gain on quadlet to quadlet writes 0x40", SAMPLE_FORMAT_AM824, {0x12, 0x00, 0x00, 0x02}, SAMPLE_FORMAT_AM824,
       {0x33, 0x00, 0x00, 0x00}, 0, 0x80000000, {0x40, 0x00, 0x00, 0x01}},
      {"half of 3 is 1", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0x03, 0x00}, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN,
       {0xAA, 0xAA}, 0, 0x80000000, {0x01, 0x00}},
      {"half of -3 is -2", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xFD, 0xFF}, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN,
       {0xAA, 0xAA}, 0, 0x80000000, {0xFE, 0xFF}},
      {"half of 32767 is 16383", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xFF, 0x7F}, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN,
       {0xAA, 0xAA}, 0, 0x80000000, {0xFF, 0x3F}},
      {"overwrite above unity wraps", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xFF, 0x7F},
       SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0xAA, 0xAA}, 0, 0x180000000, {0xFE, 0xBF}},
      {"mix above unity saturates", SAMPLE_FORMAT_16BIT_BIG_ENDIAN, {0x7F, 0xFF}, SAMPLE_FORMAT_16BIT_BIG_ENDIAN,
       {0x00, 0x00}, 1, 0x180000000, {0x7F, 0xFF}},
      {"gain 0 overwrite clears the label too", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0x34, 0x12},
       SAMPLE_FORMAT_AM824, {0x40, 0x11, 0x22, 0x33}, 0, 0, {0x00, 0x00, 0x00, 0x00}},
      {"gain 0 mix leaves the destination", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, {0x34, 0x12},
       SAMPLE_FORMAT_AM824, {0x40, 0x11, 0x22, 0x33}, 1, 0, {0x40, 0x11, 0x22, 0x33}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Bytes out = c.before;
    // A stride of 0 is enough here because each case converts exactly one frame.
    if (c.gain == SAMPLE_GAIN_UNITY) {
      SelectSampleConverter(c.source, c.destination, c.mix)(c.in.data(), 0, out.data(), 0, 1);
    } else {
      SelectGainSampleConverter(c.source, c.destination, c.mix)(c.in.data(), 0, out.data(), 0, 1, c.gain);
    }
    EXPECT_EQ(out, c.after);
  }
}

TEST(SampleConverterTest, FormatsWithoutIntegerSamplesHaveNoConverter) {
  // Float, invalid and two other values must give no converter of any kind, whether as source or
  // as destination.
  const SampleFormat unusable[] = {SAMPLE_FORMAT_FLOAT, SAMPLE_FORMAT_INVALID, static_cast<SampleFormat>(0x80000004),
                                   static_cast<SampleFormat>(0xC1000002)};
  for (SampleFormat bad : unusable) {
    for (const auto& good : kFormats) {
      for (ULONG mix : {0u, 1u}) {
        SCOPED_TRACE(std::to_string(bad) + " with " + SampleFormatName(good.format) + (mix ? ", mix" : ""));
        EXPECT_EQ(SelectSampleConverter(bad, good.format, mix), nullptr);
        EXPECT_EQ(SelectSampleConverter(good.format, bad, mix), nullptr);
        EXPECT_EQ(SelectGainSampleConverter(bad, good.format, mix), nullptr);
        EXPECT_EQ(SelectGainSampleConverter(good.format, bad, mix), nullptr);
        EXPECT_EQ(SelectFrameConverter(bad, good.format, mix), nullptr);
        EXPECT_EQ(SelectGainFrameConverter(good.format, bad, mix), nullptr);
      }
    }
  }
}

// Any value whose low byte is zero selects overwrite, as 0x100 and 0xFF00 do, and any nonzero low
// byte selects mix, as 0x80 and 0x101 do.
TEST(SampleConverterTest, OnlyTheLowByteOfMixSelectsTheMode) {
  const struct {
    ULONG mix;
    ULONG same;
  } cases[] = {{0x100, 0}, {0xFF00, 0}, {0x101, 1}, {0x80, 1}, {0xFFFFFFFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mix);
    for (const auto& s : kFormats) {
      for (const auto& d : kFormats) {
        EXPECT_EQ(SelectSampleConverter(s.format, d.format, c.mix), SelectSampleConverter(s.format, d.format, c.same));
        EXPECT_EQ(SelectGainSampleConverter(s.format, d.format, c.mix),
                  SelectGainSampleConverter(s.format, d.format, c.same));
      }
    }
  }
}

// The two quadlet formats share every plain and gain converter in both positions, which is why the
// known cases show the same label rules for both.
TEST(SampleConverterTest, BothQuadletFormatsSelectTheSameConverters) {
  for (const auto& other : kFormats) {
    for (ULONG mix : {0u, 1u}) {
      SCOPED_TRACE(std::string(SampleFormatName(other.format)) + (mix ? ", mix" : ""));
      EXPECT_EQ(SelectSampleConverter(SAMPLE_FORMAT_AM824, other.format, mix),
                SelectSampleConverter(SAMPLE_FORMAT_32BIT_BIG_ENDIAN, other.format, mix));
      EXPECT_EQ(SelectSampleConverter(other.format, SAMPLE_FORMAT_AM824, mix),
                SelectSampleConverter(other.format, SAMPLE_FORMAT_32BIT_BIG_ENDIAN, mix));
      EXPECT_EQ(SelectGainSampleConverter(SAMPLE_FORMAT_AM824, other.format, mix),
                SelectGainSampleConverter(SAMPLE_FORMAT_32BIT_BIG_ENDIAN, other.format, mix));
      EXPECT_EQ(SelectGainSampleConverter(other.format, SAMPLE_FORMAT_AM824, mix),
                SelectGainSampleConverter(other.format, SAMPLE_FORMAT_32BIT_BIG_ENDIAN, mix));
    }
  }
}

// Pairs whose byte operations coincide are served by one plain converter; every gain converter
// is its own, since the low source bits reach the rounding.
TEST(SampleConverterTest, PlainConvertersWithTheSameByteOperationsAreShared) {
  const struct {
    const char* operation;
    std::vector<std::pair<SampleFormat, SampleFormat>> pairs;
    ULONG mix;
  } groups[] = {
      {"two-byte swap",
       {{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_BIG_ENDIAN},
        {SAMPLE_FORMAT_16BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN},
        {SAMPLE_FORMAT_24BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN}},
       0},
      {"two-byte copy",
       {{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN},
        {SAMPLE_FORMAT_16BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_BIG_ENDIAN},
        {SAMPLE_FORMAT_24BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_BIG_ENDIAN}},
       0},
      {"quadlet copy",
       {{SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
        {SAMPLE_FORMAT_AM824, SAMPLE_FORMAT_32BIT_BIG_ENDIAN}},
       0},
      {"wrapping 16-bit big-endian mix",
       {{SAMPLE_FORMAT_16BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_BIG_ENDIAN},
        {SAMPLE_FORMAT_24BIT_BIG_ENDIAN, SAMPLE_FORMAT_16BIT_BIG_ENDIAN}},
       1},
  };
  for (const auto& group : groups) {
    SCOPED_TRACE(group.operation);
    const auto first = SelectSampleConverter(group.pairs[0].first, group.pairs[0].second, group.mix);
    for (const auto& [source, destination] : group.pairs) {
      EXPECT_EQ(SelectSampleConverter(source, destination, group.mix), first);
    }
  }

  // All 98 selections (7 × 7 pairs in two modes) are gathered as distinct function pointers. 59
  // plain and 72 gain converters must remain, so a change in the sharing between pairs changes
  // these counts.
  std::set<SampleConverter> plain;
  std::set<GainSampleConverter> gain;
  for (const auto& s : kFormats) {
    for (const auto& d : kFormats) {
      for (ULONG mix : {0u, 1u}) {
        plain.insert(SelectSampleConverter(s.format, d.format, mix));
        gain.insert(SelectGainSampleConverter(s.format, d.format, mix));
      }
    }
  }
  EXPECT_EQ(plain.size(), 59u);
  EXPECT_EQ(gain.size(), 72u);
}

TEST(SampleConverterTest, NoFramesTouchNothing) {
  Bytes in(8, 0x11);
  Bytes out(8, 0xAA);
  // With zero frames nothing may be written, not even by the gain-0 overwrite that would otherwise
  // clear the quadlet.
  SelectSampleConverter(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_AM824, 0)(in.data(), 2, out.data(), 4, 0);
  SelectGainSampleConverter(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_AM824, 0)(in.data(), 2, out.data(), 4, 0,
                                                                                      0);
  SelectGainSampleConverter(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_AM824, 0)(in.data(), 2, out.data(), 4, 0,
                                                                                      0x80000000);
  EXPECT_EQ(out, Bytes(8, 0xAA));
}

// The run's meter against each channel's samples read one by one, for runs whose channels fill
// whole vectors, leave some over, or pass the meter's block of 32; peaks start random, and a peak
// above every sample must stay.
TEST(SampleConverterTest, PeakMeterGivesEachChannelItsLargestMagnitude) {
  // The runs cover vector-sized runs, runs with channels left over, and a 38-channel run that
  // passes the meter's block of 32.
  const struct {
    ULONG segmentChannels;
    ULONG firstChannel;
    ULONG channels;
  } runs[] = {{1, 0, 1}, {2, 0, 2}, {8, 0, 8}, {10, 1, 7}, {12, 0, 12}, {40, 2, 38}};
  constexpr ULONG kPeakFrames = 37;
  std::mt19937 random(5);
  for (const auto& f : kFormats) {
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(SampleFormatName(f.format)) + ", " + std::to_string(run.channels) + " of " +
                   std::to_string(run.segmentChannels) + " channels");
      const ULONG stride = run.segmentChannels * f.footprint;
      Bytes samples(static_cast<size_t>(kPeakFrames) * stride);
      // Half of the bytes are shifted right by 5, so small samples mix with large ones and the
      // largest value is not always near full scale.
      for (auto& byte : samples) byte = static_cast<uint8_t>(random() >> (random() % 2 ? 0 : 5));
      std::vector<ULONG> peaks(run.channels);
      // A quarter of the peaks start at a random, mostly large, value; a peak already above every
      // sample must come back unchanged.
      for (auto& peak : peaks) peak = random() % 4 == 0 ? static_cast<ULONG>(random()) : 0;
      std::vector<ULONG> expected = peaks;
      for (ULONG k = 0; k < run.channels; ++k) {
        for (ULONG frame = 0; frame < kPeakFrames; ++frame) {
          const uint8_t* sample = samples.data() + frame * stride + (run.firstChannel + k) * f.footprint;
          // Each sample is scaled to a left-justified 32-bit value before its magnitude is taken,
          // so all formats share one peak scale.
          const auto justified = static_cast<int32_t>(ReadValue(sample, f) * Power2(32 - f.bits));
          // XOR with the sign gives −x − 1 for negatives. For a 16-bit sample, −1 justifies to
          // −65536 and gives 65535, while +1 gives 65536.
          expected[k] = std::max(expected[k], static_cast<ULONG>(justified ^ (justified >> 31)));
        }
      }
      const PeakMeter meter = SelectPeakMeter(f.format);
      ASSERT_NE(meter, nullptr);
      // The meter raises peaks in place and never lowers them, taking the running maximum over all
      // frames.
      meter(samples.data() + run.firstChannel * f.footprint, stride, kPeakFrames, run.channels, peaks.data());
      EXPECT_EQ(peaks, expected);
    }
  }
}

TEST(SampleConverterTest, ClearSamplesZeroesOnlyTheSamples) {
  const struct {
    ULONG width;
    ULONG stride;
    ULONG frames;
  } cases[] = {{2, 2, 5}, {3, 3, 5}, {4, 4, 5}, {2, 5, 4}, {3, 8, 3}, {4, 12, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", stride " + std::to_string(c.stride));
    // Four spare bytes after the last frame, and any stride wider than the sample, must keep their
    // 0xAA.
    Bytes buffer(c.stride * c.frames + 4, 0xAA);
    Bytes expected = buffer;
    for (ULONG frame = 0; frame < c.frames; ++frame) {
      for (ULONG i = 0; i < c.width; ++i) expected[frame * c.stride + i] = 0;
    }
    LONG status = c.width == 2   ? ClearSamples<2>(buffer.data(), c.stride, c.frames)
                  : c.width == 3 ? ClearSamples<3>(buffer.data(), c.stride, c.frames)
                                 : ClearSamples<4>(buffer.data(), c.stride, c.frames);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(buffer, expected);
  }
}

// The rule is checked on an unlisted value as well: 0x12345672 has low bits 10, giving 3 bytes,
// and is named UNKNOWN_SAMPLE_FORMAT.
TEST(SampleFormatTest, WidthIsTheLowTwoBitsPlusOne) {
  const struct {
    SampleFormat format;
    ULONG bytes;
    const char* name;
  } cases[] = {
      {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, "SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN"},
      {SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, "SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN"},
      {SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 4, "SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN"},
      {SAMPLE_FORMAT_FLOAT, 4, "SAMPLE_FORMAT_FLOAT"},
      {SAMPLE_FORMAT_16BIT_BIG_ENDIAN, 2, "SAMPLE_FORMAT_16BIT_BIG_ENDIAN"},
      {SAMPLE_FORMAT_24BIT_BIG_ENDIAN, 3, "SAMPLE_FORMAT_24BIT_BIG_ENDIAN"},
      {SAMPLE_FORMAT_32BIT_BIG_ENDIAN, 4, "SAMPLE_FORMAT_32BIT_BIG_ENDIAN"},
      {SAMPLE_FORMAT_AM824, 4, "SAMPLE_FORMAT_AM824"},
      {SAMPLE_FORMAT_INVALID, 1, "SAMPLE_FORMAT_INVALID"},
      {static_cast<SampleFormat>(0x12345672), 3, "UNKNOWN_SAMPLE_FORMAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BytesPerSample(c.format), c.bytes);
    EXPECT_STREQ(SampleFormatName(c.format), c.name);
  }
}

}  // namespace
