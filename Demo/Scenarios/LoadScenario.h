// The load scenario's clients, all on one started Kestrel at once: an ASIO host (8 inputs, 4 outputs,
// 256 frames) streaming through KestrelAsio, a wave recorder (2 channels, 16 bits) and a wave player,
// a MIDI program on the MIDI filter's render and capture pins, and a control client reading the spy
// port of render port 0. The host plays a mark on each output; the device sends its ramp and a MIDI message every 10 ms; the player
// plays a known pattern; the MIDI program sends a note every 10 ms and a SysEx every 250 ms. At the
// end each client's outcome is compared with what the other side saw.
//
// The device may be unplugged and plugged back in under them. On the reset request that follows
// the unplug every client lets go: the host stops, gives its buffers back and releases the driver;
// the wave, MIDI and control clients stop and close. Once the device is back (a new device
// instance), the host creates the driver again and streams, and the others open the new filters.
// Each opening starts a stretch: the outcome compares what was sent and received in the last one.
#pragma once

#include "Demo/Clients/WaveClients.h"
#include "Demo/Scenarios/Scenario.h"
#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Platform/Asio/Asio.h"
#include "Platform/Ks/Ks.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Usb {
class SimulatedDevice;
}

namespace Load {

inline constexpr LONG AsioInputs = 8;
inline constexpr LONG AsioOutputs = 4;
inline constexpr LONG AsioFrames = 256;

// What each client did in one stretch, from its opening until the device went or the clients stopped.
struct Stretch {
  ULONGLONG Switches = 0;
  ULONGLONG CaptureFrames = 0;
  ULONGLONG RenderFrames = 0;
  ULONGLONG MidiSent = 0;
  ULONGLONG MidiCaptured = 0;
  ULONGLONG MidiSpied = 0;
  // The host's switches whose half or position was not the next one; its input frames from the
  // first of the device's ramp on, and of them those that did not continue it bit for bit.
  ULONGLONG SwitchesOutOfStep = 0;
  ULONGLONG HostInputFrames = 0;
  ULONGLONG HostInputBreaks = 0;
  // Stretches of the ramp the recorder's recording is made of (1 when unbroken; 0 when a sample is
  // not the ramp's).
  ULONGLONG CaptureRampStretches = 0;
};

struct Outcome {
  ULONG Rate = 0;
  // The reset requests the host got, and every stretch in order (one more than the replugs served).
  ULONGLONG ResetRequests = 0;
  std::vector<Stretch> Stretches;
  // The rest is the last stretch's.
  // The ASIO host: switches served, and those whose half or position was not the next one; its
  // inputs against the device's ramp (8 channels at 24 bits), exact when every frame from the ramp's
  // first on continues it.
  ULONGLONG Switches = 0;
  ULONGLONG SwitchesOutOfStep = 0;
  ULONGLONG HostInputFrames = 0;
  ULONGLONG HostInputBreaks = 0;
  bool HostInputExact = false;
  // The wave recorder: frames completed, failed, and whether the recording is the device's ramp.
  ULONGLONG CaptureFrames = 0;
  ULONGLONG CaptureFailed = 0;
  ULONGLONG CapturedSampleFrames = 0;
  bool CaptureExact = false;
  // Stretches of the ramp the recording is made of, each bit for bit from where it began (1 for an
  // unbroken recording; a pause of the device starts another); 0 when a sample is not the ramp's.
  ULONGLONG CaptureRampStretches = 0;
  // The wave player: frames completed, failed. The host plays the same outputs, and the ring keeps
  // whichever client wrote a frame last: of the sample frames from the first the player wrote to
  // its last at the device, those as played and those the host's; exact when each is one or the
  // other, bit for bit.
  ULONGLONG RenderFrames = 0;
  ULONGLONG RenderFailed = 0;
  ULONGLONG RenderSpanFrames = 0;
  ULONGLONG RenderedSampleFrames = 0;
  ULONGLONG RenderOverwrittenFrames = 0;
  ULONGLONG RenderFirstWrongFrame = 0;
  bool RenderExact = false;
  // Where the pattern went on at another place than the frame before (frames the device never got,
  // or got twice), and the frames it jumped by in all; exact counts the frames around the gaps.
  ULONGLONG RenderGaps = 0;
  ULONGLONG RenderGapFrames = 0;
  // MIDI: messages sent by the program, received by the device, read back from the spy port, sent
  // by the device and captured by the program; "exact" when each side has the other's in order.
  ULONGLONG MidiSent = 0;
  ULONGLONG MidiAtDevice = 0;
  ULONGLONG MidiSpied = 0;
  ULONGLONG MidiFromDevice = 0;
  ULONGLONG MidiCaptured = 0;
  bool MidiRenderExact = false;
  bool MidiSpyExact = false;
  bool MidiCaptureExact = false;
  ULONGLONG MidiFailedRequests = 0;

