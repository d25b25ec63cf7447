/*
 * Answers the host controller's control, isochronous and bulk requests for one simulated device,
 * from the descriptors and parsed layouts of its DeviceDefinition, keeping configuration,
 * alternate settings, halted endpoints, clock rates and stream state under one lock. A control
 * request is first checked against the fault rules, then goes to the standard, class-interface or
 * class-endpoint handler, and is always logged. Isochronous OUT packets are recorded and queued
 * into per-endpoint FIFOs that play out at the running rate, optionally into loopback channels.
 * Isochronous IN packets are filled with a test signal or looped samples, sized by rate and drift.
 * Bulk endpoints carry MIDI bytes, and the data listener is always called after the lock is
 * released.
 */
#include "Platform/Usb/Simulation/SimulatedDevice.h"

#include "Platform/Usb/AudioCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace Platform::Usb {

namespace {

using namespace Audio;

// Log drops the oldest record once this many are held.
constexpr size_t RequestLogLimit = 100'000;
// Each OUT endpoint keeps per-packet frame counts for at most this many packets, dropping the
// oldest first.
constexpr size_t PacketFramesLimit = 16'384;
// Recorded OUT bytes are cleared in full, not trimmed, when a packet would push them past this
// size.
constexpr size_t RecordedBytesLimit = 8u << 20;
// Received MIDI is cleared in full when a write would exceed this; looped MIDI is skipped instead.
constexpr size_t MidiLimit = 1u << 20;
// PlayOutput keeps only the newest this many samples in each looped channel.
constexpr ULONG LoopbackFramesLimit = 192'000;  // one second at the highest rate
// An output FIFO stops playing after more than this many frames' worth of consecutive dry
// intervals.
constexpr ULONG OutputStopFrames = 8;
// Output FIFO capacity in milliseconds of samples at the running rate; anything beyond it is
// dropped and counted as overrun.
constexpr ULONG OutputFifoMs = 8;

// Bits 5 and 6 of bmRequestType: 0xA1 gives (0xA1 >> 5) & 3 = 1, a class request.
constexpr UCHAR RequestKindOf(UCHAR requestType) { return (requestType >> 5) & 3; }
// The low five bits name the recipient; 0xA1 gives 1, an interface.
constexpr UCHAR RecipientOf(UCHAR requestType) { return requestType & 0x1F; }
// Bit 7 set means the data stage goes from device to host.
constexpr bool IsIn(UCHAR requestType) { return (requestType & 0x80) != 0; }

// Both canned answers report no bytes and are not pending.
const DeviceAnswer Stall{USBD_STATUS_STALL_PID, 0, false};
const DeviceAnswer NoResponse{USBD_STATUS_DEV_NOT_RESPONDING, 0, false};

// Copies no more than the buffer holds and reports the count copied; empty `bytes` answers success
// with length 0.
DeviceAnswer Answer(std::span<UCHAR> data, const UCHAR* bytes, size_t length) {
  size_t n = std::min(length, data.size());
  if (n != 0) std::memcpy(data.data(), bytes, n);
  return {USBD_STATUS_SUCCESS, static_cast<ULONG>(n), false};
}

DeviceAnswer Answer(std::span<UCHAR> data, const std::vector<UCHAR>& bytes) {
  return Answer(data, bytes.data(), bytes.size());
}

// Little-endian; stops at the end of `data`, so missing bytes read as zero. {0x80, 0xBB, 0, 0}
// reads 48000.
ULONG ReadLe(std::span<const UCHAR> data, size_t bytes) {
  ULONG value = 0;
  for (size_t i = 0; i < bytes && i < data.size(); ++i) value |= static_cast<ULONG>(data[i]) << (8 * i);
  return value;
}

// Keeps only the low `bytes` bytes of `value`, least significant first.
std::vector<UCHAR> Le(ULONG value, size_t bytes) {
  std::vector<UCHAR> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<UCHAR>(value >> (8 * i));
  return out;
}

// Streams with any other format carry no samples: IN packets answer empty and OUT packets count no
// frames.
bool IsUsableFormat(const StreamFormat& format) {
  return format.channels != 0 && format.subslotSize >= 1 && format.subslotSize <= 4;
}

// A resolution of 0 or one wider than the container uses the whole container: subslot 3 with
// resolution 0 gives 24 bits, subslot 2 with resolution 24 gives 16.
ULONG BitsOf(const StreamFormat& format) {
  ULONG container = 8 * format.subslotSize;
  return format.bitResolution == 0 || format.bitResolution > container ? container : format.bitResolution;
}

// Samples travel as 32-bit values with the stream's bits at the top.
LONG ReadSample(const UCHAR* bytes, ULONG subslot) {
  // The little-endian subslot bytes fill the top of the value: for subslot 3, byte 0 lands in bits
  // 8 to 15 and byte 2 in bits 24 to 31, and the low byte stays zero.
  ULONG value = 0;
  for (ULONG b = 0; b < subslot; ++b) value |= static_cast<ULONG>(bytes[b]) << (8 * (4 - subslot + b));
  return static_cast<LONG>(value);
}

// The inverse of ReadSample: writes the top `subslot` bytes of the sample, dropping the low ones.
void WriteSample(UCHAR* bytes, ULONG subslot, LONG sample) {
  auto value = static_cast<ULONG>(sample);
  for (ULONG b = 0; b < subslot; ++b) bytes[b] = static_cast<UCHAR>(value >> (8 * (4 - subslot + b)));
}

// The direction of an alternate setting's audio data endpoint; none without one.
std::optional<bool> DataDirectionIn(const AlternateLayout& alternate) {
  // The first audio data endpoint in the alternate decides; feedback or other endpoints are
  // ignored.
  for (const EndpointLayout& endpoint : alternate.endpoints) {
    if (endpoint.role == EndpointRole::AudioData) return USB_ENDPOINT_DIRECTION_IN(endpoint.address);
  }
  return std::nullopt;
}

// An unset field in the rule matches anything; setup fields are compared only for control
// requests, which pass endpoint 0, so isochronous and bulk rules match on kind and endpoint alone.
bool Matches(const FaultRule& rule, RequestKind kind, UCHAR endpoint, const USB_DEFAULT_PIPE_SETUP_PACKET* setup) {
  if (rule.kind != kind) return false;
  if (rule.endpoint && *rule.endpoint != endpoint) return false;
  if (setup == nullptr) return true;
  if (rule.requestType && *rule.requestType != setup->bmRequestType) return false;
  if (rule.request && *rule.request != setup->bRequest) return false;
  if (rule.value && *rule.value != setup->wValue) return false;
  return !rule.index || *rule.index == setup->wIndex;
}

// One parsed layout per configuration descriptor, in the same order.
std::vector<ConfigurationLayout> ReadLayouts(const DeviceDefinition& definition) {
  std::vector<ConfigurationLayout> layouts;
  for (const auto& configuration : definition.configurations) layouts.push_back(ReadConfigurationLayout(configuration));
  return layouts;
}

}  // namespace

