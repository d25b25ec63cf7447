/*
 * Drives a USB audio and MIDI device for the device model. Open configures the USB layer and
 * brings back streaming and MIDI that were on when the engine closed. Streaming requests pass
 * through RequestStreamingState: at dispatch level, or while a rate change settles, they queue
 * work and set a pending mark; at passive level they run StreamingStateLocked under engineMutex_.
 * Capture callbacks collect each pipe's data into gather slots under captureLock_ and pass
 * complete packets to the stream buffer. MIDI output is metered per render port by a 1 ms pacing
 * timer under pacingLock_, and midiState_ moves between its four states by interlocked exchanges.
 * The callback delay is kept in the registry, under a value named for the device's USB port.
 */
#include "Device/Streaming/Engine/StreamingEngine.h"

#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Audio/SegmentList.h"
#include "Device/Streaming/Configuration/ClockRecords.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Device/Streaming/Support/ProductKeyName.h"
#include "Device/Streaming/Support/RegistryDword.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Device/Streaming/Usb/UsbStringReader.h"
#include "Platform/Kernel/Debug.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Kernel/UnicodeString.h"

#include <cstring>

namespace {

constexpr ULONG QueueTag = PoolTag("Queu");         // work records
constexpr ULONG ReplyTag = IStreamingEngine::RateListTag;  // rate replies, rate lists, registry answers
constexpr ULONG EngineTableTag = PoolTag("PcNw");   // gather tables, pacing records
// A non-forced stop within 100 ms of the start, or of the last start request, is answered
// STREAM_REQUEST_TOO_EARLY.
constexpr LONGLONG EarlyStopWindow = 100 * TicksPerMs;
constexpr ULONG StopRetryDelayMs = 100;
// Priming passed to RegisterCallbacksAndStart only on the first start after SetSampleRate set
// rateSwitched_.
constexpr ULONG RateSwitchPriming = 25;
// Example: 3.125 bytes is held as whole 3 and fraction 1,250,000.
constexpr LONG FractionUnits = 10'000'000;          // ten-millionths of a byte per whole byte
constexpr ULONG PacingPeriod100ns = 10'000;         // 1 ms
constexpr ULONG MidiTimerResolution = 10'000;
// packet[0] keeps this value when NextPacket writes no packet, which ends that port's turn.
constexpr UCHAR NoPacket = 0xFF;
// "CallbackDelay." is 14 characters; the two after it carry the audio configuration index.
constexpr ULONG ValueNameIndexPosition = 14;

// Interrupt time counts in 100 ns units, the unit of every time field in the engine.
LONGLONG Now100ns() { return static_cast<LONGLONG>(KeQueryInterruptTime()); }

// The work routines sleep without being alertable: nothing is to cut the settle delay short.
void SleepMilliseconds(LONGLONG ms) {
  // A negative interval makes the wait relative to now.
  LARGE_INTEGER interval{.QuadPart = -ms * TicksPerMs};
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Decides whether a caller may take engineMutex_ and wait, or must queue device work instead.
bool IsPassive() { return KeGetCurrentIrql() == PASSIVE_LEVEL; }

// Failed starts in a row that the restarts asked meanwhile try again: a device that fails every
// start is left stopped.
constexpr UCHAR StartRetries = 16;

// A start that fails with one of these statuses resets failedStarts_ instead of adding to it, so
// no restart retries a vanished device.
bool MeansDeviceGone(NTSTATUS status) {
  return status == USBD_STATUS_DEVICE_GONE || status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED;
}

// Maps 0 to 15 onto '0' to '9' and 'A' to 'F'; for example, 11 gives 'B'.
WCHAR HexDigit(ULONG value) { return static_cast<WCHAR>(value < 10 ? u'0' + value : u'A' + value - 10); }

// Work argument 0 names the work.
enum class EngineWork : ULONG_PTR { Streaming, SampleRate, RequestStreaming, Midi };

}  // namespace

// ring_ and usbMidi_ take usb_, so usb_ has to be declared before them in the class. transport_
// and isochronous_ fall back to those two members when the parts leave them null.
StreamingEngine::StreamingEngine(DeviceOwner& device, StreamingEngineOwner& model, PCWSTR registryPath,
                                 const StreamingEngineParts& parts)
    : device_(device),
      streamBuffer_(parts.StreamBuffer),
      midiPorts_(parts.MidiPorts),
      model_(model),
      pacingTimer_(device, OnPacingTick, this),
      usb_(device),
      ring_(usb_),
      usbMidi_(usb_),
      transport_(parts.Transport != nullptr ? static_cast<MidiTransport*>(parts.Transport) : &usbMidi_),
      isochronous_(parts.Isochronous != nullptr ? parts.Isochronous : &ring_) {
  // An id no real block carries, so the first SetStreamConfiguration or SetMidiConfiguration is
  // not skipped by their same-id checks.
  configuration_.ConfigurationID = EMPTY_CONFIGURATION_ID;
  midiConfiguration_.ConfigurationID = EMPTY_CONFIGURATION_ID;
  // With no path, servicePath_ stays empty, BuildEngineKeyPath fails, and the callback delay is
  // never read or saved.
  if (registryPath != nullptr) CopyWideStringBounded(servicePath_, sizeof(servicePath_), registryPath);
  KeInitializeMutex(&engineMutex_, 0);
  KeInitializeMutex(&midiMutex_, 0);
  // Starts signalled so that StopMidi's wait returns at once when no pacing pass has run.
  KeInitializeEvent(&pacingIdle_, NotificationEvent, TRUE);
  KeInitializeSpinLock(&captureLock_);
  KeInitializeSpinLock(&pacingLock_);
  if (midiPorts_ != nullptr) midiPorts_->SetOwner(this);
}

// Detaching from the ports comes first so they stop calling back. The timer is cancelled before
// the tables and pacing records it reads are freed.
StreamingEngine::~StreamingEngine() {
  if (midiPorts_ != nullptr) midiPorts_->SetOwner(nullptr);
  pacingTimer_.Cancel();
  FreeGatherTables();
  if (pacingRecords_ != nullptr) ExFreePoolWithTag(pacingRecords_, EngineTableTag);
}

// ---- open, configure, stop ----

NTSTATUS StreamingEngine::Open(ULONG productType, ULONG settleDelayMs, ULONG audioControlInterface) {
  // A second Open does nothing; Stop clears opened_ and configured_, so each reopen configures the
  // USB layer again.
  if (opened_) return STATUS_SUCCESS;
  // Work queued before the last close was skipped or refused; its pending marks must not block
  // the requests of this open.
  stopPending_ = 0;
  startPending_ = 0;
  restartPending_ = 0;
  // Makes the next SetSampleRate send the rate even if the USB layer already reports it.
  forceRate_ = 1;
  productType_ = productType;
  settleDelayMs_ = settleDelayMs;
  NTSTATUS status = STATUS_SUCCESS;
  if (!configured_) status = Configure(audioControlInterface, static_cast<ULONG>(audioConfiguration_));
  opened_ = configured_;
  if (!opened_) return status;
  // Stop ends streaming with a forced stop, which leaves streamingActive_ set. A reopen therefore
  // restarts it and marks the first capture packet as a discontinuity.
  if (streamingActive_) {
    discontinuity_ = 1;
    RequestStreamingState(StreamRequest::Restart, false);
  }
  MidiState midi = CurrentMidiState();
  // A client that came on while the engine was closed (a power transition under way) had its start
  // refused; what it queued then waits for MIDI as well.
  const bool wanted = midi == MidiState::Starting || midi == MidiState::Running;
  // MIDI is started directly rather than through RequestMidiState, because a forced Stop leaves
  // midiState_ as Running or Starting.
  if (midiPorts_ != nullptr && (wanted || midiPorts_->HasActiveClients())) {
    KernelMutexHold hold(engineMutex_);
    midiResume_ = 1;
    StartMidi();
    midiState_ = static_cast<LONG>(MidiState::Running);
  }
  return status;
}

// Uses the configuration index chosen by SelectConfigurationIndex and the model's first setup. The
// stored callback delay for this audio configuration is applied only when USB initialisation
// succeeds.
NTSTATUS StreamingEngine::Configure(ULONG audioControlInterface, ULONG audioConfiguration) {
  if (configured_) return STATUS_SUCCESS;
  const StreamingSetup* setup = model_.GetStreamingSetup(0);
  if (setup == nullptr) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = usb_.Initialize(static_cast<ULONG>(configurationIndex_), *setup,
                                    static_cast<USHORT>(audioControlInterface), false);
  audioConfiguration_ = audioConfiguration;
  configured_ = NT_SUCCESS(status) ? 1 : 0;
  if (configured_) SetCallbackDelay(ReadCallbackDelay(audioConfiguration));
  return status;
}

// The forced stops keep streamingActive_ and midiState_ as they were, so Open can bring both back.
// SysEx messages are dropped on device loss even when the engine is already closed.
void StreamingEngine::Stop(ULONG reason) {
  if (opened_) {
    KernelMutexHold hold(engineMutex_);
    StreamingStateLocked(StreamRequest::Stop, true);
    RequestMidiState(false, true);
    {
      KernelMutexHold midi(midiMutex_);
      transport_->StopMidiInput();
    }
    opened_ = 0;
    usb_.Release();
    configured_ = 0;
  }
  if (reason == STOP_REASON_DEVICE_GONE && midiPorts_ != nullptr) midiPorts_->DropSysExMessages();
}

NTSTATUS StreamingEngine::SelectConfigurationIndex(ULONG index) {
  const USB_DEVICE_DESCRIPTOR* descriptor = GetDeviceDescriptor();
  if (descriptor == nullptr || descriptor->bNumConfigurations == 0) return STATUS_UNSUCCESSFUL;
  // The USB layer keeps at most UsbMaxConfigurations descriptors and stops at the first it cannot
  // read: the last one it holds is the last that can be selected.
  ULONG last = descriptor->bNumConfigurations < UsbMaxConfigurations ? descriptor->bNumConfigurations - 1u
                                                                      : UsbMaxConfigurations - 1;
  while (last > 0 && usb_.ConfigurationDescriptor(last) == nullptr) --last;
  // Example: with three configurations where descriptor 2 could not be read, last is 1, and asking
  // for index 5 selects 1. This takes effect at the next Configure.
  configurationIndex_ = index < last ? index : last;
  return STATUS_SUCCESS;
}

const USB_DEVICE_DESCRIPTOR* StreamingEngine::GetDeviceDescriptor() {
  // Descriptors are read lazily and only at passive level; at dispatch level this stays null until
  // a passive caller has read them.
  if (usb_.DeviceDescriptor() == nullptr && IsPassive()) usb_.ReadDeviceDescriptors();
  return usb_.DeviceDescriptor();
}

const USB_CONFIGURATION_DESCRIPTOR* StreamingEngine::GetConfigurationDescriptor() {
  if (GetDeviceDescriptor() == nullptr) return nullptr;
  return usb_.ConfigurationDescriptor(static_cast<ULONG>(configurationIndex_));
}

PUCHAR StreamingEngine::GetStringDescriptor(UCHAR index, PULONG returnedBytes) {
  return ReadUsbDeviceString(&usb_, index, returnedBytes);
}

BOOLEAN StreamingEngine::GetUsbFlag() { return usb_.IsHighSpeed() ? TRUE : FALSE; }

ULONG StreamingEngine::GetMeasuredRate() { return usb_.MeasuredRate(); }

// ---- streaming state ----

bool StreamingEngine::IsStreaming() { return streamingActive_ && opened_; }

bool StreamingEngine::SettleDelayPassed() const { return SettleRemaining100ns() <= 0; }

// Positive while the settle delay since the last rate change is still running. Example: a 500 ms
// delay with the rate set 200 ms ago leaves 300 ms, in 100 ns units.
LONGLONG StreamingEngine::SettleRemaining100ns() const {
  return static_cast<LONGLONG>(settleDelayMs_) * TicksPerMs - (Now100ns() - rateChangeTime_);
}

// The configuration's packet size for the rate wins. Without it the size is estimated from the
// rate, so 44100 gives 44 + 2 = 46. An index outside the list gives 0.
ULONG StreamingEngine::FramesPerMs(ULONG rateIndex) const {
  if (rateIndex < configuration_.RateCount && configuration_.MaxFramesPerPacket != nullptr &&
      configuration_.MaxFramesPerPacket[rateIndex] > 0) {
    return static_cast<ULONG>(configuration_.MaxFramesPerPacket[rateIndex]);
  }
  if (rateIndex < configuration_.RateCount && configuration_.Rates != nullptr) {
    return configuration_.Rates[rateIndex] / 1000 + 2;
  }
  return 0;
}

// The checks run in a fixed order. A closed engine refuses. A queued restart coalesces later
// restarts. A queued stop coalesces stops only at dispatch level. A queued start refuses
// everything. A start during the settle delay is queued so its work can sleep out the rest.
LONG StreamingEngine::RequestStreamingState(StreamRequest type, bool force) {
  if (!opened_) return STREAM_REQUEST_REFUSED;
  if (type == StreamRequest::Restart && restartPending_) return STREAM_REQUEST_PENDING;
  bool passive = IsPassive();
  if (type == StreamRequest::Stop && stopPending_ && !passive) return STREAM_REQUEST_PENDING;
  if (startPending_) return STREAM_REQUEST_REFUSED;
  if (type == StreamRequest::Start && passive && !SettleDelayPassed()) {
    return QueueStreamingWork(type) ? STREAM_REQUEST_QUEUED : STREAM_REQUEST_REFUSED;
  }
  if (!passive) return QueueStreamingWork(type) ? STREAM_REQUEST_QUEUED : STREAM_REQUEST_REFUSED;
  // opened_ is checked again under the mutex, because Stop may have closed the engine while this
  // caller waited.
  KernelMutexHold hold(engineMutex_);
  if (!opened_) return STREAM_REQUEST_REFUSED;
  return StreamingStateLocked(type, force);
}

LONG StreamingEngine::StreamingStateLocked(StreamRequest type, bool force) {
  // A stop clears the failed-start count, so later restarts do not retry a start that failed
  // before it.
  if (type == StreamRequest::Stop) failedStarts_ = 0;
  if (streamingActive_) {
    if (type == StreamRequest::Start) {
      // A repeated start pushes the early-stop window forward.
      streamStartTime_ = Now100ns();
      return STREAM_REQUEST_NOTHING_TO_DO;
    }
    if (type == StreamRequest::Stop && !force && Now100ns() - streamStartTime_ <= EarlyStopWindow) {
      return STREAM_REQUEST_TOO_EARLY;
    }
    StopAudio(force);
    // A forced stop stops the audio but leaves the engine marked active. A restart falls through
    // to the start below.
    if (!force) streamingActive_ = 0;
    if (type == StreamRequest::Stop) return STREAM_REQUEST_DONE;
  } else if (type == StreamRequest::Stop || (type == StreamRequest::Restart && failedStarts_ == 0)) {
    // A restart asked while a start was going out (a stream error as its transfers went out late)
    // is what brings streaming back when that start failed: nothing else would.
    return STREAM_REQUEST_NOTHING_TO_DO;
  }

  // CaptureData subtracts each packet's samples from this and then replaces it with the stream
  // buffer's answer.
  renderPrefillCount_ = 1;
  // A start that cannot stream is refused, not answered as done.
  if (streamBuffer_ == nullptr) return STREAM_REQUEST_REFUSED;
  // The rate at the stream buffer's rate index, from the engine's copy of the configuration: the
  // one SetSampleRate writes.
  ULONG configurationId = 0;
  ULONG rateIndex = 0;
  streamBuffer_->GetCurrentRate(&configurationId, &rateIndex);
  // The rate is looked up by the stream buffer's rate index in the engine's own copy of the
  // configuration.
  if (configuration_.Rates == nullptr || rateIndex >= configuration_.RateCount) return STREAM_REQUEST_REFUSED;
  ULONG rate = configuration_.Rates[rateIndex];
  const StreamingSetup* setup = model_.GetStreamingSetup(0);
  if (setup == nullptr) return STREAM_REQUEST_REFUSED;
  NTSTATUS status = StartAudio(*setup, rate, rateIndex, FramesPerMs(rateIndex), type == StreamRequest::Restart);
  // Example: from zero, sixteen failures count up to 16. The seventeenth, reached through a
  // restart, finds the count at the limit and resets it to 0, so the next restart does nothing.
  if (NT_SUCCESS(status) || MeansDeviceGone(status) || failedStarts_ >= StartRetries) {
    failedStarts_ = 0;
  } else {
    failedStarts_ = static_cast<UCHAR>(failedStarts_ + 1);
  }
  // STATUS_START_DEFERRED is a success that only set the rate and queued the start. The engine
  // stays inactive so that the queued start runs this path again.
  if (NT_SUCCESS(status) && status != STATUS_START_DEFERRED) {
    streamingActive_ = 1;
    streamStartTime_ = Now100ns();
  }
  return STREAM_REQUEST_DONE;
}

// Any type other than Stop or Start maps to the restart mark.
volatile UCHAR& StreamingEngine::PendingMark(StreamRequest type) {
  return type == StreamRequest::Stop ? stopPending_ : type == StreamRequest::Start ? startPending_ : restartPending_;
}

bool StreamingEngine::QueueStreamingWork(StreamRequest type) {
  volatile UCHAR& pending = PendingMark(type);
  // The mark is set before queueing because the work may run, and clear it, before QueueDeviceWork
  // returns.
  pending = 1;
  DeviceWorkArguments arguments;
  arguments.Words[0] = static_cast<ULONG_PTR>(EngineWork::Streaming);
  arguments.Words[1] = static_cast<ULONG_PTR>(type);
  if (QueueDeviceWork(device_, QueueTag, OnStreamingWork, this, arguments, OnStreamingWorkSkipped)) return true;
  // Nothing will clear the mark if the work never runs.
  pending = 0;
  return false;
}

// Work that does not run must not leave its mark: a set mark refuses every later request of its
// kind (a start mark every request) until the next open.
void StreamingEngine::OnStreamingWorkSkipped(DeviceWorkRecord& record) {
  static_cast<StreamingEngine*>(record.Owner)->PendingMark(static_cast<StreamRequest>(record.Arguments[1])) = 0;
}

void StreamingEngine::OnStreamingWork(DeviceWorkRecord& record) {
  auto* engine = static_cast<StreamingEngine*>(record.Owner);
  auto type = static_cast<StreamRequest>(record.Arguments[1]);
  // Work that outlives a close clears its mark and does nothing.
  if (!engine->opened_) {
    OnStreamingWorkSkipped(record);
    return;
  }
  switch (type) {
    case StreamRequest::Stop:
      if (engine->RequestStreamingState(StreamRequest::Stop, false) == STREAM_REQUEST_TOO_EARLY) {
        // After a too-early answer the work sleeps before clearing the mark, so stop requests at
        // dispatch level stay coalesced for that time.
        SleepMilliseconds(StopRetryDelayMs);
      }
      engine->stopPending_ = 0;
      return;
    case StreamRequest::Start: {
      LONGLONG remaining = engine->SettleRemaining100ns();
      if (remaining > 0) {
        // Sleeps the remaining settle time, rounded up to whole milliseconds. It then moves
        // rateChangeTime_ back by a full settle delay so SettleDelayPassed holds when the start is
        // asked again.
        SleepMilliseconds((remaining + TicksPerMs - 1) / TicksPerMs);
        engine->rateChangeTime_ -= static_cast<LONGLONG>(engine->settleDelayMs_) * TicksPerMs;
      }
      // Cleared before the request, because a set start mark makes RequestStreamingState refuse
      // it.
      engine->startPending_ = 0;
      engine->RequestStreamingState(StreamRequest::Start, false);
      return;
    }
    case StreamRequest::Restart:
      // Cleared first so that the request is not answered as pending.
      engine->restartPending_ = 0;
      engine->RequestStreamingState(StreamRequest::Restart, false);
      return;
  }
}

NTSTATUS StreamingEngine::StartAudio(const StreamingSetup& setup, ULONG rate, ULONG rateIndex, ULONG framesPerMs,
                                     bool restart) {
  if (!opened_ || streamBuffer_ == nullptr) return E_FAIL;
  // If the USB layer is already streaming, the call succeeds without resetting the stream buffer.
  if (usb_.IsStreaming()) return STATUS_SUCCESS;
  streamBuffer_->Reset(restart, framesPerMs);
  if (reselectSetup_) usb_.SetStreamingSetup(setup);
  // A rate change is not followed by an immediate start. SetSampleRate starts the settle delay and
  // the queued start sleeps it out; until then, startPending_ refuses other requests.
  if (rate != usb_.NominalRate() || forceRate_) {
    NTSTATUS status = SetSampleRate(configuration_.ConfigurationID, rateIndex);
    if (!NT_SUCCESS(status)) return status;
    return QueueStreamingWork(StreamRequest::Start) ? STATUS_START_DEFERRED : STATUS_UNSUCCESSFUL;
  }
  ULONG priming = rateSwitched_ ? RateSwitchPriming : 0;
  rateSwitched_ = 0;
  LONGLONG usbDelay = usb_.CallbackDelay();
  // The USB layer's delay is clamped to 0..MaxCallbackDelay.
  callbackDelay_ = usbDelay <= 0 ? 0 : usbDelay < MaxCallbackDelay ? static_cast<ULONG>(usbDelay) : MaxCallbackDelay;
  // The ring is rebuilt only when it lacks room for this delay at this rate.
  if (!streamBuffer_->HasRingRoom(rateIndex, callbackDelay_)) streamBuffer_->RebuildRing(callbackDelay_);
  streamRateIndex_ = rateIndex;
  // Example: 48 frames per millisecond with a 4 ms callback delay gives a lead of 192 frames.
  captureLead_ = framesPerMs * callbackDelay_;
  usb_.SetRequestedTransferSamples(1);
  StreamCallbacks callbacks{OnRenderRequest, OnRenderDone, this, OnCaptureData, this,
                            OnStreamError, this, OnLatencyRaise, this};
  NTSTATUS status = isochronous_->RegisterCallbacksAndStart(callbacks, priming);
  // A failed start stops the stream buffer again without forcing.
  if (!NT_SUCCESS(status)) streamBuffer_->Stop(false);
  return status;
}

void StreamingEngine::StopAudio(bool force) {
  if (!opened_) return;
  isochronous_->StopStreaming(force);
  if (streamBuffer_ != nullptr) streamBuffer_->Stop(force);
  // Only non-forced stops save the USB layer's current delay, so the next Configure reads it back
  // for this audio configuration.
  if (force) return;
  LONGLONG usbDelay = usb_.CallbackDelay();
  callbackDelay_ = usbDelay <= 0 ? 0 : usbDelay < MaxCallbackDelay ? static_cast<ULONG>(usbDelay) : MaxCallbackDelay;
  WriteCallbackDelay(callbackDelay_, static_cast<ULONG>(audioConfiguration_));
}

LONG StreamingEngine::RequestStreaming(bool on) {
  if (!IsPassive()) {
    DeviceWorkArguments arguments;
    arguments.Words[0] = static_cast<ULONG_PTR>(EngineWork::RequestStreaming);
    arguments.Words[1] = on ? 1 : 0;
    // Queued without a pending mark, so these requests are neither coalesced nor refused by one.
    return QueueDeviceWork(device_, QueueTag, OnRequestStreamingWork, this, arguments) ? STREAM_REQUEST_QUEUED
                                                                                        : STREAM_REQUEST_REFUSED;
  }
  KernelMutexHold hold(engineMutex_);
  if (!on) {
    // Both the stop and the already-active case reset the render prefill count.
    renderPrefillCount_ = 1;
    return RequestStreamingState(StreamRequest::Stop, false);
  }
  if (streamingActive_) {
    renderPrefillCount_ = 1;
    return STREAM_REQUEST_NOTHING_TO_DO;
  }
  return RequestStreamingState(StreamRequest::Start, false);
}

void StreamingEngine::OnRequestStreamingWork(DeviceWorkRecord& record) {
  static_cast<StreamingEngine*>(record.Owner)->RequestStreaming(record.Arguments[1] != 0);
}

// ---- stream configuration and sample rate ----

void StreamingEngine::SetStreamConfiguration(const StreamConfigurationBlock& block) {
  // A block with the current id is ignored. Otherwise streaming is asked to stop, which may be
  // queued or answered too early, before the tables change.
  if (block.ConfigurationID == configuration_.ConfigurationID) return;
  if (opened_) RequestStreamingState(StreamRequest::Stop, false);

  // The capture segments that carry the channels in use, and the ones after them; a packet is
  // complete once the ones in use have arrived.
  ULONGLONG segments = block.CaptureSegments == nullptr ? 0 : block.CaptureSegmentCount;
  if (segments > MaxGatherSegments) segments = MaxGatherSegments;
  ULONG used = 0;
  ULONGLONG covered = 0;
  // Example: segments of 2, 2 and 4 channels with 4 hardware capture channels give used = 2, while
  // tables are sized for all 3 segments.
  while (used < segments && covered + block.CaptureSegments[used].ChannelCount <= block.NumHardwareCaptureChannels) {
    covered += block.CaptureSegments[used].ChannelCount;
    ++used;
  }
  ULONGLONG renderSegments = block.RenderSegments == nullptr ? 0 : block.RenderSegmentCount;
  if (renderSegments > MaxGatherSegments) renderSegments = MaxGatherSegments;
  AllocateGatherTables(static_cast<ULONG>(segments), used, static_cast<ULONG>(renderSegments));
  QueuedSpinLockHold hold(captureLock_);
  // The copy is made under captureLock_ so that CaptureData never reads a half-written block.
  configuration_ = block;
}

bool StreamingEngine::AllocateGatherTables(ULONG captureSegments, ULONG usedSegments, ULONG renderSegments) {
  // Each table has the capture part first, then a pointer per render segment for the stream buffer.
  ULONG entries = (captureSegments == 0 ? 1 : captureSegments) + renderSegments;
  PVOID* tables[GatherSlotCount + 1] = {};
  bool complete = true;
  for (PVOID*& table : tables) {
    table = static_cast<PVOID*>(AllocateZeroed(NonPagedPoolNx, entries * sizeof(PVOID), EngineTableTag));
    complete = complete && table != nullptr;
  }
  // The tables are all or nothing. On any failure every slot gets a null table and gatherSegments_
  // becomes 0, so CaptureData finds directPointers_ null and drops the data.
  if (!complete) {
    for (PVOID* table : tables) {
      if (table != nullptr) ExFreePoolWithTag(table, EngineTableTag);
    }
  }
  PVOID* old[GatherSlotCount + 1] = {};
  {
    QueuedSpinLockHold hold(captureLock_);
    for (ULONG i = 0; i < GatherSlotCount; ++i) {
      old[i] = gather_[i].Pointers;
      gather_[i] = GatherSlot{0, 0, 0, complete ? tables[i] : nullptr};
    }
    old[GatherSlotCount] = directPointers_;
    directPointers_ = complete ? tables[GatherSlotCount] : nullptr;
    gatherSegments_ = complete ? captureSegments : 0;
    // Zero segments in use counts as one, so a packet needs at least one arrival.
    gatherSegmentsInUse_ = complete ? (usedSegments == 0 ? 1 : usedSegments) : 0;
  }
  // The old tables are freed after the lock is released. CaptureData reaches them only under that
  // lock, so none is in use any more.
  for (PVOID* table : old) {
    if (table != nullptr) ExFreePoolWithTag(table, EngineTableTag);
  }
  return complete;
}

void StreamingEngine::FreeGatherTables() {
  for (GatherSlot& slot : gather_) {
    if (slot.Pointers != nullptr) ExFreePoolWithTag(slot.Pointers, EngineTableTag);
    slot = GatherSlot{};
  }
  if (directPointers_ != nullptr) ExFreePoolWithTag(directPointers_, EngineTableTag);
  directPointers_ = nullptr;
  gatherSegments_ = 0;
  gatherSegmentsInUse_ = 0;
}

NTSTATUS StreamingEngine::SetSampleRate(ULONG configurationId, ULONG rateIndex) {
  // A stale configuration id is refused.
  if (configurationId != configuration_.ConfigurationID) return STATUS_UNSUCCESSFUL;
  if (!IsPassive()) {
    DeviceWorkArguments arguments;
    arguments.Words[0] = static_cast<ULONG_PTR>(EngineWork::SampleRate);
    arguments.Words[1] = configurationId;
    arguments.Words[2] = rateIndex;
    // At dispatch level the rate change is queued and success is answered, whether or not the work
    // could be queued.
    QueueDeviceWork(device_, QueueTag, OnSampleRateWork, this, arguments);
    return STATUS_SUCCESS;
  }
  KernelMutexHold hold(engineMutex_);
  // While the device model selects a clock source the rate is not the engine's to change.
  if (!opened_ || model_.IsClockSourceSelected()) return STATUS_UNSUCCESSFUL;
  if (configuration_.Rates == nullptr || rateIndex >= configuration_.RateCount) return STATUS_INVALID_PARAMETER;
  // Set even when the rate is unchanged, so the next start primes.
  rateSwitched_ = 1;
  ULONG rate = configuration_.Rates[rateIndex];
  // An unchanged rate leaves rateChangeTime_ alone, so no settle delay follows.
  if (rate == usb_.NominalRate() && !forceRate_) return STATUS_SUCCESS;
  NTSTATUS status = usb_.SetSampleRate(rate, true);
  usb_.SelectClockInput(InternalClockInput);
  rateChangeTime_ = Now100ns();
  // Cleared whatever the USB layer answered.
  forceRate_ = 0;
  return status;
}

void StreamingEngine::OnSampleRateWork(DeviceWorkRecord& record) {
  static_cast<StreamingEngine*>(record.Owner)
      ->SetSampleRate(static_cast<ULONG>(record.Arguments[1]), static_cast<ULONG>(record.Arguments[2]));
}

// ---- small operations ----

NTSTATUS StreamingEngine::QueryStreamingFunctions(BOOLEAN* audioPresent, BOOLEAN* midiPresent) {
  if (audioPresent == nullptr || midiPresent == nullptr) return STATUS_INVALID_PARAMETER;
  if (!opened_) return STATUS_UNSUCCESSFUL;
  bool audio = false;
  bool midi = false;
  NTSTATUS status = usb_.QueryStreamingFunctions(&audio, &midi);
  *audioPresent = audio ? TRUE : FALSE;
  *midiPresent = midi ? TRUE : FALSE;
  return status;
}

// Example: 48000 gives 48 * 2 + 8 = 104, and 44100 gives 44 * 2 + 8 = 96, by integer division.
ULONG StreamingEngine::GetRingReserve(ULONG rate) { return rate / 1000 * 2 + 8; }

ULONG StreamingEngine::GetCallbackDelay() { return callbackDelay_; }

ULONG StreamingEngine::GetMaxCallbackDelay() { return MaxCallbackDelay; }

ULONG StreamingEngine::GetUsbVendorId() {
  const USB_DEVICE_DESCRIPTOR* descriptor = GetDeviceDescriptor();
  return descriptor == nullptr ? 0 : descriptor->idVendor;
}

ULONG StreamingEngine::GetUsbProductId() {
  const USB_DEVICE_DESCRIPTOR* descriptor = GetDeviceDescriptor();
  return descriptor == nullptr ? 0 : descriptor->idProduct;
}

NTSTATUS StreamingEngine::GetExtensionBlock(PVOID request, PVOID data) {
  return ExtensionBlock(request, data, ClassRequestRead);
}

NTSTATUS StreamingEngine::SetExtensionBlock(PVOID request, PVOID data) {
  return ExtensionBlock(request, data, ClassRequestWrite);
}

NTSTATUS StreamingEngine::ExtensionBlock(PVOID request, PVOID data, ULONG transferFlags) {
  if (request == nullptr || data == nullptr) return STATUS_INVALID_PARAMETER;
  const auto* bytes = static_cast<const UCHAR*>(request);
  // The request starts with a little-endian kind word; only setup requests are handled.
  if (ReadLittleEndian32(bytes + ExtensionKindOffset) != ExtensionKindSetup) return STATUS_UNSUCCESSFUL;
  SetupRecord setup;
  // Copied out with memcpy because the record may not be aligned inside the request.
  std::memcpy(&setup, bytes + ExtensionSetupOffset, sizeof(setup));
  // Clients talk to the device's own controls, not to whatever else the device carries.
  if (!usb_.IsAudioFunctionInterface(static_cast<UCHAR>(setup.wIndex & 0xFF))) return STATUS_INVALID_PARAMETER;
  // The data length is always ExtensionDataBytes, whatever the setup record's own length field
  // holds.
  return usb_.SetupRequest(transferFlags, &setup, data, ExtensionDataBytes);
}

NTSTATUS StreamingEngine::GetFirmwareVersion(BOOLEAN decimal, ULONG* a, ULONG* b, ULONG* c, ULONG* d) {
  if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return STATUS_INVALID_PARAMETER;
  const USB_DEVICE_DESCRIPTOR* descriptor = GetDeviceDescriptor();
  if (descriptor == nullptr) return STATUS_UNSUCCESSFUL;
  // bcdDevice nibbles. Example: 0x1234 gives 12.3.4 when decimal and 1.23.4 otherwise; the fourth
  // part is always 0.
  const ULONG w = descriptor->bcdDevice;
  if (decimal) {
    *a = ((w >> 8) & 0xF) + (w >> 12) * 10;
    *b = (w >> 4) & 0xF;
  } else {
    *a = w >> 12;
    *b = ((w >> 4) & 0xF) + ((w >> 8) & 0xF) * 10;
  }
  *c = w & 0xF;
  *d = 0;
  return STATUS_SUCCESS;
}

NTSTATUS StreamingEngine::CommandAndCycle(BOOLEAN cycle, ULONG value, ULONG index, ULONG command) {
  // Nonzero flags become true, and value and index are cut to 16 bits.
  return usb_.CommandAndCycle(cycle != 0, static_cast<USHORT>(value), static_cast<USHORT>(index), command != 0);
}

void StreamingEngine::SetMidiRoute(ULONG renderPort, ULONG capturePort, bool on) {
  routes_.Set(renderPort, capturePort, on);
}

// ---- clock, latencies, rates ----

NTSTATUS StreamingEngine::GetExternalClock(BOOLEAN* locked, ULONG* rate) {
  if (locked == nullptr || rate == nullptr) return STATUS_INVALID_PARAMETER;
  *locked = FALSE;
  *rate = usb_.MeasuredRate();
  if (productType_ != ProductTypeKestrel) return STATUS_NOT_SUPPORTED;
  ClockSelectionRecord selection{};
  model_.GetClockSelection(&selection);
  // Adding 256 times the source index puts the source into the high byte of the 16-bit index.
  auto index = static_cast<USHORT>(ClockQueryIndex + 256 * selection.SourceIndex);
  NTSTATUS status = usb_.GetClockState(index, locked, rate);
  // A clock that is not locked reports rate 0.
  if (NT_SUCCESS(status) && !*locked) *rate = 0;
  return status;
}

void StreamingEngine::GetUsbLatencies(ULONG rate, ULONG* input, ULONG* output) {
  // Example: at 48000 with no packet size from the configuration, d is 50. With a 4 ms delay,
  // input is 25 + 200 = 225 and output is 50 + 25 = 75.
  ULONG d = rate / 1000 + 2;
  if (configuration_.RateCount != 0 && configuration_.Rates != nullptr) {
    ULONG configurationId = EMPTY_CONFIGURATION_ID;
    ULONG index = model_.SnapToRate(rate, &configurationId);
    if (configurationId == configuration_.ConfigurationID && index < configuration_.RateCount &&
        configuration_.MaxFramesPerPacket != nullptr && configuration_.MaxFramesPerPacket[index] > 0) {
      d = static_cast<ULONG>(configuration_.MaxFramesPerPacket[index]);
    }
  }
  // The delay counts as at least 1 ms.
  ULONG delay = callbackDelay_ > 1 ? callbackDelay_ : 1;
  if (input != nullptr) *input = d / 2 + d * delay;
  if (output != nullptr) *output = d + d / 2;
}

void StreamingEngine::BuildDeviceRateList(ULONG** rates, ULONG* count) {
  if (rates == nullptr || count == nullptr) return;
  *rates = nullptr;
  *count = 0;
  // The reply holds a 16-bit subrange count, then a 12-byte minimum, maximum and resolution for
  // each subrange.
  auto* reply = static_cast<UCHAR*>(AllocateZeroed(NonPagedPoolNx, DeviceRateReplyBytes, ReplyTag));
  if (reply == nullptr) return;
  ULONG length = DeviceRateReplyBytes;
  if (NT_SUCCESS(usb_.GetRateRanges(reply, &length)) && length >= 2) {
    // Only the subranges inside the bytes the device returned are read.
    ULONG claimed = ReadLittleEndian16(reply);
    // Example: 26 bytes returned hold 2 subranges, even if the count word claims 5.
    ULONG present = (length - 2) / 12;
    for (ULONG s = 0; s < claimed && s < present; ++s) {
      const UCHAR* subrange = reply + 2 + s * 12;
      DbgPrint("Entry number %d, Min = %d, Max %d, Res %d \n", s, ReadLittleEndian32(subrange),
               ReadLittleEndian32(subrange + 4), ReadLittleEndian32(subrange + 8));
    }
    // The first call only counts the rates, to size the list; the second fills it. The caller owns
    // the list, which is freed with ReplyTag. On any failure the outputs stay null and 0.
    ULONG n = ExpandRateRanges(reply, length, nullptr, 0);
    DbgPrint("Number of sample rates: %d\n", n);
    auto* list = n == 0 ? nullptr : static_cast<ULONG*>(AllocateZeroed(NonPagedPoolNx, n * sizeof(ULONG), ReplyTag));
    if (list != nullptr) {
      *count = ExpandRateRanges(reply, length, list, n);
      *rates = list;
      for (ULONG i = 0; i < *count; ++i) DbgPrint("Added sample rate %d\n", list[i]);
    }
  }
  ExFreePoolWithTag(reply, ReplyTag);
}

// ---- callback delay ----

void StreamingEngine::SetCallbackDelay(ULONG ms) {
  // Ignored while streaming. The engine's value is clamped to MaxCallbackDelay; the USB layer gets
  // its default for 0 and otherwise ms capped at its ceiling.
  if (streamingActive_) return;
  callbackDelay_ = ms < MaxCallbackDelay ? ms : MaxCallbackDelay;
  LONGLONG ceiling = usb_.CallbackDelayCeiling();
  usb_.SetCallbackDelay(ms == 0 ? usb_.DefaultCallbackDelay() : static_cast<LONGLONG>(ms) < ceiling ? ms : ceiling);
}

bool StreamingEngine::BuildEngineKeyPath() {
  // Built once and then cached. A formatting failure empties it so that a later call tries again.
  if (engineKeyPath_[0] != 0) return true;
  if (servicePath_[0] == 0) return false;
  const USB_DEVICE_DESCRIPTOR* descriptor = GetDeviceDescriptor();
  if (descriptor == nullptr) return false;
  WCHAR productKey[ProductKeyNameUnits];
  if (!NT_SUCCESS(FormatProductKeyName(productKey, sizeof(productKey), descriptor->idVendor, descriptor->idProduct))) {
    return false;
  }
  if (FormatWideStringBounded(engineKeyPath_, sizeof(engineKeyPath_), u"%ws\\%ws", servicePath_, productKey) !=
      STATUS_SUCCESS) {
    engineKeyPath_[0] = 0;
    return false;
  }
  return true;
}

PCWSTR StreamingEngine::EngineKeyPath() { return BuildEngineKeyPath() ? engineKeyPath_ : nullptr; }

// The two characters after "CallbackDelay." carry the index in hex: index 0x1A gives
// "CallbackDelay.1A..." and only the low byte is kept. The buffer must hold the whole name and at
// least 17 characters.
NTSTATUS StreamingEngine::CallbackDelayValueName(ULONG index, PWSTR name, SIZE_T nameBytes) {
  // The topology part is asked once per engine (not once per driver): every device keeps the name
  // of its own USB port.
  if (valueName_[0] == 0) {
    USB_TOPOLOGY_ADDRESS address{};
    if (NT_SUCCESS(usb_.GetTopologyAddress(&address))) {
      FormatWideStringBounded(valueName_, sizeof(valueName_), u"CallbackDelay.00.%d.%d.%d.%d.%d.%d.%d.%d.%d",
                              address.PciBusNumber, address.PciDeviceNumber, address.PciFunctionNumber,
                              address.RootHubPortNumber, address.HubPortNumber[0], address.HubPortNumber[1],
                              address.HubPortNumber[2], address.HubPortNumber[3], address.HubPortNumber[4]);
    } else {
      CopyWideStringBounded(valueName_, sizeof(valueName_), u"CallbackDelay.00");
    }
  }
  NTSTATUS status = CopyWideStringBounded(name, nameBytes, valueName_);
  if (!NT_SUCCESS(status) || nameBytes < (ValueNameIndexPosition + 3) * sizeof(WCHAR)) return STATUS_BUFFER_TOO_SMALL;
  name[ValueNameIndexPosition] = HexDigit((index >> 4) & 0xF);
  name[ValueNameIndexPosition + 1] = HexDigit(index & 0xF);
  return STATUS_SUCCESS;
}

ULONG StreamingEngine::ReadCallbackDelay(ULONG index) {
  WCHAR name[64];
  // Any failure before the read, including a missing key, gives DefaultCallbackDelay.
  if (!BuildEngineKeyPath() || !NT_SUCCESS(CallbackDelayValueName(index, name, sizeof(name)))) {
    return DefaultCallbackDelay;
  }
  UNICODE_STRING keyName;
  RtlInitUnicodeString(&keyName, engineKeyPath_);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return DefaultCallbackDelay;

  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  const ULONG delay = ReadRegistryDword(key, &valueName, DefaultCallbackDelay, ReplyTag);
  ZwClose(key);
  return delay;
}

void StreamingEngine::WriteCallbackDelay(ULONG ms, ULONG index) {
  WCHAR name[64];
  if (!BuildEngineKeyPath() || !NT_SUCCESS(CallbackDelayValueName(index, name, sizeof(name)))) return;
  UNICODE_STRING keyName;
  RtlInitUnicodeString(&keyName, engineKeyPath_);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key = nullptr;
  // The key is created if it does not exist yet. If it cannot be opened or created, nothing is
  // saved.
  if (!NT_SUCCESS(ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr))) {
    return;
  }
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  ZwSetValueKey(key, &valueName, 0, REG_DWORD, &ms, sizeof(ms));
  ZwClose(key);
}

