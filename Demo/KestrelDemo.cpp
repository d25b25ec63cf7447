// The main job: runs the driver package on the stand-in platform and shows what happens, end to end
// as far as the system is built. Time is virtual, so the run is fast and the same every time.
#include "Demo/MidiPhrase.h"
#include "Demo/StreamLoopback.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/DeviceVariants.h"
#include "Platform/Usb/HostController.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Platform;

// Only DISPATCH_LEVEL is singled out; any other level prints as PASSIVE_LEVEL.
const char* LevelName(KIRQL level) { return level == DISPATCH_LEVEL ? "DISPATCH_LEVEL" : "PASSIVE_LEVEL"; }

// Prints the clock in milliseconds with three decimals and the IRQL the caller runs at, so timer
// DPCs and work items can be told apart.
void Report(const char* what) {
  std::printf("  %8.3f ms  %-40s at %s\n", static_cast<double>(Clock::Now()) / Clock::TicksPerMillisecond, what,
              LevelName(KeGetCurrentIrql()));
}

void OnSyncPoll(PVOID) { Report("sync-state poll (DpcTimer)"); }

// Counts every pacing tick across calls; with a 1 ms period, printing every 250th keeps two
// seconds of ticks to a handful of lines.
int midiTicks = 0;
void OnMidiPacing(PVOID) {
  if (++midiTicks % 250 == 0) Report("MIDI pacing, 250 ticks (DirectDpcTimer)");
}

void OnPowerWork(DeviceWorkRecord&) { Report("power transition (work item)"); }

// Lists every pool tag still holding blocks, so the reports after removal and unload show what the
// driver still holds.
void ShowPool(const char* when) {
  std::printf("  pool %s:", when);
  auto usage = Kernel::PoolUsageAll();
  if (usage.empty()) std::printf(" nothing held");
  for (const auto& u : usage) std::printf(" '%s' %zu blocks", Kernel::PoolTagText(u.tag).c_str(), u.blocks);
  std::printf("\n");
}

// Any value outside the listed states prints as "?".
const char* StateName(PnpState state) {
  switch (state) {
    case PnpState::Added: return "Added";
    case PnpState::Started: return "Started";
    case PnpState::StopPending: return "StopPending";
    case PnpState::RemovePending: return "RemovePending";
    case PnpState::SurpriseRemoved: return "SurpriseRemoved";
    case PnpState::Stopped: return "Stopped";
    case PnpState::DeviceGone: return "DeviceGone";
    case PnpState::Removed: return "Removed";
    case PnpState::PoweredDown: return "PoweredDown";
  }
  return "?";
}

// Shows the status with the current and saved PnP state, and whether the device model exists and
// has started.
void ShowState(const char* step, NTSTATUS status, const KsDeviceContext& context) {
  StreamingDevice* model = context.DeviceModel();
  std::printf("  %-34s status 0x%08X  PnP state %s (was %s), device model %s\n", step, static_cast<unsigned>(status),
              StateName(context.CurrentState()), StateName(context.SavedState()),
              model == nullptr ? "missing" : model->IsStarted() ? "started" : "not started");
}

// An empty dump means no value was written under `path`.
void ShowRegistry(std::u16string_view path) {
  const std::string dump = Registry::RegistryStore::Instance().Dump(path);
  if (dump.empty()) {
    std::printf("  %s: nothing written\n", ToUtf8(path).c_str());
    return;
  }
  std::printf("%s", dump.c_str());
}

