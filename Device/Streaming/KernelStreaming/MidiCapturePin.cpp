/*
 * Drives a kernel-streaming MIDI capture pin through its state changes and moves messages from a
 * reader into cloned frames. SetDeviceState opens the reader and clock when going from STOP to
 * ACQUIRE, and arms the reader at RUN. It completes the waiting destinations when leaving RUN and
 * at STOP. Process clones leading-edge frames under the state lock, then reads either at once at
 * PASSIVE_LEVEL or through a device work item that holds a reference on the pin. Each written
 * message completes one clone, and readsInProgress_ tells IsListening to hold back while a read
 * pass runs. Where both locks are taken, the state lock comes before the clone lock.
 */
#include "Device/Streaming/KernelStreaming/MidiCapturePin.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/KsStreaming.h"

namespace {

constexpr ULONG DirectMusicReadLimit = 44;
constexpr ULONG OldMidiReadLimit = 4;
constexpr ULONG MidiReadLimit = 256;

// Callback for IsAnyMidiFilterActive: it treats the context as a FilterBase and asks whether the
// pin address, passed as a word, is among its capture pins.
bool IsListedCapturePin(PVOID filterContext, ULONG_PTR pin) {
  return static_cast<FilterBase*>(filterContext)->HasCapturePin(reinterpret_cast<PKSPIN>(pin));
}

}  // namespace

// Only the create, close, process, data-format and device-state slots are filled; reset, connect,
// disconnect, clock and allocator stay null.
const KSPIN_DISPATCH MidiCapturePin::Dispatch = {DispatchCreate, DispatchClose, Process, nullptr, SetDataFormat,
                                                 SetDeviceState, nullptr,       nullptr, nullptr, nullptr};

// Examples: DirectMusic gives 44 whatever the version; MIDI on 0x05010000 gives 4, and on
// 0x06000000 gives 256.
ULONG MidiCapturePin::ReadLimit(MidiStreamFormat format, ULONG systemVersion) {
  if (format == MidiStreamFormat::DirectMusic) return DirectMusicReadLimit;
  return systemVersion < LargeReadNtddiVersion ? OldMidiReadLimit : MidiReadLimit;
}

ULONG MidiCapturePin::EventsPerPass(MidiStreamFormat format) { return format == MidiStreamFormat::DirectMusic ? 1 : 8; }

// format_ comes from the MidiPin base, so it is set before eventsPerPass_ uses it; with no context
// the version is 0, which selects the 4-byte MIDI limit.
MidiCapturePin::MidiCapturePin(PKSPIN pin)
    : MidiPin(pin),
      eventsPerPass_(EventsPerPass(format_)),
      systemVersion_(context_ != nullptr ? static_cast<ULONG>(context_->GetNtddiVersion()) : 0) {
  readLimit_ = ReadLimit(format_, systemVersion_);
}

MidiCapturePin::~MidiCapturePin() = default;

NTSTATUS MidiCapturePin::DispatchCreate(PKSPIN pin, PIRP) {
  // The object is put in non-paged pool because spin-lock holders and the listener callbacks touch
  // it at DISPATCH_LEVEL.
  return Attach(pin, new (NonPagedPoolNx, ContextTag) MidiCapturePin(pin), true);
}

NTSTATUS MidiCapturePin::DispatchClose(PKSPIN pin, PIRP) { return Detach(pin, true); }

NTSTATUS MidiCapturePin::SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState) {
  auto* capture = static_cast<MidiCapturePin*>(FromPin(pin));
  // A pin without an attached object accepts every state change.
  if (capture == nullptr) return STATUS_SUCCESS;
  // The new state is stored before the per-state work, so later checks of State() already see it.
  capture->StoreState(toState);
  switch (toState) {
    case KSSTATE_STOP:
      capture->ReleaseClones();
      capture->ClosePort();
      break;
    case KSSTATE_ACQUIRE:
      // ACQUIRE reached from PAUSE keeps the existing reader; only the climb from STOP opens one.
      if (fromState == KSSTATE_STOP) capture->OpenPort();
      break;
    case KSSTATE_PAUSE:
      // Destinations are made only at RUN, so only leaving RUN has clones to complete.
      if (fromState == KSSTATE_RUN) capture->ReleaseClones();
      break;
    case KSSTATE_RUN:
      // The base that WriteMidiCaptureEvent gets together with each message's time.
      capture->startTime_ = PerformanceCounter100ns();
      if (MidiClientRegistry* registry = capture->Registry()) registry->SetReaderActive(capture->Reader(), true);
      break;
  }
  return STATUS_SUCCESS;
}