// Reads the member definition_, so definition_ must be declared, and thus initialized, before
// layouts_.
SimulatedDevice::SimulatedDevice(DeviceDefinition definition)
    : definition_(std::move(definition)), layouts_(ReadLayouts(definition_)) {
  for (const ConfigurationLayout& layout : layouts_) {
    for (const ClockSourceLayout& source : layout.clockSources) {
      // Internal-fixed and external clocks start at the first range's minimum when any range is
      // given; all others start at the initial rate.
      bool fixed = (source.attributes & 3) == ClockInternalFixed || (source.attributes & 3) == ClockExternal;
      clockRates_[source.id] =
          fixed && !definition_.clockRanges.empty() ? definition_.clockRanges.front().minimum : definition_.initialRate;
    }
  }
  // The rate used by audio class 1 configurations and whenever the device is unconfigured, as
  // RunningRate shows.
  class1Rate_ = definition_.initialRate;
}

// ---- host controller side ----

DeviceAnswer SimulatedDevice::Control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data, ULONG frame) {
  // The lock covers the whole request, so handlers and fault counters see one consistent state.
  std::lock_guard guard(lock_);
  // The data stage never exceeds wLength: a 255-byte buffer with wLength 18 leaves 18 bytes.
  data = data.first(std::min<size_t>(data.size(), setup.wLength));
  RequestRecord record{RequestKind::Control, frame, setup, {}, 0, 0, 0, USBD_STATUS_SUCCESS};
  // OUT data is recorded as sent; IN data is recorded only after the answer fills the buffer.
  if (!IsIn(setup.bmRequestType)) record.data.assign(data.begin(), data.end());
  // Control rules are matched with endpoint 0 and the setup packet, so they can select on any
  // setup field.
  std::optional<FaultRule> fault = TakeFault(RequestKind::Control, 0, &setup);
  DeviceAnswer answer;
  // NoAnswer leaves the request pending and runs no handler, so no device state changes.
  if (fault && fault->action == FaultAction::NoAnswer) {
    answer.pending = true;
  } else if (fault && fault->action == FaultAction::Stall) {
    answer = Stall;
  } else if (fault && fault->action == FaultAction::Fail) {
    answer = {fault->status, 0, false};
  } else if (fault && fault->action == FaultAction::Replace) {
    // Replace answers an IN request with the rule's bytes and stalls an OUT one.
    answer = IsIn(setup.bmRequestType) ? Answer(data, fault->answer) : Stall;
  } else {
    // Vendor-type and reserved request types stall.
    switch (RequestKindOf(setup.bmRequestType)) {
      case BMREQUEST_STANDARD:
        answer = Standard(setup, data);
        break;
      case BMREQUEST_CLASS:
        // Class requests to an endpoint go to ClassEndpoint; every other recipient goes to
        // ClassInterface.
        answer = RecipientOf(setup.bmRequestType) == BMREQUEST_TO_ENDPOINT ? ClassEndpoint(setup, data)
                                                                           : ClassInterface(setup, data);
        break;
      default:
        answer = Stall;
        break;
    }
    // Shorten cuts only the reported length of a normal answer; the bytes already copied stay in
    // the buffer.
    if (fault && fault->action == FaultAction::Shorten) answer.length = std::min(answer.length, fault->bytes);
  }
  if (IsIn(setup.bmRequestType)) record.data.assign(data.begin(), data.begin() + answer.length);
  record.bytes = answer.length;
  // A pending answer is logged as USBD_STATUS_PENDING rather than with its own status.
  record.status = answer.pending ? USBD_STATUS_PENDING : answer.status;
  Log(std::move(record));
  return answer;
}