// ---- stream callbacks ----

void StreamingEngine::OnRenderRequest(PVOID context, ULONG startFrame, ULONG samples, ULONG channelPairOffset,
                                      PVOID* buffer, ULONG copy, ULONG previousStartFrame, ULONG previousSamples) {
  // Passes every argument on to the stream buffer unchanged.
  auto* engine = static_cast<StreamingEngine*>(context);
  engine->streamBuffer_->ProvideRenderData(startFrame, samples, channelPairOffset, buffer, copy, previousStartFrame,
                                           previousSamples);
}

void StreamingEngine::OnRenderDone(PVOID context, ULONG, ULONG, ULONG channelPairOffset, PVOID buffer) {
  static_cast<StreamingEngine*>(context)->streamBuffer_->CompleteRenderData(channelPairOffset, buffer);
}

void StreamingEngine::OnCaptureData(PVOID context, ULONG startFrame, ULONG samples, ULONG channelPairOffset,
                                    PVOID data, ULONG statusFlags, ULONG renderSamples, LONGLONG) {
  // The final time argument is not passed on.
  static_cast<StreamingEngine*>(context)->CaptureData(startFrame, samples, channelPairOffset, data, statusFlags,
                                                      renderSamples);
}

void StreamingEngine::OnStreamError(PVOID context) {
  // Called from the stream's completion path; when that is not at passive level, the restart is
  // queued.
  static_cast<StreamingEngine*>(context)->RequestStreamingState(StreamRequest::Restart, false);
}

