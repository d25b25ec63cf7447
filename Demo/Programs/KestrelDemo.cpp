// The main job: runs the driver package on the stand-in platform and shows what happens, end to end
// as far as the system is built. Time is virtual, so the run is fast and the same every time.
#include "Demo/Clients/MidiPhrase.h"
#include "Demo/Clients/StreamLoopback.h"
#include "Demo/Clients/WaveClients.h"
#include "Demo/Scenarios/LoadClients.h"
#include "Demo/Scenarios/LoadMachine.h"
#include "Demo/Views/ControlFilterView.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/Testing/AsioTestHost.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace Platform;

// Only DISPATCH_LEVEL gets its own name; any other level, including one above dispatch, prints as
// PASSIVE_LEVEL.
const char* LevelName(KIRQL level) { return level == DISPATCH_LEVEL ? "DISPATCH_LEVEL" : "PASSIVE_LEVEL"; }

void Report(const char* what) {
  // Virtual clock ticks are divided by TicksPerMillisecond, so a reading of one and a half
  // milliseconds prints as 1.500 ms; the IRQL shown is the one the callback runs at, which tells
  // the timer and work-item mechanisms apart.
  std::printf("  %8.3f ms  %-40s at %s\n", static_cast<double>(Clock::Now()) / Clock::TicksPerMillisecond, what,
              LevelName(KeGetCurrentIrql()));
}

void OnSyncPoll(PVOID) { Report("sync-state poll (DpcTimer)"); }

int midiTicks = 0;
// The 1 ms pacing timer would print a line per tick, so only every 250th call reports, about one
// line per 250 ms of virtual time; the counter is file-wide and never reset.
void OnMidiPacing(PVOID) {
  if (++midiTicks % 250 == 0) Report("MIDI pacing, 250 ticks (DirectDpcTimer)");
}

void OnPowerWork(DeviceWorkRecord&) { Report("power transition (work item)"); }

// Lists every pool tag still holding blocks; an empty list prints "nothing held", which after
// removal or unload shows every allocation came back.
void ShowPool(const char* when) {
  std::printf("  pool %s:", when);
  auto usage = Kernel::PoolUsageAll();
  if (usage.empty()) std::printf(" nothing held");
  for (const auto& u : usage) std::printf(" '%s' %zu blocks", Kernel::PoolTagText(u.tag).c_str(), u.blocks);
  std::printf("\n");
}

// Values outside the listed states fall through the switch to "?".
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

// Prints the status as eight hex digits, the current and saved PnP states, and the model as
// "missing" when the context has none, else whether it reports started.
void ShowState(const char* step, NTSTATUS status, const KsDeviceContext& context) {
  StreamingDevice* model = context.DeviceModel();
  std::printf("  %-34s status 0x%08X  PnP state %s (was %s), device model %s\n", step, static_cast<unsigned>(status),
              StateName(context.CurrentState()), StateName(context.SavedState()),
              model == nullptr ? "missing" : model->IsStarted() ? "started" : "not started");
}