DeviceAnswer SimulatedDevice::IsochronousIn(UCHAR endpoint, ULONGLONG interval, std::span<UCHAR> data) {
  // `interval` counts the host's intervals, frames or microframes depending on speed, and
  // positions the packet in the stream.
  std::lock_guard guard(lock_);
  const AlternateLayout* alternate = nullptr;
  const EndpointLayout* layout = FindEndpoint(endpoint, &alternate);
  // An endpoint outside the selected alternates, or not isochronous, does not respond.
  if (layout == nullptr || (layout->attributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_ISOCHRONOUS) {
    return NoResponse;
  }
  std::optional<FaultRule> fault = TakeFault(RequestKind::IsochronousIn, endpoint, nullptr);
  // Fail answers before any samples are generated, so the stream position does not advance.
  if (fault && fault->action == FaultAction::Fail) return {fault->status, 0, false};
  DeviceAnswer answer;
  // The feedback value is clipped to the buffer by Answer.
  if (layout->role == EndpointRole::Feedback) {
    answer = Answer(data, NextFeedback());
  } else if (layout->role == EndpointRole::AudioData && IsUsableFormat(alternate->format)) {
    InStream& stream = inStreams_[endpoint];
    // The first packet after a reset fixes the origin, so sample counts start at zero there.
    if (!stream.started) stream = InStream{interval, true, 0};
    // Intervals before the origin count as the origin.
    ULONGLONG relative = interval >= stream.origin ? interval - stream.origin : 0;
    ULONG units = EndpointIntervalUnits(layout->interval);
    ULONG rate = RunningRate();
    // The count is the difference of cumulative totals, so fractions carry over: at 44100 Hz, full
    // speed, one unit and no drift, nine packets carry 44 frames and the tenth 45.
    auto frames = static_cast<ULONG>(SamplesBy(relative + units, rate, driftPpm_, definition_.speed) -
                                     SamplesBy(relative, rate, driftPpm_, definition_.speed));
    ULONG frameBytes = alternate->format.BytesPerFrame();
    // Never more frames than the endpoint's bytes per interval can hold.
    frames = std::min(frames, EndpointBytesPerInterval(layout->maxPacketSize) / frameBytes);
    // Plays every output FIFO up to the end of this packet first, so looped samples for this
    // packet exist before FillSamples reads them.
    PlayOutputs(interval + units);
    // A buffer too small still advances the stream by the frames owed, so those samples are lost;
    // the answer is babble with no bytes.
    if (frames * frameBytes > data.size()) {
      stream.produced += frames;
      return {USBD_STATUS_BABBLE_DETECTED, 0, false};
    }
    // Channels are numbered across interfaces so IN channels line up with the output channels that
    // loopback stored.
    FillSamples(alternate->format, FirstChannel(*alternate), frames, stream, data.data());
    answer.length = frames * frameBytes;
  }
  // Drop and Replace act after generation, so the stream has already advanced and its samples are
  // gone.
  if (fault && fault->action == FaultAction::Drop) return {USBD_STATUS_XACT_ERROR, 0, false};
  if (fault && fault->action == FaultAction::Shorten) answer.length = std::min(answer.length, fault->bytes);
  if (fault && fault->action == FaultAction::Replace) return Answer(data, fault->answer);
  return answer;
}

DeviceAnswer SimulatedDevice::IsochronousOut(UCHAR endpoint, ULONGLONG interval, std::span<const UCHAR> data) {
  // OUT packets arrive as each frame begins; every path answers success with the full size except
  // Fail.
  std::lock_guard guard(lock_);
  const AlternateLayout* alternate = nullptr;
  const EndpointLayout* layout = FindEndpoint(endpoint, &alternate);
  std::optional<FaultRule> fault = TakeFault(RequestKind::IsochronousOut, endpoint, nullptr);
  // Isochronous OUT has no handshake: whatever the device does, the host sees the packet sent.
  if (layout == nullptr || layout->role != EndpointRole::AudioData || (fault && fault->action == FaultAction::Drop)) {
    // Unknown endpoints, non-audio endpoints and dropped packets leave no record at all.
    return {USBD_STATUS_SUCCESS, static_cast<ULONG>(data.size()), false};
  }
  // Failed packets leave no record and do not reach the FIFO.
  if (fault && fault->action == FaultAction::Fail) return {fault->status, 0, false};
  std::span<const UCHAR> kept = data;
  if (fault && fault->action == FaultAction::Shorten) kept = data.first(std::min<size_t>(data.size(), fault->bytes));

  // A record is made on the first packet to the endpoint, even one whose format carries no frames.
  OutStreamRecord& record = outStreams_[endpoint];
  ULONG frameBytes = IsUsableFormat(alternate->format) ? alternate->format.BytesPerFrame() : 0;
  // A trailing partial frame is ignored: 7 bytes with 6-byte frames count one frame.
  ULONG frames = frameBytes == 0 ? 0 : static_cast<ULONG>(kept.size() / frameBytes);
  record.packets++;
  if (kept.empty()) record.emptyPackets++;
  record.frames += frames;
  if (record.packetFrames.size() == PacketFramesLimit) record.packetFrames.erase(record.packetFrames.begin());
  record.packetFrames.push_back(frames);
  // The whole recorded buffer is cleared before appending, so the record restarts from this
  // packet.
  if (record.data.size() + kept.size() > RecordedBytesLimit) record.data.clear();
  record.data.insert(record.data.end(), kept.begin(), kept.end());

  // Empty packets and unusable formats leave the FIFO untouched, so they neither feed nor restart
  // playback.
  if (frames != 0) {
    OutputFifo& fifo = outputFifos_[endpoint];
    // Catches playback up to this packet's interval before adding samples, so the gap since the
    // last packet is played and any shortfall counted.
    PlayOutput(fifo, interval);
    const ULONG channels = alternate->format.channels;
    const ULONG firstChannel = FirstChannel(*alternate);
    // A new channel count invalidates the looped channels this stream occupies, firstChannel up to
    // firstChannel + channels - 1.
    if (fifo.channels != 0 && fifo.channels != channels) {
      // Samples of another format would come back as noise.
      for (ULONG c = 0; c < channels; ++c) looped_.erase(firstChannel + c);
    }
    // Playback restarts after stopping or a channel count change; its origin lies
    // OutputStartFrames frames, converted to intervals, after this packet, leaving a start-up
    // buffer before samples fall due.
    if (!fifo.playing || fifo.channels != channels) {
      fifo = OutputFifo{};
      fifo.channels = channels;
      fifo.playing = true;
      fifo.origin = interval + OutputStartFrames * IntervalsPerFrame();
      fifo.playedUntil = fifo.origin;
    }
    // Updated on every packet, since PlayOutput stores looped samples at this channel.
    fifo.firstChannel = firstChannel;
    // Underruns counted by PlayOutput since the previous packet reach the record only when a
    // packet with frames arrives.
    record.underrunFrames += fifo.missingFrames;
    fifo.missingFrames = 0;
    // At 48000 Hz and 2 channels: 8 * 48000 / 1000 * 2 = 768 samples; rates below 1000 Hz are
    // treated as 1000, giving 8 frames.
    const size_t room = static_cast<size_t>(OutputFifoMs) * std::max<ULONG>(RunningRate(), 1000) / 1000 * channels;
    // Reads every subslot of the whole frames, channels interleaved as they arrived.
    for (size_t i = 0; i + alternate->format.subslotSize <= frames * frameBytes; i += alternate->format.subslotSize) {
      fifo.samples.push_back(ReadSample(kept.data() + i, alternate->format.subslotSize));
    }
    // Overflow drops the newest samples, counted in whole frames.
    if (fifo.samples.size() > room) {
      record.overrunFrames += (fifo.samples.size() - room) / channels;
      fifo.samples.resize(room);
    }
  }
  return {USBD_STATUS_SUCCESS, static_cast<ULONG>(data.size()), false};
}

void SimulatedDevice::PlayOutputs(ULONGLONG until) {
  // Brings every FIFO up to `until`; stopped ones stay where they are.
  for (auto& entry : outputFifos_) PlayOutput(entry.second, until);
}

void SimulatedDevice::PlayOutput(OutputFifo& fifo, ULONGLONG until) {
  const ULONG rate = RunningRate();
  // The FIFO advances one interval at a time; a stopped one never advances, and intervals before
  // the origin never run because playedUntil starts there.
  for (; fifo.playing && fifo.playedUntil < until; ++fifo.playedUntil) {
    const ULONGLONG relative = fifo.playedUntil - fifo.origin;
    // Due frames use the same cumulative rounding as IsochronousIn, so both sides agree on
    // per-interval counts.
    const auto due = static_cast<size_t>(SamplesBy(relative + 1, rate, driftPpm_, definition_.speed) -
                                         SamplesBy(relative, rate, driftPpm_, definition_.speed));
    // channels is nonzero whenever playing, since playback starts only for a usable format with
    // frames.
    const size_t available = fifo.samples.size() / fifo.channels;
    const size_t played = std::min(due, available);
    const auto playedSamples = static_cast<std::ptrdiff_t>(played * fifo.channels);
    // The frames due but not available are counted as missing.
    fifo.missingFrames += due - played;
    // Looped channels are fed only for intervals where something was due.
    if (loopback_ && due != 0) {
      const auto delay = converterDelays_.find(rate);
      for (ULONG c = 0; c < fifo.channels; ++c) {
        LoopedChannel& channel = looped_[fifo.firstChannel + c];
        // The converter delay for the running rate is inserted as zeros once, on the first feed;
        // `delayed` starts over only after the channel is erased.
        if (!channel.delayed && delay != converterDelays_.end()) {
          channel.samples.insert(channel.samples.end(), delay->second, 0);
        }
        channel.delayed = true;
        for (size_t f = 0; f < played; ++f) channel.samples.push_back(fifo.samples[f * fifo.channels + c]);
        // Shortfalls are stored as silence so the looped timing matches the output timing.
        channel.samples.insert(channel.samples.end(), due - played, 0);
        if (channel.samples.size() > LoopbackFramesLimit) {
          channel.samples.erase(channel.samples.begin(),
                                channel.samples.end() - static_cast<std::ptrdiff_t>(LoopbackFramesLimit));
        }
      }
    }
    fifo.samples.erase(fifo.samples.begin(), fifo.samples.begin() + playedSamples);
    // Counts consecutive intervals with samples due but none played; an interval with nothing due
    // resets the count.
    fifo.dryIntervals = played == 0 && due != 0 ? fifo.dryIntervals + 1 : 0;
    // A stopped FIFO is restarted, with a new origin, by the next packet that carries frames.
    if (fifo.dryIntervals > OutputStopFrames * IntervalsPerFrame()) fifo.playing = false;
  }
}

DeviceAnswer SimulatedDevice::BulkIn(UCHAR endpoint, std::span<UCHAR> data) {
  // Bulk IN serves queued MIDI bytes; other endpoints never produce data.
  std::lock_guard guard(lock_);
  const AlternateLayout* alternate = nullptr;
  const EndpointLayout* layout = FindEndpoint(endpoint, &alternate);
  if (layout == nullptr) return NoResponse;
  // A halted endpoint stalls before fault rules are checked, so it consumes no fault match.
  if (halted_.count(endpoint)) return Stall;
  std::optional<FaultRule> fault = TakeFault(RequestKind::BulkIn, endpoint, nullptr);
  // NoAnswer, Fail and Stall are answered here; Stall also halts the endpoint until it is cleared.
  if (std::optional<DeviceAnswer> faulted = BulkFaultAnswer(fault, endpoint)) return *faulted;
  // With nothing to send, the answer is pending with no bytes.
  if (layout->role != EndpointRole::Midi || midiIn_.empty()) return {USBD_STATUS_SUCCESS, 0, true};
  size_t n = std::min(data.size(), midiIn_.size());
  // Shorten limits the bytes taken; the rest stays queued for the next request.
  if (fault && fault->action == FaultAction::Shorten) n = std::min<size_t>(n, fault->bytes);
  std::copy_n(midiIn_.begin(), n, data.begin());
  midiIn_.erase(midiIn_.begin(), midiIn_.begin() + static_cast<std::ptrdiff_t>(n));
  return {USBD_STATUS_SUCCESS, static_cast<ULONG>(n), false};
}

DeviceAnswer SimulatedDevice::BulkOut(UCHAR endpoint, std::span<const UCHAR> data) {
  // The listener is copied under the lock and called after it is released, so it never runs under
  // lock_.
  std::function<void()> listener;
  DeviceAnswer answer;
  {
    std::lock_guard guard(lock_);
    const AlternateLayout* alternate = nullptr;
    const EndpointLayout* layout = FindEndpoint(endpoint, &alternate);
    if (layout == nullptr) return NoResponse;
    if (halted_.count(endpoint)) return Stall;
    // A held endpoint answers pending and consumes no fault match.
    if (heldOut_.count(endpoint)) return {USBD_STATUS_SUCCESS, 0, true};
    std::optional<FaultRule> fault = TakeFault(RequestKind::BulkOut, endpoint, nullptr);
    if (std::optional<DeviceAnswer> faulted = BulkFaultAnswer(fault, endpoint)) return *faulted;
    std::span<const UCHAR> kept = data;
    if (fault && fault->action == FaultAction::Shorten) kept = data.first(std::min<size_t>(data.size(), fault->bytes));
    if (layout->role == EndpointRole::Midi) {
      if (midiOut_.size() + kept.size() > MidiLimit) midiOut_.clear();
      midiOut_.insert(midiOut_.end(), kept.begin(), kept.end());
      // Looped MIDI is appended only when it fits, and only then is the listener called.
      if (midiLoopback_ && midiIn_.size() + kept.size() <= MidiLimit) {
        midiIn_.insert(midiIn_.end(), kept.begin(), kept.end());
        listener = dataListener_;
      }
    }
    // Non-MIDI bulk data is accepted and discarded, reporting the bytes kept.
    answer = {USBD_STATUS_SUCCESS, static_cast<ULONG>(kept.size()), false};
  }
  if (listener) listener();
  return answer;
}

void SimulatedDevice::RecordTransfer(RequestKind kind, UCHAR endpoint, ULONG frame, ULONG packets, ULONG bytes,
                                     USBD_STATUS status) {
  std::lock_guard guard(lock_);
  Log({kind, frame, {}, {}, endpoint, packets, bytes, status});
}

void SimulatedDevice::BusReset() {
  // Returns to the unconfigured state; clock rates, selector inputs, fault rules, logs, MIDI and
  // received audio are kept.
  std::lock_guard guard(lock_);
  configuration_ = 0;
  alternates_.clear();
  halted_.clear();
  ResetStreams();
}

void SimulatedDevice::SetDataListener(std::function<void()> listener) {
  // Called when MIDI IN data arrives through SendMidi or MIDI loopback, and whenever a bulk OUT
  // endpoint is released.
  std::lock_guard guard(lock_);
  dataListener_ = std::move(listener);
}

// ---- settings ----

void SimulatedDevice::SetDriftPpm(LONG ppm) {
  // Applies to sample counts and feedback from the next packet: +100 ppm at 48000 Hz runs at
  // 48004.8 samples per second.
  std::lock_guard guard(lock_);
  driftPpm_ = ppm;
}

void SimulatedDevice::SetSignal(TestSignal signal) {
  std::lock_guard guard(lock_);
  signal_ = signal;
}

void SimulatedDevice::SetLoopback(bool on) {
  // Clearing the looped channels also makes the converter delay apply again on their next feed.
  std::lock_guard guard(lock_);
  loopback_ = on;
  looped_.clear();
}

void SimulatedDevice::SetConverterDelays(std::map<ULONG, ULONG> framesByRate) {
  // Keyed by running rate; the value is the number of zero samples put ahead of each looped
  // channel on its first feed.
  std::lock_guard guard(lock_);
  converterDelays_ = std::move(framesByRate);
}

void SimulatedDevice::SetMidiLoopback(bool on) {
  std::lock_guard guard(lock_);
  midiLoopback_ = on;
}

void SimulatedDevice::SetClockValid(bool valid) {
  // Only the clock-valid control reports this; streaming does not depend on it.
  std::lock_guard guard(lock_);
  clockValid_ = valid;
}

void SimulatedDevice::HoldBulkOut(UCHAR endpoint, bool hold) {
  // Releasing calls the listener even if the endpoint was not held.
  std::function<void()> listener;
  {
    std::lock_guard guard(lock_);
    if (hold) {
      heldOut_.insert(endpoint);
    } else {
      heldOut_.erase(endpoint);
      listener = dataListener_;
    }
  }
  if (listener) listener();
}

void SimulatedDevice::AddFault(const FaultRule& rule) {
  // Rules are tried in the order added; each keeps its own match count in faultMatches_, kept in
  // step with faults_.
  std::lock_guard guard(lock_);
  faults_.push_back(rule);
  faultMatches_.push_back(0);
}

void SimulatedDevice::ClearFaults() {
  std::lock_guard guard(lock_);
  faults_.clear();
  faultMatches_.clear();
}

void SimulatedDevice::SendMidi(std::span<const UCHAR> packets) {
  // Appended to the queue that BulkIn serves.
  std::function<void()> listener;
  {
    std::lock_guard guard(lock_);
    midiIn_.insert(midiIn_.end(), packets.begin(), packets.end());
    listener = dataListener_;
  }
  if (listener) listener();
}

// ---- what a test reads ----

std::vector<RequestRecord> SimulatedDevice::Requests() const {
  // A copy of the log, oldest first.
  std::lock_guard guard(lock_);
  return {requests_.begin(), requests_.end()};
}

void SimulatedDevice::ClearRequests() {
  std::lock_guard guard(lock_);
  requests_.clear();
}

UCHAR SimulatedDevice::Configuration() const {
  std::lock_guard guard(lock_);
  return configuration_;
}

UCHAR SimulatedDevice::AlternateSetting(UCHAR interfaceNumber) const {
  // Interfaces never set report alternate 0.
  std::lock_guard guard(lock_);
  auto it = alternates_.find(interfaceNumber);
  return it == alternates_.end() ? 0 : it->second;
}

ULONG SimulatedDevice::SampleRate() const {
  std::lock_guard guard(lock_);
  return RunningRate();
}

UCHAR SimulatedDevice::SelectorInput(UCHAR selectorId) const {
  // Selectors never set report input 1.
  std::lock_guard guard(lock_);
  auto it = selectorInputs_.find(selectorId);
  return it == selectorInputs_.end() ? 1 : it->second;
}

OutStreamRecord SimulatedDevice::ReceivedAudio(UCHAR endpoint) const {
  // An endpoint that never received packets reports an empty record.
  std::lock_guard guard(lock_);
  auto it = outStreams_.find(endpoint);
  return it == outStreams_.end() ? OutStreamRecord{} : it->second;
}

void SimulatedDevice::ResetReceivedAudio() {
  // Output FIFOs and loopback channels are left as they are.
  std::lock_guard guard(lock_);
  outStreams_.clear();
}

std::vector<UCHAR> SimulatedDevice::ReceivedMidi() const {
  std::lock_guard guard(lock_);
  return midiOut_;
}

ULONG SimulatedDevice::VendorCommandCount() const {
  std::lock_guard guard(lock_);
  return vendorCommands_;
}

void SimulatedDevice::SetFeedbackMode(FeedbackMode mode) {
  std::lock_guard guard(lock_);
  feedbackMode_ = mode;
}

std::vector<UCHAR> SimulatedDevice::NextFeedback() {
  // Jitter alternates between +2000 and -2000 ppm on each read, starting with +2000; WrongFormat
  // sends the full-speed format even on a high-speed device.
  constexpr LONG JitterPpm = 2000;
  constexpr LONG OutOfBoundsPpm = 200'000;
  ULONG rate = RunningRate();
  switch (feedbackMode_) {
    case FeedbackMode::Clock:
      break;
    case FeedbackMode::Jitter:
      return FeedbackBytes(rate, driftPpm_ + (feedbackReads_++ % 2 == 0 ? JitterPpm : -JitterPpm), definition_.speed);
    case FeedbackMode::OutOfBounds:
      return FeedbackBytes(rate, driftPpm_ + OutOfBoundsPpm, definition_.speed);
    case FeedbackMode::WrongFormat:
      return FeedbackBytes(rate, driftPpm_, UsbSpeed::Full);
  }
  return FeedbackBytes(rate, driftPpm_, definition_.speed);
}

// High speed: samples per microframe with 16 fractional bits in 4 bytes, 48000 Hz giving 0x60000.
// Full speed: samples per frame with 14 fractional bits in 3 bytes, 48000 Hz giving 0x0C0000.
std::vector<UCHAR> SimulatedDevice::FeedbackBytes(ULONG rate, LONG driftPpm, UsbSpeed speed) {
  using Wide = unsigned __int128;
  // 128-bit arithmetic keeps rate times (1e6 + ppm) times an index from overflowing.
  Wide clock = static_cast<Wide>(rate) * static_cast<Wide>(1'000'000 + static_cast<LONGLONG>(driftPpm));
  if (speed == UsbSpeed::High) return Le(static_cast<ULONG>(clock * 65536 / (8000 * Wide{1'000'000})), 4);
  return Le(static_cast<ULONG>(clock * 16384 / (1000 * Wide{1'000'000})) & 0xFFFFFF, 3);
}

ULONGLONG SimulatedDevice::SamplesBy(ULONGLONG index, ULONG rate, LONG driftPpm, UsbSpeed speed) {
  using Wide = unsigned __int128;
  Wide perSecond = speed == UsbSpeed::High ? 8000 : 1000;
  Wide clock = static_cast<Wide>(rate) * static_cast<Wide>(1'000'000 + static_cast<LONGLONG>(driftPpm));
  return static_cast<ULONGLONG>(static_cast<Wide>(index) * clock / (perSecond * 1'000'000));
}

// ---- private ----

const ConfigurationLayout* SimulatedDevice::CurrentLayout() const {
  // Null when unconfigured or when no layout has the current value.
  if (configuration_ == 0) return nullptr;
  for (const ConfigurationLayout& layout : layouts_) {
    if (layout.value == configuration_) return &layout;
  }
  return nullptr;
}

const EndpointLayout* SimulatedDevice::FindEndpoint(UCHAR address, const AlternateLayout** alternate) const {
  // Only the selected alternate of each interface is searched, 0 when none was set; `*alternate`
  // is written only when the endpoint is found.
  const ConfigurationLayout* layout = CurrentLayout();
  if (layout == nullptr) return nullptr;
  for (const AlternateLayout& candidate : layout->alternates) {
    auto it = alternates_.find(candidate.interfaceNumber);
    UCHAR selected = it == alternates_.end() ? 0 : it->second;
    if (candidate.alternateSetting != selected) continue;
    for (const EndpointLayout& endpoint : candidate.endpoints) {
      if (endpoint.address == address) {
        *alternate = &candidate;
        return &endpoint;
      }
    }
  }
  return nullptr;
}

ULONG SimulatedDevice::FirstChannel(const AlternateLayout& alternate) const {
  // Sums the channels of interfaces listed earlier with the same direction, each counted once, by
  // its first listed alternate with a usable format. With IN interfaces of 2 and 4 channels, the
  // second starts at channel 2.
  const ConfigurationLayout* layout = CurrentLayout();
  const std::optional<bool> in = DataDirectionIn(alternate);
  if (layout == nullptr || !in) return 0;
  ULONG channels = 0;
  std::set<UCHAR> counted;
  for (const AlternateLayout& candidate : layout->alternates) {
    // Stops at the target interface's first entry, so interfaces listed after it never count.
    if (candidate.interfaceNumber == alternate.interfaceNumber) return channels;
    if (counted.count(candidate.interfaceNumber) != 0 || !IsUsableFormat(candidate.format)) continue;
    if (DataDirectionIn(candidate) != in) continue;
    counted.insert(candidate.interfaceNumber);
    channels += candidate.format.channels;
  }
  return channels;
}

std::optional<FaultRule> SimulatedDevice::TakeFault(RequestKind kind, UCHAR endpoint,
                                                    const USB_DEFAULT_PIPE_SETUP_PACKET* setup) {
  for (size_t i = 0; i < faults_.size(); ++i) {
    const FaultRule& rule = faults_[i];
    if (!Matches(rule, kind, endpoint, setup)) continue;
    ULONG seen = ++faultMatches_[i];
    if (seen > rule.skip && (rule.times == 0 || seen <= rule.skip + rule.times)) return rule;
  }
  return std::nullopt;
}

std::optional<DeviceAnswer> SimulatedDevice::BulkFaultAnswer(const std::optional<FaultRule>& fault, UCHAR endpoint) {
  // Null when there is no rule or when its action adjusts the data later in the caller.
  if (!fault) return std::nullopt;
  switch (fault->action) {
    case FaultAction::NoAnswer:
      return DeviceAnswer{USBD_STATUS_SUCCESS, 0, true};
    case FaultAction::Fail:
      return DeviceAnswer{fault->status, 0, false};
    case FaultAction::Stall:
      halted_.insert(endpoint);
      return Stall;
    case FaultAction::Shorten:
    case FaultAction::Drop:
    case FaultAction::Replace:
      return std::nullopt;
  }
  return std::nullopt;
}

void SimulatedDevice::Log(RequestRecord record) {
  // Drops the oldest record once the limit is reached.
  if (requests_.size() == RequestLogLimit) requests_.pop_front();
  requests_.push_back(std::move(record));
}

DeviceAnswer SimulatedDevice::Standard(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  // GET_DESCRIPTOR answers only device recipients; the other requests below do not check the
  // recipient.
  const ConfigurationLayout* layout = CurrentLayout();
  UCHAR recipient = RecipientOf(setup.bmRequestType);
  // The interface number is the low byte of wIndex.
  auto interfaceNumber = static_cast<UCHAR>(setup.wIndex & 0xFF);
  switch (setup.bRequest) {
    case USB_REQUEST_GET_DESCRIPTOR:
      return recipient == BMREQUEST_TO_DEVICE ? GetDescriptor(setup, data) : Stall;
    case USB_REQUEST_GET_STATUS:
      // Status is two zero bytes for any recipient.
      return Answer(data, std::vector<UCHAR>{0, 0});
    case USB_REQUEST_GET_CONFIGURATION:
      return Answer(data, &configuration_, 1);
    case USB_REQUEST_SET_CONFIGURATION: {
      auto value = static_cast<UCHAR>(setup.wValue & 0xFF);
      // Value 0 unconfigures; an unknown value stalls and changes nothing. Any accepted value,
      // even the current one, clears alternates, halts and stream state.
      bool known = value == 0 || std::any_of(layouts_.begin(), layouts_.end(),
                                              [&](const ConfigurationLayout& l) { return l.value == value; });
      if (!known) return Stall;
      configuration_ = value;
      alternates_.clear();
      halted_.clear();
      ResetStreams();
      return {};
    }
    case USB_REQUEST_GET_INTERFACE: {
      if (layout == nullptr || !layout->HasInterface(interfaceNumber)) return Stall;
      UCHAR alternate = alternates_.count(interfaceNumber) ? alternates_[interfaceNumber] : 0;
      return Answer(data, &alternate, 1);
    }
    case USB_REQUEST_SET_INTERFACE: {
      auto alternate = static_cast<UCHAR>(setup.wValue & 0xFF);
      const AlternateLayout* selected = layout == nullptr ? nullptr : layout->Find(interfaceNumber, alternate);
      if (selected == nullptr) return Stall;
      // Clears the IN stream position and halt state of every endpoint in any alternate of this
      // interface; output FIFOs are kept.
      alternates_[interfaceNumber] = alternate;
      for (const AlternateLayout& candidate : layout->alternates) {
        if (candidate.interfaceNumber != interfaceNumber) continue;
        for (const EndpointLayout& endpoint : candidate.endpoints) {
          inStreams_.erase(endpoint.address);
          halted_.erase(endpoint.address);
        }
      }
      return {};
    }
    case USB_REQUEST_CLEAR_FEATURE:
    case USB_REQUEST_SET_FEATURE: {
      // Only the endpoint-halt feature to an endpoint is supported; device and interface features
      // stall.
      if (recipient != BMREQUEST_TO_ENDPOINT || setup.wValue != USB_FEATURE_ENDPOINT_STALL) return Stall;
      auto endpoint = static_cast<UCHAR>(setup.wIndex & 0xFF);
      const AlternateLayout* alternate = nullptr;
      // Endpoint 0 is accepted without a lookup; any other endpoint must be in a selected
      // alternate.
      if (endpoint != 0 && FindEndpoint(endpoint, &alternate) == nullptr) return Stall;
      if (setup.bRequest == USB_REQUEST_CLEAR_FEATURE) {
        halted_.erase(endpoint);
      } else {
        halted_.insert(endpoint);
      }
      return {};
    }
    default:
      return Stall;
  }
}

DeviceAnswer SimulatedDevice::GetDescriptor(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  // The descriptor type is the high byte of wValue and the index its low byte; wIndex is ignored.
  auto type = static_cast<UCHAR>(setup.wValue >> 8);
  auto index = static_cast<size_t>(setup.wValue & 0xFF);
  switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE:
      return Answer(data, definition_.device);
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
      // The index is the position in the definition, not bConfigurationValue.
      return index < definition_.configurations.size() ? Answer(data, definition_.configurations[index]) : Stall;
    case USB_STRING_DESCRIPTOR_TYPE:
      return index < definition_.strings.size() ? Answer(data, definition_.strings[index]) : Stall;
    default:
      return Stall;
  }
}