  std::string Text() const;
};

class Clients {
 public:
  // `driver` is KestrelAsio after init: the clients take its reference, since the host releases
  // and re-creates it on a replug. `machine` (borrowed) has its Kestrel 0 started.
  Clients(IASIO* driver, AsioTesting::SimulatedMachine& machine);
  ~Clients();
  Clients(const Clients&) = delete;
  Clients& operator=(const Clients&) = delete;

  // Opens every client with `seconds` of the player's pattern; empty on success, else what failed.
  std::string Open(ULONG seconds);
  // Starts every client at `startMs` and stops them at `stopMs`, pumps them and counts what they do.
  // The runner is borrowed for as long as it runs.
  void Schedule(Scenario::Runner& runner, ULONG startMs, ULONG stopMs);
  // As Schedule, the stop left for ScheduleStop: for a run whose end depends on what the clients did.
  void ScheduleStart(Scenario::Runner& runner, ULONG startMs);
  void ScheduleStop(Scenario::Runner& runner, ULONG stopMs);
  // Stops every client: what the scheduled stop runs, for a run that ends on a condition instead.
  bool Stop();
  // Whether every client has moved: a switch, a frame recorded and one played, a MIDI message sent.
  bool EveryClientMoved() const;
  // Unplugs the Kestrel at `unplugMs` and plugs it back in at `replugMs`, where every client opens
  // it again; between the two they let go of it on the host's reset request (without a replug
  // scheduled, a reset request is only noted). After Schedule.
  void ScheduleReplug(Scenario::Runner& runner, ULONG unplugMs, ULONG replugMs);
  // The host's driver now (another one after each replug); null between a reset and the replug.
  IASIO* Driver() const { return driver_; }
  // What the clients did in the stretch so far; nothing between a reset and the replug.
  Stretch Current() const;
  // Once stopped: every client's outcome. Closes the pins and the control filter's port.
  Outcome Finish();
  // The audio bytes the clients move per second: the host's buffers and the wave clients' frames.
  ULONGLONG AudioBytesPerSecond() const;

  // What every client has done so far, over every stretch, for a scenario that looks between its
  // actions: the counts, with the frames of the wave clients now open that failed and what the
  // device received.
  struct Progress : Stretch {
    ULONGLONG CaptureFailed = 0;
    ULONGLONG RenderFailed = 0;
    ULONGLONG MidiAtDevice = 0;
    ULONGLONG MidiFailedRequests = 0;
  };
  Progress Now() const;
  // What KestrelAsio asked of the host (a reset, a resync, a new buffer size or new latencies), and
  // the rates it told the host of, in order.
  static std::vector<LONG> HostRequests();
  static std::vector<double> HostRates();

 private:
  struct MidiRequest;

  // The host's buffers, and the wave, MIDI and control clients on the device's current filters.
  std::string OpenHost();
  std::string OpenClients();
  bool Start();
  // On the reset request: every client lets go of the device that went.
  bool LetGo();
  // Once it is back: the driver made again, every client opened and started.
  bool Reopen();
  // Closes the pins, filters and the control filter; cancelled requests are waited for.
  void CloseClients();
  // What every client did so far, over every stretch.
  Stretch Totals() const;
  void EndStretch();
  PKSDEVICE Device() const;
  Platform::Usb::SimulatedDevice& Simulated() const;
  void Pump();
  void PumpMidi();
  void QueueRender();
  void QueueCapture(std::unique_ptr<MidiRequest> request);
  void ReadSpy();
  // Moves what the device received on its render endpoint into deviceAudio_.
  void DrainDeviceAudio();
  ULONGLONG WaveFrames() const;
  ULONGLONG MidiMessages() const;