// The timers and the work-item pattern on a device context of their own.
void RunTimers() {
  std::printf("The driver's timers and work items on a started device context\n");
  DEVICE_OBJECT functionalDevice{};
  // A KSDEVICE filled by hand with just the functional device object and working power states, so
  // no PnP manager is involved.
  KSDEVICE ksDevice{nullptr, nullptr, nullptr, &functionalDevice, nullptr, nullptr, FALSE, PowerSystemWorking,
                    PowerDeviceD0};
  KsDeviceContext device(&ksDevice, nullptr);
  // Initialized and moved to Started before any timer is armed on it.
  device.Initialize();
  device.TransitionTo(PnpState::Started);
  std::printf("Timers armed: sync poll every 750 ms, MIDI pacing every 1 ms.\n");

  DpcTimer syncPoll(device, 750, OnSyncPoll, nullptr);
  DirectDpcTimer midiPacing(device, OnMidiPacing, nullptr);
  syncPoll.Start(0);
  midiPacing.Arm(Clock::TicksPerMillisecond, true, true);
  // The work item only runs when the scheduler runs pending work during the time advance below.
  QueueDeviceWork(device, PoolTag("MaDe"), OnPowerWork, nullptr);
  ShowPool("while running");

  // Advancing virtual time fires the timers and runs the work item in between.
  Kernel::AdvanceTimeMs(2000);

  std::printf("Removal: cancel the timers, then wait on the remove lock.\n");
  // The timers are cancelled before the device moves to Removed and the remove lock is waited on,
  // in the order printed above.
  syncPoll.Cancel();
  midiPacing.Cancel();
  device.TransitionTo(PnpState::Removed);
  // The wait is entered only when the remove lock could still be acquired.
  if (device.AcquireRemoveLock()) device.ReleaseRemoveLockAndWait();
  // Runs whatever is still queued, so the pool report that follows sees its final state.
  Kernel::RunPending();
  ShowPool("after removal");
}

void ShowLevels(const char* name, const std::vector<ULONG>& levels) {
  std::printf("  %s levels:", name);
  for (ULONG level : levels) std::printf(" %08X", static_cast<unsigned>(level));
  std::printf("\n");
}

// One simulated second of a known signal through a render client, out of the device's outputs, back
// in on its inputs (the simulated Kestrel loops them) and into a capture client.
void RunLoopback(KestrelDevice& model, Usb::SimulatedDevice& simulated) {
  // A model without a stream client registry has no loop-back to show.
  if (model.StreamClients() == nullptr) return;
  std::printf("\nLoop-back: a render client and a capture client on the stream client registry\n");
  // Outputs loop back into inputs for this run only; the loop is switched off before returning.
  simulated.SetLoopback(true);
  StreamLoopback loopback(model, *model.StreamClients());
  // A negative result means the clients could not start, and loop-back stays on in that case.
  if (loopback.Start() < 0) {
    std::printf("  the clients could not be started\n");
    return;
  }
  loopback.Run(1000);
  const StreamLoopback::Result result = loopback.Finish();
  std::printf("  configuration id %u at %u Hz: %llu frames played, %llu captured\n", result.ConfigurationId,
              result.Rate, static_cast<unsigned long long>(result.FramesRendered),
              static_cast<unsigned long long>(result.FramesCaptured));
  std::printf("  latency %lld frames; %llu frames compared after it, %llu differ; overflow %u frames\n",
              static_cast<long long>(result.Latency), static_cast<unsigned long long>(result.FramesCompared),
              static_cast<unsigned long long>(result.Mismatches), result.OverflowFrames);
  ShowLevels("input ", result.InputLevels);
  ShowLevels("output", result.OutputLevels);
  simulated.SetLoopback(false);
}

void ShowPackets(const std::vector<UCHAR>& packets) {
  // Steps in whole 4-byte packets; a trailing remainder shorter than four bytes is not printed.
  for (size_t at = 0; at + 4 <= packets.size(); at += 4) {
    std::printf("    %02X %02X %02X %02X\n", packets[at], packets[at + 1], packets[at + 2], packets[at + 3]);
  }
}

// An application's MIDI through the Kestrel's MIDI filter: a chord and a SysEx out, a phrase in.
void RunMidi(PKSDEVICE device, Usb::SimulatedDevice& simulated) {
  std::printf("\nMIDI through the MIDI filter's pins (standard MIDI format)\n");
  const MidiPhraseResult result = RunMidiPhrase(device, simulated);
  if (result.Error != 0) {
    std::printf("  the run failed with error %u\n", static_cast<unsigned>(result.Error));
    return;
  }
  std::printf("  render pin: a C major chord, a 10-byte SysEx 100 ms later, the chord let go at 500 ms;\n"
              "  the device received these USB-MIDI packets (cable and code, then the MIDI bytes):\n");
  ShowPackets(result.DevicePackets);
  std::printf("  capture pin: the phrase the device sent, as the pin delivered it:\n");
  for (const auto& message : result.Phrase) {
    std::printf("    +%4u ms ", static_cast<unsigned>(message.DeltaMs));
    for (UCHAR byte : message.Bytes) std::printf(" %02X", byte);
    std::printf("\n");
  }
}