void StreamingEngine::OnLatencyRaise(PVOID context, LONGLONG callbackDelay) {
  auto* engine = static_cast<StreamingEngine*>(context);
  // Example: with a current delay of 4 and room in the ring, a raise to 8 is ignored and one to 9
  // restarts the stream. StartAudio then picks up the USB layer's new delay.
  ULONG n = callbackDelay <= 0 ? 0 : callbackDelay < MaxCallbackDelay ? static_cast<ULONG>(callbackDelay)
                                                                       : MaxCallbackDelay;
  if (n <= engine->callbackDelay_ + 4 && engine->streamBuffer_->HasRingRoom(engine->streamRateIndex_, n)) return;
  engine->RequestStreamingState(StreamRequest::Restart, false);
}

StreamingEngine::GatherSlot* StreamingEngine::FindGatherSlot(ULONG startFrame) {
  GatherSlot* free = nullptr;
  GatherSlot* oldest = &gather_[0];
  for (GatherSlot& slot : gather_) {
    // A slot still collecting this packet is reused. Otherwise the first empty slot is taken, and
    // failing that the oldest slot is overwritten.
    if (slot.Arrived != 0 && slot.StartFrame == startFrame) return &slot;
    if (slot.Arrived == 0 && free == nullptr) free = &slot;
    // Frame numbers wrap: the slot furthest behind is the one the most frames before this packet.
    if (static_cast<LONG>(startFrame - slot.StartFrame) > static_cast<LONG>(startFrame - oldest->StartFrame)) {
      oldest = &slot;
    }
  }
  GatherSlot* slot = free != nullptr ? free : oldest;
  slot->StartFrame = startFrame;
  slot->Arrived = 0;
  slot->Flags = 0;
  // Only the capture part is cleared; the render pointers after it are left alone.
  std::memset(slot->Pointers, 0, gatherSegments_ * sizeof(PVOID));
  return slot;
}

