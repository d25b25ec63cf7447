/*
 * Streams a capture pin's audio by handing a stream client buffers to fill. The buffers are taken
 * straight from the pin's queued frames, or from a scratch buffer when a frame has too little room
 * left. ACQUIRE creates a capture client in the registry, applies the format and allocates the
 * scratch. RUN processes the pin: it clones queued frames and, when the client is not running,
 * submits the first destination and starts it. Each filled chunk comes back through
 * OnChunkComplete, where TakeChunk accounts the bytes, drains the scratch into frames, completes
 * full frames and picks the next destination. A DPC timer retries processing while no frame is
 * queued, and PAUSE and STOP stop the client and return every held frame.
 */
#include "Device/Streaming/KernelStreaming/WaveCapturePin.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Device/Streaming/Support/LockHolds.h"

#include <algorithm>
#include <cstring>

namespace {

// Set on a completed frame's header only when the pin holds a reference clock.
constexpr ULONG TimeAndDurationValid = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
// The client's largest buffer: 5 ms at the configuration's highest (last listed) rate.
constexpr ULONG ClientBufferMs = 5;

}  // namespace

// The timer lives in pool beside the pin, made only when the pin has a device context.
struct WaveCapturePin::PinTimer final : PoolObject {
  // Each tick calls OnTimer with the pin as its argument, which asks KS to process the pin.
  PinTimer(DeviceOwner& device, PVOID pin) : Timer(device, TimerPeriodMs, OnTimer, pin) {}
  DpcTimer Timer;
};

const KSPIN_DISPATCH WaveCapturePin::Dispatch = {
    WaveCapturePin::DispatchCreate, WaveCapturePin::DispatchClose,  WaveCapturePin::Process,
    WaveCapturePin::Reset,          WavePin::SetCaptureDataFormat,  WaveCapturePin::SetDeviceState,
    nullptr,                        nullptr,                        nullptr,
    nullptr};

NTSTATUS WaveCapturePin::DispatchCreate(PKSPIN pin, PIRP) {
  return Attach(pin, new (NonPagedPoolNx, ContextTag) WaveCapturePin(pin, DeviceContextOf(pin)));
}

// Without a device context no timer is made, so IsTimerRunning stays false and ProcessFrames never
// arms one.
void WaveCapturePin::Initialize() {
  filter_->AddCapturePin(pin_);
  TakeConfiguration();
  if (context_ == nullptr) return;
  timer_ = new (NonPagedPoolNx, ContextTag) PinTimer(*context_, pin_);
}

WaveCapturePin::~WaveCapturePin() {
  DeleteTimer();
  FreeScratch();
}

// Destroying the timer waits for a tick already running; a tick still queued finds it gone.
void WaveCapturePin::DeleteTimer() {
  delete timer_;
  timer_ = nullptr;
}

// The timer goes first so no tick starts processing during teardown. A running client is stopped
// and the context told before the client leaves the registry.
NTSTATUS WaveCapturePin::DispatchClose(PKSPIN pin, PIRP) {
  auto* self = FromPin<WaveCapturePin>(pin);
  if (self == nullptr) return STATUS_SUCCESS;
  self->DeleteTimer();
  if (self->client_ != nullptr) {
    if (self->client_->IsRunning()) {
      self->StopClient();
      self->context_->OnPinStateChange(false, pin);
    }
    self->Registry()->RemoveCaptureClient(self->client_);
    self->client_ = nullptr;
  }
  self->ReleaseReferenceClock();
  self->filter_->RemoveCapturePin(pin);
  self->FreeScratch();
  self->filter_->NotePinClosed();
  return STATUS_SUCCESS;
}

bool WaveCapturePin::IsTimerRunning() const { return timer_ != nullptr && timer_->Timer.IsArmed(); }

void WaveCapturePin::OnTimer(PVOID pin) { KsPinAttemptProcessing(static_cast<PKSPIN>(pin), FALSE); }

