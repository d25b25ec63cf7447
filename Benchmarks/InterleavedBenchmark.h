// What the converter and routing benchmarks share: noise to convert, the per-channel calling
// pattern of the converters over interleaved frames, the memcpy baseline, and a console reporter
// that keeps each run's bytes per second for the ratio table a program prints at the end.
#pragma once

#include "Benchmarks/MedianRuns.h"
#include "Device/Streaming/Audio/SampleConverter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace InterleavedBenchmark {

inline std::vector<UCHAR> Noise(size_t bytes) {
  std::vector<UCHAR> buffer(bytes);
  ULONG state = 0x12345678;
  for (auto& byte : buffer) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<UCHAR>(state >> 24);
  }
  return buffer;
}

// Destination bytes and frames per second.
inline void ReportFrames(benchmark::State& state, ULONG channels, ULONG destinationWidth, ULONG frames) {
  const auto iterations = static_cast<int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * channels * frames * destinationWidth);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(iterations) * frames, benchmark::Counter::kIsRate);
}

// One converter call per channel of `channels` interleaved ones: the plain converter at unity, the
// gain one otherwise.
inline void ConvertPerChannel(benchmark::State& state, SampleFormat source, SampleFormat destination, ULONG mix,
                              SampleGain gain, ULONG channels, ULONG frames) {
  const ULONG sourceWidth = BytesPerSample(source);
  const ULONG destinationWidth = BytesPerSample(destination);
  const std::vector<UCHAR> in = Noise(channels * frames * sourceWidth);
  std::vector<UCHAR> out = Noise(channels * frames * destinationWidth);
  const SampleConverter plain = SelectSampleConverter(source, destination, mix);
  const GainSampleConverter withGain = SelectGainSampleConverter(source, destination, mix);
  for (auto _ : state) {
    for (ULONG channel = 0; channel < channels; ++channel) {
      const UCHAR* from = in.data() + channel * sourceWidth;
      UCHAR* to = out.data() + channel * destinationWidth;
      if (gain == SAMPLE_GAIN_UNITY) {
        plain(from, channels * sourceWidth, to, channels * destinationWidth, frames);
      } else {
        withGain(from, channels * sourceWidth, to, channels * destinationWidth, frames, gain);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, channels, destinationWidth, frames);
}

// memcpy of the destination bytes of `channels` interleaved channels.
inline void Memcpy(benchmark::State& state, ULONG destinationWidth, ULONG channels, ULONG frames) {
  const std::vector<UCHAR> in = Noise(channels * frames * destinationWidth);
  std::vector<UCHAR> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  ReportFrames(state, channels, destinationWidth, frames);
}

inline std::string MemcpyName(ULONG destinationWidth, ULONG frames) {
  return "Memcpy/" + std::to_string(destinationWidth * 8) + "bit/" + std::to_string(frames);
}

// The console output, and each run's bytes per second by name (its median when repeated) for the
// table after it.
class RateReporter : public MedianKeepingReporter {
 protected:
  // 0 when the run did not happen (filtered out, or failed).
  double Rate(const std::string& name) const { return Runs().Counter(name, "bytes_per_second"); }
};

}  // namespace InterleavedBenchmark
