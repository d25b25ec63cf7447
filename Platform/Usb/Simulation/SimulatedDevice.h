// A simulated USB device described by its descriptors, as the host controller sees it on its
// port. It answers standard requests (descriptors with strings and languages, configuration and
// interface selection, halt clearing), audio class requests to its clock entities (sampling
// frequency current value and range, clock validity, selector input; the class 1 endpoint
// sampling frequency), the vendor command and an echo request for tests (RequestEcho). Its
// isochronous IN endpoints deliver sample counts that follow its own clock (nominal rate plus a
// settable drift), carrying a test signal or what
// its outputs played (loop-back); its isochronous OUT endpoints record what they receive and play
// it from an output FIFO at the device's clock; its
// feedback endpoints report its clock in the format of its speed (16.16 samples per microframe at
// high speed, 10.14 per frame at full speed), or, for tests, a jittering, out-of-bounds or
// wrong-format value; its MIDI endpoints move bulk data both ways.
//
// For tests it can stall, fail or never answer chosen requests, answer them with given bytes, drop
// or shorten packets, hold bulk OUT transfers, and report every request it saw. Thread-safe: the host controller calls it
// from dispatch-level completions while a test changes its settings.
#pragma once

#include "Platform/Usb/Simulation/DeviceDefinition.h"
#include "Platform/Usb/Simulation/DeviceLayout.h"
#include "Platform/Usb/Urb.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace Platform::Usb {

enum class RequestKind { Control, IsochronousIn, IsochronousOut, BulkIn, BulkOut };

// One request the device saw. Control requests carry their setup packet and the data sent with
// them; transfers carry their endpoint, the bus frame they started in, their packet count and the
// bytes moved.
struct RequestRecord {
  RequestKind kind = RequestKind::Control;
  ULONG frame = 0;
  USB_DEFAULT_PIPE_SETUP_PACKET setup{};
  std::vector<UCHAR> data;
  UCHAR endpoint = 0;
  ULONG packets = 0;
  ULONG bytes = 0;
  USBD_STATUS status = USBD_STATUS_SUCCESS;
};

enum class FaultAction {
  Stall,     // the device answers STALL (a halted endpoint for bulk transfers)
  Fail,      // the transfer fails with the rule's status
  NoAnswer,  // the device never answers; the request stays pending until cancelled
  Shorten,   // the device moves at most the rule's byte count (IN data, OUT data it keeps)
  Drop,      // an isochronous packet is lost
  Replace,   // an IN control request or isochronous IN packet answers the rule's bytes, not the device's
};

// Applies `action` to requests that match every field given: the kind, and for transfers the
// endpoint, for control requests the setup fields. The first `skip` matches pass; then `times`
// matches get the fault (0: every one from then on).
struct FaultRule {
  RequestKind kind = RequestKind::Control;
  std::optional<UCHAR> endpoint{};
  std::optional<UCHAR> requestType{};
  std::optional<UCHAR> request{};
  std::optional<USHORT> value{};
  std::optional<USHORT> index{};
  FaultAction action = FaultAction::Stall;
  USBD_STATUS status = USBD_STATUS_DEV_NOT_RESPONDING;
  ULONG bytes = 0;
  std::vector<UCHAR> answer{};  // Replace: the bytes answered, cut to the request's length
  ULONG skip = 0;
  ULONG times = 1;
};

// What a feedback endpoint reports.
enum class FeedbackMode {
  Clock,        // the device's clock in the format of its speed
  Jitter,       // the clock 2000 ppm fast and slow in turn (the same on average)
  OutOfBounds,  // 20 % above the clock
  WrongFormat,  // 10.14 per frame (3 bytes) whatever the speed
};

// Channels are numbered across the device: each streaming interface of a direction carries the
// channels after those of the interfaces before it, whichever alternate settings the host selected.
enum class TestSignal {
  Silence,
  Ramp,  // input channel c of frame n holds (16 n + c) at the stream's bit resolution
  Sine,  // 1 kHz at half scale, each input channel a sixteenth of a turn after the one before
};

// Frames (of 1 ms) between an output's first packet and its first played sample.
inline constexpr ULONG OutputStartFrames = 2;

