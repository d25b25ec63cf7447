#include "Device/Streaming/KernelStreaming/MidiRenderPin.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Ks/KsStreaming.h"

namespace {

// What a render clone remembers: the data of the event it holds the frame for.
PVOID& SentDataOf(KSSTREAM_POINTER* clone) { return *static_cast<PVOID*>(clone->Context); }

}  // namespace

const KSPIN_DISPATCH MidiRenderPin::Dispatch = {DispatchCreate, DispatchClose, Process, nullptr, SetDataFormat,
                                                SetDeviceState, nullptr,       nullptr, nullptr, nullptr};

MidiRenderPin::MidiRenderPin(PKSPIN pin) : MidiPin(pin) {}

NTSTATUS MidiRenderPin::DispatchCreate(PKSPIN pin, PIRP) {
  return Attach(pin, new (NonPagedPoolNx, ContextTag) MidiRenderPin(pin), false);
}

NTSTATUS MidiRenderPin::DispatchClose(PKSPIN pin, PIRP) { return Detach(pin, false); }

NTSTATUS MidiRenderPin::SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState) {
  auto* render = static_cast<MidiRenderPin*>(FromPin(pin));
  if (render == nullptr) return STATUS_SUCCESS;
  render->StoreState(toState);
  MidiClientRegistry* registry = render->Registry();
  switch (toState) {
    case KSSTATE_STOP:
      render->ClosePort();
      render->DrainFrames();
      break;
    case KSSTATE_ACQUIRE:
      if (fromState == KSSTATE_STOP && registry != nullptr && render->portIndex_ >= 0) {
        MidiWriter* writer = registry->CreateWriter(render, static_cast<ULONG>(render->portIndex_));
        QueuedSpinLockHold hold(render->stateLock_);
        render->port_ = writer;
      }
      break;
    case KSSTATE_PAUSE:
      if (fromState == KSSTATE_RUN && registry != nullptr) registry->DeactivateWriter(render->Writer());
      break;
    case KSSTATE_RUN:
      break;
  }
  return STATUS_SUCCESS;
}

void MidiRenderPin::ClosePort() {
  MidiWriter* writer = nullptr;
  {
    QueuedSpinLockHold hold(stateLock_);
    writer = Writer();
    port_ = nullptr;
  }
  if (MidiClientRegistry* registry = Registry()) registry->DestroyWriter(writer);
}

void MidiRenderPin::DrainFrames() {
  const NTSTATUS status = ReleaseStatus();
  QueuedSpinLockHold hold(cloneLock_);
  if (KSSTREAM_POINTER* leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED)) {
    do {
      if (!NT_SUCCESS(status)) KsStreamPointerSetStatusCode(leading, status);
    } while (NT_SUCCESS(KsStreamPointerAdvance(leading)));
  }
  // With the writer gone nothing refers to the frames' data any more.
  while (KSSTREAM_POINTER* clone = KsPinGetFirstCloneStreamPointer(pin_)) DeleteCloneLocked(clone, status);
}

NTSTATUS MidiRenderPin::Process(PKSPIN pin) {
  auto* render = static_cast<MidiRenderPin*>(FromPin(pin));
  if (render == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  QueuedSpinLockHold hold(render->stateLock_);
  if (render->IsDeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
  if (render->State() != KSSTATE_RUN) return STATUS_PENDING;
  return render->ProcessFrames();
}

NTSTATUS MidiRenderPin::ProcessFrames() {
  KSSTREAM_POINTER* leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  if (leading == nullptr) return STATUS_PENDING;
  MidiWriter* writer = Writer();
  for (;;) {
    const KSSTREAM_HEADER* header = leading->StreamHeader;
    const KSSTREAM_POINTER_OFFSET& in = leading->OffsetIn;
    const ULONG offset = in.Count - in.Remaining;
    UCHAR* frame = in.Data - offset;
    const bool timeValid = (header->OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
    const MidiRenderEvent event = ParseMidiRenderEvent(format_, frame, in.Count, offset, timeValid,
                                                       header->PresentationTime.Time, PerformanceCounter100ns());
    if (!event.Found) {
      // The end of the queued frames leaves the leading edge unlocked.
      if (!NT_SUCCESS(KsStreamPointerAdvance(leading))) return STATUS_PENDING;
      continue;
    }
    PVOID data = frame + event.DataOffset;
    {
      // A release may look for this clone as soon as it is listed.
      QueuedSpinLockHold clones(cloneLock_);
      KSSTREAM_POINTER* clone = nullptr;
      if (!NT_SUCCESS(KsStreamPointerClone(leading, nullptr, sizeof(PVOID), &clone))) break;
      SentDataOf(clone) = data;
    }
    // Without a writer (none could be had) the event is dropped and its frame completes.
    const LONG answer = writer != nullptr ? writer->Send(event.Time, data, event.Length) : 0;
    if (answer != 1) DeleteCloneOf(data);
    // An event refused while the writer is stale is sent again from its header on the next pass.
    if (answer == E_PENDING) break;
    if (answer < 0) {
      // The writer holds all it may: the frame fails, what it queued before stays queued.
      KsStreamPointerSetStatusCode(leading, STATUS_INSUFFICIENT_RESOURCES);
      if (!NT_SUCCESS(KsStreamPointerAdvance(leading))) return STATUS_PENDING;
      continue;
    }
    if (!NT_SUCCESS(KsStreamPointerAdvanceOffsets(leading, event.NextOffset - offset, 0, FALSE))) return STATUS_PENDING;
  }
  KsStreamPointerUnlock(leading, FALSE);
  return STATUS_PENDING;
}

bool MidiRenderPin::DeleteCloneOf(PVOID data) {
  // Data let go of after the device went (the writer's queue emptied at stop) never reached it.
  const NTSTATUS status = ReleaseStatus();
  QueuedSpinLockHold hold(cloneLock_);
  for (KSSTREAM_POINTER* clone = KsPinGetFirstCloneStreamPointer(pin_); clone != nullptr;
       clone = KsStreamPointerGetNextClone(clone)) {
    if (SentDataOf(clone) != data) continue;
    DeleteCloneLocked(clone, status);
    return true;
  }
  return false;
}

void MidiRenderPin::OnBufferSent(MidiWriter*, PVOID data) { DeleteCloneOf(data); }

void MidiRenderPin::OnRenderConfiguration(MidiWriter* writer, ULONG) {
  TakeCurrentConfiguration(writer);
  // Events refused while the writer was stale are sent now.
  if (State() == KSSTATE_RUN) KsPinAttemptProcessing(pin_, TRUE);
}
