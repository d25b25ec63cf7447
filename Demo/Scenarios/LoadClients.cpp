/*
 * Drives a set of load clients against device 0 of a simulated machine. These are an ASIO host on
 * the driver's IASIO interface, a wave recorder and player, MIDI render and capture pins, and a
 * spy port on the control filter that sees the MIDI sent. Open builds the host buffers and the
 * played pattern, then opens the clients. Start runs them, and Pump, added to the scenario runner,
 * drains the device's audio, queues a MIDI step every 10 ms and retires completed requests. Stop
 * or LetGo close a stretch of counts. After a replug, Reopen makes a new driver and clients while
 * the frame totals carry on. Finish compares what each side sent with what the other received.
 */
#include "Demo/Scenarios/LoadClients.h"

#include "Demo/Clients/MidiPhrase.h"
#include "Demo/Scenarios/LoadMachine.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Load {

namespace {

namespace Clock = Platform::Clock;

// Filter references the wave recorder and player open.
constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
constexpr char16_t RenderReference[] = u"MULTICHANNELO";
constexpr ULONG WaveBits = 16;
// Wave frames queued per wave client. Finish also forgives this many failed frames per client as
// the reads a stop cancels.
constexpr ULONG WaveQueued = 4;
constexpr ULONG RenderMidiPinId = 0;
constexpr ULONG CaptureMidiPinId = 4;
// Each MIDI request's one frame holds a KSMUSICFORMAT header and then the message bytes.
constexpr ULONG MidiFrameBytes = 64;
constexpr ULONG MidiReadsQueued = 8;
// One MIDI step every 10 ms, so a SysEx is added every 25 steps, that is every 250 ms.
constexpr ULONG MidiStepMs = 10;
constexpr ULONG SysExEverySteps = 25;
// MIDI stops this long before the clients do, so what was sent has arrived by then.
constexpr ULONG MidiQuietMs = 200;
// The most one spy read returns; it is also the size of the VirtualAlloc'd buffer the reads fill.
constexpr ULONG SpyBufferBytes = 4096;
constexpr ULONG DrainEveryMs = 1000;
// How long the clients wait for the host's reset request before the device returns.
constexpr DWORD ResetWaitMs = 10'000;

// 24-bit gives 3 bytes and 16-bit gives 2; every other sample type is taken as 4 bytes.
ULONG SampleBytes(ASIOSampleType type) { return type == ASIOSTInt24LSB ? 3 : type == ASIOSTInt16LSB ? 2 : 4; }

// Writes the KSPROPERTY of the MIDI set over the start of request, so request must be at least
// that large. The result is ERROR_SUCCESS or the error the I/O control left.
DWORD MidiProperty(HANDLE filter, ULONG id, ULONG flags, void* request, DWORD requestSize, void* data, DWORD dataSize) {
  const KSPROPERTY property{MidiPropertySetId, id, flags};
  std::memcpy(request, &property, sizeof(property));
  DWORD bytes = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, &bytes, nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

// The pin is asked for MIDI music data; any refusal gives INVALID_HANDLE_VALUE.
HANDLE OpenMidiPin(HANDLE filter, ULONG pinId) {
  const KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                            KSDATAFORMAT_SPECIFIER_NONE};
  HANDLE pin = INVALID_HANDLE_VALUE;
  return Platform::Ks::CreatePin(filter, pinId, &format, &pin) == ERROR_SUCCESS ? pin : INVALID_HANDLE_VALUE;
}

}  // namespace

// A frame and its OVERLAPPED kept together. It sits in renders_ or captures_ until its I/O
// completes, so neither is freed while pending.
struct Clients::MidiRequest {
  MidiRequest() : Frames(1, MidiFrameBytes) {}
  Platform::Ks::StreamFrames Frames;
  OVERLAPPED Overlapped{};
};

Clients::Clients(IASIO* driver, AsioTesting::SimulatedMachine& machine) : driver_(driver), machine_(machine) {}