// The USB layer names a capture pipe by its first channel / 2: the gather table's index is the
// segment that starts at that channel, which is the pair offset itself only for two-channel pipes.
void StreamingEngine::CaptureData(ULONG startFrame, ULONG samples, ULONG pairOffset, PVOID data, ULONG flags,
                                  ULONG renderSamples) {
  LONG answer = 0;
  {
    QueuedSpinLockHold hold(captureLock_);
    // Counted before the gather step, so every segment's samples are subtracted.
    InterlockedExchangeAdd(&renderPrefillCount_, -static_cast<LONG>(samples));
    // The discontinuity from a reopen is set on the first packet only.
    if (discontinuity_) {
      discontinuity_ = 0;
      flags |= StreamFlagDiscontinuity;
    }
    PVOID* pointers = nullptr;
    GatherSlot* slot = nullptr;
    if (gatherSegments_ < 2) {
      pointers = directPointers_;
      if (pointers != nullptr) pointers[0] = data;
    } else if (ULONG segment = 0;
               SegmentList{configuration_.CaptureSegmentCount, configuration_.CaptureSegments}.SegmentStartingAt(
                   2ULL * pairOffset, segment) &&
               segment < gatherSegments_) {
      slot = FindGatherSlot(startFrame);
      slot->Pointers[segment] = data;
      // Flags from every segment of the packet are combined and written once the packet is
      // complete.
      slot->Flags |= flags;
      slot->Arrived++;
      if (slot->Arrived < gatherSegmentsInUse_) return;
      pointers = slot->Pointers;
      flags = slot->Flags;
    }
    if (pointers == nullptr) return;
    answer = streamBuffer_->WriteCaptureData(startFrame, pointers, samples, flags, renderSamples, captureLead_);
    // The slot is emptied but keeps its table for the next packet.
    if (slot != nullptr) *slot = GatherSlot{0, 0, 0, slot->Pointers};
  }
  renderPrefillCount_ = answer;
  // A negative answer from the stream buffer stops streaming; any other answer becomes the new
  // prefill count.
  if (answer < 0) {
    RequestStreamingState(StreamRequest::Stop, false);
    return;
  }
  usb_.SetRequestedTransferSamples(1);
}