// What an isochronous OUT endpoint received, in arrival order, and what its output made of it: the
// output plays from a FIFO at the device's clock, starting OutputStartFrames after the first packet and
// stopping after eight frames without data; a frame it finds missing before more data comes is
// played as silence (an underrun), a frame with no room left in the FIFO's 8 ms is dropped (an
// overrun).
struct OutStreamRecord {
  ULONGLONG packets = 0;
  ULONGLONG emptyPackets = 0;
  ULONGLONG frames = 0;             // audio frames (samples per channel)
  ULONGLONG underrunFrames = 0;
  ULONGLONG overrunFrames = 0;
  std::vector<ULONG> packetFrames;  // frames of each packet, the most recent ones
  std::vector<UCHAR> data;          // the bytes, the most recent ones
};

// The answer to one transaction.
struct DeviceAnswer {
  USBD_STATUS status = USBD_STATUS_SUCCESS;
  ULONG length = 0;
  bool pending = false;  // no answer yet (NAK, or a fault that never answers)
};

class SimulatedDevice {
 public:
  explicit SimulatedDevice(DeviceDefinition definition);
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  const DeviceDefinition& Definition() const { return definition_; }
  UsbSpeed Speed() const { return definition_.speed; }
  bool IsHighSpeed() const { return definition_.speed == UsbSpeed::High; }

  // ---- what the host controller calls ----