DeviceAnswer SimulatedDevice::ClassInterface(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  // The interface is the low byte of wIndex and must exist in the current configuration.
  const ConfigurationLayout* layout = CurrentLayout();
  if (layout == nullptr || !layout->HasInterface(static_cast<UCHAR>(setup.wIndex & 0xFF))) return Stall;
  // Counted only with no data stage in the host-to-device direction; any other form falls through
  // to the entity routing below.
  if (setup.bRequest == RequestVendorCommand && setup.wLength == 0 && !IsIn(setup.bmRequestType)) {
    vendorCommands_++;
    return {};
  }
  // The firmware routes entity requests by the entity id alone.
  auto entity = static_cast<UCHAR>(setup.wIndex >> 8);
  // Entity 0 echo keeps the last OUT data stage, already clipped to wLength, and answers it on IN.
  if (setup.bRequest == RequestEcho && entity == 0) {
    if (IsIn(setup.bmRequestType)) return Answer(data, echo_);
    echo_.assign(data.begin(), data.end());
    return {USBD_STATUS_SUCCESS, static_cast<ULONG>(data.size()), false};
  }
  // Entity requests are served only in audio class 2 configurations; a clock source with the id
  // wins over a clock selector.
  if (entity == 0 || !layout->audioClass2) return Stall;
  if (const ClockSourceLayout* source = layout->FindClockSource(entity)) return ClockSourceRequest(*source, setup, data);
  if (const ClockSelectorLayout* selector = layout->FindClockSelector(entity)) {
    return ClockSelectorRequest(*selector, setup, data);
  }
  return Stall;
}