bool WaveCapturePin::EnsureScratch(ULONG frames) {
  // The product is taken in 64 bits so it cannot wrap. For example, 480 frames of a 32-byte block
  // need 15360 bytes, and zero or more than 4 GiB is refused.
  const ULONGLONG bytes = static_cast<ULONGLONG>(frames) * BlockAlign();
  if (bytes == 0 || bytes > 0xFFFFFFFFull) return false;
  // The scratch only grows. The new one is allocated before the old is freed, so a failed
  // allocation keeps the old one, but FreeScratch also drops any frames pending in it.
  if (bytes <= scratchBytes_) return true;
  auto* scratch = static_cast<PUCHAR>(AllocateZeroed(NonPagedPoolNx, static_cast<SIZE_T>(bytes), ContextTag));
  if (scratch == nullptr) return false;
  FreeScratch();
  scratch_ = scratch;
  scratchBytes_ = static_cast<ULONG>(bytes);
  return true;
}

void WaveCapturePin::FreeScratch() {
  if (scratch_ != nullptr) ExFreePoolWithTag(scratch_, ContextTag);
  scratch_ = nullptr;
  scratchBytes_ = 0;
  scratchFrames_ = 0;
}

void WaveCapturePin::StopClient() {
  if (StreamClientRegistry* registry = Registry()) registry->SetClientRunning(client_, false);
}

// ---- state ----

HRESULT WaveCapturePin::ApplyFormat() {
  // Fails without a client, a format copy or a device context. At a highest rate of 48000,
  // maxFrames_ is 48000 x 5 / 1000 = 240 frames.
  if (format_ == nullptr) MakeFormatCopy();
  if (client_ == nullptr || format_ == nullptr || context_ == nullptr) return E_FAIL;
  TakeConfiguration();
  if (configuration_.RateCount == 0 || configuration_.Rates == nullptr) return E_FAIL;
  maxFrames_ = configuration_.Rates[configuration_.RateCount - 1] * ClientBufferMs / 1000;
  return client_->SetFormat(configuration_, maxFrames_, BytesPerSample(), FormatChannels(), channelOffset_, 0, 0);
}

NTSTATUS WaveCapturePin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  auto* self = FromPin<WaveCapturePin>(pin);
  if (self == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // The state is entered before the work, so State() already reads the target while it is handled.
  // A failed ACQUIRE sets it back to STOP.
  self->EnterState(to);
  StreamClientRegistry* registry = self->Registry();
  switch (to) {
    case KSSTATE_STOP:
      // Only STOP zeroes the position offsets and removes the client from the registry.
      self->ResetPin();
      if (self->client_ != nullptr) self->DropClient(*registry);
      return STATUS_SUCCESS;
    case KSSTATE_ACQUIRE: {
      // ACQUIRE reached from PAUSE, on the way down, keeps the existing client.
      if (from != KSSTATE_STOP) return STATUS_SUCCESS;
      if (registry == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      // The clock is taken before the client is created, and DropClient releases both if any later
      // step fails.
      self->TakeReferenceClock();
      self->client_ = registry->CreateCaptureClient(self);
      NTSTATUS status = self->ApplyFormat();
      // The scratch holds one minimum chunk of the format's frames.
      if (NT_SUCCESS(status)) {
        self->minChunk_ = registry->GetMinBufferFrames();
        if (!self->EnsureScratch(self->minChunk_)) status = STATUS_INSUFFICIENT_RESOURCES;
      }
      // The pin stays stopped, as it was.
      if (!NT_SUCCESS(status)) {
        self->DropClient(*registry);
        self->EnterState(KSSTATE_STOP);
      }
      return status;
    }
    case KSSTATE_PAUSE:
      // Only a pause from RUN stops the timer and the client and reports the pin stopped. A pause
      // from ACQUIRE just returns held frames.
      if (from == KSSTATE_RUN) {
        if (self->timer_ != nullptr) self->timer_->Timer.Cancel();
        self->StopClient();
        self->context_->OnPinStateChange(false, pin);
      }
      self->ReleaseStreamPointers();
      return STATUS_SUCCESS;
    case KSSTATE_RUN: {
      const NTSTATUS status = Process(pin);
      // Success codes such as STATUS_PENDING, returned while the pin is not yet in RUN, are
      // reported as plain success.
      return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
    }
  }
  return STATUS_INVALID_PARAMETER;
}

void WaveCapturePin::DropClient(StreamClientRegistry& registry) {
  ReleaseReferenceClock();
  registry.RemoveCaptureClient(client_);
  client_ = nullptr;
}

void WaveCapturePin::Reset(PKSPIN pin) { ResetContext(pin); }

void WaveCapturePin::ResetPin() {
  ReleaseStreamPointers();
  // Unlike a pause, this also puts the play and write offsets back to zero.
  ZeroOffsets();
}

void WaveCapturePin::ReleaseStreamPointers() {
  // The client is stopped before the clones it may be filling are deleted.
  if (client_ != nullptr && client_->IsRunning()) StopClient();
  QueuedSpinLockHold hold(cloneLock_);
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    // Each held frame goes back with no data, and the counters below restart so the next start
    // fills a frame from its beginning.
    clone->StreamHeader->DataUsed = 0;
    MarkReleased(clone);
    KsStreamPointerDelete(clone);
  }
  scratchFrames_ = 0;
  bytesWritten_ = 0;
  submittedFrames_ = 0;
  submittedScratch_ = 0;
}

