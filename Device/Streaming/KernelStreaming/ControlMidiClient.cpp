/*
 * Puts the MIDI client into effect over the device model's MIDI client registry: port requests
 * take the client's mutex through ClientHold, whose constructor refreshes the configuration copy
 * so client indices always resolve against the registry's current configuration, and whose release
 * re-checks the stale flag. Capture data flows from a reader's OnCaptureData callback into the
 * oldest pended read of its port, or straight into the caller's buffer when a read finds data
 * waiting. A written buffer stays locked in a write slot until OnBufferSent, a refused send or a
 * port close flips its first byte and frees it. portsLock_ guards what callbacks read, and
 * eventLock_ guards the client event they signal.
 */
#include "Device/Streaming/KernelStreaming/ControlMidiClient.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Ks/KsIrpQueue.h"

#include <cstring>

namespace {

// The caller's buffer locked in `mode` for `operation`, or null with the status: a buffer that is
// not the caller's memory (or not writable where it must be) is an invalid parameter.
PMDL LockCallerBuffer(PVOID address, ULONG length, KPROCESSOR_MODE mode, LOCK_OPERATION operation, NTSTATUS* status) {
  // The MDL has no IRP and is not chained, so its owner frees it: on success the caller, through
  // UnlockBuffer.
  PMDL mdl = IoAllocateMdl(address, length, FALSE, FALSE, nullptr);
  if (mdl == nullptr) {
    *status = STATUS_INSUFFICIENT_RESOURCES;
    return nullptr;
  }
  // A failed probe leaves nothing locked, so only the MDL is freed; every probe failure is
  // reported as the same invalid parameter.
  if (!NT_SUCCESS(MmProbeAndLockPages(mdl, mode, operation))) {
    IoFreeMdl(mdl);
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  *status = STATUS_SUCCESS;
  return mdl;
}

PVOID MapBuffer(PMDL mdl) {
  // BugCheckOnFailure is FALSE, so a failed mapping returns null; ReadInto then leaves the result
  // zero and WriteMidi unlocks and reports insufficient resources.
  return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
}

void UnlockBuffer(PMDL mdl) {
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

// The port of the `index`-th negative group id among the first `count` ports.
bool FindHiddenPort(const LONG* groups, ULONG count, ULONG index, ULONG* physical) {
  // An index at or past MidiClientPorts can never name a client port. Example: groups {3, -1, -2,
  // 5, -7}, index 1: port 1 is hidden index 0, port 2 matches, physical 2.
  if (groups == nullptr || index >= MidiClientPorts) return false;
  ULONG seen = 0;
  for (ULONG port = 0; port < count; ++port) {
    if (groups[port] >= 0) continue;
    // Post-increment compares the hidden ports seen before this one, so index 0 names the first
    // negative group id.
    if (seen++ != index) continue;
    *physical = port;
    return true;
  }
  return false;
}

ULONG CountHiddenPorts(const LONG* groups, ULONG count) {
  ULONG hidden = 0;
  for (ULONG port = 0; groups != nullptr && port < count; ++port) hidden += groups[port] < 0 ? 1 : 0;
  // Capped so the count never exceeds the client index range; for {-1, 2, -3} the count is 2.
  return hidden < MidiClientPorts ? hidden : MidiClientPorts;
}

}  // namespace

class ControlMidiClient::ClientHold {
 public:
  // Waits without a timeout, then refreshes, so every holder works on ports that belong to the
  // registry's current configuration; the destructor goes through Release, not KeReleaseMutex, so
  // a stale mark set meanwhile is acted on.
  explicit ClientHold(ControlMidiClient& client) : client_(client) {
    KeWaitForSingleObject(&client_.mutex_, Executive, KernelMode, FALSE, nullptr);
    client_.Refresh();
  }
  ~ClientHold() { client_.Release(); }
  ClientHold(const ClientHold&) = delete;
  ClientHold& operator=(const ClientHold&) = delete;

 private:
  ControlMidiClient& client_;
};

// Each port gets an empty pending-read queue with its own lock, and a thru route of -1 because 0
// is a valid physical port.
ControlMidiClient::ControlMidiClient(KsDeviceContext* device) : device_(device) {
  for (ULONG port = 0; port < MidiClientPorts; ++port) {
    InitializeListHead(&pendingReads_[port]);
    KeInitializeSpinLock(&pendingReadLocks_[port]);
    thruRoutes_[port] = -1;
  }
  KeInitializeSpinLock(&portsLock_);
  KeInitializeSpinLock(&eventLock_);
  KeInitializeMutex(&mutex_, 0);
  // The first Refresh then copies any configuration whose id differs from the empty id.
  configuration_.ConfigurationID = EMPTY_CONFIGURATION_ID;
}

ControlMidiClient::~ControlMidiClient() {
  // Ports close before the client event is dropped, so pended reads complete and buffers are
  // flipped while callbacks can still signal.
  CloseAllPorts();
  if (device_ != nullptr) device_->RaiseDeviceEvent();
  ReleaseEvent();
}

MidiClientRegistry* ControlMidiClient::Registry() const {
  KestrelDevice* model = device_ != nullptr ? device_->DeviceModel() : nullptr;
  return model != nullptr ? model->MidiClients() : nullptr;
}

// ---- the mutex and the configuration ----

bool ControlMidiClient::TryAcquire() {
  // A zero timeout makes this a poll: it succeeds only when the mutex is free at once.
  LARGE_INTEGER now{};
  return KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, &now) == STATUS_SUCCESS;
}

// A notice that found the mutex taken left the ports to the holder: it closes them before it goes.
void ControlMidiClient::Release() {
  // The compare-exchange of 0 with 0 is an atomic read of stale_. When a notice marked the client
  // while it was held, this thread retakes the mutex and closes the ports itself; if another
  // thread got the mutex first, that thread's Release does the same check.
  for (;;) {
    KeReleaseMutex(&mutex_, FALSE);
    if (InterlockedCompareExchange(&stale_, 0, 0) == 0 || !TryAcquire()) return;
    Refresh();
  }
}

void ControlMidiClient::Refresh() {
  // The flag is cleared before the configuration is read, so a notice arriving after this read
  // sets it again and is handled on the next release.
  const bool stale = InterlockedExchange(&stale_, 0) != 0;
  MidiConfigurationBlock current{};
  current.ConfigurationID = EMPTY_CONFIGURATION_ID;
  if (MidiClientRegistry* registry = Registry()) registry->GetMidiConfiguration(&current);
  // Same id and not stale keeps the open ports; a stale client closes them even when the id did
  // not change.
  if (!stale && current.ConfigurationID == configuration_.ConfigurationID) return;
  CloseAllPortsLocked();
  configuration_ = current;
}

void ControlMidiClient::MarkStale() {
  // The flag is set before the try, so either this call or the current holder's Release sees it.
  InterlockedExchange(&stale_, 1);
  if (!TryAcquire()) return;
  Refresh();
  Release();
}

// The reader or writer is this client's: closing every port destroys it, so it is given no id.
void ControlMidiClient::OnCaptureConfiguration(MidiReader*, ULONG) { MarkStale(); }

void ControlMidiClient::OnRenderConfiguration(MidiWriter*, ULONG) { MarkStale(); }

// ---- ports ----

bool ControlMidiClient::FindCapturePort(ULONG index, ULONG* physical) const {
  return FindHiddenPort(configuration_.CapturePortGroupIDs, configuration_.NumCapturePorts, index, physical);
}

bool ControlMidiClient::FindRenderPort(ULONG index, ULONG* physical) const {
  return FindHiddenPort(configuration_.RenderPortGroupIDs, configuration_.NumRenderPorts, index, physical);
}

bool ControlMidiClient::IsSpyPort(ULONG physical) const {
  const MidiConfigurationBlock& c = configuration_;
  // The spy ports are the last NumRenderPorts capture ports: with 6 capture and 2 render ports,
  // physical 4 and 5.
  return c.HasSpyPorts != 0 && c.NumCapturePorts >= c.NumRenderPorts &&
         physical >= c.NumCapturePorts - c.NumRenderPorts && physical < c.NumCapturePorts;
}

ULONG ControlMidiClient::RenderPortCount() {
  ClientHold hold(*this);
  return CountHiddenPorts(configuration_.RenderPortGroupIDs, configuration_.NumRenderPorts);
}

ULONG ControlMidiClient::CapturePortCount() {
  ClientHold hold(*this);
  const MidiConfigurationBlock& c = configuration_;
  const ULONG spies = c.HasSpyPorts != 0 && c.NumCapturePorts >= c.NumRenderPorts ? c.NumRenderPorts : 0;
  // Hidden ports are counted only before the spy ports: with 6 capture and 2 render ports, among
  // physical 0 to 3.
  return CountHiddenPorts(c.CapturePortGroupIDs, c.NumCapturePorts - spies);
}

NTSTATUS ControlMidiClient::OpenRenderPort(ULONG index) {
  if (index >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  MidiClientRegistry* registry = Registry();
  ULONG physical = 0;
  // The slot and the lookup are checked under the mutex, after Refresh, so two opens of one index
  // cannot both create a writer.
  if (registry == nullptr || writers_[index] != nullptr || !FindRenderPort(index, &physical)) return STATUS_UNSUCCESSFUL;
  MidiWriter* writer = registry->CreateWriter(this, physical);
  if (writer == nullptr) return STATUS_UNSUCCESSFUL;
  // Only the store is under the spin lock: callbacks scanning writers_ see the entry either absent
  // or complete.
  QueuedSpinLockHold lock(portsLock_);
  writers_[index] = writer;
  return STATUS_SUCCESS;
}

NTSTATUS ControlMidiClient::OpenCapturePort(ULONG index) {
  if (index >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  MidiClientRegistry* registry = Registry();
  ULONG physical = 0;
  if (registry == nullptr || readers_[index] != nullptr || !FindCapturePort(index, &physical)) return STATUS_UNSUCCESSFUL;
  MidiReader* reader = registry->CreateReader(this, physical);
  if (reader == nullptr) return STATUS_UNSUCCESSFUL;
  {
    QueuedSpinLockHold lock(portsLock_);
    readers_[index] = reader;
  }
  // The model opens the thru route from the render port the spy port mirrors.
  if (IsSpyPort(physical)) {
    device_->DeviceModel()->OpenMidiRenderPort(physical);
    thruRoutes_[index] = static_cast<LONG>(physical);
  }
  // The reader is activated only after its table entry and thru route are set, so OnCaptureData
  // can already find its port.
  registry->SetReaderActive(reader, true);
  return STATUS_SUCCESS;
}

NTSTATUS ControlMidiClient::CloseRenderPort(ULONG index) {
  if (index >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  CloseRenderPortLocked(index);
  return STATUS_SUCCESS;
}

NTSTATUS ControlMidiClient::CloseCapturePort(ULONG index) {
  if (index >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  CloseCapturePortLocked(index);
  return STATUS_SUCCESS;
}

void ControlMidiClient::CloseAllPorts() {
  ClientHold hold(*this);
  CloseAllPortsLocked();
}

void ControlMidiClient::CloseAllPortsLocked() {
  for (ULONG port = 0; port < MidiClientPorts; ++port) CloseCapturePortLocked(port);
  for (ULONG port = 0; port < MidiClientPorts; ++port) CloseRenderPortLocked(port);
}

// The writer goes first: its queued messages let go of their buffers (flipped as sent); what is
// left in the slots was never queued or is flipped here.
void ControlMidiClient::CloseRenderPortLocked(ULONG index) {
  MidiWriter* writer = writers_[index];
  if (writer != nullptr) {
    // DestroyWriter comes before clearing the table, so callbacks during destruction still match
    // this writer.
    Registry()->DestroyWriter(writer);
    QueuedSpinLockHold lock(portsLock_);
    writers_[index] = nullptr;
  }
  // Runs even without a writer, flipping and freeing any buffer left in the port's slots.
  for (ULONG slot = MidiWriteSlots; slot-- > 0;) ReleaseWriteSlot(index, slot);
}

void ControlMidiClient::CloseCapturePortLocked(ULONG index) {
  MidiReader* reader = readers_[index];
  if (reader == nullptr) return;
  // After the reader is destroyed and unlisted, the pended read completes without data, which also
  // frees its locked buffer, and then the thru route is given back.
  Registry()->DestroyReader(reader);
  {
    QueuedSpinLockHold lock(portsLock_);
    readers_[index] = nullptr;
  }
  CompletePendedRead(index, nullptr);
  if (thruRoutes_[index] >= 0) device_->DeviceModel()->CloseMidiRenderPort(static_cast<ULONG>(thruRoutes_[index]));
  thruRoutes_[index] = -1;
}

ULONG ControlMidiClient::OpenRenderMask() {
  ClientHold hold(*this);
  ULONG mask = 0;
  // Example: writers on client ports 0 and 3 give 0x9.
  for (ULONG port = 0; port < MidiClientPorts; ++port) mask |= writers_[port] != nullptr ? 1u << port : 0;
  return mask;
}

ULONG ControlMidiClient::OpenCaptureMask() {
  ClientHold hold(*this);
  ULONG mask = 0;
  for (ULONG port = 0; port < MidiClientPorts; ++port) mask |= readers_[port] != nullptr ? 1u << port : 0;
  return mask;
}

ULONG ControlMidiClient::CaptureDataMask() {
  ClientHold hold(*this);
  ULONG mask = 0;
  for (ULONG port = 0; port < MidiClientPorts; ++port) {
    if (readers_[port] != nullptr && readers_[port]->Queue().HasPendingMessage()) mask |= 1u << port;
  }
  return mask;
}

NTSTATUS ControlMidiClient::GetRenderPortName(ULONG index, MidiPortName* name) { return NamePort(true, index, name); }

NTSTATUS ControlMidiClient::GetCapturePortName(ULONG index, MidiPortName* name) { return NamePort(false, index, name); }

NTSTATUS ControlMidiClient::NamePort(bool render, ULONG index, MidiPortName* name) {
  ClientHold hold(*this);
  ULONG physical = 0;
  if (!(render ? FindRenderPort(index, &physical) : FindCapturePort(index, &physical))) return STATUS_UNSUCCESSFUL;
  // Zeroed first, so a name shorter than 32 units ends with zeros; longer names are cut at 32
  // units.
  std::memset(name, 0, sizeof(*name));
  PWSTR* names = render ? configuration_.RenderPortNames : configuration_.CapturePortNames;
  const LONG* groups = render ? configuration_.RenderPortGroupIDs : configuration_.CapturePortGroupIDs;
  PCWSTR text = names != nullptr ? names[physical] : nullptr;
  constexpr ULONG CopiedUnits = 32;
  for (ULONG i = 0; text != nullptr && i < CopiedUnits && text[i] != 0; ++i) name->Name[i] = text[i];
  name->GroupID = groups[physical];
  return STATUS_SUCCESS;
}

// ---- reading ----

NTSTATUS ControlMidiClient::ReadMidi(PIRP irp, const MidiCallerBuffer& buffer, MidiReadResult* result) {
  *result = MidiReadResult{};
  const ULONG port = buffer.Port;
  if (port >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  MidiReader* reader = readers_[port];
  if (reader == nullptr || buffer.Address == nullptr || buffer.Length == 0) return STATUS_UNSUCCESSFUL;
  {
    KIRQL irql;
    // The queue is looked at under its lock because completion and cancellation change it from
    // other threads.
    KeAcquireSpinLock(&pendingReadLocks_[port], &irql);
    const bool pending = !IsListEmpty(&pendingReads_[port]);
    KeReleaseSpinLock(&pendingReadLocks_[port], irql);
    if (pending) return STATUS_UNSUCCESSFUL;
  }
  // The locked and read length is capped at MidiMaxReadBytes, whatever the caller claims.
  const ULONG length = buffer.Length < MidiMaxReadBytes ? buffer.Length : MidiMaxReadBytes;
  NTSTATUS status = STATUS_SUCCESS;
  // Probed in the request's mode, so a user-mode caller cannot pass kernel addresses.
  PMDL mdl = LockCallerBuffer(buffer.Address, length, irp->RequestorMode, IoWriteAccess, &status);
  if (mdl == nullptr) return status;
  // Data already waiting: read now, unlock, and return the result synchronously.
  if (reader->Queue().HasPendingMessage()) {
    ReadInto(*reader, mdl, result);
    UnlockBuffer(mdl);
    return STATUS_SUCCESS;
  }
  // The MDL is stored before queueing, since whoever removes the request frees the buffer through
  // it.
  irp->Tail.Overlay.DriverContext[1] = mdl;
  // Marked pending before it is queued, because data, a close or a cancel can complete it as soon
  // as it is on the queue.
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&pendingReads_[port], &pendingReadLocks_[port], irp, KsListEntryTail, CancelPendedRead);
  // Data that arrived between the look and the queueing found no request to complete.
  if (reader->Queue().HasPendingMessage()) CompletePendedRead(port, reader);
  return STATUS_PENDING;
}

void ControlMidiClient::ReadInto(MidiReader& reader, PMDL mdl, MidiReadResult* result) {
  auto* mapped = static_cast<UCHAR*>(MapBuffer(mdl));
  if (mapped == nullptr) return;
  LONGLONG time = 0;
  UCHAR shortMessage = 0;
  // The reader gets the mapped length; a negative answer leaves the result zero.
  const LONG read = reader.Read(&time, mapped, MmGetMdlByteCount(mdl), &shortMessage);
  if (read < 0) return;
  result->Time = time;
  result->ByteCount = static_cast<ULONG>(read);
  result->ShortMessage = shortMessage;
}

void ControlMidiClient::CompletePendedRead(ULONG port, MidiReader* reader) {
  // Null when nothing is pended or a cancel already took the request; KsAcquireAndRemove also
  // clears its cancel routine.
  PIRP irp = KsRemoveIrpFromCancelableQueue(&pendingReads_[port], &pendingReadLocks_[port], KsListEntryHead,
                                            KsAcquireAndRemove);
  if (irp == nullptr) return;
  auto mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[1]);
  MidiReadResult result{};
  if (reader != nullptr) ReadInto(*reader, mdl, &result);
  UnlockBuffer(mdl);
  // A request completed without a reader, as on close, succeeds with no bytes returned.
  irp->IoStatus.Information = 0;
  if (reader != nullptr && irp->AssociatedIrp.SystemBuffer != nullptr) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &result, sizeof(result));
    irp->IoStatus.Information = sizeof(result);
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  KsCompletePendingRequest(irp);
}

// The cancelled request's buffer is freed here, since nobody else will take the request.
void ControlMidiClient::CancelPendedRead(PDEVICE_OBJECT device, PIRP irp) {
  // The MDL is read first: once KsCancelRoutine completes the request, the IRP must not be
  // touched.
  auto mdl = static_cast<PMDL>(irp->Tail.Overlay.DriverContext[1]);
  KsCancelRoutine(device, irp);
  UnlockBuffer(mdl);
}

// Every message is accepted (1), whatever its contents.
LONG ControlMidiClient::IsListening(MidiReader*, LONGLONG, const UCHAR*, ULONG, bool) { return 1; }

// Runs at up to DISPATCH_LEVEL. The client event is signalled for any waiting data; the reader's
// index is found under portsLock_, and a reader already taken out of the table completes nothing.
void ControlMidiClient::OnCaptureData(MidiReader* reader) {
  if (!reader->Queue().HasPendingMessage()) return;
  SignalEvent();
  ULONG port = MidiClientPorts;
  {
    QueuedSpinLockHold lock(portsLock_);
    for (ULONG n = 0; n < MidiClientPorts && port == MidiClientPorts; ++n) port = readers_[n] == reader ? n : port;
  }
  if (port < MidiClientPorts) CompletePendedRead(port, reader);
}

// ---- writing ----

NTSTATUS ControlMidiClient::WriteMidi(KPROCESSOR_MODE mode, const MidiCallerBuffer& buffer) {
  const ULONG port = buffer.Port;
  if (port >= MidiClientPorts) return STATUS_UNSUCCESSFUL;
  ClientHold hold(*this);
  MidiWriter* writer = writers_[port];
  if (writer == nullptr) return STATUS_UNSUCCESSFUL;
  // The size check comes first, so a zero-length write succeeds even with a null address.
  if (buffer.Length > MidiMaxWriteBytes) return STATUS_INVALID_PARAMETER;
  if (buffer.Length == 0) return STATUS_SUCCESS;
  if (buffer.Address == nullptr) return STATUS_UNSUCCESSFUL;
  ULONG slot = MidiWriteSlots;
  {
    QueuedSpinLockHold lock(portsLock_);
    // Scans from the last slot down and takes the highest free one: with slots 15 and 14 in use,
    // slot 13.
    for (ULONG s = MidiWriteSlots; s-- > 0 && slot == MidiWriteSlots;) slot = writeSlots_[port][s].Mdl == nullptr ? s : slot;
  }
  if (slot == MidiWriteSlots) return STATUS_UNSUCCESSFUL;
  // The time stamp is taken before the buffer is locked and mapped.
  const LONGLONG time = PerformanceCounter100ns();
  NTSTATUS status = STATUS_SUCCESS;
  // Modify access because the driver writes the first byte back when it lets go.
  PMDL mdl = LockCallerBuffer(buffer.Address, buffer.Length, mode, IoModifyAccess, &status);
  if (mdl == nullptr) return status;
  PVOID mapped = MapBuffer(mdl);
  if (mapped == nullptr) {
    UnlockBuffer(mdl);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  {
    QueuedSpinLockHold lock(portsLock_);
    // Recorded before Send, so an OnBufferSent that runs during Send finds the slot.
    writeSlots_[port][slot] = WriteSlot{mdl, mapped};
  }
  // Anything but "queued" means the driver no longer refers to the buffer.
  const LONG answer = writer->Send(time, mapped, buffer.Length);
  if (answer != 1) ReleaseWriteSlot(port, slot);
  // The writer holds all it may: the caller sees the write refused.
  return answer == E_OUTOFMEMORY ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}

// Matches on writer and on the system address handed to Send; at most one slot is freed, and
// flipping and unlocking happen outside the spin lock.
void ControlMidiClient::OnBufferSent(MidiWriter* writer, PVOID data) {
  WriteSlot taken{};
  {
    QueuedSpinLockHold lock(portsLock_);
    for (ULONG port = 0; port < MidiClientPorts && taken.Mdl == nullptr; ++port) {
      if (writers_[port] != writer) continue;
      for (ULONG slot = MidiWriteSlots; slot-- > 0;) {
        if (writeSlots_[port][slot].Mdl == nullptr || writeSlots_[port][slot].Address != data) continue;
        taken = writeSlots_[port][slot];
        writeSlots_[port][slot] = WriteSlot{};
        break;
      }
    }
  }
  if (taken.Mdl == nullptr) return;
  LetGoOfBuffer(taken.Mdl, taken.Address);
  SignalEvent();
}

void ControlMidiClient::ReleaseWriteSlot(ULONG port, ULONG slot) {
  WriteSlot taken{};
  {
    QueuedSpinLockHold lock(portsLock_);
    // Taking the slot under the lock means only one of OnBufferSent and this call ever frees a
    // given buffer.
    taken = writeSlots_[port][slot];
    writeSlots_[port][slot] = WriteSlot{};
  }
  if (taken.Mdl != nullptr) LetGoOfBuffer(taken.Mdl, taken.Address);
}

// The flip tells the client the buffer is its own again.
void ControlMidiClient::LetGoOfBuffer(PMDL mdl, PVOID address) {
  auto* first = static_cast<UCHAR*>(address);
  *first = static_cast<UCHAR>(~*first);
  UnlockBuffer(mdl);
}

// ---- the client event ----

NTSTATUS ControlMidiClient::RegisterEvent(ULONGLONG handle) {
  ClientHold hold(*this);
  // The first registration wins until ReleaseEvent; a handle whose reference fails stays recorded,
  // so later registrations change nothing.
  if (eventHandle_ != 0) return STATUS_SUCCESS;
  eventHandle_ = handle;
  if (handle == 0) return STATUS_SUCCESS;
  PVOID event = nullptr;
  // Referenced in user mode with EVENT_MODIFY_STATE, so the handle must be an event the caller may
  // set.
  if (!NT_SUCCESS(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)),
                                            EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr))) {
    return STATUS_SUCCESS;
  }
  QueuedSpinLockHold lock(eventLock_);
  event_ = static_cast<PKEVENT>(event);
  return STATUS_SUCCESS;
}

void ControlMidiClient::ReleaseEvent() {
  // The event is swapped out under eventLock_, so a concurrent signal sees it or null, and
  // dereferenced outside the spin lock.
  ClientHold hold(*this);
  PKEVENT event = nullptr;
  {
    QueuedSpinLockHold lock(eventLock_);
    event = event_;
    event_ = nullptr;
  }
  if (event != nullptr) ObDereferenceObject(event);
  eventHandle_ = 0;
}

void ControlMidiClient::SignalEvent() {
  // Held while signalling so ReleaseEvent cannot dereference the event in between.
  QueuedSpinLockHold lock(eventLock_);
  SignalEventIfSet(event_);
}