DeviceAnswer SimulatedDevice::ClockSourceRequest(const ClockSourceLayout& source,
                                                 const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  // The control selector is the high byte of wValue; the low byte must be 0.
  auto control = static_cast<UCHAR>(setup.wValue >> 8);
  if ((setup.wValue & 0xFF) != 0) return Stall;
  // Every clock source that is not internal programmable counts as fixed.
  bool fixed = (source.attributes & 3) != ClockInternalProgrammable;
  if (IsIn(setup.bmRequestType)) {
    if (setup.bRequest == RequestCur && control == ClockSourceSamplingFrequency) {
      return Answer(data, Le(clockRates_[source.id], 4));
    }
    if (setup.bRequest == RequestCur && control == ClockSourceValid) {
      UCHAR valid = clockValid_ ? 1 : 0;
      return Answer(data, &valid, 1);
    }
    // RANGE answers a 2-byte count followed by 4-byte minimum, maximum and resolution per range:
    // one range gives 14 bytes. A fixed clock reports one range at its current rate.
    if (setup.bRequest == RequestRange && control == ClockSourceSamplingFrequency) {
      std::vector<RateRange> ranges = definition_.clockRanges;
      if (fixed) ranges = {{clockRates_[source.id], clockRates_[source.id], 0}};
      std::vector<UCHAR> block = Le(static_cast<ULONG>(ranges.size()), 2);
      for (const RateRange& range : ranges) {
        for (ULONG value : {range.minimum, range.maximum, range.resolution}) {
          std::vector<UCHAR> bytes = Le(value, 4);
          block.insert(block.end(), bytes.begin(), bytes.end());
        }
      }
      return Answer(data, block);
    }
    return Stall;
  }
  // Only a 4-byte CUR sampling frequency write to a programmable clock is accepted.
  if (setup.bRequest != RequestCur || control != ClockSourceSamplingFrequency || fixed || data.size() != 4) return Stall;
  ULONG rate = ReadLe(data, 4);
  // An accepted rate resets IN positions and output FIFOs.
  if (!IsRateInRange(rate)) return Stall;
  clockRates_[source.id] = rate;
  ResetStreams();
  return {USBD_STATUS_SUCCESS, 4, false};
}

