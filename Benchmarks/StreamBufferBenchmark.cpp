// One USB period through the device stream buffer as the Kestrel streams at 192 kHz: 192 frames of 8
// capture channels delivered to an ASIO client (converted into its per-channel buffers, input levels
// measured), the client's 4 output channels written into the render ring, the render packet taken
// from the ring, and the period played silenced with its output levels measured; once more with
// direct monitoring (the routing matrix mixes the inputs into the ring). Next to it runs a memcpy of
// the same audio bytes. The table after the run gives each period's cost against memcpy's and as a
// share of one core, since one period arrives every millisecond.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Audio/Testing/StreamBufferDoubles.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kRate = 192000;
constexpr ULONG kFrames = kRate / 1000;
constexpr ULONG kCaptureChannels = 8;
constexpr ULONG kRenderChannels = 4;
constexpr ULONG kSampleBytes = 3;
constexpr ULONG kPeriodBytes = (kCaptureChannels + kRenderChannels) * kFrames * kSampleBytes;
constexpr ULONG kRates[] = {44100, 48000, 96000, kRate};

class AsioOwner : public CaptureClientOwner {
 public:
  void OnChunkComplete(CaptureStreamClient&) override { completed = true; }
  void OnFormatChange(CaptureStreamClient&, ULONG) override {}
  void AddStatusFlags(CaptureStreamClient&, ULONG) override {}
  bool completed = false;
};

StreamSegment Interleaved(ULONG channels) { return {SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, channels, 0, 0, 0}; }

void Period(benchmark::State& state, bool monitoring) {
  AudioStreamerConfiguration record;
  std::vector<std::u16string> text(kCaptureChannels, u"Channel");
  std::vector<PCWSTR> names;
  for (const auto& t : text) names.push_back(t.c_str());
  record.SetChannelNames(StreamDirection::Render, kRenderChannels, names.data());
  record.SetChannelNames(StreamDirection::Capture, kCaptureChannels, names.data());
  const StreamSegment render = Interleaved(kRenderChannels);
  const StreamSegment capture = Interleaved(kCaptureChannels);
  record.SetSegments(StreamDirection::Render, 1, &render);
  record.SetSegments(StreamDirection::Capture, 1, &capture);
  record.SetRates(4, kRates);
  record.SetConfigurationId(1);
  StreamConfigurationBlock block{};
  record.CopyBlock(&block);

  StreamBufferDoubles::FakeBufferEngine engine;
  RingStreamBuffer buffer(&engine);
  StreamClientRegistry registry(buffer);
  buffer.SetConfiguration(block, 3);
  buffer.Reset(false, kFrames + 2);
  ULONG levels[64];
  ULONG count = 64;
  buffer.GetInputLevels(levels, &count);
  if (monitoring) {
    const ULONGLONG cells[kRenderChannels] = {SAMPLE_GAIN_UNITY / 2, 0, 0, 0};
    buffer.SetMatrixRow(kRenderChannels, 0, kRenderChannels, cells);
  }

  AsioOwner owner;
  AsioStreamClient* asio = registry.CreateAsioClient(&owner);
  asio->SetFormat(block, kFrames, kSampleBytes, 0, 0, 0, 0);
  std::vector<std::vector<UCHAR>> inputs(kCaptureChannels, std::vector<UCHAR>(kFrames * kSampleBytes));
  std::vector<std::vector<UCHAR>> outputs(kRenderChannels, Noise(kFrames * kSampleBytes));
  std::vector<PVOID> inputPointers;
  std::vector<PVOID> outputPointers;
  for (auto& in : inputs) inputPointers.push_back(in.data());
  for (auto& out : outputs) outputPointers.push_back(out.data());
  asio->SubmitBuffers(inputPointers.data(), kFrames);
  registry.SetClientRunning(asio, true);

  const std::vector<UCHAR> packet = Noise(kCaptureChannels * kFrames * kSampleBytes);
  ULONG frame = 0;
  auto onePeriod = [&] {
    PVOID table[2] = {const_cast<UCHAR*>(packet.data()), nullptr};
    buffer.WriteCaptureData(frame, table, kFrames, 0, kFrames, 0);
    asio->WriteRenderData(outputPointers.data());
    PVOID sent = nullptr;
    buffer.ProvideRenderData(frame, kFrames, 0, &sent, 0, frame - 1, kFrames);
    buffer.CompleteRenderData(0, sent);
    if (owner.completed) {
      owner.completed = false;
      asio->SubmitBuffers(inputPointers.data(), kFrames);
    }
    ++frame;
  };
  // Past the start threshold, so every timed period is delivered.
  while (!buffer.IsDelivering()) onePeriod();
  onePeriod();
  for (auto _ : state) {
    onePeriod();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPeriodBytes);
  registry.RemoveAsioClient(asio);
}

void PeriodMemcpy(benchmark::State& state) {
  const std::vector<UCHAR> in = Noise(kPeriodBytes);
  std::vector<UCHAR> out(kPeriodBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kPeriodBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPeriodBytes);
}

class PeriodReporter : public RateReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double baseline = Rate("Memcpy/period");
    std::printf("\n%-28s %12s %12s %10s %14s\n", "path", "bytes/s", "memcpy", "x memcpy", "core share/ms");
    for (const char* name : {"Period/192000", "PeriodWithMonitoring/192000"}) {
      const double rate = Rate(name);
      if (rate == 0 || baseline == 0) continue;
      const double secondsPerPeriod = kPeriodBytes / rate;
      std::printf("%-28s %12.3e %12.3e %10.1f %13.3f%%\n", name, rate, baseline, baseline / rate,
                  secondsPerPeriod / 0.001 * 100);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Platform::Clock::UseVirtualTime(0);
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
  benchmark::RegisterBenchmark("Memcpy/period", PeriodMemcpy);
  benchmark::RegisterBenchmark("Period/192000", Period, false);
  benchmark::RegisterBenchmark("PeriodWithMonitoring/192000", Period, true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeriodReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Platform::Kernel::StopExecution();
  return 0;
}