// ---- processing ----

NTSTATUS WaveCapturePin::Process(PKSPIN pin) { return ProcessUnderStateLock(pin); }

ULONG WaveCapturePin::Capacity(PKSSTREAM_POINTER clone) const {
  const ULONG blockAlign = BlockAlign();
  // Rounds the frame's remaining bytes down to whole blocks: 100 bytes with a 32-byte block give
  // 96. A zero block alignment gives 0.
  return blockAlign != 0 ? clone->OffsetOut.Remaining - clone->OffsetOut.Remaining % blockAlign : 0;
}

PKSSTREAM_POINTER WaveCapturePin::CloneLeadingEdge(PKSSTREAM_POINTER leadingEdge, NTSTATUS* status) {
  *status = STATUS_SUCCESS;
  while (leadingEdge != nullptr) {
    const ULONG remaining = leadingEdge->OffsetOut.Remaining;
    // A frame with no data pointer or less than one block is completed at once with
    // STATUS_BUFFER_TOO_SMALL, and the next leading-edge frame is tried.
    if (leadingEdge->OffsetOut.Data == nullptr || remaining < BlockAlign() || BlockAlign() == 0) {
      // Nothing of a block fits: the frame goes back at once, empty.
      KsStreamPointerSetStatusCode(leadingEdge, STATUS_BUFFER_TOO_SMALL);
      KsStreamPointerUnlock(leadingEdge, TRUE);
      leadingEdge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
      continue;
    }
    PKSSTREAM_POINTER clone = nullptr;
    *status = KsStreamPointerClone(leadingEdge, nullptr, 0, &clone);
    // On a failed clone the frame stays on the leading edge, and the caller gets null with the
    // status.
    if (!NT_SUCCESS(*status)) {
      KsStreamPointerUnlock(leadingEdge, FALSE);
      return nullptr;
    }
    // The write offset grows by the frame's whole-block capacity as soon as it is cloned, before
    // any data is captured into it.
    AddWriteOffset(Capacity(clone));
    // No frame after it leaves the leading edge empty and unlocked.
    const NTSTATUS advanced = KsStreamPointerAdvanceOffsets(leadingEdge, 0, remaining, FALSE);
    if (NT_SUCCESS(advanced)) KsStreamPointerUnlock(leadingEdge, FALSE);
    return clone;
  }
  return nullptr;
}