DeviceAnswer SimulatedDevice::ClockSelectorRequest(const ClockSelectorLayout& selector,
                                                   const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  // wValue must carry the selector control in its high byte and 0 in its low byte.
  if (setup.bRequest != RequestCur || setup.wValue != (ClockSelectorControl << 8)) return Stall;
  if (IsIn(setup.bmRequestType)) {
    UCHAR input = selectorInputs_.count(selector.id) ? selectorInputs_[selector.id] : 1;
    return Answer(data, &input, 1);
  }
  // Inputs are numbered from 1 up to the selector's number of inputs.
  if (data.size() != 1 || data[0] < 1 || data[0] > selector.inputs.size()) return Stall;
  selectorInputs_[selector.id] = data[0];
  ResetStreams();
  return {USBD_STATUS_SUCCESS, 1, false};
}

DeviceAnswer SimulatedDevice::ClassEndpoint(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<UCHAR> data) {
  const AlternateLayout* alternate = nullptr;
  // The endpoint is the low byte of wIndex and must be in a selected alternate.
  if (FindEndpoint(static_cast<UCHAR>(setup.wIndex & 0xFF), &alternate) == nullptr) return Stall;
  if (setup.wValue != (EndpointSamplingFrequency << 8)) return Stall;
  if (IsIn(setup.bmRequestType)) {
    // The rate is answered as 3 little-endian bytes.
    return setup.bRequest == Request1GetCur ? Answer(data, Le(class1Rate_, 3)) : Stall;
  }
  if (setup.bRequest != Request1SetCur || data.size() != 3) return Stall;
  ULONG rate = ReadLe(data, 3);
  const std::vector<ULONG>& rates = alternate->rates;
  // Continuous rates hold a minimum and maximum: 44100 passes {8000, 48000}. Otherwise the rate
  // must be listed exactly.
  bool supported = alternate->continuousRates
                       ? rates.size() == 2 && rate >= rates[0] && rate <= rates[1]
                       : std::find(rates.begin(), rates.end(), rate) != rates.end();
  if (!supported) return Stall;
  // One rate for the whole device, whichever endpoint set it.
  class1Rate_ = rate;
  ResetStreams();
  return {USBD_STATUS_SUCCESS, 3, false};
}