// ---- MIDI ----

bool StreamingEngine::IsMidiRunning() {
  MidiState state = CurrentMidiState();
  return opened_ && (state == MidiState::Starting || state == MidiState::Running);
}

void StreamingEngine::RequestMidi(LONG value) {
  MidiState state = CurrentMidiState();
  // A stopped or stopping MIDI is started; otherwise only midiResume_ is replaced.
  if (state == MidiState::Stopping || state == MidiState::Stopped) {
    RequestMidiState(true, false);
    return;
  }
  midiResume_ = value;
}

LONG StreamingEngine::RequestMidiState(bool start, bool force) {
  if (!opened_ || midiPorts_ == nullptr) return STREAM_REQUEST_REFUSED;
  if (!IsPassive()) {
    const LONG to = static_cast<LONG>(start ? MidiState::Starting : MidiState::Stopping);
    const LONG from1 = static_cast<LONG>(start ? MidiState::Stopping : MidiState::Starting);
    const LONG from2 = static_cast<LONG>(start ? MidiState::Stopped : MidiState::Running);
    // The move is tried first from the opposite pending state, then from the settled one. Example:
    // a start from Stopping or Stopped sets Starting, while a start when already Starting or
    // Running does nothing.
    LONG previous = InterlockedCompareExchange(&midiState_, to, from1);
    if (previous != from1) {
      previous = InterlockedCompareExchange(&midiState_, to, from2);
      if (previous != from2) return STREAM_REQUEST_NOTHING_TO_DO;
    }
    if (start) midiResume_ = 1;
    DeviceWorkArguments arguments;
    arguments.Words[0] = static_cast<ULONG_PTR>(EngineWork::Midi);
    arguments.Words[1] = start ? 1 : 0;
    // The state left is carried so that skipped work can restore it.
    arguments.Words[2] = static_cast<ULONG_PTR>(previous);
    if (QueueDeviceWork(device_, QueueTag, OnMidiWork, this, arguments, OnMidiWorkSkipped)) {
      return STREAM_REQUEST_QUEUED;
    }
    // Without the work the state would claim a change that never comes.
    InterlockedCompareExchange(&midiState_, previous, to);
    return STREAM_REQUEST_REFUSED;
  }
  KernelMutexHold hold(engineMutex_);
  MidiState state = CurrentMidiState();
  bool running = state == MidiState::Starting || state == MidiState::Running;
  if (start) {
    if (running) return STREAM_REQUEST_NOTHING_TO_DO;
    // A passive start runs synchronously, passing through Starting to Running.
    midiState_ = static_cast<LONG>(MidiState::Starting);
    midiResume_ = 1;
    StartMidi();
    midiState_ = static_cast<LONG>(MidiState::Running);
    return STREAM_REQUEST_DONE;
  }
  // A stop asked at dispatch level and not yet run (Stopping) has not disarmed the pacing timer:
  // its work finds the engine closed after an engine stop, so this stop must not leave it armed.
  if (!running && state != MidiState::Stopping) return STREAM_REQUEST_NOTHING_TO_DO;
  StopMidi();
  // A forced stop leaves midiState_ as it was, which is how Open knows to restart MIDI after Stop.
  if (!force) {
    midiState_ = static_cast<LONG>(MidiState::Stopping);
    midiState_ = static_cast<LONG>(MidiState::Stopped);
  }
  return STREAM_REQUEST_DONE;
}

