/*
 * Runs USB-MIDI event packets over the MIDI bulk or interrupt pipes of a UsbDevice. For input,
 * StartMidiInput gives each MIDI input pipe a fixed set of transfers, each with its own request
 * packet, and submits them. OnInComplete hands each received buffer to the callback and resubmits
 * the same request until a device-level status or the stopping_ flag ends it. StopMidiInput
 * cancels those requests, waits on the pipe's AllDone event, then frees them. For output,
 * AppendMidiPacket packs packets into filling_ and FlushMidiOut sends it through SendOut, with
 * OutInFlight and the same event tracking what is still on its way.
 */
#include "Device/Streaming/Usb/UsbMidiTransport.h"

#include "Device/Streaming/Support/PoolObject.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Usb/UsbIoctl.h"

#include <cstring>

namespace {

// A USB-MIDI event packet: one cable and code-index byte followed by three MIDI bytes.
constexpr ULONG PacketBytes = 4;

bool IsBulkOrInterrupt(const UsbPipe& pipe) {
  return pipe.Information.PipeType == UsbdPipeTypeBulk || pipe.Information.PipeType == UsbdPipeTypeInterrupt;
}
bool IsMidiIn(const UsbPipe& pipe) { return pipe.Endpoint.Midi && pipe.Endpoint.In && IsBulkOrInterrupt(pipe); }
bool IsMidiOut(const UsbPipe& pipe) { return pipe.Endpoint.Midi && pipe.Endpoint.Out && IsBulkOrInterrupt(pipe); }

// Statuses after which an input transfer is not sent again: the device or the request is gone.
bool EndsInput(NTSTATUS status) {
  // Any other failure is counted as an input failure and the transfer is sent again.
  return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
         status == STATUS_INVALID_PARAMETER || status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED;
}

// `relative` is negative, in 100 ns units. The wait's result is dropped, so a timeout looks like a
// signal; callers ask the count again afterwards.
void Wait(KEVENT& event, LONGLONG relative) {
  LARGE_INTEGER timeout{.QuadPart = relative};
  KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout);
}

}  // namespace

UsbMidiTransport::UsbMidiTransport(UsbDevice& usb) : usb_(usb) { KeInitializeSpinLock(&outputLock_); }

// Only the output transfer still being filled is freed here; input transfers are freed by
// StopMidiInput.
UsbMidiTransport::~UsbMidiTransport() { FreeTransfer(filling_); }

// ---- transfers ----

MidiTransfer* UsbMidiTransport::NewTransfer(UsbPipe& pipe, ULONG slot, bool withRequest) {
  // Zero-filled so that FreeTransfer can take a partly built transfer, skipping members still
  // null.
  auto* transfer = static_cast<MidiTransfer*>(AllocateZeroed(NonPagedPoolNx, sizeof(MidiTransfer), MidiTransferTag));
  if (transfer == nullptr) return nullptr;
  transfer->Slot = slot;
  transfer->Pipe = &pipe;
  transfer->Transport = this;
  transfer->Data = static_cast<PUCHAR>(
      AllocateZeroed(NonPagedPoolNx, pipe.Information.MaximumPacketSize, DataBufferTag));
  transfer->Urb = static_cast<PURB>(
      AllocateZeroed(NonPagedPoolNx, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), RequestBlockTag));
  if (withRequest) {
    PDEVICE_OBJECT lower = usb_.Owner().NextDeviceObject();
    transfer->Irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
  }
  // Any failed allocation frees everything made so far.
  if (transfer->Data == nullptr || transfer->Urb == nullptr || (withRequest && transfer->Irp == nullptr)) {
    FreeTransfer(transfer);
    return nullptr;
  }
  return transfer;
}

void UsbMidiTransport::FreeTransfer(MidiTransfer* transfer) {
  if (transfer == nullptr) return;
  if (transfer->Irp != nullptr) IoFreeIrp(transfer->Irp);
  if (transfer->Urb != nullptr) ExFreePoolWithTag(transfer->Urb, RequestBlockTag);
  if (transfer->Data != nullptr) ExFreePoolWithTag(transfer->Data, DataBufferTag);
  ExFreePoolWithTag(transfer, MidiTransferTag);
}