// An empty dump means nothing exists under the path, printed as "nothing written" rather than a
// blank.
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
  // Only the functional device object is filled in, with the system in its working state and the
  // device in D0; both objects live on this stack frame and must outlive the context and the
  // timers below.
  DEVICE_OBJECT functionalDevice{};
  KSDEVICE ksDevice{nullptr, nullptr, nullptr, &functionalDevice, nullptr, nullptr, FALSE, PowerSystemWorking,
                    PowerDeviceD0};
  // The context is initialized and brought to Started before any timer or work item is made on it.
  KsDeviceContext device(&ksDevice, nullptr);
  device.Initialize();
  device.TransitionTo(PnpState::Started);
  std::printf("Timers armed: sync poll every 750 ms, MIDI pacing every 1 ms.\n");

  DpcTimer syncPoll(device, 750, OnSyncPoll, nullptr);
  DirectDpcTimer midiPacing(device, OnMidiPacing, nullptr);
  syncPoll.Start(0);
  // The period is given in clock ticks, one millisecond's worth.
  midiPacing.Arm(Clock::TicksPerMillisecond, true, true);
  QueueDeviceWork(device, PoolTag("MaDe"), OnPowerWork, nullptr);
  // Taken while the timers are armed and the work item is queued, so whatever they hold in pool
  // shows under its tag.
  ShowPool("while running");

  // Two virtual seconds pass here, enough for the 750 ms poll to fire more than once and the
  // pacing timer to report several times.
  Kernel::AdvanceTimeMs(2000);

  // Timers are cancelled before the transition to Removed so no callback runs on a removed
  // context; the remove lock wait then blocks until other holders release it.
  std::printf("Removal: cancel the timers, then wait on the remove lock.\n");
  syncPoll.Cancel();
  midiPacing.Cancel();
  device.TransitionTo(PnpState::Removed);
  // AcquireRemoveLock can refuse, and then there is no hold to release and nothing is waited on.
  if (device.AcquireRemoveLock()) device.ReleaseRemoveLockAndWait();
  // Work still queued is run here so the pool reading after it reflects the finished work item.
  Kernel::RunPending();
  ShowPool("after removal");
}

void ShowLevels(const char* name, const std::vector<ULONG>& levels) {
  std::printf("  %s levels:", name);
  // Each level prints as eight hex digits.
  for (ULONG level : levels) std::printf(" %08X", static_cast<unsigned>(level));
  std::printf("\n");
}