// KestrelUsb as Windows runs it: loaded, given the Kestrel, started, unplugged, unloaded.
void RunDriver() {
  std::printf("\nKestrelUsb on the stand-in Plug and Play manager\n");
  // Cleared first so the registry dumps show only what this run wrote.
  Registry::RegistryStore::Instance().Reset();
  Ks::PnpManager pnp;
  NTSTATUS status = pnp.LoadDriver(DriverEntry, u"KestrelUsb");
  std::printf("  load: status 0x%08X, registry path %s\n", static_cast<unsigned>(status),
              ToUtf8(GetRegistryPathCopy()).c_str());

  Usb::HostController controller;
  auto simulated = std::make_shared<Usb::SimulatedDevice>(Usb::MakeDevice(Usb::DeviceVariant::Kestrel));
  // The host controller creates the physical device object that the description below hands to
  // AddDevice.
  PDEVICE_OBJECT physical = controller.Plug(simulated);
  const Ks::DeviceDescription kestrel{{u"USB\\VID_3A0F&PID_0101&REV_0100", u"USB\\VID_3A0F&PID_0101"}, physical};
  PKSDEVICE device = pnp.AddDevice(kestrel, &status);
  // The KSDEVICE's Context is the driver's KsDeviceContext, read here for the state reports.
  auto& context = *static_cast<KsDeviceContext*>(device->Context);
  ShowState("plug in (Add):", status, context);
  std::printf("  hardware id %s\n", ToUtf8(context.ShortHardwareId()).c_str());
  ShowPool("after Add (the device context, its device model and the model's descriptor parser: 'PcNw')");

  status = pnp.StartDevice(device);
  ShowState("start (Start, ApplyConfiguration):", status, context);
  std::printf("  The device model wrote its media-category names; its streaming engine selected the USB\n"
              "  configuration, the parser read its descriptors, and the engine configured the device (now in\n"
              "  configuration %u) and read the clock's rates with %zu requests on the bus; the stream buffer\n"
              "  took the stream configuration and the device's clock was set to %u Hz.\n",
              simulated->Configuration(), simulated->Requests().size(), simulated->SampleRate());
  // Streaming and MIDI run while the device is started, before the registry is dumped and the
  // device is unplugged.
  RunLoopback(*context.DeviceModel(), *simulated);
  RunMidi(device, *simulated);

  std::printf("\nRegistry values the driver wrote:\n");
  ShowRegistry(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories");
  ShowRegistry(u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers");

  std::printf("\nUnplug:\n");
  // A surprise removal comes first, then the stop and remove, in the order an unplug takes.
  pnp.SurpriseRemove(device);
  ShowState("surprise removal:", STATUS_SUCCESS, context);
  status = pnp.RemoveDevice(device);
  std::printf("  stop and remove: status 0x%08X, devices left %zu\n", static_cast<unsigned>(status), pnp.DeviceCount());
  pnp.UnloadDriver();
  // The physical device is unplugged and removed only after the driver is unloaded.
  controller.Unplug(physical);
  controller.Remove(physical);
  std::printf("  unload: done\n");
  // Pending work runs before the last pool report, so anything still queued has finished.
  Kernel::RunPending();
  ShowPool("after unload");
}

}  // namespace

int main() {
  std::printf("Kestrel driver package on the stand-in kernel\n\n");
  // Virtual time from 0 and pumped execution make the run deterministic; both are undone before
  // main returns.
  Clock::UseVirtualTime(0);
  Kernel::StartExecution(Kernel::ExecutionMode::Pumped);
  RunTimers();
  RunDriver();
  Kernel::StopExecution();
  Clock::UseRealTime();
  return 0;
}