void UsbMidiTransport::BuildBlock(MidiTransfer& transfer, ULONG length) {
  // The block is rebuilt for each resubmission, so the zeroing drops what the bus wrote last time.
  std::memset(transfer.Urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  auto& bulk = transfer.Urb->UrbBulkOrInterruptTransfer;
  bulk.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  bulk.PipeHandle = transfer.Pipe->Information.PipeHandle;
  bulk.TransferBufferLength = length;
  bulk.TransferBuffer = transfer.Data;
  // Input pipes accept a short transfer, so a device that sends fewer bytes than the buffer holds
  // still completes with success.
  bulk.TransferFlags = transfer.Pipe->Endpoint.In ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
}

void UsbMidiTransport::SetUpRequest(MidiTransfer& transfer, PIO_COMPLETION_ROUTINE routine) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(transfer.Irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.Others.Argument1 = transfer.Urb;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  // The routine runs on success, error and cancel. Both routines return
  // STATUS_MORE_PROCESSING_REQUIRED, so this driver, not the I/O manager, keeps the request.
  IoSetCompletionRoutine(transfer.Irp, routine, &transfer, TRUE, TRUE, TRUE);
}

// ---- input ----

NTSTATUS UsbMidiTransport::StartMidiInput(MidiInputCallback* callback, PVOID context) {
  // The callback is replaced even while input runs; only the first start submits transfers.
  callbackContext_ = context;
  callback_ = callback;
  if (inputRunning_) return STATUS_SUCCESS;
  // Clears the flag left by an earlier stop before any completion can read it.
  stopping_ = 0;
  NTSTATUS result = STATUS_SUCCESS;
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    // Starts each output pipe's event signalled while no output is counted.
    if (IsMidiOut(*pipe)) KeSetEvent(&pipe->Midi.AllDone, IO_NO_INCREMENT, FALSE);
    if (!IsMidiIn(*pipe)) continue;
    usb_.ResetPipe(pipe->Information.PipeHandle, false);
    // The guard keeps the count above 0 until both transfers are on their way, so a transfer that
    // fails at once cannot signal the pipe done early.
    pipe->Midi.Outstanding = 1;
    KeClearEvent(&pipe->Midi.AllDone);
    for (ULONG slot = 0; slot < PipeMidiInputTransfers; ++slot) {
      NTSTATUS status = StartInTransfer(*pipe, slot);
      if (!NT_SUCCESS(status) && NT_SUCCESS(result)) result = status;
    }
    // Drops the guard. For example, 1 + 2 transfers makes 3; the guard leaves 2, and the pipe is
    // signalled only when both transfers have ended.
    DoneWithInput(*pipe);
  }
  LARGE_INTEGER settle{.QuadPart = StartSettle};
  // Input is marked running only after the 10 ms settle.
  KeDelayExecutionThread(KernelMode, FALSE, &settle);
  inputRunning_ = 1;
  return result;
}