// One simulated second of a known signal through a render client, out of the device's outputs, back
// in on its inputs (the simulated Kestrel loops them) and into a capture client.
void RunLoopback(KestrelDevice& model, Usb::SimulatedDevice& simulated) {
  // Without a stream client registry there is nothing to attach the clients to, and the step is
  // skipped without output.
  if (model.StreamClients() == nullptr) return;
  std::printf("\nLoop-back: a render client and a capture client on the stream client registry\n");
  // With loopback on, the simulated device returns its outputs on its inputs, which is what lets
  // the result compare captured with played frames.
  simulated.SetLoopback(true);
  StreamLoopback loopback(model, *model.StreamClients());
  // A negative return from Start means the clients could not be started.
  if (loopback.Start() < 0) {
    std::printf("  the clients could not be started\n");
    return;
  }
  loopback.Run(1000);
  // The latency is the offset found between played and captured audio; frames compared and
  // mismatches count only frames after that offset.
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

// One simulated second of a host speaking the ASIO property set directly to the control filter:
// its double buffers mapped, its switch events set half by half, its output back in its inputs.
void RunAsioHost(Usb::SimulatedDevice& simulated) {
  std::printf("\nASIO direct buffers: a host on the control filter, 8 inputs and 4 outputs of %u frames\n",
              AsioTesting::AsioTestHost::Frames);
  simulated.SetLoopback(true);
  AsioTesting::AsioTestHost host;
  // Each step runs only when the one before succeeded: a failed Open becomes ERROR_FILE_NOT_FOUND,
  // then Prepare sets the buffer size, then the start property is set.
  DWORD error = host.Open() ? host.Prepare(AsioTesting::AsioTestHost::Frames) : ERROR_FILE_NOT_FOUND;
  if (error == ERROR_SUCCESS) error = host.Set(AsioPropertyStart);
  if (error != ERROR_SUCCESS) {
    std::printf("  the host could not start: error %u\n", static_cast<unsigned>(error));
    return;
  }
  // Time advances in 1 ms steps with Serve after each, so the host answers each buffer switch
  // within the millisecond it was signalled, for one second in all.
  for (int ms = 0; ms < 1000; ++ms) {
    Kernel::AdvanceTimeMs(1);
    host.Serve();
  }
  host.Set(AsioPropertyStop);
  const auto& switches = host.Switches();
  std::printf("  %zu switches, events", switches.size());
  // Only the first eight events and the first four positions are printed, followed by "...".
  for (size_t i = 0; i < switches.size() && i < 8; ++i) std::printf(" %u", static_cast<unsigned>(switches[i].Event));
  std::printf(" ...; positions");
  for (size_t i = 0; i < switches.size() && i < 4; ++i) {
    std::printf(" %llu", static_cast<unsigned long long>(switches[i].Position));
  }
  ULONG flags = 0;
  // The status flags are read after stopping, alongside the count of buffer-done calls the driver
  // refused.
  host.Get(AsioPropertyStatusFlags, &flags);
  std::printf(" ...; status flags 0x%X, buffer-done refused %u times\n", static_cast<unsigned>(flags),
              static_cast<unsigned>(host.FailedBufferDones()));
  // Compare measures the loop latency and counts differing frames after it, as the loop-back
  // client does.
  const AsioTesting::AsioTestHost::Comparison loop = host.Compare();
  std::printf("  latency %lld frames; %llu frames compared after it, %llu differ\n", static_cast<long long>(loop.Latency),
              static_cast<unsigned long long>(loop.FramesCompared), static_cast<unsigned long long>(loop.Mismatches));
  host.Close();
  simulated.SetLoopback(false);
}

void ShowFrames(const char* name, const std::vector<WaveClients::WaveStream::Frame>& frames) {
  std::printf("  %s: %zu frames completed; first time stamps:", name, frames.size());
  // At most three time stamps are shown, each with its header's option flags.
  for (size_t i = 0; i < frames.size() && i < 3; ++i) {
    std::printf(" %lld (flags 0x%X)", static_cast<long long>(frames[i].Header.PresentationTime.Time),
                static_cast<unsigned>(frames[i].Header.OptionsFlags));
  }
  std::printf("\n");
}

// What a recording program and a playing program do through the wave filters: two simulated
// seconds of the device's ramp into a WAV file, then a WAV file played, compared with what the
// device received.
void RunWaveClients(Usb::SimulatedDevice& simulated, const std::filesystem::path& folder) {
  std::printf("\nWave clients: a recorder and a player through the capture and render filters\n");
  // The ramp gives the recording known content.
  simulated.SetSignal(Usb::TestSignal::Ramp);
  WaveClients::WaveRecorder recorder;
  // The format printed below is the one read back from the recorder after Open, not the requested
  // channels and bits.
  DWORD error = recorder.Open(u"MULTICHANNELI", 8, 32);
  const WAVEFORMATEX& recorded = recorder.Format().Format;
  // The recorder's graph clock: the system's time, as the pin's reference clock.
  if (error == ERROR_SUCCESS) Ks::SetPinClock(Ks::PinOfHandle(recorder.Pin()), [] { return Clock::Now(); });
  // Each buffer holds 10 ms: at 48000 Hz with 8 channels of 4 bytes (block align 32) that is 480 ×
  // 32 = 15360 bytes, with four buffers in flight.
  if (error == ERROR_SUCCESS) error = recorder.Start(recorded.nSamplesPerSec / 100 * recorded.nBlockAlign, 4);
  if (error != ERROR_SUCCESS) {
    std::printf("  the recorder could not start: error %u\n", static_cast<unsigned>(error));
    return;
  }
  // 2000 steps of 1 ms give the two seconds of recording, pumping the recorder after each.
  for (int t = 0; t < 2000; ++t) {
    Kernel::AdvanceTimeMs(1);
    recorder.Pump(false);
  }
  // The pin is stopped before the recording is taken, so no buffer completes while it is copied.
  recorder.SetState(KSSTATE_STOP);
  const std::string recording = (folder / "kestrel-recording.wav").string();
  const WaveClients::WaveData data = recorder.Recording();
  std::printf("  recorded %u channels of %u bits at %u Hz: %zu bytes into %s (%s)\n", recorded.nChannels,
              recorded.wBitsPerSample, static_cast<unsigned>(recorded.nSamplesPerSec), data.Bytes.size(),
              recording.c_str(), WaveClients::WriteWaveFile(recording, data) ? "written" : "not written");
  ShowFrames("capture", recorder.Frames());
  recorder.Close();

  WaveClients::WavePlayer player;
  error = player.Open(u"MULTICHANNELO", 2, 16);
  const WAVEFORMATEX& played = player.Format().Format;
  // nAvgBytesPerSec bytes is one second; each 16-bit sample gets its index plus one, so frame 0
  // carries 1 and 2, frame 1 carries 3 and 4; at 48000 Hz stereo that is 96000 samples, and values
  // past 65535 wrap through the USHORT cast.
  std::vector<unsigned char> bytes(static_cast<size_t>(played.nAvgBytesPerSec));  // one second of a ramp
  // The bound i + 1 < size leaves an odd trailing byte at zero.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const USHORT value = static_cast<USHORT>(i / 2 + 1);
    std::memcpy(&bytes[i], &value, 2);
  }
  const std::string file = (folder / "kestrel-playback.wav").string();
  WaveClients::WaveData playback;
  // The samples go through a written and re-read WAV file, so what is played is what the file
  // holds.
  if (error != ERROR_SUCCESS || !WaveClients::WriteWaveFile(file, {player.Format(), bytes}) ||
      !WaveClients::ReadWaveFile(file, &playback)) {
    std::printf("  the player could not start: error %u\n", static_cast<unsigned>(error));
    return;
  }
  // Clearing the device's record first means the comparison below sees only this playback.
  simulated.ResetReceivedAudio();
  // 10 ms buffers as for the recorder, three in flight.
  error = player.Start(playback.Bytes, played.nSamplesPerSec / 100 * played.nBlockAlign, 3);
  // Pumping stops when the player is done or an error occurred, and at 1500 ms otherwise.
  for (int t = 0; t < 1500 && error == ERROR_SUCCESS && !player.Done(); ++t) {
    Kernel::AdvanceTimeMs(1);
    player.Pump(false);
  }
  // Fifty more milliseconds pass before the pin is stopped, so queued audio can reach the
  // simulated device.
  Kernel::AdvanceTimeMs(50);
  player.SetState(KSSTATE_STOP);
  player.Close();
  ShowFrames("render", player.Frames());
  // The device takes 24 bits in 4 bytes on 4 channels: the file's stereo is its first two, on top.
  const Usb::OutStreamRecord out = simulated.ReceivedAudio(Usb::KestrelRenderEndpoint);
  // The received bytes are read as 32-bit words, four per device frame; trailing bytes short of a
  // word are dropped.
  std::vector<ULONG> device(out.data.size() / 4);
  std::memcpy(device.data(), out.data.data(), device.size() * 4);
  size_t start = 0;
  while (start < device.size() && device[start] != 1u << 16) start += 4;
  size_t same = 0;
  const size_t samples = playback.Bytes.size() / 2;
  // File sample i belongs to frame i/2, channel i%2: sample 3 is word start + 1×4 + 1 = start + 5,
  // and it matches when that word equals the sample shifted left 16; the bound stops where the
  // device data runs out.
  for (size_t i = 0; i < samples && start + (i / 2) * 4 + i % 2 < device.size(); ++i) {
    USHORT value = 0;
    std::memcpy(&value, &playback.Bytes[i * 2], 2);
    same += device[start + (i / 2) * 4 + i % 2] == static_cast<ULONG>(value) << 16;
  }
  // The file is stereo, so its frame count is half its sample count.
  std::printf("  played %s (%zu frames); the device received %llu frames, %zu of %zu samples as in the file\n",
              file.c_str(), samples / 2, static_cast<unsigned long long>(out.frames), same, samples);
  // Silence is restored for the steps that follow.
  simulated.SetSignal(Usb::TestSignal::Silence);
}