void MidiCapturePin::OpenPort() {
  IKsReferenceClock* clock = nullptr;
  // Without a reference clock, clock_ stays null and frames are later stamped with clock time 0.
  if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin_, &clock))) clock = nullptr;
  clock_ = clock;
  MidiClientRegistry* registry = Registry();
  // With no registry or a negative port index no reader exists, and Process then never reads.
  if (registry == nullptr || portIndex_ < 0) return;
  MidiReader* reader = registry->CreateReader(this, static_cast<ULONG>(portIndex_));
  // The reader is built outside the lock and published under it, so Process sees either null or
  // the finished reader.
  QueuedSpinLockHold hold(stateLock_);
  port_ = reader;
}

void MidiCapturePin::ClosePort() {
  MidiReader* reader = nullptr;
  {
    // port_ is cleared under the state lock before destruction, so ReadMessages and Process, which
    // compare against Reader() under that lock, stop using the reader before it is destroyed.
    QueuedSpinLockHold hold(stateLock_);
    reader = Reader();
    port_ = nullptr;
  }
  if (clock_ != nullptr) {
    clock_->Release();
    clock_ = nullptr;
  }
  if (MidiClientRegistry* registry = Registry()) registry->DestroyReader(reader);
}

void MidiCapturePin::ReleaseClones() {
  MidiClientRegistry* registry = Registry();
  // The reader is switched off first; then every clone is emptied and completed with
  // ReleaseStatus().
  if (IsActive() && registry != nullptr) registry->SetReaderActive(Reader(), false);
  const NTSTATUS status = ReleaseStatus();
  QueuedSpinLockHold hold(cloneLock_);
  // DeleteCloneLocked removes the first clone, so each turn sees a new first one, until none is
  // left.
  while (KSSTREAM_POINTER* clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    clone->StreamHeader->DataUsed = 0;
    DeleteCloneLocked(clone, status);
  }
}