// The state the request left goes back to what it was, unless something has moved it since.
void StreamingEngine::OnMidiWorkSkipped(DeviceWorkRecord& record) {
  auto* engine = static_cast<StreamingEngine*>(record.Owner);
  const LONG to = static_cast<LONG>(record.Arguments[1] != 0 ? MidiState::Starting : MidiState::Stopping);
  // Arguments[2] holds the state the request left.
  InterlockedCompareExchange(&engine->midiState_, static_cast<LONG>(record.Arguments[2]), to);
}

void StreamingEngine::OnMidiWork(DeviceWorkRecord& record) {
  auto* engine = static_cast<StreamingEngine*>(record.Owner);
  // Work after a close leaves Starting or Stopping in place. Open treats Starting as wanted, and a
  // passive stop also handles Stopping.
  if (!engine->opened_) return;
  KernelMutexHold hold(engine->engineMutex_);
  if (record.Arguments[1] != 0) {
    // A later request of the other kind may have moved the state; then this work does nothing.
    if (engine->CurrentMidiState() != MidiState::Starting) return;
    engine->StartMidi();
    engine->midiState_ = static_cast<LONG>(MidiState::Running);
    return;
  }
  if (engine->CurrentMidiState() != MidiState::Stopping) return;
  engine->StopMidi();
  engine->midiState_ = static_cast<LONG>(MidiState::Stopped);
}

