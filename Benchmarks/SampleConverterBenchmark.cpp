// Throughput of the sample converters as the routing layer calls them: 8 interleaved channels,
// one converter call per channel, over 4096 frames and over one 1-ms USB period at 48 kHz (48
// frames, which stays in the first-level cache). Next to each converter runs a memcpy of the same
// destination bytes, and the same calls of ClearSamples: a store of each destination sample and
// nothing else, the least a converter does under this calling pattern, since each call walks every
// cache line of the interleaved buffer. After the run a table gives each converter's destination
// bytes per second as a share of both baselines.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Device/Streaming/Audio/SampleConverter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kChannels = 8;
constexpr ULONG kFrameCounts[] = {4096, 48};
constexpr SampleGain kHalf = SAMPLE_GAIN_UNITY / 2;

struct Case {
  const char* name;
  SampleFormat source;
  SampleFormat destination;
  ULONG mix;
  SampleGain gain;  // unity runs the plain converter
};

constexpr Case kCases[] = {
    {"16LE_to_32LE", SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY},
    {"24LE_to_32LE", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY},
    {"32LE_to_32LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY},
    {"32LE_to_16LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY},
    {"32LE_to_24LE", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, SAMPLE_GAIN_UNITY},
    {"24LE_to_32LE_mix_gain_half", SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 1, kHalf},
    {"32LE_to_32LE_mix_gain_half", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 1, kHalf},
    {"32LE_to_24LE_mix_gain_half", SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 1, kHalf},
};

std::string StoreFloorName(ULONG destinationWidth, ULONG frames) {
  return "ClearSamples/" + std::to_string(destinationWidth * 8) + "bit/" + std::to_string(frames);
}

std::string ConverterName(const Case& c, ULONG frames) {
  return std::string("Convert/") + c.name + "/" + std::to_string(frames);
}

void Convert(benchmark::State& state, const Case& c, ULONG frames) {
  ConvertPerChannel(state, c.source, c.destination, c.mix, c.gain, kChannels, frames);
}

template <ULONG Width>
void StoreFloor(benchmark::State& state, ULONG frames) {
  std::vector<UCHAR> destination = Noise(kChannels * frames * Width);
  for (auto _ : state) {
    for (ULONG channel = 0; channel < kChannels; ++channel) {
      ClearSamples<Width>(destination.data() + channel * Width, kChannels * Width, frames);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, kChannels, Width, frames);
}

// Console output, then each converter's bytes per second against the two baselines of its width.
class RatioReporter : public RateReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %6s %14s %14s %8s %14s %8s\n", "converter", "frames", "bytes/s", "memcpy bytes/s", "ratio",
                "stores bytes/s", "ratio");
    for (ULONG frames : kFrameCounts) {
      for (const auto& c : kCases) {
        const double converted = Rate(ConverterName(c, frames));
        const double baseline = Rate(MemcpyName(BytesPerSample(c.destination), frames));
        const double floor = Rate(StoreFloorName(BytesPerSample(c.destination), frames));
        if (converted == 0 || baseline == 0 || floor == 0) continue;
        std::printf("%-34s %6u %14.3e %14.3e %8.3f %14.3e %8.3f\n", c.name, frames, converted, baseline,
                    converted / baseline, floor, converted / floor);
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
    benchmark::RegisterBenchmark(StoreFloorName(2, frames).c_str(), StoreFloor<2>, frames);
    benchmark::RegisterBenchmark(StoreFloorName(3, frames).c_str(), StoreFloor<3>, frames);
    benchmark::RegisterBenchmark(StoreFloorName(4, frames).c_str(), StoreFloor<4>, frames);
    for (const auto& c : kCases) benchmark::RegisterBenchmark(ConverterName(c, frames).c_str(), Convert, c, frames);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
