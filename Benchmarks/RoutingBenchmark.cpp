// Throughput of channel routing as the stream buffer calls it: one interleaved segment of 8
// channels routed whole into another, over one 1-ms USB period at 48 kHz (48 frames, in the
// first-level cache) and over 4096 frames. Next to each route runs a memcpy of the same destination
// bytes, and the same conversion one converter call per channel (the calling pattern before routing
// converted whole frames). After the run a table gives each route's destination bytes per second as
// a share of memcpy's, against the goal, and the gain over the per-channel calls.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Device/Streaming/Audio/ChannelRouting.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kChannels = 8;
constexpr ULONG kFrameCounts[] = {48, 4096};
constexpr SampleGain kHalf = SAMPLE_GAIN_UNITY / 2;

struct Case {
  const char* name;
  SampleFormat source;
  SampleFormat destination;
  ULONG mix;
  SampleGain gain;  // one gain for every channel; unity routes without a gain vector
  double goal;      // share of memcpy's bytes per second
};

constexpr Case kCases[] = {
    {"16LE_to_32LE", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY, 0.8},
    {"32LE_to_32LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY, 0.8},
    {"32LE_to_16LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY, 0.6},
    {"24LE_to_32LE", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY, 0.3},
    {"32LE_to_24LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY, 0.3},
    {"32LE_to_32LE_mix_gain_half", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 1, kHalf, 0.3},
    {"24LE_to_32LE_mix_gain_half", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 1, kHalf, 0.3},
    {"16LE_to_32LE_mix_gain_half", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 1, kHalf, 0.3},
};

std::string RouteName(const Case& c, ULONG frames) {
  return std::string("Route/") + c.name + "/" + std::to_string(frames);
}

std::string PerChannelName(const Case& c, ULONG frames) {
  return std::string("PerChannel/") + c.name + "/" + std::to_string(frames);
}

StreamSegment Interleaved(SampleFormat format) {
  StreamSegment segment{};
  segment.Format = format;
  segment.ChannelCount = kChannels;
  return segment;
}

void Route(benchmark::State& state, const Case& c, ULONG frames) {
  const StreamSegment sourceSegment = Interleaved(c.source);
  const StreamSegment destinationSegment = Interleaved(c.destination);
  const SegmentList source{1, &sourceSegment};
  const SegmentList destination{1, &destinationSegment};
  const std::vector<UCHAR> in = Noise(kChannels * frames * BytesPerSample(c.source));
  std::vector<UCHAR> out = Noise(kChannels * frames * BytesPerSample(c.destination));
  const void* sourceBuffers[] = {in.data()};
  void* destinationBuffers[] = {out.data()};
  const std::vector<SampleGain> gains(kChannels, c.gain);
  const SampleGain* gainVector = c.gain == SAMPLE_GAIN_UNITY ? nullptr : gains.data();
  for (auto _ : state) {
    ConvertSegments(frames, kChannels, c.mix, source, sourceBuffers, 0, 0, destination, destinationBuffers, 0, 0,
                    gainVector);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, kChannels, BytesPerSample(c.destination), frames);
}

void PerChannel(benchmark::State& state, const Case& c, ULONG frames) {
  ConvertPerChannel(state, c.source, c.destination, c.mix, c.gain, kChannels, frames);
}

// Console output, then each route's bytes per second against memcpy's and the per-channel calls'.
class RatioReporter : public RateReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %6s %12s %12s %7s %6s %5s %11s\n", "route", "frames", "bytes/s", "memcpy", "ratio", "goal",
                "met", "x perchan");
    for (ULONG frames : kFrameCounts) {
      for (const auto& c : kCases) {
        const double routed = Rate(RouteName(c, frames));
        const double baseline = Rate(MemcpyName(BytesPerSample(c.destination), frames));
        const double perChannel = Rate(PerChannelName(c, frames));
        if (routed == 0 || baseline == 0 || perChannel == 0) continue;
        const double ratio = routed / baseline;
        std::printf("%-28s %6u %12.3e %12.3e %7.3f %6.2f %5s %11.2f\n", c.name, frames, routed, baseline, ratio, c.goal,
                    ratio >= c.goal ? "yes" : "no", routed / perChannel);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (ULONG frames : kFrameCounts) {
    for (ULONG width : {2u, 3u, 4u}) {
      benchmark::RegisterBenchmark(MemcpyName(width, frames).c_str(), Memcpy, width, kChannels, frames);
    }
    for (const auto& c : kCases) {
      benchmark::RegisterBenchmark(RouteName(c, frames).c_str(), Route, c, frames);
      benchmark::RegisterBenchmark(PerChannelName(c, frames).c_str(), PerChannel, c, frames);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
