/*
 * Carries the wave render pin through its kernel streaming life. Create attaches a pin object.
 * SetDeviceState creates and configures a render stream client on STOP to ACQUIRE, moves the
 * device to the format's rate at RUN, and drops the client at STOP. Processing feeds the locked
 * leading edge to the client in writes of at most MinBufferFrames frames, with one write
 * outstanding at a time; a clone holds each frame until its pending bytes reach zero. The client's
 * progress callback accounts each finished write and asks processing to go on.
 */
#include "Device/Streaming/KernelStreaming/WaveRenderPin.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/LockHolds.h"

#include <algorithm>

// In KSPIN_DISPATCH order: create, close, process, reset, set data format (WavePin's), set device
// state; the remaining handlers stay null.
const KSPIN_DISPATCH WaveRenderPin::Dispatch = {
    WaveRenderPin::DispatchCreate, WaveRenderPin::DispatchClose, WaveRenderPin::Process,
    WaveRenderPin::Reset,          WavePin::SetRenderDataFormat, WaveRenderPin::SetDeviceState,
    nullptr,                       nullptr,                      nullptr,
    nullptr};

NTSTATUS WaveRenderPin::DispatchCreate(PKSPIN pin, PIRP) {
  return Attach(pin, new (NonPagedPoolNx, ContextTag) WaveRenderPin(pin, DeviceContextOf(pin)));
}

void WaveRenderPin::Initialize() {
  filter_->AddRenderPin(pin_);
  TakeConfiguration();
  // Only the pin whose id equals SecondPinId is the second pin; CanStream and ApplyFormat treat it
  // apart.
  secondPin_ = pin_->Id == SecondPinId ? 1 : 0;
}

void WaveRenderPin::SetChannelOffset(ULONG offset) {
  WavePin::SetChannelOffset(offset);
  // Configure runs under the client lock so the client cannot be dropped meanwhile; without a
  // client or a format the new offset waits for the next ApplyFormat, which passes channelOffset_.
  QueuedSpinLockHold hold(clientLock_);
  if (client_ != nullptr && format_ != nullptr) {
    client_->Configure(configuration_, ClientFrames, BytesPerSample(), FormatChannels(), offset);
  }
}

NTSTATUS WaveRenderPin::DispatchClose(PKSPIN pin, PIRP) {
  auto* self = FromPin<WaveRenderPin>(pin);
  // A pin with no attached object has nothing to release.
  if (self == nullptr) return STATUS_SUCCESS;
  if (self->client_ != nullptr) {
    // A running client stops as on PAUSE to ACQUIRE: the rate-change hold is lifted first, and the
    // context then hears that this pin stopped.
    if (self->client_->IsRunning()) {
      self->context_->SetRateChangeHold(false);
      self->StopClient();
      self->context_->OnPinStateChange(false, pin);
    }
    self->Registry()->RemoveRenderClient(self->client_);
    self->client_ = nullptr;
  }
  self->ReleaseReferenceClock();
  self->filter_->RemoveRenderPin(pin);
  KestrelDevice* model = self->context_ != nullptr ? self->context_->DeviceModel() : nullptr;
  if (model != nullptr && self->configuration_.FormatWord < self->configuration_.RenderSegmentCount) {
    model->SetExclusiveUse(0);
  }
  // Noted last, after the client, clock and filter entry are gone.
  self->filter_->NotePinClosed();
  return STATUS_SUCCESS;
}

void WaveRenderPin::StopClient() {
  if (StreamClientRegistry* registry = Registry()) registry->StopRenderClient(client_);
}

void WaveRenderPin::DropClient(StreamClientRegistry& registry) {
  // The clock is released before the client lock is taken; client_ is then cleared under that
  // lock, which ProcessFrames, WriteFrames and SetChannelOffset check it under.
  ReleaseReferenceClock();
  QueuedSpinLockHold hold(clientLock_);
  registry.RemoveRenderClient(client_);
  client_ = nullptr;
}

bool WaveRenderPin::CanStream() const {
  // During a factory build only the second pin may stream; the other pins wait until it ends.
  return IsDeviceThere() && (secondPin_ != 0 || !context_->IsFactoryBuildBusy());
}

// ---- state ----

