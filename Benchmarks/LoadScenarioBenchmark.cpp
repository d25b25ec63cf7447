// The load scenario's processor time per simulated second: KestrelAsio's host streaming 8 inputs
// and 4 outputs of 256 frames, a wave recorder and player, a MIDI program on both pins and a control
// client on the spy port, with the kernel's and the driver's threads in lock-step on virtual time.
// Next to it runs a memcpy of the audio bytes those clients move in a second; the table after the
// run gives the second's cost against memcpy's and as a share of one core.
#include "Benchmarks/InterleavedBenchmark.h"
#include "Demo/Scenarios/LoadClients.h"
#include "Demo/Scenarios/LoadMachine.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Registry/RegistryStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace InterleavedBenchmark;

constexpr ULONG kSeconds = 10;
// The audio bytes the clients move per second, as the load run found them.
ULONGLONG audioBytes = 0;

// One simulated second per iteration, the clients started before the first.
void RunSeconds(benchmark::State& state, Load::AsioMachine& machine) {
  Load::Clients clients(machine.TakeDriver(), machine.Machine());
  const std::string failed = clients.Open(kSeconds + 1);
  if (!failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  audioBytes = clients.AudioBytesPerSecond();
  Platform::Kernel::StopExecution();
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Threaded);
  Scenario::Runner runner(Scenario::Clocking::Virtual);
  clients.Schedule(runner, 0, kSeconds * 1000 + 1);
  runner.Run(0);
  for (auto _ : state) {
    if (!runner.Run(1000)) state.SkipWithError("a thread never went back to its wait");
  }
  runner.Run(1);
  const Load::Outcome outcome = clients.Finish();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audioBytes));
  state.counters["switches"] = static_cast<double>(outcome.Switches);
  state.counters["out_of_step"] = static_cast<double>(outcome.SwitchesOutOfStep);
}

void LoadSecond(benchmark::State& state) {
  Platform::Registry::RegistryStore::Instance().Reset();
  Platform::Clock::UseVirtualTime(0);
  // The machine comes up pumped; the load runs with the kernel on its own threads in lock-step.
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
  {
    Load::AsioMachine machine;
    const std::string failed = machine.BringUp(KESTREL_ASIO_LIBRARY, LINKBAY_LIBRARY);
    if (failed.empty()) {
      RunSeconds(state, machine);
    } else {
      state.SkipWithError(failed.c_str());
    }
    Platform::Kernel::StopExecution();
    Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
  }
  Platform::Kernel::StopExecution();
}

void SecondMemcpy(benchmark::State& state) {
  if (audioBytes == 0) {
    state.SkipWithError("the load run found no byte count");
    return;
  }
  const std::vector<UCHAR> in = Noise(audioBytes);
  std::vector<UCHAR> out(audioBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), audioBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audioBytes));
}

class SecondReporter : public RateReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double baseline = Rate("Memcpy/second");
    const double rate = Rate("LoadScenario/second/iterations:" + std::to_string(kSeconds) + "/process_time");
    if (rate == 0 || baseline == 0) return;
    std::printf("\n%-20s %12s %12s %10s %12s\n", "path", "bytes/s", "memcpy", "x memcpy", "core share");
    std::printf("%-20s %12.3e %12.3e %10.1f %11.1f%%\n", "LoadScenario/second", rate, baseline, baseline / rate,
                static_cast<double>(audioBytes) / rate * 100);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Processor time of every thread: the kernel's, the driver's and the clients' work is the cost.
  benchmark::RegisterBenchmark("LoadScenario/second", LoadSecond)->Iterations(kSeconds)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("Memcpy/second", SecondMemcpy);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SecondReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