// One MIDI property request of the control filter; its Win32 error (0 on success).
DWORD MidiRequest(HANDLE filter, ULONG id, ULONG flags, void* request, DWORD requestSize, void* data, DWORD dataSize) {
  // The property header is copied over the first bytes of the request, so any other fields of a
  // larger request must lie after those bytes.
  KSPROPERTY property{MidiPropertySetId, id, flags};
  std::memcpy(request, &property, sizeof(property));
  DWORD bytes = 0;
  // On failure the thread's last error is returned, so the value is 0 only on success.
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, &bytes, nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

void ShowPackets(const std::vector<UCHAR>& packets) {
  // Each USB-MIDI packet is 4 bytes; a trailing partial packet is not printed.
  for (size_t at = 0; at + 4 <= packets.size(); at += 4) {
    std::printf("    %02X %02X %02X %02X\n", packets[at], packets[at + 1], packets[at + 2], packets[at + 3]);
  }
}

// An application's MIDI through the Kestrel's MIDI filter: a chord and a SysEx out, a phrase in.
void RunMidi(PKSDEVICE device, Usb::SimulatedDevice& simulated) {
  std::printf("\nMIDI through the MIDI filter's pins (standard MIDI format)\n");
  // RunMidiPhrase opens the pins, plays and reads; a nonzero Error means no packets or phrase are
  // worth showing.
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
    // Each captured message shows its delta in milliseconds and then its bytes.
    std::printf("    +%4u ms ", static_cast<unsigned>(message.DeltaMs));
    for (UCHAR byte : message.Bytes) std::printf(" %02X", byte);
    std::printf("\n");
  }
}