HRESULT WaveRenderPin::ApplyFormat() {
  // The format copy is made on first need; if it is still missing the call fails below.
  if (format_ == nullptr) MakeFormatCopy();
  if (client_ == nullptr || format_ == nullptr || context_ == nullptr) return E_FAIL;
  // The second pin claims the device alone: it refuses while any ASIO client runs or any audio
  // filter streams, then sets exclusive use 1.
  if (secondPin_ != 0) {
    if (context_->IsAnyAsioClientRunning() || context_->IsAnyAudioFilterStreaming()) return E_FAIL;
    if (KestrelDevice* model = context_->DeviceModel()) model->SetExclusiveUse(1);
  }
  // Reread so Configure gets the configuration current now.
  TakeConfiguration();
  return client_->Configure(configuration_, ClientFrames, BytesPerSample(), FormatChannels(), channelOffset_);
}

NTSTATUS WaveRenderPin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
  auto* self = FromPin<WaveRenderPin>(pin);
  if (self == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // The new state is recorded before its work; a failed ACQUIRE sets it back to STOP below.
  self->EnterState(to);
  StreamClientRegistry* registry = self->Registry();
  switch (to) {
    case KSSTATE_STOP:
      // Stream pointers and offsets are cleared before the client leaves the registry.
      self->ResetPin();
      if (self->client_ != nullptr) self->DropClient(*registry);
      return STATUS_SUCCESS;
    case KSSTATE_ACQUIRE:
      if (from == KSSTATE_STOP) {
        self->resetPending_ = 0;
        if (registry == nullptr) return E_FAIL;
        self->TakeReferenceClock();
        // Created before ApplyFormat, which fails without a client; a failure below drops it
        // again.
        self->client_ = registry->CreateRenderClient(self);
        const HRESULT result = self->ApplyFormat();
        // The pin stays stopped, as it was.
        if (FAILED(result)) {
          self->DropClient(*registry);
          self->EnterState(KSSTATE_STOP);
        }
        return result;
      }
      if (from == KSSTATE_PAUSE) {
        // PAUSE to ACQUIRE: the client stops, the context hears it, and every held clone is
        // released with the counters reset.
        self->context_->SetRateChangeHold(false);
        self->StopClient();
        self->context_->OnPinStateChange(false, pin);
        self->ReleaseStreamPointers();
      }
      return STATUS_SUCCESS;
    case KSSTATE_PAUSE:
      // RUN to PAUSE marks a position reset, which ProcessFrames applies to the client before its
      // next write.
      if (from == KSSTATE_RUN) self->resetPending_ = 1;
      return STATUS_SUCCESS;
    case KSSTATE_RUN: {
      // Processing is attempted even when the rate selection failed; that status is still
      // answered.
      const NTSTATUS status = self->SelectFormatRate();
      KsPinAttemptProcessing(pin, TRUE);
      return status;
    }
  }
  return STATUS_INVALID_PARAMETER;
}

bool WaveRenderPin::FindRateIndex(ULONG* rateIndex) {
  KestrelDevice* model = context_ != nullptr ? context_->DeviceModel() : nullptr;
  if (model == nullptr || format_ == nullptr) return false;
  // The index counts only when the model snapped under the cached configuration id; on a mismatch
  // the configuration is reread and the snap repeated, up to ConfigurationReadAttempts times.
  for (ULONG attempt = 0; attempt < ConfigurationReadAttempts; ++attempt) {
    ULONG configurationId = 0;
    *rateIndex = model->SnapToRate(format_->Format.nSamplesPerSec, &configurationId);
    if (configurationId == configuration_.ConfigurationID) return true;
    TakeConfiguration();
  }
  return false;
}

// The device must run at the format's rate: switched to it when nothing else streams, else
// already there. The rate-change hold keeps a requested ASIO rate from switching it back meanwhile.
NTSTATUS WaveRenderPin::SelectFormatRate() {
  StreamClientRegistry* registry = Registry();
  ULONG index = 0;
  if (registry == nullptr || !FindRateIndex(&index) || index >= configuration_.RateCount) return STATUS_UNSUCCESSFUL;
  context_->SetRateChangeHold(true);
  ULONG rate = 0;
  for (ULONG attempt = 0; attempt < ConfigurationReadAttempts; ++attempt) {
    ULONG configurationId = configuration_.ConfigurationID;
    // SelectSampleRate writes back the configuration id it acted under; a different id means the
    // configuration changed, so the index is found again and the selection retried.
    rate = registry->SelectSampleRate(&configurationId, index);
    if (configurationId == configuration_.ConfigurationID) break;
    if (!FindRateIndex(&index) || index >= configuration_.RateCount) break;
  }
  // Success needs the selected rate to equal the table's rate at the index; otherwise the hold set
  // above is lifted again.
  if (index < configuration_.RateCount && rate == configuration_.Rates[index]) return STATUS_SUCCESS;
  context_->SetRateChangeHold(false);
  return STATUS_UNSUCCESSFUL;
}