// The clients are closed first, which waits for their cancelled requests. The ASIO buffers are
// disposed only if createBuffers succeeded, and the host's pointers are cleared under the lock.
Clients::~Clients() {
  CloseClients();
  if (spyBuffer_ != nullptr) VirtualFree(spyBuffer_, 0, MEM_RELEASE);
  if (driver_ != nullptr) {
    if (!buffers_.empty()) driver_->disposeBuffers();
    driver_->Release();
  }
  std::lock_guard guard(host.lock);
  host.driver = nullptr;
  for (int half = 0; half < 2; ++half) {
    host.inputs[half].clear();
    host.outputs[half].clear();
  }
}

PKSDEVICE Clients::Device() const { return machine_.devices.at(0); }

Platform::Usb::SimulatedDevice& Clients::Simulated() const { return *machine_.Kestrel(0); }

// The host opens first because its rate sizes played_, and only then do the wave and MIDI clients
// open.
std::string Clients::Open(ULONG seconds) {
  {
    std::lock_guard guard(host.lock);
    host.total = host.resets = 0;
  }
  spyBuffer_ = static_cast<UCHAR*>(VirtualAlloc(nullptr, SpyBufferBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  const std::string failed = OpenHost();
  if (!failed.empty()) return failed;
  // The pattern is seconds × rate frames of WaveChannels 16-bit samples; 2 s at 48000 Hz gives
  // 96000 frames.
  played_.resize(static_cast<size_t>(seconds) * rate_ * WaveChannels * 2);
  for (ULONGLONG f = 0; f < static_cast<ULONGLONG>(seconds) * rate_; ++f) {
    for (ULONG c = 0; c < WaveChannels; ++c) {
      const USHORT value = PatternSample(f, c);
      std::memcpy(&played_[(f * WaveChannels + c) * 2], &value, 2);
    }
  }
  return OpenClients();
}

// Clears the shared host counters and buffer pointers under the lock. Reopen calls this again for
// the new driver.
std::string Clients::OpenHost() {
  {
    std::lock_guard guard(host.lock);
    host.driver = driver_;
    host.switches = host.outOfStep = host.lastPosition = 0;
    host.inputFrames = host.inputBreaks = 0;
    for (int half = 0; half < 2; ++half) {
      host.inputs[half].clear();
      host.outputs[half].clear();
    }
    host.requests.clear();
    host.rates.clear();
  }
  buffers_.clear();
  ASIOSampleRate rate = 0;
  // The ASIO rate is truncated to whole hertz.
  if (driver_->getSampleRate(&rate) != ASE_OK) return "the host reads no rate";
  rate_ = static_cast<ULONG>(rate);
  // Inputs come first, then outputs. createBuffers fills both halves of each entry's double
  // buffer.
  for (LONG c = 0; c < AsioInputs; ++c) buffers_.push_back({ASIOTrue, c, {}});
  for (LONG c = 0; c < AsioOutputs; ++c) buffers_.push_back({ASIOFalse, c, {}});
  if (driver_->createBuffers(buffers_.data(), AsioInputs + AsioOutputs, AsioFrames, &HostCallbacks) != ASE_OK) {
    buffers_.clear();
    return "the host's buffers are refused";
  }
  for (const ASIOBufferInfo& info : buffers_) {
    ASIOChannelInfo channel{info.channelNum, info.isInput, 0, 0, 0, {}};
    // Every channel must be 32-bit little-endian. host.inputs and host.outputs then hold one
    // pointer per channel for each half, in buffers_ order.
    if (driver_->getChannelInfo(&channel) != ASE_OK || channel.type != ASIOSTInt32LSB) return "the host's buffers are not 32-bit";
    std::lock_guard guard(host.lock);
    for (int half = 0; half < 2; ++half) {
      if (info.isInput != ASIOFalse) {
        host.inputs[half].push_back(static_cast<const LONG*>(info.buffers[half]));
      } else {
        host.outputs[half].push_back(static_cast<LONG*>(info.buffers[half]));
      }
    }
  }
  return {};
}

// The ramp signal is set before the recorder opens so that RampStretches can judge the recording.
// On failure the handles opened so far stay open until CloseClients.
std::string Clients::OpenClients() {
  Simulated().SetSignal(Platform::Usb::TestSignal::Ramp);
  if (recorder_->Open(CaptureReference, WaveChannels, WaveBits) != ERROR_SUCCESS) return "the recorder does not open";
  if (player_->Open(RenderReference, WaveChannels, WaveBits) != ERROR_SUCCESS) return "the player does not open";
  midiFilter_ = CreateFileW(MidiFilterPath(Device()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (midiFilter_ == INVALID_HANDLE_VALUE) return "the MIDI filter does not open";
  renderPin_ = OpenMidiPin(midiFilter_, RenderMidiPinId);
  capturePin_ = OpenMidiPin(midiFilter_, CaptureMidiPinId);
  if (renderPin_ == INVALID_HANDLE_VALUE || capturePin_ == INVALID_HANDLE_VALUE) return "a MIDI pin is refused";
  control_ = CreateFileW(Platform::ToUtf16(machine_.ControlFilterPaths().at(0)).c_str(), GENERIC_READ | GENERIC_WRITE,
                         0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (control_ == INVALID_HANDLE_VALUE) return "the control filter does not open";
  KSPROPERTY plain{};
  ULONG port = 0;
  // Opens spy port 0, which ReadSpy then reads.
  if (MidiProperty(control_, MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &port,
                   sizeof(port)) != ERROR_SUCCESS) {
    return "the spy port does not open";
  }
  return {};
}

// Each ASIO channel adds its sample size times the rate; a 32-bit channel at 48000 Hz adds 192000
// bytes. Both wave clients' average rates are added on top.
ULONGLONG Clients::AudioBytesPerSecond() const {
  ULONGLONG bytes = 0;
  for (const ASIOBufferInfo& info : buffers_) {
    ASIOChannelInfo channel{info.channelNum, info.isInput, 0, 0, 0, {}};
    driver_->getChannelInfo(&channel);
    bytes += static_cast<ULONGLONG>(SampleBytes(channel.type)) * rate_;
  }
  return bytes + recorder_->Format().Format.nAvgBytesPerSec + player_->Format().Format.nAvgBytesPerSec;
}

bool Clients::Start() {
  const WAVEFORMATEX& wave = recorder_->Format().Format;
  // Ten milliseconds of wave data: 48000 Hz gives 480 frames times the block alignment. The
  // division truncates, so 44100 Hz gives 441 frames.
  const ULONG frameBytes = rate_ / 100 * wave.nBlockAlign;
  if (recorder_->Start(frameBytes, WaveQueued) != ERROR_SUCCESS) return false;
  if (player_->Start(played_, frameBytes, WaveQueued) != ERROR_SUCCESS) return false;
  if (Platform::Ks::SetPinState(renderPin_, KSSTATE_RUN) != ERROR_SUCCESS ||
      Platform::Ks::SetPinState(capturePin_, KSSTATE_RUN) != ERROR_SUCCESS) {
    return false;
  }
  // Reads are queued before the device sends MIDI, so its notes have somewhere to land.
  for (ULONG i = 0; i < MidiReadsQueued; ++i) QueueCapture(std::make_unique<MidiRequest>());
  // Clears the device's audio record so deviceAudio_ starts with this start.
  Simulated().ResetReceivedAudio();
  // Times are counted from here. The first MIDI step is due at once and the first drain after one
  // second.
  startTicks_ = Clock::Now();
  nextMidiMs_ = 0;
  nextDrainMs_ = DrainEveryMs;
  running_ = true;
  return driver_->start() == ASE_OK;
}

bool Clients::Stop() {
  // The device went and has not come back: nothing is open.
  if (driver_ == nullptr) return true;
  running_ = false;
  // The recorder first: time moves on while the host stops, and the recording keeps no gap.
  recorder_->Pump(false);
  player_->Pump(false);
  PumpMidi();
  // Every stop is attempted, because each call comes before `&& stopped`. The result is true only
  // if all of them succeeded.
  bool stopped = recorder_->SetState(KSSTATE_STOP) == ERROR_SUCCESS;
  stopped = player_->SetState(KSSTATE_STOP) == ERROR_SUCCESS && stopped;
  stopped = Platform::Ks::SetPinState(renderPin_, KSSTATE_STOP) == ERROR_SUCCESS && stopped;
  stopped = Platform::Ks::SetPinState(capturePin_, KSSTATE_STOP) == ERROR_SUCCESS && stopped;
  stopped = driver_->stop() == ASE_OK && stopped;
  // A second pump collects the requests that the stop completed or cancelled.
  recorder_->Pump(false);
  player_->Pump(false);
  PumpMidi();
  EndStretch();
  return stopped;
}

// The stop results are ignored, and it always reports success. Pump does nothing afterwards until
// Reopen gives a driver again.
bool Clients::LetGo() {
  running_ = false;
  recorder_->Pump(false);
  player_->Pump(false);
  PumpMidi();
  // The pins hold their frames until their programs stop them; then they complete.
  recorder_->SetState(KSSTATE_STOP);
  player_->SetState(KSSTATE_STOP);
  Platform::Ks::SetPinState(renderPin_, KSSTATE_STOP);
  Platform::Ks::SetPinState(capturePin_, KSSTATE_STOP);
  CloseClients();
  DropDriver(driver_);
  driver_ = nullptr;
  buffers_.clear();
  {
    std::lock_guard guard(host.lock);
    host.driver = nullptr;
    for (int half = 0; half < 2; ++half) {
      host.inputs[half].clear();
      host.outputs[half].clear();
    }
  }
  EndStretch();
  return true;
}

// Runs only after LetGo has dropped the driver. The per-run byte records are cleared, while the
// old clients' frame counts carry into captureBefore_ and renderBefore_ so that Totals keep rising
// across the swap.
bool Clients::Reopen() {
  if (driver_ != nullptr) return false;
  driver_ = CreateDriver();
  if (driver_ == nullptr) return false;
  sent_.clear();
  spied_.clear();
  deviceSent_.clear();
  captured_.clear();
  deviceAudio_.clear();
  midiFailed_ = 0;
  captureBefore_ += recorder_->Frames().size();
  renderBefore_ += player_->Frames().size();
  recorder_ = std::make_unique<WaveClients::WaveRecorder>();
  player_ = std::make_unique<WaveClients::WavePlayer>();
  return OpenHost().empty() && OpenClients().empty() && Start();
}

void Clients::CloseClients() {
  // Closing a pin cancels what it still holds; the requests' records go once each completed.
  const std::pair<HANDLE, std::deque<std::unique_ptr<MidiRequest>>*> pins[] = {{renderPin_, &renders_},
                                                                               {capturePin_, &captures_}};
  // pins took the handle values before this loop resets them.
  for (HANDLE* handle : {&renderPin_, &capturePin_, &midiFilter_, &control_}) {
    if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
  }
  for (const auto& [pin, requests] : pins) {
    for (const auto& request : *requests) {
      DWORD bytes = 0;
      // Waits, since bWait is TRUE, until each cancelled request completes, so no frame is freed
      // while the driver still holds it.
      GetOverlappedResult(pin, &request->Overlapped, &bytes, TRUE);
    }
    requests->clear();
  }
  recorder_->Close();
  player_->Close();
}

// Cumulative over every reopen: the switches, both wave clients' frames, and the MIDI counts.
Stretch Clients::Totals() const {
  return {HostSwitches(),  captureBefore_ + recorder_->Frames().size(), renderBefore_ + player_->Frames().size(),
          midiSentCount_, midiCapturedCount_, midiSpiedCount_};
}

// The difference from the totals when the current stretch began.
Stretch Clients::Current() const {
  const Stretch now = Totals();
  return {now.Switches - stretchStart_.Switches,   now.CaptureFrames - stretchStart_.CaptureFrames,
          now.RenderFrames - stretchStart_.RenderFrames, now.MidiSent - stretchStart_.MidiSent,
          now.MidiCaptured - stretchStart_.MidiCaptured, now.MidiSpied - stretchStart_.MidiSpied};
}

// The host's out-of-step and input counters are copied as they stand, not as differences. The ramp
// is judged on this recorder's whole recording.
void Clients::EndStretch() {
  Stretch stretch = Current();
  {
    std::lock_guard guard(host.lock);
    stretch.SwitchesOutOfStep = host.outOfStep;
    stretch.HostInputFrames = host.inputFrames;
    stretch.HostInputBreaks = host.inputBreaks;
  }
  stretch.CaptureRampStretches = RampStretches(recorder_->Recording().Bytes, WaveChannels);
  stretches_.push_back(stretch);
  stretchStart_ = Totals();
}

// True only after at least one buffer switch, at least one successful frame in each wave client,
// and one MIDI message sent.
bool Clients::EveryClientMoved() const {
  auto completed = [](const std::vector<WaveClients::WaveStream::Frame>& frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const auto& frame) { return frame.Error == static_cast<DWORD>(ERROR_SUCCESS); });
  };
  {
    std::lock_guard guard(host.lock);
    if (host.switches == 0) return false;
  }
  return completed(recorder_->Frames()) && completed(player_->Frames()) && midiSentCount_ > 0;
}

// Reuses a request: the OVERLAPPED and DataUsed are reset. A read refused at once is counted and
// the request dropped.
void Clients::QueueCapture(std::unique_ptr<MidiRequest> request) {
  request->Overlapped = OVERLAPPED{};
  request->Frames.Header(0).DataUsed = 0;
  if (!Platform::Ks::ReadStream(capturePin_, request->Frames, &request->Overlapped) &&
      GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) {
    ++midiFailed_;
    return;
  }
  captures_.push_back(std::move(request));
}

// A note-on on even steps and its note-off on odd ones. The note rises every two steps from 36 up
// to 95 and wraps: steps 0 and 1 play 36, step 119 plays 95 and step 120 plays 36 again.
void Clients::QueueRender() {
  const ULONGLONG step = midiStep_++;
  std::vector<std::vector<UCHAR>> messages;
  const UCHAR note = static_cast<UCHAR>(36 + (step / 2) % 60);
  messages.push_back(step % 2 == 0 ? std::vector<UCHAR>{0x90, note, 0x40} : std::vector<UCHAR>{0x80, note, 0x00});
  if (step % SysExEverySteps == 0) {
    messages.push_back({0xF0, 0x7D, static_cast<UCHAR>(step & 0x7F), 1, 2, 3, 4, 5, 6, 0xF7});
  }
  for (const std::vector<UCHAR>& message : messages) {
    auto request = std::make_unique<MidiRequest>();
    // The header's second field is the message length, so a 3-byte message fills 3 bytes after it.
    const KSMUSICFORMAT header{0, static_cast<ULONG>(message.size())};
    std::memcpy(request->Frames.Data(0), &header, sizeof(header));
    std::memcpy(request->Frames.Data(0) + sizeof(header), message.data(), message.size());
    request->Frames.Header(0).DataUsed = static_cast<ULONG>(sizeof(header) + message.size());
    if (!Platform::Ks::WriteStream(renderPin_, request->Frames, &request->Overlapped) &&
        GetLastError() != static_cast<DWORD>(ERROR_IO_PENDING)) {
      ++midiFailed_;
      continue;
    }
    // Only the messages the pin accepted go into sent_, which is what the device and spy records
    // are compared with.
    sent_.insert(sent_.end(), message.begin(), message.end());
    ++midiSentCount_;
    renders_.push_back(std::move(request));
  }
  // The device plays a note on channel 2 in the same step.
  const std::array<UCHAR, 4> packet =
      step % 2 == 0 ? std::array<UCHAR, 4>{0x09, 0x91, note, 0x50} : std::array<UCHAR, 4>{0x08, 0x81, note, 0x00};
  Simulated().SendMidi(packet);
  // The packet's first byte is left out, so deviceSent_ holds the three message bytes that capture
  // delivers.
  deviceSent_.insert(deviceSent_.end(), packet.begin() + 1, packet.end());
}

// Reads while bit 0 of the data mask says port 0 has data. Each read's bytes are appended to
// spied_ and counted.
void Clients::ReadSpy() {
  KSPROPERTY plain{};
  for (;;) {
    // A read with nothing waiting would pend until data comes: ask the data mask first.
    ULONG waiting = 0;
    if (MidiProperty(control_, MidiPropertyCaptureDataMask, KSPROPERTY_TYPE_GET, &plain, sizeof(plain), &waiting,
                     sizeof(waiting)) != ERROR_SUCCESS ||
        (waiting & 1) == 0) {
      return;
    }
    MidiReadRequest read{};
    read.Port = 0;
    read.Buffer = reinterpret_cast<ULONG_PTR>(spyBuffer_);
    read.Length = SpyBufferBytes;
    MidiReadResult result{};
    if (MidiProperty(control_, MidiPropertyRead, KSPROPERTY_TYPE_GET, &read, sizeof(read), &result, sizeof(result)) !=
        ERROR_SUCCESS) {
      ++midiFailed_;
      return;
    }
    spied_.insert(spied_.end(), spyBuffer_, spyBuffer_ + result.ByteCount);
    ++midiSpiedCount_;
  }
}

// Renders retire in order, stopping at the first still pending, and a failed one is counted.
// Completed captures give their bytes after the header and are requeued only while running.
void Clients::PumpMidi() {
  DWORD bytes = 0;
  while (!renders_.empty()) {
    if (!GetOverlappedResult(renderPin_, &renders_.front()->Overlapped, &bytes, FALSE)) {
      if (GetLastError() == static_cast<DWORD>(ERROR_IO_INCOMPLETE)) break;
      ++midiFailed_;
    }
    renders_.pop_front();
  }
  while (!captures_.empty()) {
    MidiRequest& front = *captures_.front();
    if (!GetOverlappedResult(capturePin_, &front.Overlapped, &bytes, FALSE)) {
      if (GetLastError() == static_cast<DWORD>(ERROR_IO_INCOMPLETE)) break;
      // A stop cancels the reads still queued.
      midiFailed_ += running_ ? 1 : 0;
      captures_.pop_front();
      continue;
    }
    KSMUSICFORMAT header{};
    // A frame shorter than the header is not counted as a capture.
    if (front.Frames.Header(0).DataUsed >= sizeof(header)) {
      std::memcpy(&header, front.Frames.Data(0), sizeof(header));
      const UCHAR* data = front.Frames.Data(0) + sizeof(header);
      captured_.insert(captured_.end(), data, data + header.ByteCount);
      ++midiCapturedCount_;
    }
    std::unique_ptr<MidiRequest> request = std::move(captures_.front());
    captures_.pop_front();
    if (running_) QueueCapture(std::move(request));
  }
  ReadSpy();
}

// Takes the device's record of the render endpoint and clears it, so each drain adds only new
// bytes.
void Clients::DrainDeviceAudio() {
  const Platform::Usb::OutStreamRecord record = Simulated().ReceivedAudio(Platform::Usb::KestrelRenderEndpoint);
  Simulated().ResetReceivedAudio();
  deviceAudio_.insert(deviceAudio_.end(), record.data.begin(), record.data.end());
}

void Clients::Pump() {
  const ULONGLONG resets = HostResets();
  // A reset request counted by the host and not yet served.
  if (resets > resetsServed_ && runner_ != nullptr) {
    // With a replug to come, the host lets go of the driver on its reset request, and with it every
    // client of the device.
    resetsServed_ = resets;
    runner_->Note("reset request");
    // At the timeline's end so far: due at once, and before any action the timeline holds for later
    // (on the real clock the time now may have run past a replug still to come).
    if (driver_ != nullptr && replugs_) {
      runner_->Add({runner_->ElapsedMs(), Scenario::ActionKind::StopClient, "every client", [this] { return LetGo(); }});
    }
  }
  if (driver_ == nullptr) return;
  if (running_) {
    // Milliseconds since Start, from the clock's ticks.
    const ULONGLONG nowMs = static_cast<ULONGLONG>(Clock::Now() - startTicks_) / Clock::TicksPerMillisecond;
    // The device keeps a few seconds of what it received; take them well before it lets go.
    if (nowMs >= nextDrainMs_) {
      DrainDeviceAudio();
      nextDrainMs_ = nowMs + DrainEveryMs;
    }
    // No new steps within MidiQuietMs of the scheduled stop; a stop at 10000 ms ends steps from
    // 9800 ms on. Without a runner it is never quiet.
    const bool quiet = runner_ != nullptr && static_cast<ULONGLONG>(runner_->NowMs()) + MidiQuietMs >= stopMs_;
    // Catches up on steps that are due: if 35 ms have passed since the last step, four are queued
    // at once.
    while (nextMidiMs_ <= nowMs && !quiet) {
      QueueRender();
      nextMidiMs_ += MidiStepMs;
    }
  }
  recorder_->Pump(false);
  player_->Pump(false);
  PumpMidi();
}

Clients::Progress Clients::Now() const {
  Progress progress;
  static_cast<Stretch&>(progress) = Totals();
  // Failed frames are counted raw here, with none forgiven for a stop.
  for (const auto& frame : recorder_->Frames()) progress.CaptureFailed += frame.Error != ERROR_SUCCESS;
  for (const auto& frame : player_->Frames()) progress.RenderFailed += frame.Error != ERROR_SUCCESS;
  progress.MidiAtDevice = CountMessages(PacketBytes(Simulated().ReceivedMidi()));
  progress.MidiFailedRequests = midiFailed_;
  return progress;
}

std::vector<LONG> Clients::HostRequests() {
  std::lock_guard guard(host.lock);
  return host.requests;
}

std::vector<double> Clients::HostRates() {
  std::lock_guard guard(host.lock);
  return host.rates;
}


ULONGLONG Clients::WaveFrames() const {
  const Stretch totals = Totals();
  return totals.CaptureFrames + totals.RenderFrames;
}

ULONGLONG Clients::MidiMessages() const { return midiSentCount_ + midiCapturedCount_ + midiSpiedCount_; }

// The stop must be scheduled with its time, because Pump's quiet window reads stopMs_.
void Clients::Schedule(Scenario::Runner& runner, ULONG startMs, ULONG stopMs) {
  ScheduleStart(runner, startMs);
  ScheduleStop(runner, stopMs);
}

// Keeps the runner for Pump's reset handling and its quiet window, and gives it the pump and the
// counters.
void Clients::ScheduleStart(Scenario::Runner& runner, ULONG startMs) {
  runner_ = &runner;
  runner.Add({startMs, Scenario::ActionKind::StartClient, "every client", [this] { return Start(); }});
  runner.AddPump([this] { Pump(); });
  runner.Count({&HostSwitches, [this] { return WaveFrames(); }, [this] { return MidiMessages(); }});
}

void Clients::ScheduleStop(Scenario::Runner& runner, ULONG stopMs) {
  stopMs_ = stopMs;
  runner.Add({stopMs, Scenario::ActionKind::StopClient, "every client", [this] { return Stop(); }});
}

void Clients::ScheduleReplug(Scenario::Runner& runner, ULONG unplugMs, ULONG replugMs) {
  replugs_ = true;
  runner.Add(Scenario::Unplug(unplugMs, machine_, 0));
  Scenario::Action replug = Scenario::Replug(replugMs, machine_, 0);
  // On a loaded machine the reset request may not have come yet: the clients wait for it (a
  // while at most), so it cannot reach the driver made after the replug, and let go of the device
  // before it returns.
  replug.Run = [this, plug = std::move(replug.Run)] {
    // Waits up to ResetWaitMs sleeps of 1 ms, ending early once a new reset arrives or the driver
    // is already gone.
    for (DWORD waited = 0; driver_ != nullptr && HostResets() <= resetsServed_ && waited < ResetWaitMs; ++waited) {
      Sleep(1);
    }
    if (driver_ != nullptr) {
      // Marked as served so Pump schedules no second LetGo for this reset.
      resetsServed_ = HostResets();
      if (!LetGo()) return false;
    }
    return plug();
  };
  runner.Add(std::move(replug));
  // Reopen is added after the replug action at the same time, so the new clients open on the
  // replugged device.
  runner.Add({replugMs, Scenario::ActionKind::StartClient, "every client", [this] { return Reopen(); }});
}

Outcome Clients::Finish() {
  // A last pump collects what has completed, unless the driver is gone.
  if (driver_ != nullptr) Pump();
  Outcome outcome;
  outcome.Rate = rate_;
  outcome.ResetRequests = HostResets();
  outcome.Stretches = stretches_;
  {
    std::lock_guard guard(host.lock);
    outcome.Switches = host.switches;
    outcome.SwitchesOutOfStep = host.outOfStep;
    outcome.HostInputFrames = host.inputFrames;
    outcome.HostInputBreaks = host.inputBreaks;
  }
  // Exact only when some input frames arrived and none broke step.
  outcome.HostInputExact = outcome.HostInputFrames > 0 && outcome.HostInputBreaks == 0;

  // The recording: one stretch of the ramp from wherever it began.
  const std::vector<unsigned char>& recording = recorder_->Recording().Bytes;
  for (const auto& frame : recorder_->Frames()) {
    ++outcome.CaptureFrames;
    outcome.CaptureFailed += frame.Error != ERROR_SUCCESS;
  }
  // The reads the stop cancelled.
  outcome.CaptureFailed -= std::min<ULONGLONG>(outcome.CaptureFailed, WaveQueued);
  // Two bytes per sample: the byte count divided by WaveChannels × 2 gives sample frames.
  outcome.CapturedSampleFrames = recording.size() / (WaveChannels * 2);
  outcome.CaptureRampStretches = RampStretches(recording, WaveChannels);
  // Exact only when the whole recording is one unbroken ramp.
  outcome.CaptureExact = outcome.CaptureRampStretches == 1;

  // What the device received: the pattern from its start, on the first two of its channels.
  for (const auto& frame : player_->Frames()) {
    ++outcome.RenderFrames;
    outcome.RenderFailed += frame.Error != ERROR_SUCCESS;
  }
  outcome.RenderFailed -= std::min<ULONGLONG>(outcome.RenderFailed, WaveQueued);
  DrainDeviceAudio();
  // Checked against the whole played pattern, counted in frames.
  CompareRendered(deviceAudio_, played_.size() / (WaveChannels * 2), outcome);

  const std::vector<UCHAR> atDevice = PacketBytes(Simulated().ReceivedMidi());
  outcome.MidiSent = CountMessages(sent_);
  outcome.MidiAtDevice = CountMessages(atDevice);
  // A byte-for-byte comparison, so one lost or extra byte makes it inexact.
  outcome.MidiRenderExact = atDevice == sent_;
  outcome.MidiSpied = CountMessages(spied_);
  outcome.MidiSpyExact = spied_ == sent_;
  outcome.MidiFromDevice = CountMessages(deviceSent_);
  outcome.MidiCaptured = CountMessages(captured_);
  outcome.MidiCaptureExact = captured_ == deviceSent_;
  outcome.MidiFailedRequests = midiFailed_;

  KSPROPERTY plain{};
  ULONG port = 0;
  // Closes the spy port opened in OpenClients; the result is not checked.
  MidiProperty(control_, MidiPropertyCloseCapturePort, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &port, sizeof(port));
  recorder_->Close();
  player_->Close();
  return outcome;
}

}  // namespace Load