  IASIO* driver_;
  AsioTesting::SimulatedMachine& machine_;
  Scenario::Runner* runner_ = nullptr;
  std::vector<ASIOBufferInfo> buffers_;
  ULONG rate_ = 0;
  LONGLONG startTicks_ = 0;
  ULONGLONG stopMs_ = ~0ull;  // when the clients stop, on the runner's time
  bool replugs_ = false;      // a replug is scheduled: the clients let go on a reset request
  ULONGLONG resetsServed_ = 0;
  std::unique_ptr<WaveClients::WaveRecorder> recorder_ = std::make_unique<WaveClients::WaveRecorder>();
  std::unique_ptr<WaveClients::WavePlayer> player_ = std::make_unique<WaveClients::WavePlayer>();
  // Frames of the wave clients of the stretches before, for the running totals.
  ULONGLONG captureBefore_ = 0;
  ULONGLONG renderBefore_ = 0;
  std::vector<Stretch> stretches_;
  Stretch stretchStart_;  // the running totals when the stretch began
  std::vector<unsigned char> played_;
  HANDLE midiFilter_ = INVALID_HANDLE_VALUE;
  HANDLE renderPin_ = INVALID_HANDLE_VALUE;
  HANDLE capturePin_ = INVALID_HANDLE_VALUE;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  UCHAR* spyBuffer_ = nullptr;
  bool running_ = false;
  ULONGLONG nextMidiMs_ = 0;
  ULONGLONG nextDrainMs_ = 0;
  std::vector<UCHAR> deviceAudio_;
  ULONGLONG midiStep_ = 0;
  std::deque<std::unique_ptr<MidiRequest>> renders_;
  std::deque<std::unique_ptr<MidiRequest>> captures_;
  std::vector<UCHAR> sent_;
  std::vector<UCHAR> spied_;
  std::vector<UCHAR> deviceSent_;
  std::vector<UCHAR> captured_;
  ULONGLONG midiFailed_ = 0;
  ULONGLONG midiSentCount_ = 0;
  ULONGLONG midiCapturedCount_ = 0;
  ULONGLONG midiSpiedCount_ = 0;
};

// KestrelAsio on the simulated machine outside a test: one Kestrel with KestrelUsb, the
// device-control library and the driver installed into the Windows root, the driver made by COM and
// initialised. The kernel's execution mode and the clock are the caller's.
class AsioMachine {
 public:
  AsioMachine() = default;
  ~AsioMachine();
  AsioMachine(const AsioMachine&) = delete;
  AsioMachine& operator=(const AsioMachine&) = delete;

  // Empty on success, else what failed.
  std::string BringUp(const char* asioLibrary, const char* linkbayLibrary);
  // The driver made by BringUp; its reference passes to the caller.
  IASIO* TakeDriver();
  PKSDEVICE Device() const { return machine_->devices.front(); }
  Platform::Usb::SimulatedDevice& Kestrel() const;
  AsioTesting::SimulatedMachine& Machine() { return *machine_; }

 private:
  std::unique_ptr<AsioTesting::SimulatedMachine> machine_ = std::make_unique<AsioTesting::SimulatedMachine>();
  HMODULE library_ = nullptr;
  IASIO* driver_ = nullptr;
  bool com_ = false;
};

// KestrelAsio made by COM and initialised, as a host makes it; null when either fails. Any thread.
IASIO* CreateDriver();
// What a host does on a reset request: stops, gives its buffers back and releases `driver`.
void DropDriver(IASIO* driver);

// The bytes of USB-MIDI packets, by their code index.
std::vector<UCHAR> PacketBytes(const std::vector<UCHAR>& packets);
// Messages in a byte stream: each status byte but a SysEx end starts one.
ULONGLONG CountMessages(const std::vector<UCHAR>& bytes);

}  // namespace Load