void WaveRenderPin::Reset(PKSPIN pin) { ResetContext(pin); }

void WaveRenderPin::ResetPin() {
  ReleaseStreamPointers();
  ZeroOffsets();
}

void WaveRenderPin::ReleaseStreamPointers() {
  if (client_ != nullptr && client_->IsRunning()) {
    if (context_ != nullptr) context_->SetRateChangeHold(false);
    StopClient();
  }
  // Clones are deleted under the clone lock that CompleteFirstClone also takes, so a progress
  // callback cannot delete the same clone; each is marked released first.
  QueuedSpinLockHold hold(cloneLock_);
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    MarkReleased(clone);
    KsStreamPointerDelete(clone);
  }
  // With every clone gone nothing is outstanding or pending, and the play offset catches up with
  // the write offset.
  InterlockedExchange(&outstanding_, 0);
  InterlockedExchange(&pendingBytes_, 0);
  InterlockedExchange64(&playOffset_, writeOffset_);
}

void WaveRenderPin::OnStreamStateChanged(ULONG state) {
  // Only a stop while the device is gone releases the stream pointers here.
  if (state == STREAM_STATE_STOPPED && !IsDeviceThere()) ReleaseStreamPointers();
}

// ---- processing ----

NTSTATUS WaveRenderPin::Process(PKSPIN pin) { return ProcessUnderStateLock(pin); }

NTSTATUS WaveRenderPin::ProcessFrames() {
  // STATUS_PENDING while the pin cannot write; SetDeviceState at RUN and the progress callback
  // attempt processing again.
  if (!CanStream() || State() != KSSTATE_RUN) return STATUS_PENDING;
  {
    QueuedSpinLockHold hold(clientLock_);
    if (client_ == nullptr) return STATUS_PENDING;
    if (client_->HasDiscontinuity()) {
      client_->ClearDiscontinuity();
      StopClient();
      // The stop dropped a write still waiting for room: sent again, or its frame never completes.
      if (outstanding_ != 0) ResendWrite();
    }
    if (resetPending_ != 0) {
      client_->ResetPosition();
      resetPending_ = 0;
    }
  }
  // Locked, so the leading edge's data stays valid while it is written.
  PKSSTREAM_POINTER leadingEdge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  if (leadingEdge == nullptr) return STATUS_SUCCESS;
  NTSTATUS status = STATUS_SUCCESS;
  // With a write still outstanding nothing new is written and the edge is just unlocked;
  // WriteFrames answers false when it already unlocked or ejected the edge, so it is not unlocked
  // twice.
  if (outstanding_ != 0 || WriteFrames(leadingEdge, true, &status)) KsStreamPointerUnlock(leadingEdge, FALSE);
  if (!NT_SUCCESS(status) || status == STATUS_PENDING) return status;
  // Pending while a write is out, so the progress callback's attempt resumes processing.
  return outstanding_ != 0 ? STATUS_PENDING : STATUS_SUCCESS;
}

void WaveRenderPin::CompleteFirstClone() {
  QueuedSpinLockHold hold(cloneLock_);
  // Frames are cloned in order, so the first clone belongs to the frame whose pending bytes just
  // ran out.
  if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) KsStreamPointerDelete(clone);
}