void StreamingEngine::StartMidi() {
  // Asks for a 1 ms timer resolution, in 100 ns units, to match the pacing period.
  ExSetTimerResolution(MidiTimerResolution, TRUE);
  {
    KLOCK_QUEUE_HANDLE handle;
    // Old debts are cleared so that each port starts with its full allowance.
    KeAcquireInStackQueuedSpinLock(&pacingLock_, &handle);
    for (ULONG i = 0; i < pacingRecordCount_; ++i) {
      pacingRecords_[i].DebtWhole = 0;
      pacingRecords_[i].DebtFraction = 0;
    }
    KeReleaseInStackQueuedSpinLock(&handle);
  }
  pacingTimer_.Arm(PacingPeriod100ns, true, true);
  transport_->StartMidiInput(OnMidiInput, this);
}

void StreamingEngine::StopMidi() {
  pacingTimer_.Cancel();
  // Waits for a pass already running to finish before the timer resolution is released and input
  // stops; this wait needs passive level.
  KeWaitForSingleObject(&pacingIdle_, Executive, KernelMode, FALSE, nullptr);
  ExSetTimerResolution(0, FALSE);
  transport_->StopMidiInput();
}

NTSTATUS StreamingEngine::SetMidiConfiguration(const MidiConfigurationBlock& configuration) {
  // A block with the current id is accepted without change. Port counts above the route table's
  // size are refused before anything changes.
  if (configuration.ConfigurationID == midiConfiguration_.ConfigurationID) return STATUS_SUCCESS;
  if (configuration.NumRenderPorts > MidiRouteTable::MaxPorts ||
      configuration.NumCapturePorts > MidiRouteTable::MaxPorts) {
    return STATUS_INVALID_PARAMETER;
  }
  const ULONG ports = configuration.NumRenderPorts;
  PacingRecord* records = nullptr;
  if (ports != 0) {
    records = static_cast<PacingRecord*>(AllocateZeroed(NonPagedPoolNx, ports * sizeof(PacingRecord), EngineTableTag));
    // Allocation comes before MIDI is stopped, so a failure leaves the old configuration running.
    if (records == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    for (ULONG i = 0; i < ports && configuration.RenderPortMaxBytesPerSec != nullptr; ++i) {
      // One 1-ms tick's allowance in ten-millionths of a byte.
      ULONGLONG allowance = static_cast<ULONGLONG>(configuration.RenderPortMaxBytesPerSec[i]) * 10'000;
      records[i].WholePerTick = static_cast<ULONG>(allowance / FractionUnits);
      records[i].FractionPerTick = static_cast<ULONG>(allowance % FractionUnits);
    }
  }
  midiConfiguration_ = configuration;
  // MIDI is stopped without forcing and is not restarted here.
  if (opened_) RequestMidiState(false, false);
  routes_.Resize(ports, configuration.NumCapturePorts);
  PacingRecord* old = nullptr;
  {
    KLOCK_QUEUE_HANDLE handle;
    KeAcquireInStackQueuedSpinLock(&pacingLock_, &handle);
    old = pacingRecords_;
    pacingRecords_ = records;
    pacingRecordCount_ = ports;
    // Setting the last port served to the last port makes the first pass begin at port 0.
    lastServedPort_ = ports == 0 ? 0 : ports - 1;
    KeReleaseInStackQueuedSpinLock(&handle);
  }
  if (old != nullptr) ExFreePoolWithTag(old, EngineTableTag);
  return STATUS_SUCCESS;
}

bool StreamingEngine::PacingAllowance(ULONG port, ULONG* whole, ULONG* fraction) const {
  if (port >= pacingRecordCount_ || whole == nullptr || fraction == nullptr) return false;
  *whole = pacingRecords_[port].WholePerTick;
  *fraction = pacingRecords_[port].FractionPerTick;
  return true;
}

void StreamingEngine::OnMidiInput(PVOID context, ULONG, const UCHAR* data, ULONG bytes) {
  static_cast<StreamingEngine*>(context)->MidiInput(data, bytes);
}

void StreamingEngine::MidiInput(const UCHAR* data, ULONG bytes) {
  if (midiPorts_ == nullptr || CurrentMidiState() != MidiState::Running) return;
  // Timestamps are taken relative to midiInputOffset_.
  LONGLONG time = PerformanceCounter100ns() - midiInputOffset_;
  // A refused packet (no client takes MIDI any more) stops MIDI; that leaves the running state, so
  // the rest of the transfer is not taken.
  if (!midiInput_.Deliver(*midiPorts_, midiConfiguration_.NumCapturePorts, time, data, bytes)) RequestMidiState(false, false);
}

void StreamingEngine::OnPacingTick(PVOID context) { static_cast<StreamingEngine*>(context)->PacingPass(); }

void StreamingEngine::PacingPass() {
  // Cleared for the length of the pass; StopMidi waits for it to be set again.
  KeClearEvent(&pacingIdle_);
  // A tick that was already queued when the timer was cancelled finds it disarmed and sends nothing.
  if (!pacingTimer_.IsArmed()) {
    KeSetEvent(&pacingIdle_, IO_NO_INCREMENT, FALSE);
    return;
  }
  LONG last = 0;
  {
    KLOCK_QUEUE_HANDLE handle;
    KeAcquireInStackQueuedSpinLock(&pacingLock_, &handle);
    LONGLONG now = PerformanceCounter100ns();
    LONG inFlight = transport_->GetMidiOutInFlight();
    // The number of packets this pass may add: the transport's free in-flight room, or 0 once it
    // is at or over its limit.
    ULONG budget = inFlight >= static_cast<LONG>(MaxMidiOutInFlight) ? 0 : MaxMidiOutInFlight - inFlight;
    LONGLONG due = now + midiOutputOffset_;
    const ULONG ports = pacingRecordCount_;
    // Round robin: with 4 ports and port 2 served last, this pass visits ports 3, 0, 1 and 2.
    const ULONGLONG first = lastServedPort_ + 1;
    ULONG issued = 0;
    for (ULONG i = 0; i < ports; ++i) {
      const auto port = static_cast<ULONG>((first + i) % ports);
      PacingRecord& record = pacingRecords_[port];
      const bool limited = record.WholePerTick != 0 || record.FractionPerTick != 0;
      // Each tick pays off one allowance of a limited port's debt, borrowing from the whole part
      // when the fraction goes negative. Example: a debt of 5.0 less 3.125 leaves whole 1 and
      // fraction 8,750,000. The debt never goes below 0.
      if (limited && (record.DebtWhole > 0 || (record.DebtWhole == 0 && record.DebtFraction > 0))) {
        record.DebtWhole -= static_cast<LONG>(record.WholePerTick);
        record.DebtFraction -= static_cast<LONG>(record.FractionPerTick);
        if (record.DebtFraction < 0) {
          record.DebtFraction += FractionUnits;
          record.DebtWhole -= 1;
        }
        if (record.DebtWhole < 0) {
          record.DebtWhole = 0;
          record.DebtFraction = 0;
        }
      }
      // Once the budget is spent, debts are still paid off but nothing is sent, and
      // lastServedPort_ stays put so the next pass resumes here.
      if (issued >= budget) continue;
      lastServedPort_ = port;
      for (;;) {
        const bool overBudget = record.DebtWhole > static_cast<LONG>(PacingDebtLimit) ||
                                (record.DebtWhole == static_cast<LONG>(PacingDebtLimit) && record.DebtFraction > 0);
        // A limited port stops sending once its debt exceeds PacingDebtLimit bytes.
        if (limited && overBudget) break;
        UCHAR packet[UsbMidiPacketBytes] = {NoPacket, 0, 0, 0};
        LONGLONG delay = 0;
        // Gets this port's next packet due by `due`; last keeps the answer of the most recent call
        // only.
        last = midiPorts_->NextPacket(due, port, packet, &delay);
        if (last < 0 || packet[0] == NoPacket) break;
        // Each set bit n of the port's route row echoes the packet to capture port n.
        for (ULONG capture = 0, mask = routes_.Row(port); mask != 0; ++capture, mask >>= 1) {
          if (mask & 1) midiPorts_->DeliverCapture(due, capture, packet);
        }
        NTSTATUS sent = transport_->AppendMidiPacket(packet, port);
        if (sent >= 0) issued += static_cast<ULONG>(sent);
        // The debt grows by the number of bytes the packet's code index carries.
        if (limited) record.DebtWhole += static_cast<LONG>(UsbMidiBytesOfCodeIndex(packet[0]));
        if (delay != 0 || issued >= budget) break;
      }
    }
    transport_->FlushMidiOut();
    KeReleaseInStackQueuedSpinLock(&handle);
  }
  // The stop is requested after the pacing lock is released.
  if (last == -1) RequestMidiState(false, false);
  KeSetEvent(&pacingIdle_, IO_NO_INCREMENT, FALSE);
}