NTSTATUS UsbMidiTransport::StartInTransfer(UsbPipe& pipe, ULONG slot) {
  MidiTransfer* transfer = NewTransfer(pipe, slot, true);
  if (transfer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  BuildBlock(*transfer, pipe.Information.MaximumPacketSize);
  // Stored before submission so that CancelInTransfers can reach it whatever happens next.
  pipe.Midi.Inputs[slot] = transfer;
  // Counted before the request goes down, so its completion cannot take the count to 0 first.
  InterlockedIncrement(&pipe.Midi.Outstanding);
  SetUpRequest(*transfer, OnInComplete);
  // Without the remove lock the request is never sent. The count is undone here, and the transfer
  // stays in Inputs for the stop to free.
  if (!usb_.Owner().AcquireRemoveLock()) {
    DoneWithInput(pipe);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = IoCallDriver(usb_.Owner().NextDeviceObject(), transfer->Irp);
  // STATUS_PENDING counts as success. On an error the completion still runs and settles the count
  // and the lock.
  return status < 0 ? status : STATUS_SUCCESS;
}

void UsbMidiTransport::DoneWithInput(UsbPipe& pipe) {
  if (InterlockedDecrement(&pipe.Midi.Outstanding) == 0) KeSetEvent(&pipe.Midi.AllDone, IO_NO_INCREMENT, FALSE);
}

NTSTATUS UsbMidiTransport::OnInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* transfer = static_cast<MidiTransfer*>(context);
  // A context that does not match the request is left untouched.
  if (transfer == nullptr || transfer->Irp != irp) return STATUS_MORE_PROCESSING_REQUIRED;
  UsbMidiTransport& self = *transfer->Transport;
  UsbPipe& pipe = *transfer->Pipe;
  InterlockedIncrement(&self.counts_.InputTransfers);
  // Whatever the status: a failed transfer hands over the bytes it moved, which are none.
  ULONG moved = transfer->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  // Keeps the length handed to the callback within the data buffer.
  if (moved > pipe.Information.MaximumPacketSize) moved = pipe.Information.MaximumPacketSize;
  MidiInputCallback* callback = self.callback_;
  // The reserved argument is always 0.
  if (callback != nullptr) callback(self.callbackContext_, 0, transfer->Data, moved);
  NTSTATUS status = irp->IoStatus.Status;
  if (!NT_SUCCESS(status)) InterlockedIncrement(EndsInput(status) ? &self.counts_.InputStops : &self.counts_.InputFailures);
  if (!EndsInput(status)) {
    // The same request is reused for the next read, keeping its remove-lock reference and its
    // count.
    IoReuseIrp(irp, STATUS_SUCCESS);
    BuildBlock(*transfer, pipe.Information.MaximumPacketSize);
    SetUpRequest(*transfer, OnInComplete);
    // Read after the packet was made ready again: a stop that cancels from now on finds it marked
    // cancelled when the bus takes it, and one that came before is seen here.
    if (InterlockedCompareExchange(&self.stopping_, 0, 0) == 0) {
      IoCallDriver(self.usb_.Owner().NextDeviceObject(), irp);
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
  }
  // Ending: the lock taken at submission and the count go, but the request stays in Inputs so the
  // stop can cancel and free it.
  self.usb_.Owner().ReleaseRemoveLock();
  DoneWithInput(pipe);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void UsbMidiTransport::CancelInTransfers(UsbPipe& pipe) {
  for (MidiTransfer* transfer : pipe.Midi.Inputs) {
    if (transfer != nullptr && transfer->Irp != nullptr) IoCancelIrp(transfer->Irp);
  }
  // No timeout: freeing before every completion has ended would leave completions on freed
  // transfers.
  KeWaitForSingleObject(&pipe.Midi.AllDone, Executive, KernelMode, FALSE, nullptr);
  for (MidiTransfer*& transfer : pipe.Midi.Inputs) {
    FreeTransfer(transfer);
    // Cleared so that the next start, stop or cancel sees empty slots.
    transfer = nullptr;
  }
}

void UsbMidiTransport::StopMidiInput() {
  if (!inputRunning_) return;
  // Set before any cancel, so completions from here on end instead of resubmitting.
  InterlockedExchange(&stopping_, 1);
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (IsMidiOut(*pipe)) {
      // The count is asked as well as the event: a completion may set the event just after a flush
      // cleared it.
      if (OutputInFlight(*pipe) > 0) Wait(pipe->Midi.AllDone, OutputStopTimeout);
      if (OutputInFlight(*pipe) > 0) {
        // Resetting the pipe makes the device's pending output transfers complete, then the wait
        // is given one more second.
        usb_.ResetPipe(pipe->Information.PipeHandle, false);
        Wait(pipe->Midi.AllDone, OutputStopTimeout);
      }
    } else if (IsMidiIn(*pipe)) {
      CancelInTransfers(*pipe);
    }
  }
  inputRunning_ = 0;
}

// ---- output ----

LONG UsbMidiTransport::GetMidiOutInFlight() {
  // Uses the pipe of the transfer being filled if there is one, else the first MIDI output pipe; 0
  // when there is none.
  UsbPipe* pipe = filling_ != nullptr ? filling_->Pipe : usb_.FindMidiOutPipe();
  return pipe == nullptr ? 0 : pipe->Midi.OutInFlight;
}

NTSTATUS UsbMidiTransport::AppendMidiPacket(const UCHAR packet[4], ULONG cable) {
  if (packet == nullptr) return STATUS_INVALID_PARAMETER;
  // A cable past the four bits would reach another port's.
  if (cable >= Cables) return STATUS_INVALID_PARAMETER;
  UsbPipe* pipe = usb_.FindMidiOutPipe();
  if (pipe == nullptr) return STATUS_UNSUCCESSFUL;
  // A pipe that cannot hold one packet would never send.
  if (pipe->Information.MaximumPacketSize < PacketBytes) return STATUS_UNSUCCESSFUL;
  if (filling_ == nullptr) {
    filling_ = NewTransfer(*pipe, 0, false);
    if (filling_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  MidiTransfer& transfer = *filling_;
  PUCHAR at = transfer.Data + transfer.Fill;
  // The high nibble is replaced by the cable, and the packet's code index stays in the low nibble:
  // cable 2 with packet[0] 0x19 gives 0x29.
  at[0] = static_cast<UCHAR>(cable << 4 | (packet[0] & 0x0F));
  at[1] = packet[1];
  at[2] = packet[2];
  at[3] = packet[3];
  transfer.Fill += PacketBytes;
  // The transfer is held while another packet fits. With a 64-byte pipe, the 16th packet makes
  // Fill 64 and triggers the send. With a 10-byte pipe, two packets leave 2 bytes, too few, so it
  // sends at 8 bytes.
  if (transfer.Pipe->Information.MaximumPacketSize - transfer.Fill >= PacketBytes) return 0;
  NTSTATUS status = FlushMidiOut();
  return NT_SUCCESS(status) ? 1 : status;
}

NTSTATUS UsbMidiTransport::FlushMidiOut() {
  MidiTransfer* transfer = filling_;
  if (transfer == nullptr || transfer->Fill == 0) return STATUS_SUCCESS;
  // Detached first, so the next append starts a new transfer whatever the send does with this one.
  filling_ = nullptr;
  BuildBlock(*transfer, transfer->Fill);
  UsbPipe& pipe = *transfer->Pipe;
  // Counted before the event is cleared, so that a completion of an earlier transfer cannot
  // signal the pipe idle while this one is on its way.
  InterlockedIncrement(&pipe.Midi.OutInFlight);
  KeClearEvent(&pipe.Midi.AllDone);
  InterlockedIncrement(&counts_.OutputTransfers);
  return SendOut(*transfer);
}

NTSTATUS UsbMidiTransport::SendOut(MidiTransfer& transfer) {
  UsbPipe& pipe = *transfer.Pipe;
  // Reset for this send; the completion sets it only when a caller waits.
  KeInitializeEvent(&transfer.Completed, NotificationEvent, FALSE);
  PDEVICE_OBJECT lower = usb_.Owner().NextDeviceObject();
  transfer.Irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
  // When the request exists but the lock is refused, FreeTransfer frees the request as well.
  if (transfer.Irp == nullptr || !usb_.Owner().AcquireRemoveLock()) {
    // Never sent: the transfer and its count go here, or the pacing budget would shrink for good.
    InterlockedIncrement(&counts_.OutputFailures);
    FreeTransfer(&transfer);
    DoneWithOutput(pipe);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  SetUpRequest(transfer, OnOutComplete);
  // Only a passive-level caller may block, so only then does the caller keep ownership.
  const bool wait = KeGetCurrentIrql() == PASSIVE_LEVEL;
  // The completion frees the transfer, its event and its request; a passive-level caller that waits
  // on them owns them instead, and the completion records the status for it.
  transfer.Waited = wait ? 1 : 0;
  NTSTATUS status = IoCallDriver(lower, transfer.Irp);
  // At DISPATCH_LEVEL the transfer already belongs to the completion and may be freed by now.
  if (!wait) return status;
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout{.QuadPart = PassiveSendTimeout};
    if (KeWaitForSingleObject(&transfer.Completed, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
      // The completion still touches the transfer after the cancel, so the second wait has no
      // timeout before the free.
      IoCancelIrp(transfer.Irp);
      KeWaitForSingleObject(&transfer.Completed, Executive, KernelMode, FALSE, nullptr);
      status = STATUS_IO_TIMEOUT;
    } else {
      status = transfer.Status;
    }
  } else {
    // A request that did not pend has completed, and its completion has recorded the status.
    status = transfer.Status;
  }
  FreeTransfer(&transfer);
  return status;
}

void UsbMidiTransport::DoneWithOutput(UsbPipe& pipe) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&outputLock_, &lock);
  // Done under the lock so that OutputInFlight never reads 0 while this completion still has to
  // signal the event.
  if (InterlockedDecrement(&pipe.Midi.OutInFlight) == 0) KeSetEvent(&pipe.Midi.AllDone, IO_NO_INCREMENT, FALSE);
  KeReleaseInStackQueuedSpinLock(&lock);
}

LONG UsbMidiTransport::OutputInFlight(UsbPipe& pipe) {
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&outputLock_, &lock);
  const LONG count = pipe.Midi.OutInFlight;
  KeReleaseInStackQueuedSpinLock(&lock);
  return count;
}

NTSTATUS UsbMidiTransport::OnOutComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto* transfer = static_cast<MidiTransfer*>(context);
  if (transfer == nullptr || transfer->Irp != irp) return STATUS_MORE_PROCESSING_REQUIRED;
  UsbMidiTransport& self = *transfer->Transport;
  UsbPipe& pipe = *transfer->Pipe;
  transfer->Status = irp->IoStatus.Status;
  if (!NT_SUCCESS(transfer->Status)) InterlockedIncrement(&self.counts_.OutputFailures);
  // Read before the count drops: once it reaches 0, a stop may go on and the waiter may free the
  // transfer.
  const bool waited = transfer->Waited != 0;
  // Releases the reference taken in SendOut.
  self.usb_.Owner().ReleaseRemoveLock();
  self.DoneWithOutput(pipe);
  if (!waited) {
    // With no waiter, the completion frees the transfer and its request, so nothing may be
    // returned to the I/O manager for it.
    FreeTransfer(transfer);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  // The waiter frees the transfer once it wakes: nothing of it is touched after this.
  KeSetEvent(&transfer->Completed, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}