bool WaveRenderPin::WriteFrames(PKSSTREAM_POINTER leadingEdge, bool newFrames, NTSTATUS* status) {
  const ULONG blockAlign = BlockAlign();
  StreamClientRegistry* registry = Registry();
  for (;;) {
    QueuedSpinLockHold hold(clientLock_);
    if (client_ == nullptr || registry == nullptr || blockAlign == 0) {
      *status = STATUS_PENDING;
      return true;
    }
    // Zero pending bytes means a new frame: its clone keeps it held after the leading edge moves
    // on, and its whole remaining size becomes the pending bytes.
    if (pendingBytes_ == 0) {
      if (!newFrames) return true;
      PKSSTREAM_POINTER clone = nullptr;
      // A failed clone leaves the edge locked and nothing written; the caller unlocks it.
      if (!NT_SUCCESS(KsStreamPointerClone(leadingEdge, nullptr, 0, &clone))) return true;
      InterlockedExchange(&pendingBytes_, static_cast<LONG>(leadingEdge->OffsetIn.Remaining));
    }
    const ULONG remaining = leadingEdge->OffsetIn.Remaining;
    // Example: blockAlign 8, 1004 bytes left, MinBufferFrames 64: 64 frames (512 bytes), then 61
    // frames (488), then 4 bytes, fewer than a block, are skipped and the frame completes.
    const ULONG frames = std::min(remaining / blockAlign, configuration_.MinBufferFrames);
    ULONG bytes = frames * blockAlign;
    if (frames == 0) {
      // Less than a block is left (or the frame is empty): nothing of it can be written.
      bytes = remaining;
      InterlockedExchange(&pendingBytes_, 0);
      CompleteFirstClone();
    } else {
      AddWriteOffset(bytes);
      bufferTable_[0] = leadingEdge->OffsetIn.Data;
      client_->SetBuffer(bufferTable_, frames);
      // Counted before the write so a progress callback that comes at once finds it outstanding.
      InterlockedIncrement(&outstanding_);
      const bool wasRunning = client_->IsRunning();
      // An answer other than E_PENDING means the client took the write at once: its bytes are
      // accounted here, and the clone completes when none are left; E_PENDING leaves it for
      // OnRenderProgress.
      if (registry->WriteRenderClient(client_) != E_PENDING && TakeWrittenBytes(static_cast<LONG>(bytes)) == 0) {
        CompleteFirstClone();
      }
      // The write that starts the client tells the context this pin now plays.
      if (!wasRunning && client_->IsRunning()) context_->OnPinStateChange(true, pin_);
    }
    if (bytes == 0) {
      // An empty frame: ejecting moves the leading edge on, unlocked.
      KsStreamPointerUnlock(leadingEdge, TRUE);
      return false;
    }
    // A failed advance ends the loop with a false answer, so the caller does not unlock.
    if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leadingEdge, bytes, 0, FALSE))) return false;
    // An outstanding write ends the loop with the edge locked; otherwise the next block, or with
    // newFrames the next frame, follows.
    if (outstanding_ != 0) return true;
  }
}

// A write the client took: its bytes are played and leave the frame's pending bytes, and only then
// is it no longer outstanding. Answers the bytes of the frame still to write.
LONG WaveRenderPin::TakeWrittenBytes(LONG bytes) {
  // InterlockedExchangeAdd answers the value before the add, so subtracting again gives the new
  // one: 1004 pending, 512 written, 492 answered.
  const LONG pending = InterlockedExchangeAdd(&pendingBytes_, -bytes) - bytes;
  AddPlayOffset(static_cast<ULONGLONG>(bytes));
  InterlockedDecrement(&outstanding_);
  return pending;
}

// Under the client lock, with the client's buffer still the outstanding write's.
void WaveRenderPin::ResendWrite() {
  StreamClientRegistry* registry = Registry();
  // E_PENDING means the client holds the write again, and OnRenderProgress will account it.
  if (registry == nullptr || registry->WriteRenderClient(client_) == E_PENDING) return;
  // The byte count comes from the client's buffer frames, which are still the dropped write's.
  if (TakeWrittenBytes(static_cast<LONG>(client_->GetBufferFrames() * BlockAlign())) <= 0) {
    InterlockedExchange(&pendingBytes_, 0);
    CompleteFirstClone();
  }
}

// The client finished the outstanding write. This comes under the registry's list lock, where no
// write may start, so the frame's next write is left to processing, attempted as a DPC.
void WaveRenderPin::OnRenderProgress(RenderStreamClient& client) {
  // Progress of another client, or with nothing outstanding, is ignored.
  if (&client != client_ || outstanding_ == 0) return;
  const LONG pending = TakeWrittenBytes(static_cast<LONG>(client.GetBufferFrames() * BlockAlign()));
  // A finished frame, or a device that can no longer stream, ends the frame: its rest is dropped
  // and its clone deleted.
  if (pending <= 0 || !CanStream()) {
    InterlockedExchange(&pendingBytes_, 0);
    CompleteFirstClone();
  }
  NotePositionChange();
  // Processing resumes only once no write is out, the condition ProcessFrames waits on.
  if (State() == KSSTATE_RUN && outstanding_ == 0) KsPinAttemptProcessing(pin_, TRUE);
}

// Reconfigures the client for the new format; the result is not used.
void WaveRenderPin::OnFormatChange(RenderStreamClient&, ULONG) { ApplyFormat(); }