  // A control transfer on the default pipe. `data` holds the OUT data, or receives the IN data
  // (at most setup.wLength bytes). `frame` is the bus frame, for the log.
  DeviceAnswer Control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data, ULONG frame);
  // One isochronous packet in (micro)frame `interval` (microframes at high speed, frames at full
  // speed, counted from the bus's start). `data` is the room for an IN packet or the OUT bytes.
  DeviceAnswer IsochronousIn(UCHAR endpoint, ULONGLONG interval, std::span<UCHAR> data);
  DeviceAnswer IsochronousOut(UCHAR endpoint, ULONGLONG interval, std::span<const UCHAR> data);
  DeviceAnswer BulkIn(UCHAR endpoint, std::span<UCHAR> data);
  DeviceAnswer BulkOut(UCHAR endpoint, std::span<const UCHAR> data);
  // The transfer's summary for the request log (isochronous transfers are logged once each).
  void RecordTransfer(RequestKind kind, UCHAR endpoint, ULONG frame, ULONG packets, ULONG bytes, USBD_STATUS status);
  // A bus reset (port cycle): back to the unconfigured state.
  void BusReset();
  // Called (without the device's lock held) when bulk IN data arrives, so pending transfers can
  // complete. Set by the host controller.
  void SetDataListener(std::function<void()> listener);

  // ---- settings a test changes ----

  void SetDriftPpm(LONG ppm);
  void SetSignal(TestSignal signal);
  // Render data received on OUT endpoints is played back on the IN endpoints, channel for channel:
  // output channel c comes back on input channel c, whichever endpoints carry them.
  void SetLoopback(bool on);
  // Frames the device's converters add to the loop at each rate (none at a rate not named): the
  // loop starts that much silence behind what the outputs receive.
  void SetConverterDelays(std::map<ULONG, ULONG> framesByRate);
  // MIDI received on the MIDI OUT endpoint is sent back on the MIDI IN endpoint.
  void SetMidiLoopback(bool on);
  void SetClockValid(bool valid);
  void SetFeedbackMode(FeedbackMode mode);
  // While held, bulk OUT transfers to `endpoint` are not accepted (the device answers NAK).
  void HoldBulkOut(UCHAR endpoint, bool hold);
  void AddFault(const FaultRule& rule);
  void ClearFaults();
  // Queues USB-MIDI event packets (4 bytes each) for the host to read on the MIDI IN endpoint.
  void SendMidi(std::span<const UCHAR> packets);

  // ---- what a test reads ----

  std::vector<RequestRecord> Requests() const;
  void ClearRequests();
  UCHAR Configuration() const;
  UCHAR AlternateSetting(UCHAR interfaceNumber) const;
  // The rate the device's audio clock runs at (the selected clock source, or the class 1 rate).
  ULONG SampleRate() const;
  UCHAR SelectorInput(UCHAR selectorId) const;
  OutStreamRecord ReceivedAudio(UCHAR endpoint) const;
  // Forgets what every OUT endpoint received.
  void ResetReceivedAudio();
  std::vector<UCHAR> ReceivedMidi() const;
  ULONG VendorCommandCount() const;

  // The feedback value for `rate` with `driftPpm` in the format of `speed` (3 or 4 bytes).
  static std::vector<UCHAR> FeedbackBytes(ULONG rate, LONG driftPpm, UsbSpeed speed);
  // Samples the device's clock has produced (or consumed) by interval `index` counted from its origin.
  static ULONGLONG SamplesBy(ULONGLONG index, ULONG rate, LONG driftPpm, UsbSpeed speed);

 private:
  struct InStream {
    ULONGLONG origin = 0;  // interval at which the clock started for this stream
    bool started = false;
    ULONGLONG produced = 0;  // frames sent so far, for the signal's phase
  };

  // What one output channel played, waiting for its input channel while looping back.
  struct LoopedChannel {
    std::deque<LONG> samples;  // left-justified 32-bit samples
    bool delayed = false;      // the converter delay leads the samples since the last clear
  };

  struct OutputFifo {
    std::deque<LONG> samples;  // left-justified 32-bit samples, interleaved
    ULONG channels = 0;
    ULONG firstChannel = 0;    // of the device's outputs
    bool playing = false;
    ULONGLONG origin = 0;      // interval at which the output clock started
    ULONGLONG playedUntil = 0;  // the intervals before this one are played
    ULONGLONG dryIntervals = 0;
    ULONGLONG missingFrames = 0;  // played as silence since the last packet: an underrun once more data comes
  };

  const ConfigurationLayout* CurrentLayout() const;
  // Plays every output's intervals before `until` at the device's clock (lock held); what is
  // played goes to the inputs while looping back.
  void PlayOutputs(ULONGLONG until);
  void PlayOutput(OutputFifo& fifo, ULONGLONG until);
  ULONG IntervalsPerFrame() const { return IsHighSpeed() ? 8 : 1; }
  const EndpointLayout* FindEndpoint(UCHAR address, const AlternateLayout** alternate) const;
  // The device-wide number of the first channel of the streaming interface `alternate` belongs to.
  ULONG FirstChannel(const AlternateLayout& alternate) const;
  std::optional<FaultRule> TakeFault(RequestKind kind, UCHAR endpoint, const USB_DEFAULT_PIPE_SETUP_PACKET* setup);
  // What a bulk endpoint answers under `fault` instead of moving data (a stall halts it); none when
  // the transfer goes ahead (no fault, or one that only shortens it).
  std::optional<DeviceAnswer> BulkFaultAnswer(const std::optional<FaultRule>& fault, UCHAR endpoint);
  void Log(RequestRecord record);

  DeviceAnswer Standard(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data);
  DeviceAnswer GetDescriptor(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data);
  DeviceAnswer ClassInterface(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data);
  DeviceAnswer ClockSourceRequest(const ClockSourceLayout& source, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                  std::span<UCHAR> data);
  DeviceAnswer ClockSelectorRequest(const ClockSelectorLayout& selector, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                    std::span<UCHAR> data);
  DeviceAnswer ClassEndpoint(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data);
  bool IsRateInRange(ULONG rate) const;
  // The next feedback value in the current mode (lock held).
  std::vector<UCHAR> NextFeedback();
  ULONG RunningRate() const;
  void FillSamples(const StreamFormat& format, ULONG firstChannel, ULONG frames, InStream& stream, UCHAR* out);
  void ResetStreams();

  const DeviceDefinition definition_;
  const std::vector<ConfigurationLayout> layouts_;

  mutable std::mutex lock_;
  UCHAR configuration_ = 0;
  std::map<UCHAR, UCHAR> alternates_;
  std::map<UCHAR, ULONG> clockRates_;  // programmable clock sources by id
  std::map<UCHAR, UCHAR> selectorInputs_;
  ULONG class1Rate_ = 0;
  bool clockValid_ = true;
  FeedbackMode feedbackMode_ = FeedbackMode::Clock;
  ULONGLONG feedbackReads_ = 0;
  LONG driftPpm_ = 0;
  TestSignal signal_ = TestSignal::Silence;
  bool loopback_ = false;
  bool midiLoopback_ = false;
  std::set<UCHAR> halted_;
  std::set<UCHAR> heldOut_;
  std::map<UCHAR, InStream> inStreams_;
  std::map<UCHAR, OutStreamRecord> outStreams_;
  std::map<UCHAR, OutputFifo> outputFifos_;
  std::map<ULONG, LoopedChannel> looped_;  // by device-wide channel
  std::map<ULONG, ULONG> converterDelays_;
  std::deque<UCHAR> midiIn_;
  std::vector<UCHAR> midiOut_;
  ULONG vendorCommands_ = 0;
  std::vector<UCHAR> echo_;  // the bytes of the last echo request
  std::vector<FaultRule> faults_;
  std::vector<ULONG> faultMatches_;
  std::deque<RequestRecord> requests_;
  std::function<void()> dataListener_;
};

}  // namespace Platform::Usb
