// The main job: runs the driver package on the stand-in platform and shows what happens, end to end
// as far as the system is built. Time is virtual, so the run is fast and the same every time.
#include "Device/Streaming/DeviceWorkItem.h"
#include "Device/Streaming/DpcTimer.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"

#include <cstdio>

namespace {

using namespace Platform;

const char* LevelName(KIRQL level) { return level == DISPATCH_LEVEL ? "DISPATCH_LEVEL" : "PASSIVE_LEVEL"; }

void Report(const char* what) {
  std::printf("  %8.3f ms  %-40s at %s\n", static_cast<double>(Clock::Now()) / Clock::TicksPerMillisecond, what,
              LevelName(KeGetCurrentIrql()));
}

void OnSyncPoll(PVOID) { Report("sync-state poll (DpcTimer)"); }

int midiTicks = 0;
void OnMidiPacing(PVOID) {
  if (++midiTicks % 250 == 0) Report("MIDI pacing, 250 ticks (DirectDpcTimer)");
}

void OnPowerWork(DeviceWorkRecord&) { Report("power transition (work item)"); }

void ShowPool(const char* when) {
  std::printf("  pool %s:", when);
  auto usage = Kernel::PoolUsageAll();
  if (usage.empty()) std::printf(" nothing held");
  for (const auto& u : usage) std::printf(" '%s' %zu blocks", Kernel::PoolTagText(u.tag).c_str(), u.blocks);
  std::printf("\n");
}

}  // namespace

int main() {
  std::printf("Kestrel driver package on the stand-in kernel\n\n");
  Clock::UseVirtualTime(0);
  Kernel::StartExecution(Kernel::ExecutionMode::Pumped);

  DEVICE_OBJECT functionalDevice{};
  KsDeviceContext device(&functionalDevice);
  device.Initialize();
  device.TransitionTo(PnpState::Started);
  std::printf("Device added and started; timers armed: sync poll every 750 ms, MIDI pacing every 1 ms.\n");

  DpcTimer syncPoll(device, 750, OnSyncPoll, nullptr);
  DirectDpcTimer midiPacing(device, OnMidiPacing, nullptr);
  syncPoll.Start(0);
  midiPacing.Arm(Clock::TicksPerMillisecond, true, true);
  QueueDeviceWork(device, PoolTag("MaDe"), OnPowerWork, nullptr);
  ShowPool("while running");

  Kernel::AdvanceTimeMs(2000);

  std::printf("\nRemoval: cancel the timers, then wait on the remove lock.\n");
  syncPoll.Cancel();
  midiPacing.Cancel();
  device.TransitionTo(PnpState::Removed);
  if (device.AcquireRemoveLock()) device.ReleaseRemoveLockAndWait();
  Kernel::RunPending();
  ShowPool("after removal");
  Kernel::StopExecution();
  Clock::UseRealTime();
  return 0;
}