NTSTATUS MidiCapturePin::Process(PKSPIN pin) {
  auto* capture = static_cast<MidiCapturePin*>(FromPin(pin));
  if (capture == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  const KIRQL irql = KeGetCurrentIrql();
  MidiReader* reader = nullptr;
  {
    QueuedSpinLockHold hold(capture->stateLock_);
    if (capture->IsDeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
    // Outside RUN the frames stay queued for a later Process.
    if (capture->State() != KSSTATE_RUN) return STATUS_PENDING;
    capture->PrepareDestinations();
    // The reader is looked at only under the state lock: a stop may destroy it once it is released.
    if (capture->Reader() != nullptr && capture->Reader()->Queue().HasPendingMessage()) reader = capture->Reader();
  }
  // The read runs after the state lock is dropped, because ReadMessages takes that lock itself and
  // checks the reader again.
  if (reader != nullptr) capture->ReadOrQueue(reader, irql);
  return STATUS_SUCCESS;
}

void MidiCapturePin::PrepareDestinations() {
  KSSTREAM_POINTER* leading = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
  if (leading == nullptr) return;
  // At most 128 frames per call. Each is emptied and cloned with OnCloneCancelled, and the clone
  // is unlocked so it waits as a destination.
  for (ULONG prepared = 0; prepared < MaxDestinationsPerPass; ++prepared) {
    leading->StreamHeader->DataUsed = 0;
    {
      // A message from the USB completion may take the destination as soon as it is listed.
      QueuedSpinLockHold clones(cloneLock_);
      KSSTREAM_POINTER* clone = nullptr;
      if (!NT_SUCCESS(KsStreamPointerClone(leading, OnCloneCancelled, 0, &clone))) break;
      KsStreamPointerUnlock(clone, FALSE);
    }
    // The end of the queued frames leaves the leading edge unlocked.
    if (!NT_SUCCESS(KsStreamPointerAdvance(leading))) return;
  }
  KsStreamPointerUnlock(leading, FALSE);
}

void MidiCapturePin::OnCloneCancelled(KSSTREAM_POINTER* clone) {
  auto* capture = static_cast<MidiCapturePin*>(FromPin(clone->Pin));
  // Deletion under the clone lock cannot race a read pass or IsListening that is using the first
  // clone.
  QueuedSpinLockHold hold(capture->cloneLock_);
  KsStreamPointerDelete(clone);
}

bool MidiCapturePin::HasDestinations() {
  QueuedSpinLockHold hold(cloneLock_);
  return KsPinGetFirstCloneStreamPointer(pin_) != nullptr;
}

void MidiCapturePin::ReadOrQueue(MidiReader* reader, KIRQL irql) {
  if (irql == PASSIVE_LEVEL) {
    ReadMessages(reader);
    return;
  }
  QueueRead(reader);
}

void MidiCapturePin::QueueRead(MidiReader* reader) {
  if (context_ == nullptr) return;
  // The reference keeps the pin alive until OnReadWork or OnReadWorkSkipped releases it, or is
  // dropped here at once if queuing fails.
  AddRef();
  DeviceWorkArguments arguments;
  arguments.Words[0] = reinterpret_cast<ULONG_PTR>(reader);
  if (!QueueDeviceWork(*context_, ReadWorkTag, OnReadWork, this, arguments, OnReadWorkSkipped)) Release();
}

void MidiCapturePin::OnReadWork(DeviceWorkRecord& record) {
  auto* capture = static_cast<MidiCapturePin*>(record.Owner);
  auto* reader = reinterpret_cast<MidiReader*>(record.Arguments[0]);
  if (capture->context_->IsAnyMidiFilterActive(IsListedCapturePin, reinterpret_cast<ULONG_PTR>(capture->pin_))) {
    capture->ReadMessages(reader);
  }
  capture->Release();
}

void MidiCapturePin::OnReadWorkSkipped(DeviceWorkRecord& record) { static_cast<MidiCapturePin*>(record.Owner)->Release(); }

void MidiCapturePin::ReadMessages(MidiReader* reader) {
  QueuedSpinLockHold state(stateLock_);
  if (State() != KSSTATE_RUN || reader == nullptr || reader != Reader()) return;
  // The queue is drained only when this is the sole pass and no producer is in the middle of
  // adding; otherwise nothing is taken here.
  const LONG passes = InterlockedIncrement(&readsInProgress_);
  const LONG added = reader->MessagesAdded();
  const LONG producers = reader->ProducersAtWork();
  if (producers == 0 && passes == 1) {
    // A pass takes at most eventsPerPass_ messages, for example 8 for MIDI, and stops early when
    // the queue empties.
    for (ULONG events = 0; events < eventsPerPass_ && reader->Queue().HasPendingMessage(); ++events) {
      QueuedSpinLockHold clones(cloneLock_);
      KSSTREAM_POINTER* clone = KsPinGetFirstCloneStreamPointer(pin_);
      // A missing destination, or one that will not lock, ends the pass and leaves the messages
      // queued.
      if (clone == nullptr || !NT_SUCCESS(KsStreamPointerLock(clone))) break;
      if (!ReadOneLocked(reader, clone)) break;
    }
  }
  InterlockedDecrement(&readsInProgress_);
  // More work is assumed if a producer was busy, messages remain, or the added count moved during
  // the pass; a read is queued again only if a destination waits.
  const bool more = producers != 0 || reader->Queue().HasPendingMessage() || reader->MessagesAdded() != added;
  if (more && HasDestinations()) QueueRead(reader);
}

bool MidiCapturePin::ReadOneLocked(MidiReader* reader, KSSTREAM_POINTER* clone) {
  const ULONG longest = LongestMidiCaptureMessage(format_, clone->OffsetOut.Remaining);
  // Example: at a limit of 4, a destination whose longest fitting message is 20 bytes gets 4; at
  // 256 and 300, it gets 256.
  const ULONG length = longest < readLimit_ ? longest : readLimit_;
  // Sized for the largest limit, so any readLimit_ fits.
  UCHAR bytes[MidiReadLimit];
  LONGLONG time = 0;
  UCHAR shortMessage = 0;
  // A length of 0 is handled like a message too large for the frame.
  const LONG read = length != 0 ? reader->Read(&time, bytes, length, &shortMessage) : E_INVALIDARG;
  if (read > 0) {
    WriteEventLocked(clone, time, bytes, static_cast<ULONG>(read), shortMessage != 0);
    return true;
  }
  // Returning true moves the pass on to the next destination.
  if (read == E_INVALIDARG) {
    // The frame cannot hold the next message, which stays queued for the next frame.
    clone->StreamHeader->DataUsed = 0;
    DeleteCloneLocked(clone, STATUS_SUCCESS);
    return true;
  }
  // Any other result leaves the destination waiting, unlocked, and ends the pass.
  KsStreamPointerUnlock(clone, FALSE);
  return false;
}

HRESULT MidiCapturePin::WriteEventLocked(KSSTREAM_POINTER* clone, LONGLONG time, const UCHAR* bytes, ULONG count,
                                         bool complete) {
  if (clone == nullptr || bytes == nullptr || count == 0) return E_INVALIDARG;
  // Without room nothing is written, and the clone stays locked for the caller to handle.
  if (clone->OffsetOut.Remaining == 0) return E_FAIL;
  ULONG used = 0;
  const HRESULT result = WriteMidiCaptureEvent(format_, clone->OffsetOut.Data, clone->OffsetOut.Remaining, time,
                                               startTime_, bytes, count, complete, &used);
  if (FAILED(result)) return result;
  KSSTREAM_HEADER* header = clone->StreamHeader;
  header->DataUsed = used;
  header->Duration = 0;
  header->PresentationTime.Numerator = 1;
  header->PresentationTime.Denominator = 1;
  const LONGLONG clockTime = clock_ != nullptr ? clock_->GetTime() : 0;
  // The stamp depends on the format, on whether a clock exists, on the clock's current time and on
  // the message time.
  const MidiCaptureStamp stamp = StampMidiCaptureFrame(format_, clock_ != nullptr, clockTime, time);
  header->PresentationTime.Time = stamp.Time;
  header->OptionsFlags = stamp.Options;
  // Deleting the clone releases its hold on the frame, which completes with the data written.
  KsStreamPointerDelete(clone);
  return S_OK;
}

LONG MidiCapturePin::IsListening(MidiReader* reader, LONGLONG time, const UCHAR* bytes, ULONG count, bool complete) {
  // Returns 0 after writing the message, and also when the reader is not this pin's or the message
  // is empty; it returns 1 when the message could not be written now.
  if (Reader() == nullptr || reader != Reader() || count == 0) return 0;
  // While a read pass runs, this message is not written ahead of the queued ones the pass is
  // taking.
  if (readsInProgress_ != 0) return 1;
  QueuedSpinLockHold hold(cloneLock_);
  KSSTREAM_POINTER* clone = KsPinGetFirstCloneStreamPointer(pin_);
  if (clone == nullptr || !NT_SUCCESS(KsStreamPointerLock(clone))) return 1;
  if (SUCCEEDED(WriteEventLocked(clone, time, bytes, count, complete))) return 0;
  // The frame cannot hold the message: it completes empty and the message is queued.
  clone->StreamHeader->DataUsed = 0;
  DeleteCloneLocked(clone, STATUS_SUCCESS);
  return 1;
}

void MidiCapturePin::OnCaptureData(MidiReader* reader) {
  if (reader == nullptr || reader != Reader()) return;
  // With no waiting destination nothing is queued; the next Process reads once it has made
  // destinations.
  if (HasDestinations()) QueueRead(reader);
}

// The configuration id is ignored; the reader's current configuration is taken.
void MidiCapturePin::OnCaptureConfiguration(MidiReader* reader, ULONG) { TakeCurrentConfiguration(reader); }
