// Processor time of one simulated second of streaming through the isochronous transfer ring: the
// Kestrel at 192 kHz, 8 channels in and 4 out of 4 bytes, one-frame transfers on the simulated bus
// in virtual time (the simulated device's own work, making and recording the samples, counts in
// too). Next to it runs a memcpy of the same audio bytes in the same 1-ms pieces. After the run the
// ring's time per simulated second is given as a multiple of the memcpy's.
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Device/Streaming/Usb/IsochronousRing.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Platform::Usb;

constexpr ULONG kRate = 192000;
constexpr ULONG kFramesPerSecond = 1000;
constexpr ULONG kCaptureBytesPerMs = kRate / 1000 * 8 * 4;
constexpr ULONG kRenderBytesPerMs = kRate / 1000 * 4 * 4;
constexpr const char* kRingName = "Ring/192kHz_8in_4out/simulated_second";
constexpr const char* kMemcpyName = "Memcpy/same_bytes/simulated_second";

// The Kestrel plugged into a simulated bus, with the USB layer and the ring of a started driver.
class Bench {
 public:
  Bench() {
    Platform::Clock::UseVirtualTime(0);
    Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
    controller_ = std::make_unique<HostController>(5000);
    device_ = std::make_shared<SimulatedDevice>(MakeDevice(DeviceVariant::Kestrel));
    physical_ = controller_->Plug(device_);
    IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &functional_);
    lower_ = IoAttachDeviceToDeviceStack(functional_, physical_);
    ks_ = std::make_unique<TestKsDevice>(functional_, physical_, lower_);
    ks_->context.Initialize();
    usb_ = std::make_unique<UsbDevice>(ks_->context);
    StreamingSetup setup{24, {}, 1, 0};
    setup.AlternateSettings[KestrelRenderInterface] = 1;
    setup.AlternateSettings[KestrelCaptureInterface] = 1;
    usb_->Initialize(0, setup, KestrelAudioControlInterface, false);
    usb_->SetSampleRate(kRate, true);
    ring_ = std::make_unique<IsochronousRing>(*usb_);
    StreamCallbacks callbacks{RenderRequest, RenderDone, this, Capture, this, nullptr, nullptr, nullptr, nullptr};
    started_ = NT_SUCCESS(ring_->RegisterCallbacksAndStart(callbacks, 0));
  }

  ~Bench() {
    ring_->StopStreaming(true);
    Platform::Kernel::RunPending();
    ring_.reset();
    usb_.reset();
    ks_.reset();
    IoDetachDevice(lower_);
    IoDeleteDevice(functional_);
    Platform::Kernel::RunPending();
    controller_.reset();
    Platform::Kernel::StopExecution();
    Platform::Clock::UseRealTime();
  }

  bool Started() const { return started_; }
  ULONGLONG CapturedBytes() const { return captured_; }

 private:
  static void RenderRequest(PVOID, ULONG, ULONG, ULONG, PVOID*, ULONG, ULONG, ULONG) {}
  static void RenderDone(PVOID, ULONG, ULONG, ULONG, PVOID) {}
  static void Capture(PVOID context, ULONG, ULONG samples, ULONG, PVOID data, ULONG, ULONG, LONGLONG) {
    benchmark::DoNotOptimize(data);
    static_cast<Bench*>(context)->captured_ += ULONGLONG{samples} * 8 * 4;
  }

  DRIVER_OBJECT driver_{};
  std::unique_ptr<HostController> controller_;
  std::shared_ptr<SimulatedDevice> device_;
  PDEVICE_OBJECT physical_ = nullptr;
  PDEVICE_OBJECT functional_ = nullptr;
  PDEVICE_OBJECT lower_ = nullptr;
  std::unique_ptr<TestKsDevice> ks_;
  std::unique_ptr<UsbDevice> usb_;
  std::unique_ptr<IsochronousRing> ring_;
  bool started_ = false;
  ULONGLONG captured_ = 0;
};

void RingSecond(benchmark::State& state) {
  Bench bench;
  if (!bench.Started()) {
    state.SkipWithError("the ring did not start");
    return;
  }
  Platform::Kernel::AdvanceTimeMs(100);  // past the priming pass
  for (auto _ : state) Platform::Kernel::AdvanceTimeMs(kFramesPerSecond);
  state.counters["captured_MB_per_simulated_s"] =
      static_cast<double>(bench.CapturedBytes()) / 1e6 / (static_cast<double>(state.iterations()) + 0.1);
}

void MemcpySecond(benchmark::State& state) {
  std::vector<UCHAR> capture(kCaptureBytesPerMs, 0x5A);
  std::vector<UCHAR> render(kRenderBytesPerMs, 0xA5);
  std::vector<UCHAR> captureCopy(capture.size());
  std::vector<UCHAR> renderCopy(render.size());
  for (auto _ : state) {
    for (ULONG frame = 0; frame < kFramesPerSecond; ++frame) {
      std::memcpy(captureCopy.data(), capture.data(), capture.size());
      std::memcpy(renderCopy.data(), render.data(), render.size());
      benchmark::DoNotOptimize(captureCopy.data());
      benchmark::DoNotOptimize(renderCopy.data());
      benchmark::ClobberMemory();
    }
  }
}

// Console output, then the ring's processor time per simulated second against the memcpy's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      cpuSeconds_[run.benchmark_name()] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ring = cpuSeconds_.find(kRingName);
    const auto copy = cpuSeconds_.find(kMemcpyName);
    if (ring == cpuSeconds_.end() || copy == cpuSeconds_.end()) return;
    std::printf("\nprocessor time per simulated second: ring %.3f ms, memcpy %.3f ms, ratio %.1f\n",
                ring->second * 1e3, copy->second * 1e3, ring->second / copy->second);
  }

 private:
  std::map<std::string, double> cpuSeconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark(kRingName, RingSecond)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(kMemcpyName, MemcpySecond)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
