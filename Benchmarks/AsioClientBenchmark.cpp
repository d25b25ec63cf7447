// One device period through the ASIO direct-buffer client as the Kestrel streams at 192 kHz: the
// driver over the simulated Kestrel, a host that mapped 8 input and 4 output channels of 32 frames
// (so every sub-buffer is 32 frames) and registered its switch events, then per period 192 captured
// frames handed to the device stream buffer, converted from the device format into the host's
// 32-bit input halves sub-buffer by sub-buffer, the host's output sub-buffers written into the
// render ring, the render packet taken, and each switch answered with buffer-done as a host does.
// Next to it runs a memcpy of the same audio bytes; the table after the run gives the period's cost
// against memcpy's and as a share of one core, since one period arrives every millisecond.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/AsioTestHost.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Registry/RegistryStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace InterleavedBenchmark;
using AsioTesting::AsioTestHost;

constexpr ULONG kRate = 192000;
constexpr ULONG kFrames = kRate / 1000;
constexpr ULONG kHostFrames = 32;
constexpr ULONG kPeriodBytes = (AsioTestHost::Inputs + AsioTestHost::Outputs) * kFrames * AsioBytesPerSample;

// Answers each switch with buffer-done only: the host's own work is not the driver's cost.
ULONGLONG AnswerSwitches(AsioTestHost& host, ULONG* next) {
  ULONGLONG switches = 0;
  while (WaitForSingleObject(host.Event(static_cast<int>(*next)), 0) == WAIT_OBJECT_0) {
    host.Set(AsioPropertyBufferDone);
    *next = 1 - *next;
    ++switches;
  }
  return switches;
}

void Period(benchmark::State& state) {
  Platform::Registry::RegistryStore::Instance().Reset();
  DriverOnKestrel driver;
  if (driver.Start() != STATUS_SUCCESS) {
    state.SkipWithError("the Kestrel does not start");
    return;
  }
  AsioTestHost host;
  ULONG rate = kRate;
  if (!host.Open() ||
      host.Request(DevicePropertySetId, DevicePropertySampleRate, KSPROPERTY_TYPE_SET, &rate, sizeof(rate)) != 0 ||
      host.Prepare(kHostFrames) != ERROR_SUCCESS || host.Set(AsioPropertyStart) != ERROR_SUCCESS) {
    state.SkipWithError("the host cannot stream at 192 kHz with 32 frames");
    driver.Stop();
    return;
  }
  StreamingDevice& model = *static_cast<KsDeviceContext*>(driver.device->Context)->DeviceModel();
  auto& buffer = static_cast<RingStreamBuffer&>(*model.GetEngine()->GetStreamBuffer());
  StreamConfigurationBlock block{};
  buffer.GetStreamConfiguration(&block);
  std::vector<std::vector<UCHAR>> segments;
  std::vector<PVOID> capture;
  for (ULONGLONG s = 0; s < block.CaptureSegmentCount; ++s) {
    const StreamSegment& segment = block.CaptureSegments[s];
    segments.push_back(Noise(static_cast<size_t>(segment.ChannelCount) * kFrames * BytesPerSample(segment.Format)));
    capture.push_back(segments.back().data());
  }
  buffer.Reset(false, kFrames + 2);
  ULONG frame = 0;
  ULONG nextEvent = 1;
  ULONGLONG switches = 0;
  auto onePeriod = [&] {
    buffer.WriteCaptureData(frame, capture.data(), kFrames, 0, kFrames, 0);
    PVOID sent = nullptr;
    buffer.ProvideRenderData(frame, kFrames, 0, &sent, 0, frame - 1, kFrames);
    buffer.CompleteRenderData(0, sent);
    switches += AnswerSwitches(host, &nextEvent);
    ++frame;
  };
  // Past the start threshold, so every timed period is delivered.
  while (!buffer.IsDelivering()) onePeriod();
  onePeriod();
  switches = 0;
  for (auto _ : state) {
    onePeriod();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPeriodBytes);
  // 192 frames in sub-buffers of 32: six switches a period when every one is served.
  state.counters["switches_per_period"] = static_cast<double>(switches) / static_cast<double>(state.iterations());
  host.Set(AsioPropertyStop);
  host.Close();
  driver.Stop();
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
    const double rate = Rate("AsioPeriod/192000");
    if (rate == 0 || baseline == 0) return;
    std::printf("\n%-20s %12s %12s %10s %14s\n", "path", "bytes/s", "memcpy", "x memcpy", "core share/ms");
    std::printf("%-20s %12.3e %12.3e %10.1f %13.3f%%\n", "AsioPeriod/192000", rate, baseline, baseline / rate,
                kPeriodBytes / rate / 0.001 * 100);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Platform::Clock::UseVirtualTime(0);
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
  benchmark::RegisterBenchmark("Memcpy/period", PeriodMemcpy);
  benchmark::RegisterBenchmark("AsioPeriod/192000", Period);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeriodReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Platform::Kernel::StopExecution();
  return 0;
}