NTSTATUS WaveCapturePin::ProcessFrames() {
  // While the device is gone or its factories are being built, queued frames stay where they are.
  if (!IsDeviceThere() || context_->IsFactoryBuildBusy()) return STATUS_DEVICE_NOT_CONNECTED;
  if (State() != KSSTATE_RUN) return STATUS_PENDING;
  if (client_ == nullptr || Registry() == nullptr) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_SUCCESS;
  bool wasRunning = false;
  {
    QueuedSpinLockHold edge(leadingEdgeLock_);
    // A restart reported through AddStatusFlags stops the client here, so the code below starts it
    // again with the first frame held.
    if (restart_ != 0) {
      StopClient();
      restart_ = 0;
    }
    wasRunning = client_->IsRunning();
    PKSSTREAM_POINTER leadingEdge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    // With nothing queued, the timer is armed to retry processing. It is cancelled below once a
    // frame is found.
    if (leadingEdge == nullptr && timer_ != nullptr && !timer_->Timer.IsArmed()) timer_->Timer.Start(0);
    // Every queued frame is cloned at once, so the client always has its next destination; the
    // first one only, while the client is not yet running.
    while (leadingEdge != nullptr) {
      if (timer_ != nullptr && timer_->Timer.IsArmed()) timer_->Timer.Cancel();
      if (CloneLeadingEdge(leadingEdge, &status) == nullptr) break;
      if (!wasRunning) break;
      leadingEdge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    }
  }
  if (!NT_SUCCESS(status)) return status;
  // A client that was already running keeps its destination, so only a fresh start submits one
  // here.
  if (wasRunning) return STATUS_SUCCESS;
  // The client starts (or, after a restart, starts again) with the first frame held.
  PVOID destination = nullptr;
  ULONG frames = 0;
  {
    QueuedSpinLockHold clones(cloneLock_);
    PKSSTREAM_POINTER first = KsPinGetFirstCloneStreamPointer(pin_);
    if (first == nullptr) return STATUS_SUCCESS;
    // Clearing scratchFrames_ keeps data captured before the start from being drained into the new
    // first frame.
    minChunk_ = Registry()->GetMinBufferFrames();
    scratchFrames_ = 0;
    destination = NextDestination(first, &frames);
  }
  Submit(destination, frames);
  // The context hears of the start only when the registry returns S_OK.
  if (Registry()->SetClientRunning(client_, true) == S_OK) context_->OnPinStateChange(true, pin_);
  return STATUS_SUCCESS;
}

PVOID WaveCapturePin::ScratchDestination(ULONG* frames) {
  submittedScratch_ = 1;
  // If the scratch cannot be made large enough, zero frames are offered and Submit hands nothing
  // to the client.
  submittedFrames_ = EnsureScratch(minChunk_) ? minChunk_ : 0;
  *frames = submittedFrames_;
  return scratch_;
}

PVOID WaveCapturePin::NextDestination(PKSSTREAM_POINTER clone, ULONG* frames) {
  const ULONG blockAlign = BlockAlign();
  // Room counts the whole blocks left after bytesWritten_: capacity 3200, written 1600 and a
  // 32-byte block leave 50 frames. Less than minChunk_ sends the client to the scratch instead.
  const ULONG roomFrames = clone != nullptr && blockAlign != 0 ? (Capacity(clone) - bytesWritten_) / blockAlign : 0;
  if (roomFrames < minChunk_ || roomFrames == 0) return ScratchDestination(frames);
  submittedScratch_ = 0;
  // The chunk is capped at maxFrames_ when one is set.
  submittedFrames_ = maxFrames_ != 0 ? std::min(roomFrames, maxFrames_) : roomFrames;
  *frames = submittedFrames_;
  return clone->OffsetOut.Data + bytesWritten_;
}

void WaveCapturePin::Submit(PVOID destination, ULONG frames) {
  if (frames == 0) return;
  bufferTable_[0] = destination;
  // On failure submittedFrames_ is zeroed, so TakeChunk accounts nothing for this submission.
  if (FAILED(client_->SubmitBuffers(bufferTable_, frames))) submittedFrames_ = 0;
}

void WaveCapturePin::DrainScratch(PKSSTREAM_POINTER clone) {
  const ULONG blockAlign = BlockAlign();
  const ULONG pending = scratchFrames_ * blockAlign;
  // Moves as much as the frame has room for. With 1536 bytes pending and 512 bytes of room, 512
  // move and the remaining 1024 bytes, 32 blocks, shift to the scratch start.
  const ULONG moved = std::min(pending, Capacity(clone) - bytesWritten_);
  std::memcpy(clone->OffsetOut.Data + bytesWritten_, scratch_, moved);
  bytesWritten_ += moved;
  std::memmove(scratch_, scratch_ + moved, pending - moved);
  scratchFrames_ = (pending - moved) / blockAlign;
}