// A control client's MIDI path: it opens the spy port of render port 0, an application plays a
// chord and a SysEx through the MIDI filter's render pin, and the client reads back what went out of
// that render port, each message with its time stamp.
void RunMidiWithControlClient(PKSDEVICE device, Usb::SimulatedDevice& simulated) {
  std::printf("\nA control client on the MIDI property set\n");
  HANDLE filter = DriverOnKestrel::OpenControlFilter();
  if (filter == INVALID_HANDLE_VALUE) {
    std::printf("  no control filter\n");
    return;
  }
  // One zeroed KSPROPERTY serves as the request buffer for every simple request; MidiRequest
  // rewrites its header each time.
  KSPROPERTY plain{};
  ULONG port = 0;
  // The port number travels in the data buffer; port holds 0 here and is sent again to close the
  // port.
  DWORD error = MidiRequest(filter, MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &port,
                            sizeof(port));
  std::printf("  open client capture port 0 (the spy port of render port 0): error %u\n", static_cast<unsigned>(error));

  // The phrase runs while the spy port is open, so its render traffic is recorded for the client.
  RunMidi(device, simulated);

  std::printf("\n  what the control client read back from the spy port (id 12):\n");
  // The buffer's address is passed as an integer in the read request, so the driver writes the
  // message bytes straight into it; it is freed only after the filter is closed.
  auto* buffer = static_cast<UCHAR*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  for (;;) {
    // A read with nothing waiting would pend until data comes: ask the data mask first.
    ULONG waiting = 0;
    // Bit 0 of the mask stands for port 0; the loop ends when it is clear or the mask request
    // fails, so a read is issued only when data is waiting.
    if (MidiRequest(filter, MidiPropertyCaptureDataMask, KSPROPERTY_TYPE_GET, &plain, sizeof(plain), &waiting,
                    sizeof(waiting)) != ERROR_SUCCESS ||
        (waiting & 1) == 0) {
      break;
    }
    MidiReadRequest read{};
    read.Port = 0;
    read.Buffer = reinterpret_cast<ULONG_PTR>(buffer);
    read.Length = 4096;
    MidiReadResult result{};
    // A failed read is printed and ends the loop.
    error = MidiRequest(filter, MidiPropertyRead, KSPROPERTY_TYPE_GET, &read, sizeof(read), &result, sizeof(result));
    if (error != ERROR_SUCCESS) {
      std::printf("    read: error %u\n", static_cast<unsigned>(error));
      break;
    }
    // Time is in 100-ns units, so dividing by 10,000 gives milliseconds: 5,000,000 prints as
    // 500.000 ms.
    std::printf("    at %8.3f ms:", static_cast<double>(result.Time) / 10'000.0);
    // At most 16 bytes of a message are shown, with " ..." when it had more.
    for (ULONG i = 0; i < result.ByteCount && i < 16; ++i) std::printf(" %02X", buffer[i]);
    std::printf("%s\n", result.ByteCount > 16 ? " ..." : "");
  }
  error = MidiRequest(filter, MidiPropertyCloseCapturePort, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &port,
                      sizeof(port));
  std::printf("  close the port and its thru route: error %u\n", static_cast<unsigned>(error));
  CloseHandle(filter);
  VirtualFree(buffer, 0, MEM_RELEASE);
  // Work left pending by the close runs here before the next step.
  Kernel::RunPending();
}

// KestrelUsb as Windows runs it: loaded, given the Kestrel, started, unplugged, unloaded.
void RunDriver(const std::filesystem::path& folder) {
  std::printf("\nKestrelUsb on the stand-in Plug and Play manager\n");
  // The registry is cleared first, so the dumps later show only what this run wrote.
  Registry::RegistryStore::Instance().Reset();
  Ks::PnpManager pnp;
  // LoadDriver calls DriverEntry with the service name; the registry path it kept is printed from
  // the driver's copy.
  NTSTATUS status = pnp.LoadDriver(DriverEntry, u"KestrelUsb");
  std::printf("  load: status 0x%08X, registry path %s\n", static_cast<unsigned>(status),
              ToUtf8(GetRegistryPathCopy()).c_str());

  Usb::HostController controller;
  auto simulated = std::make_shared<Usb::SimulatedDevice>(Usb::MakeDevice(Usb::DeviceVariant::Kestrel));
  PDEVICE_OBJECT physical = controller.Plug(simulated);
  // The description pairs the hardware ids with the physical device object returned by Plug.
  const Ks::DeviceDescription kestrel{{u"USB\\VID_3A0F&PID_0101&REV_0100", u"USB\\VID_3A0F&PID_0101"}, physical};
  PKSDEVICE device = pnp.AddDevice(kestrel, &status);
  // The cast relies on the driver having set the KSDEVICE context to its KsDeviceContext during
  // Add.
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
  // The clients run in turn on the started device; each sets loopback or the test signal for
  // itself.
  RunLoopback(*context.DeviceModel(), *simulated);
  RunAsioHost(*simulated);
  RunWaveClients(*simulated, folder);
  RunMidiWithControlClient(device, *simulated);

  std::printf("\nRegistry values the driver wrote:\n");
  ShowRegistry(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories");
  ShowRegistry(u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\Audio\\Drivers");

  std::printf("\nA control client on the control filter, and the device unplugged under it:\n");
  // The lambda runs inside the control-filter session, so the surprise removal happens while a
  // client still holds the filter.
  std::printf("%s", ShowControlFilterSession([&] { pnp.SurpriseRemove(device); }).c_str());
  ShowState("surprise removal:", STATUS_SUCCESS, context);
  // Removal follows surprise removal, and the driver is unloaded only once its device is gone; the
  // controller then drops the physical device.
  status = pnp.RemoveDevice(device);
  std::printf("  stop and remove: status 0x%08X, devices left %zu\n", static_cast<unsigned>(status), pnp.DeviceCount());
  pnp.UnloadDriver();
  controller.Unplug(physical);
  controller.Remove(physical);
  std::printf("  unload: done\n");
  Kernel::RunPending();
  // Pending work is run first, so the reading reflects everything the driver released.
  ShowPool("after unload");
}

// The host's rate change: the first other rate the driver takes.
bool ChangeAsioRate(IASIO* driver) {
  // Candidates are tried in the order 96000, 44100, 48000: with the host at 96000 that rate is
  // skipped and 44100 is tried; the result is whether setSampleRate succeeded, false when no
  // candidate was accepted.
  if (driver == nullptr) return false;
  ASIOSampleRate current = 0;
  driver->getSampleRate(&current);
  for (ASIOSampleRate rate : {96000.0, 44100.0, 48000.0}) {
    if (rate != current && driver->canSampleRate(rate) == ASE_OK) return driver->setSampleRate(rate) == ASE_OK;
  }
  return false;
}

// Every client at once on KestrelAsio's machine, in lock-step on virtual time: the ASIO host, the
// wave recorder and player, the MIDI program and the control client on the spy port; the device
// powered down and up under them, then unplugged and plugged back in, and the host's rate changed
// once they stopped.
void RunLoadOn(Load::AsioMachine& machine) {
  // Seven seconds of clients; power goes down at 3000 ms and up at 3500 ms, the device is
  // replugged between 4500 and 5500 ms, the rate change comes 200 ms after the clients end, and
  // the runner stops at 8000 ms.
  constexpr ULONG Seconds = 7;
  Load::Clients clients(machine.TakeDriver(), machine.Machine());
  // An empty string means every client opened; otherwise it holds the refusal and nothing is
  // scheduled.
  const std::string refused = clients.Open(Seconds);
  if (!refused.empty()) {
    std::printf("  %s\n", refused.c_str());
    return;
  }
  // The kernel is stopped before it is started again in threaded mode, switching from the pumped
  // mode the machine came up in.
  Kernel::StopExecution();
  Kernel::StartExecution(Kernel::ExecutionMode::Threaded);
  Scenario::Runner runner(Scenario::Clocking::Virtual);
  clients.Schedule(runner, 0, Seconds * 1000);
  const Scenario::DeviceOnBus kestrel{"Kestrel 0", &machine.Machine().controller, machine.Device()->PhysicalDeviceObject,
                                      &machine.Machine().pnp, machine.Device()};
  runner.Add(Scenario::PowerDown(3000, kestrel));
  runner.Add(Scenario::PowerUp(3500, kestrel));
  clients.ScheduleReplug(runner, 4500, 5500);
  runner.Add({Seconds * 1000 + 200, Scenario::ActionKind::RateChange, "ASIO host",
              [&clients] { return ChangeAsioRate(clients.Driver()); }});
  // The timeline and the clients' results are printed even when a thread failed to return to its
  // wait.
  if (!runner.Run(Seconds * 1000 + 1000)) std::printf("  a thread never went back to its wait\n");
  std::printf("%s", runner.Timeline().c_str());
  std::printf("%s", clients.Finish().Text().c_str());
}

void RunLoad() {
  std::printf("The load: KestrelAsio's host (8 inputs, 4 outputs, 256 frames), a wave recorder and player,\n"
              "a MIDI program on both pins and a control client on the spy port, on one Kestrel\n");
  Registry::RegistryStore::Instance().Reset();
  // Virtual time starts at 0, so the load's timeline is the same each run.
  Clock::UseVirtualTime(0);
  // The machine comes up pumped; the load runs with the kernel on its own threads in lock-step.
  Kernel::StartExecution(Kernel::ExecutionMode::Pumped);
  {
    // The machine lives in this block so it is destroyed at the closing brace, after execution is
    // back in pumped mode.
    Load::AsioMachine machine;
    const std::string failed = machine.BringUp(KESTREL_ASIO_LIBRARY, LINKBAY_LIBRARY);
    if (!failed.empty()) {
      std::printf("  %s\n", failed.c_str());
    } else {
      RunLoadOn(machine);
    }
    // Switching back to pumped mode before the machine's destructor runs is why the stop and start
    // come inside the block.
    Kernel::StopExecution();
    Kernel::StartExecution(Kernel::ExecutionMode::Pumped);
  }
  Kernel::StopExecution();
  // The pool is read after the machine is gone and real time is restored.
  Clock::UseRealTime();
  ShowPool("after the load, every handle closed");
}

}  // namespace

// The WAV files go into the folder given (the current one without); --load runs the load alone.
int main(int argc, char** argv) {
  // "--load" runs only the load and ends; any other first argument is taken as the WAV folder.
  if (argc > 1 && std::strcmp(argv[1], "--load") == 0) {
    RunLoad();
    return 0;
  }
  const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
  std::printf("Kestrel driver package on the stand-in kernel\n\n");
  // Virtual time from 0 and pumped execution make the timers and the driver run the same every
  // time.
  Clock::UseVirtualTime(0);
  Kernel::StartExecution(Kernel::ExecutionMode::Pumped);
  // RunTimers uses its own device context before the driver is loaded; RunDriver clears the
  // registry itself.
  RunTimers();
  RunDriver(folder);
  // Execution is stopped and real time restored before exit.
  Kernel::StopExecution();
  Clock::UseRealTime();
  return 0;
}