bool SimulatedDevice::IsRateInRange(ULONG rate) const {
  // Resolution 0 accepts only the two bounds: 44100 to 48000 accepts 44100 and 48000; resolution
  // 100 also accepts 44200, as (44200 - 44100) % 100 == 0.
  return std::any_of(definition_.clockRanges.begin(), definition_.clockRanges.end(), [&](const RateRange& range) {
    if (rate < range.minimum || rate > range.maximum) return false;
    return range.resolution == 0 ? rate == range.minimum || rate == range.maximum
                                 : (rate - range.minimum) % range.resolution == 0;
  });
}

ULONG SimulatedDevice::RunningRate() const {
  // Class 2 uses the first clock selector's chosen input when it names a known clock source,
  // otherwise the first clock source, then that source's recorded rate or the initial rate.
  const ConfigurationLayout* layout = CurrentLayout();
  if (layout == nullptr || !layout->audioClass2) return class1Rate_;
  if (layout->clockSources.empty()) return definition_.initialRate;
  UCHAR source = layout->clockSources.front().id;
  if (!layout->clockSelectors.empty()) {
    const ClockSelectorLayout& selector = layout->clockSelectors.front();
    auto it = selectorInputs_.find(selector.id);
    size_t input = it == selectorInputs_.end() ? 1 : it->second;
    if (input >= 1 && input <= selector.inputs.size() && layout->FindClockSource(selector.inputs[input - 1])) {
      source = selector.inputs[input - 1];
    }
  }
  auto it = clockRates_.find(source);
  return it == clockRates_.end() ? definition_.initialRate : it->second;
}