void WaveCapturePin::CompleteClone(PKSSTREAM_POINTER clone) {
  PKSSTREAM_HEADER header = clone->StreamHeader;
  // The frame reports its full whole-block capacity as used, and the play offset advances by the
  // same amount.
  const ULONG bytes = Capacity(clone);
  header->Duration = 0;
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  header->PresentationTime.Time = clock_ != nullptr ? clock_->GetTime() : 0;
  if (clock_ != nullptr) header->OptionsFlags |= TimeAndDurationValid;
  header->DataUsed = bytes;
  AddPlayOffset(bytes);
  KsStreamPointerDelete(clone);
}

// The client has filled what it was given: the rest of the first frame, or the scratch, which is
// then copied into as many frames as it reaches. Frames that fill up complete, and the client gets
// its next destination.
//
// Handing the client a buffer may fill it at once from what the client had kept, and the client
// then calls here again before SubmitBuffers returns: that inner call only notes the completion,
// and this loop takes it. Only this routine hands buffers to a running client, so the calls never
// come from two threads at once.
void WaveCapturePin::OnChunkComplete(CaptureStreamClient& client) {
  // A completion from a client that is stale or no longer running is ignored.
  if (&client != client_ || !client.IsRunning()) return;
  if (inChunkComplete_ != 0) {
    chunkCompletedAgain_ = 1;
    return;
  }
  inChunkComplete_ = 1;
  do {
    chunkCompletedAgain_ = 0;
    PVOID destination = nullptr;
    ULONG frames = 0;
    {
      QueuedSpinLockHold hold(cloneLock_);
      destination = TakeChunk(&frames);
    }
    Submit(destination, frames);
  } while (chunkCompletedAgain_ != 0 && client.IsRunning());
  inChunkComplete_ = 0;
  // Processing is attempted afterwards so newly queued frames get cloned for the client.
  NotePositionChange();
  KsPinAttemptProcessing(pin_, TRUE);
}

PVOID WaveCapturePin::TakeChunk(ULONG* frames) {
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
  // Accounts the last submission: a scratch chunk becomes pending scratch frames, and a direct
  // chunk advances bytesWritten_ in the first frame.
  if (submittedScratch_ != 0) {
    scratchFrames_ = submittedFrames_;
  } else if (clone != nullptr) {
    bytesWritten_ += submittedFrames_ * BlockAlign();
  }
  for (;;) {
    if (clone == nullptr) {
      // No frame is queued: what the scratch held has nowhere to go.
      scratchFrames_ = 0;
      return ScratchDestination(frames);
    }
    // The scratch drains before any new destination is chosen, so captured data stays in order.
    if (scratchFrames_ != 0) DrainScratch(clone);
    // A frame that is not full yet gives the next destination: its remaining room, or the scratch
    // when that room is under minChunk_.
    if (bytesWritten_ < Capacity(clone)) return NextDestination(clone, frames);
    CompleteClone(clone);
    bytesWritten_ = 0;
    clone = KsPinGetFirstCloneStreamPointer(pin_);
    if (clone == nullptr) {
      // When no clone is left, the leading edge is cloned under its own lock. If nothing is
      // queued, the next pass hands out the scratch.
      QueuedSpinLockHold edge(leadingEdgeLock_);
      NTSTATUS status = STATUS_SUCCESS;
      clone = CloneLeadingEdge(KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED), &status);
    }
  }
}

// The format is reapplied under the current configuration, and its result is dropped.
void WaveCapturePin::OnFormatChange(CaptureStreamClient&, ULONG) { ApplyFormat(); }

void WaveCapturePin::AddStatusFlags(CaptureStreamClient&, ULONG flags) {
  // Only notes the restart. ProcessFrames stops and restarts the client on its next run.
  if ((flags & RestartFlag) != 0) restart_ = 1;
}

