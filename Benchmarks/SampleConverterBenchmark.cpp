// Throughput of the sample converters as the routing layer calls them: 8 interleaved channels,
// one converter call per channel, over 4096 frames and over one 1-ms USB period at 48 kHz (48
// frames, which stays in the first-level cache). Next to each converter runs a memcpy of the same
// destination bytes, and the same calls of ClearSamples: a store of each destination sample and
// nothing else, the least a converter does under this calling pattern, since each call walks every
// cache line of the interleaved buffer. After the run a table gives each converter's destination
// bytes per second as a share of both baselines.
#include "Device/Streaming/Audio/SampleConverter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Every buffer is interleaved with this many channels, so each channel's samples lie kChannels
// samples apart in the buffer.
constexpr ULONG kChannels = 8;
// The table's rows follow this order: first every case at 4096 frames, then every case at 48.
constexpr ULONG kFrameCounts[] = {4096, 48};
constexpr SampleGain kHalf = SAMPLE_GAIN_UNITY / 2;

struct Case {
  const char* name;
  SampleFormat source;
  SampleFormat destination;
  ULONG mix;
  SampleGain gain;  // unity runs the plain converter
};

// Cases whose gain is not unity run the gain converter; the mix value goes unchanged to both
// selectors.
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

// The width is in bytes and the name gives bits: a width of 3 at 4096 frames gives
// "Memcpy/24bit/4096". The reporter finds rows by rebuilding this name, so registration and lookup
// must both use it.
std::string BaselineName(ULONG destinationWidth, ULONG frames) {
  return "Memcpy/" + std::to_string(destinationWidth * 8) + "bit/" + std::to_string(frames);
}

std::string StoreFloorName(ULONG destinationWidth, ULONG frames) {
  return "ClearSamples/" + std::to_string(destinationWidth * 8) + "bit/" + std::to_string(frames);
}

std::string ConverterName(const Case& c, ULONG frames) {
  return std::string("Convert/") + c.name + "/" + std::to_string(frames);
}

// A linear congruential generator with a fixed seed gives every run the same bytes. Each byte is
// the state's top eight bits, because the low bits of such a generator repeat with short periods;
// the unsigned multiply and add wrap around.
std::vector<UCHAR> Noise(size_t bytes) {
  std::vector<UCHAR> buffer(bytes);
  ULONG state = 0x12345678;
  for (auto& byte : buffer) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<UCHAR>(state >> 24);
  }
  return buffer;
}

// Only destination bytes count: 8 channels × 4096 frames × 4 bytes give 131072 bytes per
// iteration. The frame counter is marked as a rate, so the library divides it by the run's time.
void ReportFrames(benchmark::State& state, ULONG destinationWidth, ULONG frames) {
  const auto iterations = static_cast<int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * kChannels * frames * destinationWidth);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(iterations) * frames, benchmark::Counter::kIsRate);
}

// Both converters are selected before the timed loop, so only the calls are measured. Channel n
// starts n × width bytes into a frame and advances a whole frame per sample: with a 16-bit source,
// channel 3 starts at byte 6 and steps 16 bytes.
void Convert(benchmark::State& state, const Case& c, ULONG frames) {
  const ULONG sourceWidth = BytesPerSample(c.source);
  const ULONG destinationWidth = BytesPerSample(c.destination);
  const std::vector<UCHAR> source = Noise(kChannels * frames * sourceWidth);
  std::vector<UCHAR> destination = Noise(kChannels * frames * destinationWidth);
  const SampleConverter plain = SelectSampleConverter(c.source, c.destination, c.mix);
  const GainSampleConverter withGain = SelectGainSampleConverter(c.source, c.destination, c.mix);
  for (auto _ : state) {
    for (ULONG channel = 0; channel < kChannels; ++channel) {
      const UCHAR* in = source.data() + channel * sourceWidth;
      UCHAR* out = destination.data() + channel * destinationWidth;
      // Unity gain takes the plain converter; any other gain takes the gain converter, with the
      // same strides.
      if (c.gain == SAMPLE_GAIN_UNITY) {
        plain(in, kChannels * sourceWidth, out, kChannels * destinationWidth, frames);
      } else {
        withGain(in, kChannels * sourceWidth, out, kChannels * destinationWidth, frames, c.gain);
      }
    }
    // Without these the compiler could drop stores that nothing reads.
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, destinationWidth, frames);
}

// The copy moves exactly as many bytes as the converter writes at this width, so their
// bytes-per-second rates compare directly.
void Memcpy(benchmark::State& state, ULONG destinationWidth, ULONG frames) {
  const std::vector<UCHAR> source = Noise(kChannels * frames * destinationWidth);
  std::vector<UCHAR> destination(source.size());
  for (auto _ : state) {
    memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, destinationWidth, frames);
}

// The width is a template argument because ClearSamples takes it as one; main instantiates widths
// 2, 3 and 4.
template <ULONG Width>
void StoreFloor(benchmark::State& state, ULONG frames) {
  std::vector<UCHAR> destination = Noise(kChannels * frames * Width);
  for (auto _ : state) {
    for (ULONG channel = 0; channel < kChannels; ++channel) {
      // Each call walks the interleaved buffer with the same start and stride a converter uses,
      // writing one sample per frame.
      ClearSamples<Width>(destination.data() + channel * Width, kChannels * Width, frames);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, Width, frames);
}

// Console output, then each converter's bytes per second against the two baselines of its width.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps each run's bytes_per_second under its benchmark name for Finalize. A run that failed, or
  // that has no such counter, is skipped. A later run with the same name replaces the earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (run.error_occurred || rate == run.counters.end()) continue;
      bytesPerSecond_[run.benchmark_name()] = rate->second.value;
    }
  }

  // A row is printed only when the converter and both of its baselines were run. A filter that
  // leaves out any of them drops that row without comment.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %6s %14s %14s %8s %14s %8s\n", "converter", "frames", "bytes/s", "memcpy bytes/s", "ratio",
                "stores bytes/s", "ratio");
    for (ULONG frames : kFrameCounts) {
      for (const auto& c : kCases) {
        const auto converted = bytesPerSecond_.find(ConverterName(c, frames));
        const auto baseline = bytesPerSecond_.find(BaselineName(BytesPerSample(c.destination), frames));
        const auto floor = bytesPerSecond_.find(StoreFloorName(BytesPerSample(c.destination), frames));
        if (converted == bytesPerSecond_.end() || baseline == bytesPerSecond_.end() || floor == bytesPerSecond_.end()) {
          continue;
        }
        std::printf("%-34s %6u %14.3e %14.3e %8.3f %14.3e %8.3f\n", c.name, frames, converted->second,
                    baseline->second, converted->second / baseline->second, floor->second,
                    converted->second / floor->second);
      }
    }
  }

 private:
  // Keyed by the full benchmark name, as built by BaselineName, StoreFloorName and ConverterName.
  std::map<std::string, double> bytesPerSecond_;
};

}  // namespace

// Each frame count registers the three memcpy widths, the three store floors and every converter.
// The widths match the destination widths of the cases, so every converter finds both of its
// baselines.
int main(int argc, char** argv) {
  for (ULONG frames : kFrameCounts) {
    for (ULONG width : {2u, 3u, 4u}) {
      benchmark::RegisterBenchmark(BaselineName(width, frames).c_str(), Memcpy, width, frames);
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