void SimulatedDevice::FillSamples(const StreamFormat& format, ULONG firstChannel, ULONG frames, InStream& stream,
                                  UCHAR* out) {
  // Samples are interleaved by frame, and n counts frames from the stream's start, so signals
  // continue across packets.
  ULONG bits = BitsOf(format);
  // At least 1 so the sine phase never divides by zero.
  ULONG rate = std::max<ULONG>(RunningRate(), 1);
  for (ULONG i = 0; i < frames; ++i) {
    ULONGLONG n = stream.produced + i;
    for (ULONG c = 0; c < format.channels; ++c) {
      const ULONG channel = firstChannel + c;
      LONG sample = 0;
      if (loopback_) {
        // Loop-back plays what the output of the same number played, silence once it runs dry.
        auto looped = looped_.find(channel);
        if (looped != looped_.end() && !looped->second.samples.empty()) {
          // Each read consumes the looped sample, so a channel read by two IN streams is split
          // between them.
          sample = looped->second.samples.front();
          looped->second.samples.pop_front();
        }
      } else if (signal_ == TestSignal::Ramp) {
        // The ramp value n * 16 + channel is masked to the bit depth and moved to the top: 16
        // bits, n = 2, channel 1 gives 33 << 16.
        ULONG mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        sample = static_cast<LONG>((static_cast<ULONG>(n * 16 + channel) & mask) << (32 - bits));
      } else if (signal_ == TestSignal::Sine) {
        // A 1 kHz sine at half full scale, each channel shifted by channel/16 of a cycle, with
        // bits below the depth cleared; other signals write zero.
        double phase = 2 * std::numbers::pi * (1000.0 * static_cast<double>(n) / rate + channel / 16.0);
        sample = static_cast<LONG>(std::lround(std::sin(phase) * 0.5 * 2147483647.0)) & static_cast<LONG>(~0u << (32 - bits));
      }
      WriteSample(out + (static_cast<size_t>(i) * format.channels + c) * format.subslotSize, format.subslotSize, sample);
    }
  }
  // The stream position advances by exactly the frames written.
  stream.produced += frames;
}

void SimulatedDevice::ResetStreams() {
  // Received-audio records, looped channels and clock settings survive a reset.
  inStreams_.clear();
  outputFifos_.clear();
}

}  // namespace Platform::Usb
