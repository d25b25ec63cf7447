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
#include "Demo/Scenarios/LoadHost.h"
#include "Demo/Scenarios/LoadOutcome.h"
#include "Demo/Scenarios/Scenario.h"
#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Platform/Asio/Asio.h"
#include "Platform/Ks/Ks.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Usb {
class SimulatedDevice;
}

namespace Load {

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

}  // namespace Load
