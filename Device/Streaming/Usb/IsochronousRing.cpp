/*
 * Runs a ring of isochronous USB transfers for an audio stream. StartStreaming sizes the ring,
 * builds the master data pipe's transfers (and any explicit-feedback transfers) and submits them.
 * Each master completion rebuilds and resubmits its own transfer; other data pipes and the
 * feedback pipe free each completed transfer and submit a new one for the same slot. Completions
 * share the per-slot sample plan and start frames (guarded by the ring lock), the measured rate
 * (learned from capture frame sizes or from feedback) and lag figures that steer the callback
 * delay, and pass data to the stream callbacks. StopStreaming clears streaming, cancels or resets
 * each pipe and waits for its Outstanding count to reach zero.
 */
#include "Device/Streaming/Usb/IsochronousRing.h"

#include "Device/Streaming/Support/PoolObject.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Usb/UsbIoctl.h"

#include <cstring>

namespace {

constexpr ULONG FeedbackBufferBytes = sizeof(PVOID);  // a feedback slot's data-buffer pointer is its buffer

bool IsAudioData(const UsbPipe& pipe) { return pipe.Endpoint.AudioData != 0; }
bool IsFeedback(const UsbPipe& pipe) { return pipe.Endpoint.Feedback != 0; }

// Statuses after which a transfer leaves the ring instead of going round again. The data pipes'
// completions also count the bus's device-gone code.
bool IsRetiring(NTSTATUS status, bool withDeviceGone) {
  // Only OnMasterComplete passes true. ProcessTransfer also clears streaming on a device-gone
  // result, so the other pipes stop resubmitting through their IsStreaming check.
  return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
         status == STATUS_NO_SUCH_DEVICE || status == STATUS_DEVICE_NOT_CONNECTED ||
         (withDeviceGone && status == USBD_STATUS_DEVICE_GONE);
}

// Assembles the value from the last byte down to the first, so bytes {0x01, 0x02, 0x03} with
// length 3 give 0x030201. A length of 0 gives 0.
ULONG ReadLittleEndian(const UCHAR* bytes, ULONG length) {
  ULONG value = 0;
  for (ULONG i = length; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

}  // namespace

// Holds the ring lock (in-stack queued) for a scope; completions take it at DISPATCH_LEVEL.
class IsochronousRing::RingLock {
 public:
  // The queue handle lives in this object, so every holder has its own handle, and the lock is
  // released however the scope is left.
  explicit RingLock(IsochronousRing& ring) { KeAcquireInStackQueuedSpinLock(&ring.ringLock_, &handle_); }
  ~RingLock() { KeReleaseInStackQueuedSpinLock(&handle_); }
  RingLock(const RingLock&) = delete;
  RingLock& operator=(const RingLock&) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_{};
};

// Only the two spin locks are set up here; the streaming state is set by StartStreaming and
// ResetRing.
IsochronousRing::IsochronousRing(UsbDevice& usb) : usb_(usb) {
  KeInitializeSpinLock(&ringLock_);
  KeInitializeSpinLock(&cancelLock_);
}

// Both values must be stored before the start: StartStreaming reads primingValue_ to count priming
// passes, and BuildDataTransfer calls through callbacks_.
NTSTATUS IsochronousRing::RegisterCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingValue) {
  callbacks_ = callbacks;
  primingValue_ = primingValue;
  return StartStreaming();
}

// ---- geometry and samples ----

void IsochronousRing::ComputeRingGeometry() {
  // A non-positive callback delay is replaced by the device default before it sizes the ring.
  if (usb_.CallbackDelay() <= 0) usb_.SetCallbackDelay(usb_.DefaultCallbackDelay());
  LONGLONG delay = usb_.CallbackDelay();
  // HasValidFormats runs first and requires a rate of at least 1000, so perFrame is never zero in
  // the divisions below.
  ULONG perFrame = usb_.NominalRate() / 1000;
  ULONG requested = usb_.RequestedTransferSamples();
  // The ring covers the delay, capped at 8, plus 7 frames: a delay of 3 gives 10 frames, a delay
  // of 20 gives 15.
  ULONG ringFrames = static_cast<ULONG>((delay < 8 ? delay : 8) + 7);
  // Halves the requested size until the ring holds enough transfers. At 48000 Hz (48 per frame)
  // and 480 requested: 11 frames per transfer, 10 / 11 = 0 transfers; 240 gives 6 frames and 1
  // transfer; 120 gives 3 frames and 3. A request of 0 ends the loop with one frame per transfer.
  for (;;) {
    framesPerTransfer_ = requested / perFrame + 1;
    dataTransfers_ = ringFrames / framesPerTransfer_;
    if (dataTransfers_ >= MinDataTransfers || requested == 0) break;
    requested /= 2;
  }
  // A slot's table holds MaxSlotFrames frames; a longer transfer would write past it.
  if (framesPerTransfer_ > MaxSlotFrames) framesPerTransfer_ = MaxSlotFrames;
  if (dataTransfers_ > PipeTransferSlots) dataTransfers_ = PipeTransferSlots;
  if (dataTransfers_ < MinDataTransfers) dataTransfers_ = MinDataTransfers;
  // The sample target per transfer: one frame's nominal samples for single-frame transfers,
  // otherwise the request that the loop settled on.
  transferThreshold_ = framesPerTransfer_ == 1 ? perFrame : requested;
  usb_.SetFramesPerTransfer(framesPerTransfer_);
}

// Fills one slot's per-frame sample counts. While streaming with unread implicit entries, counts
// come from the frame sizes ProcessCapture recorded; otherwise from the measured rate, with
// fractionAccumulator_ (shared with ProcessCapture) adding one sample whenever it passes 1000. At
// 44100 Hz, base is 44 and the fraction 100, so every tenth frame carries 45.
ULONG IsochronousRing::ComputeSlotSamples(ULONG index) {
  Slot& slot = slots_[index];
  ULONG base = usb_.MeasuredRate() / 1000;
  slot.Samples = 0;
  ULONG frames = 0;
  while (frames < MaxSlotFrames) {
    ULONG samples;
    if (IsStreaming() && implicitWritten_ > implicitRead_) {
      samples = static_cast<ULONG>(implicit_[implicitRead_ % ImplicitEntries]);
      implicitRead_ = implicitRead_ + 1;
      // A recorded zero would make an empty frame, so the base rate is used instead.
      if (samples == 0) samples = base;
    } else {
      fractionAccumulator_ += fractionPerFrame_;
      samples = base;
      if (fractionAccumulator_ >= 1000) {
        fractionAccumulator_ -= 1000;
        samples = base + 1;
      }
    }
    slot.SamplesPerFrame[frames++] = static_cast<USHORT>(samples);
    slot.Samples += samples;
    // Single-frame transfers skip the threshold check.
    if (framesPerTransfer_ == 1) break;
    // Carried residue counts toward the threshold, so an overshoot shortens the next slot. With
    // threshold 240 and 44 per frame: 6 frames reach 264 and leave 24; the next slot reaches 24 +
    // 220 = 244 after 5 frames and leaves 4.
    ULONGLONG total = static_cast<ULONGLONG>(residual_) + slot.Samples;
    if (total >= transferThreshold_) {
      ULONGLONG left = total - transferThreshold_;
      // The carry is clamped to the LONG maximum.
      residual_ = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<ULONG>(left);
      break;
    }
  }
  slot.Frames = frames;
  return frames;
}

// Returns the measured rate to nominal and clears the per-pipe ring state of every audio data
// pipe, so nothing from a previous run is taken for a slot or a completion.
void IsochronousRing::ResetRing() {
  ULONG nominal = usb_.NominalRate();
  usb_.SetMeasuredRate(nominal);
  residual_ = 0;
  sampleTotal_ = 0;
  dataPipeCount_ = 0;
  // The rate's thousandths, in samples per 1000 frames: 44100 gives 100, one extra sample every 10
  // frames.
  fractionPerFrame_ = nominal % 1000;
  fractionAccumulator_ = 0;
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (!IsAudioData(*pipe)) continue;
    dataPipeCount_++;
    PipeRingState& ring = pipe->Ring;
    ring.Outstanding = 0;
    ring.Master = 0;
    // The pipe is re-attached to this device before any transfer is built for it.
    pipe->Owner = &usb_;
    KeClearEvent(&ring.AllDone);
    ring.TransfersSubmitted = 0;
    // -1 makes SlotBookkeeping expect slot 0 as the first completion.
    ring.LastSlot = -1;
    std::memset(ring.Transfers, 0, sizeof ring.Transfers);
    // Only out pipes carry data that was written earlier; their buffers are cleared so a first
    // pass sends silence.
    if (!pipe->Endpoint.Out) continue;
    SIZE_T bytes = static_cast<SIZE_T>(pipe->FrameBytes) * framesPerTransfer_;
    for (PVOID buffer : pipe->DataBuffers) {
      if (buffer != nullptr) std::memset(buffer, 0, bytes);
    }
  }
}

// Frame sizes divide and multiply everything the ring computes: a stream whose rate or format would
// give zero-sized frames is refused before any transfer is built.
bool IsochronousRing::HasValidFormats() {
  // NominalRate / 1000 is a divisor in ComputeRingGeometry and is zero below 1000.
  if (usb_.NominalRate() < 1000) return false;
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (!IsAudioData(*pipe)) continue;
    // Channels times SubslotSize is the frame size that ProcessCapture and ProcessRender divide
    // by; PacketsPerFrame divides packet counts.
    if (pipe->Endpoint.Channels == 0 || pipe->Endpoint.SubslotSize == 0 || pipe->Endpoint.PacketsPerFrame == 0 ||
        pipe->Information.MaximumPacketSize == 0) {
      return false;
    }
  }
  return true;
}

// ---- transfers ----

IsochronousTransfer* IsochronousRing::NewTransfer(UsbPipe& pipe, ULONG slot, LONG startFrame, ULONG primingPasses) {
  // Zeroed, so FreeTransfer can release a half-built object: a missing IRP or URB pointer stays
  // null and is skipped.
  auto* transfer = static_cast<IsochronousTransfer*>(
      AllocateZeroed(NonPagedPoolNx, sizeof(IsochronousTransfer), TransferObjectTag));
  if (transfer == nullptr) return nullptr;
  PDEVICE_OBJECT lower = usb_.Owner().NextDeviceObject();
  // The IRP is owned by this ring, so completions return STATUS_MORE_PROCESSING_REQUIRED and the
  // IRP is reused or freed here.
  transfer->Irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
  // The URB is sized for the largest packet count, so BuildDataTransfer can rebuild it for any
  // slot length up to that limit.
  transfer->Urb = static_cast<PURB>(
      AllocateZeroed(NonPagedPoolNx, GET_ISO_URB_SIZE(usb_.MaxPacketsPerTransfer()), RequestBlockTag));
  if (transfer->Irp == nullptr || transfer->Urb == nullptr) {
    FreeTransfer(transfer);
    return nullptr;
  }
  transfer->Slot = slot;
  transfer->StartFrame = startFrame;
  transfer->Pipe = &pipe;
  // Counts down once per master completion; while non-zero, out transfers send silence and
  // ProcessTransfer handles start-frame lag.
  transfer->PrimingPassesLeft = primingPasses;
  transfer->Ring = this;
  return transfer;
}

// Accepts null. A transfer whose IRP was taken by ForgetRequest is freed without its IRP.
void IsochronousRing::FreeTransfer(IsochronousTransfer* transfer) {
  if (transfer == nullptr) return;
  if (transfer->Irp != nullptr) IoFreeIrp(transfer->Irp);
  if (transfer->Urb != nullptr) ExFreePoolWithTag(transfer->Urb, RequestBlockTag);
  ExFreePoolWithTag(transfer, TransferObjectTag);
}

// With several pipes in a direction, each pipe's channel offset is halved into a channel-pair
// index (offset 4 gives 2); a single pipe always gets 0.
ULONG IsochronousRing::ChannelPairOffset(const UsbPipe& pipe) const {
  ULONG pipes = pipe.Endpoint.In ? usb_.CapturePipeCount() : usb_.RenderPipeCount();
  return pipes > 1 ? static_cast<ULONG>(pipe.ChannelOffset) / 2 : 0;
}

// Rebuilds the transfer's URB for its slot: in pipes get one maximum-size area per packet, out
// pipes get each frame's samples spread over its packets and filled with silence or stream data.
void IsochronousRing::BuildDataTransfer(IsochronousTransfer& transfer) {
  UsbPipe& pipe = *transfer.Pipe;
  Slot& slot = slots_[transfer.Slot];
  ULONG perFrame = pipe.Endpoint.PacketsPerFrame;
  ULONG frames = slot.Frames;
  ULONG packets = perFrame * frames;
  // Caps the count at whole frames: 8 packets per frame over 5 frames is 40; with a limit of 32, 4
  // frames and 32 packets remain.
  if (packets > usb_.MaxPacketsPerTransfer()) {
    frames = usb_.MaxPacketsPerTransfer() / perFrame;
    packets = perFrame * frames;
  }
  PURB urb = transfer.Urb;
  std::memset(urb, 0, GET_ISO_URB_SIZE(packets));
  auto& iso = urb->UrbIsochronousTransfer;
  iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
  iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
  iso.PipeHandle = pipe.Information.PipeHandle;
  iso.NumberOfPackets = packets;
  PVOID buffer = pipe.DataBuffers[transfer.Slot];
  ULONG maxPacket = pipe.Information.MaximumPacketSize;
  if (pipe.Endpoint.In) {
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    iso.TransferBufferLength = packets * maxPacket;
    for (ULONG k = 0; k < packets; ++k) iso.IsoPacket[k].Offset = k * maxPacket;
  } else {
    ULONG frameBytes = pipe.Endpoint.Channels * pipe.Endpoint.SubslotSize;
    ULONG offset = 0;
    ULONG samples = 0;
    for (ULONG f = 0; f < frames; ++f) {
      ULONG left = slot.SamplesPerFrame[f];
      for (ULONG j = 0; j < perFrame; ++j) {
        ULONG remaining = perFrame - j;
        ULONG count = left;
        // Spreads a frame over its packets, rounding up when the remainder reaches half the
        // packets left. 45 samples over 8 packets give 6, 6, 6, 6, 5, 6, 5, 5; the last packet
        // takes whatever is left.
        if (remaining != 1) count = left / remaining + (left % remaining >= remaining / 2 ? 1 : 0);
        // Keeps a rounded-up count from going past what remains of the frame.
        if (count > left) count = left;
        left -= count;
        USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[f * perFrame + j];
        packet.Offset = offset;
        packet.Length = count * frameBytes;
        offset += packet.Length;
        samples += count;
      }
    }
    if (transfer.PrimingPassesLeft != 0) {
      // Priming passes send zeros; the clear covers FrameBytes times BufferFramesFactor.
      if (buffer != nullptr) std::memset(buffer, 0, static_cast<SIZE_T>(pipe.FrameBytes) * usb_.BufferFramesFactor());
    } else if (callbacks_.RenderRequest != nullptr) {
      // The slot before slot 0 is the last slot of the ring.
      const Slot& previous = slots_[transfer.Slot == 0 ? dataTransfers_ - 1 : transfer.Slot - 1];
      // The buffer is passed by address: the callback may point it at stream memory, which then
      // goes out in place of the pipe's own buffer.
      callbacks_.RenderRequest(callbacks_.RenderContext, static_cast<ULONG>(transfer.StartFrame), samples,
                               ChannelPairOffset(pipe), &buffer, 0, static_cast<ULONG>(previous.NextStartFrame),
                               previous.Samples);
      // A stream buffer with nothing to give leaves no buffer: the frame goes out as silence.
      if (buffer == nullptr) {
        buffer = pipe.DataBuffers[transfer.Slot];
        if (buffer != nullptr) std::memset(buffer, 0, offset);
      }
    }
    iso.TransferBufferLength = offset;
  }
  iso.TransferBuffer = buffer;
  // Only the master's transfers with no known start frame use the bus's next free frame; every
  // other transfer names its frame.
  if (pipe.Ring.Master && transfer.StartFrame == -1) {
    iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
  } else {
    iso.StartFrame = static_cast<ULONG>(transfer.StartFrame);
  }
}

// Builds a one-packet in transfer. The transfer buffer is the slot's DataBuffers entry itself, so
// the 3 or 4 feedback bytes land in that pointer-sized entry, where OnFeedbackComplete reads them.
void IsochronousRing::BuildFeedbackTransfer(IsochronousTransfer& transfer) {
  UsbPipe& pipe = *transfer.Pipe;
  PURB urb = transfer.Urb;
  std::memset(urb, 0, GET_ISO_URB_SIZE(1));
  auto& iso = urb->UrbIsochronousTransfer;
  iso.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(1));
  iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
  iso.PipeHandle = pipe.Information.PipeHandle;
  iso.NumberOfPackets = 1;
  iso.TransferBuffer = &pipe.DataBuffers[transfer.Slot];
  iso.TransferBufferLength = FeedbackBufferBytes;
  iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
  // Feedback transfers start at the next free frame until good feedback sets NextFeedbackStart.
  if (transfer.StartFrame == -1) {
    iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
  } else {
    iso.StartFrame = static_cast<ULONG>(transfer.StartFrame);
  }
}

// Sends a transfer's URB down the stack. A first submission adds to the pipe's Outstanding count,
// which drops only when a transfer retires; a resubmission reuses the IRP and keeps the count.
// Each submission takes a remove-lock reference, released by its completion.
NTSTATUS IsochronousRing::SubmitTransfer(IsochronousTransfer& transfer, PIO_COMPLETION_ROUTINE routine,
                                         bool resubmit) {
  UsbPipe& pipe = *transfer.Pipe;
  ULONG slot = transfer.Slot;
  PIRP irp = transfer.Irp;
  if (!resubmit) InterlockedIncrement(&pipe.Ring.Outstanding);
  if (resubmit) IoReuseIrp(irp, STATUS_SUCCESS);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.Others.Argument1 = transfer.Urb;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  // The routine runs on success, error and cancel alike, so every submitted transfer comes back
  // through it.
  IoSetCompletionRoutine(irp, routine, &transfer, TRUE, TRUE, TRUE);
  pipe.Ring.TransfersSubmitted++;
  if (!usb_.Owner().AcquireRemoveLock()) {
    // A first submission that cannot go out takes back the count it added.
    if (!resubmit) DoneWithTransfer(pipe);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // A completion that runs while its own slot is still being submitted is caught by this count.
  InterlockedIncrement(&pipe.Ring.SubmissionsInProgress[slot]);
  // The call's result is not examined: every outcome reaches the completion routine set above.
  IoCallDriver(usb_.Owner().NextDeviceObject(), irp);
  InterlockedDecrement(&pipe.Ring.SubmissionsInProgress[slot]);
  return STATUS_SUCCESS;
}

// Submits the first `count` transfers of a pipe while streaming holds. The pipe's count carries a
// guard meanwhile, so that transfers failing at once cannot signal it done before all are sent.
void IsochronousRing::Submit(UsbPipe& pipe, ULONG count, PIO_COMPLETION_ROUTINE routine) {
  InterlockedIncrement(&pipe.Ring.Outstanding);
  // Stops as soon as streaming clears, so a completion that requested a restart halts the sending
  // of the remaining transfers.
  for (ULONG i = 0; i < count && IsStreaming(); ++i) {
    IsochronousTransfer* transfer = pipe.Ring.Transfers[i];
    if (transfer == nullptr) continue;
    if (!NT_SUCCESS(SubmitTransfer(*transfer, routine, false)) && pipe.Ring.Master) {
      // The master's transfers are freed by the stop; only its request goes now.
      PIRP irp = ForgetRequest(*transfer, false);
      if (irp != nullptr) IoFreeIrp(irp);
    }
  }
  // Drops the guard; if every transfer has already retired, this is what signals AllDone.
  DoneWithTransfer(pipe);
}

void IsochronousRing::DoneWithTransfer(UsbPipe& pipe) {
  // WaitForPipe waits on this event; only the drop to zero sets it.
  if (InterlockedDecrement(&pipe.Ring.Outstanding) == 0) KeSetEvent(&pipe.Ring.AllDone, IO_NO_INCREMENT, FALSE);
}

// ---- start ----

NTSTATUS IsochronousRing::StartStreaming() {
  // Marks the start as in progress; refuse clears it and undoes the interface selection on every
  // early exit.
  starting_ = 1;
  lastFailure_ = STATUS_SUCCESS;
  bool selects = usb_.SelectsWhileStreaming();
  if (selects) usb_.SelectAllInterfaces(true);
  auto refuse = [&](NTSTATUS status) {
    if (selects) usb_.SelectAllInterfaces(false);
    starting_ = 0;
    return status;
  };
  UsbPipe* feedback = usb_.IsExplicitFeedbackInUse() ? usb_.FindFeedbackPipe() : nullptr;
  UsbPipe* master = usb_.FindMasterPipe();
  // A ring needs a master pipe or a feedback pipe to pace it.
  if (feedback == nullptr && master == nullptr) return refuse(STATUS_INVALID_PARAMETER);
  if (!HasValidFormats()) return refuse(STATUS_INVALID_PARAMETER);

  // ProcessTransfer adds master frames to this count and adjusts the callback delay only once it
  // is non-negative.
  framesSinceStart_ = FramesBeforeLagTracking;
  // -1 tells ProcessTransfer that the first in-order priming completion must measure the initial
  // lag.
  lastLag_ = -1;
  lagPeak_ = 1;
  ResetRing();
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (IsAudioData(*pipe) || IsFeedback(*pipe)) usb_.ResetPipe(pipe->Information.PipeHandle, true);
  }
  feedbackValid_ = 0;

  bool built = true;
  if (usb_.IsExplicitFeedbackInUse()) {
    // A previous run with more bad feedback than StaleFeedbackCountReset gets its feedback restart
    // count cleared.
    if (badFeedbackCount_ > StaleFeedbackCountReset) feedbackRestarts_ = 0;
    badFeedbackCount_ = 0;
    startFrameBase_ = 0;
    feedbackTransfers_ = FeedbackTransfers;
    if (feedback != nullptr) {
      PipeRingState& ring = feedback->Ring;
      ring.Outstanding = 0;
      ring.Master = 0;
      feedback->Owner = &usb_;
      KeClearEvent(&ring.AllDone);
      // -1 sends feedback transfers to the next free frame until a good reading gives a start.
      ring.NextFeedbackStart = -1;
      ring.FeedbackFrameStep = FeedbackFrameStep;
      ring.LastSlot = -1;
      std::memset(ring.Transfers, 0, sizeof ring.Transfers);
      for (ULONG i = 0; i < feedbackTransfers_ && built; ++i) {
        ring.SlotCompletions[i] = 0;
        ring.SubmissionsInProgress[i] = 0;
        slots_[i].NextStartFrame = -1;
        ring.Transfers[i] = NewTransfer(*feedback, i, -1, 0);
        built = ring.Transfers[i] != nullptr;
        if (built) BuildFeedbackTransfer(*ring.Transfers[i]);
      }
    }
  }

  bool dataMaster = master != nullptr && IsAudioData(*master);
  if (dataMaster && built) {
    implicitWritten_ = 0;
    implicitRead_ = 0;
    windowSum_ = 0;
    windowSize_ = 0;
    ComputeRingGeometry();
    master->Ring.Master = 1;
    framesScheduled_ = 0;
    ULONG frame = 0;
    usb_.GetCurrentFrame(&frame);
    frame += StartLeadFrames;
    startFrameBase_ = frame;
    // Priming passes cover primingValue_ transfers across the ring: a value of 10 with 4 transfers
    // gives (9 / 4) + 1 = 3 passes; a value of 4 or less gives 1.
    ULONG passes = primingValue_ > dataTransfers_ ? (primingValue_ - 1) / dataTransfers_ + 1 : 1;
    for (ULONG i = 0; i < dataTransfers_ && built; ++i) {
      master->Ring.SlotCompletions[i] = 0;
      master->Ring.SubmissionsInProgress[i] = 0;
      slots_[i] = Slot{};
      // Slots start back to back: each begins where the previous one's frames end, StartLeadFrames
      // past the current bus frame.
      slots_[i].NextStartFrame = static_cast<LONG>(frame);
      ULONG frames = ComputeSlotSamples(i);
      master->Ring.Transfers[i] = NewTransfer(*master, i, static_cast<LONG>(frame), passes);
      built = master->Ring.Transfers[i] != nullptr;
      if (built) BuildDataTransfer(*master->Ring.Transfers[i]);
      // framesScheduled_ becomes the ring's length in frames, which AdvanceSlot adds to a slot's
      // start to place its next round.
      framesScheduled_ += frames;
      frame += frames;
    }
  }
  // Nothing was submitted yet, so every built transfer is freed here and the events are left
  // signalled.
  if (!built) {
    for (UsbPipe* owner : {feedback, master}) {
      if (owner == nullptr) continue;
      for (IsochronousTransfer*& transfer : owner->Ring.Transfers) {
        FreeTransfer(transfer);
        transfer = nullptr;
      }
      owner->Ring.Master = 0;
      KeSetEvent(&owner->Ring.AllDone, IO_NO_INCREMENT, FALSE);
    }
    return refuse(STATUS_INSUFFICIENT_RESOURCES);
  }

  TakeStatusFlags();
  usb_.SetStreaming(true);
  if (feedback != nullptr) Submit(*feedback, feedbackTransfers_, OnFeedbackComplete);
  if (dataMaster) Submit(*master, dataTransfers_, OnMasterComplete);
  starting_ = 0;
  if (IsStreaming()) return STATUS_SUCCESS;
  // Streaming stopped while the rings went out (the device went away, a start frame was refused):
  // the caller will not stop what never started, so the transfers are taken back here.
  NTSTATUS failure = NT_SUCCESS(lastFailure_) ? STATUS_UNSUCCESSFUL : lastFailure_;
  StopStreaming(false);
  return failure;
}

// ---- completions ----

bool IsochronousRing::SlotBookkeeping(UsbPipe& pipe, ULONG slot, ULONG ringLength) {
  LONG expected = pipe.Ring.LastSlot + 1;
  if (expected >= static_cast<LONG>(ringLength)) expected = 0;
  bool outOfOrder = false;
  if (static_cast<LONG>(slot) != expected && IsStreaming()) {
    outOfOrder = true;
    pipe.Ring.LastSlot = static_cast<LONG>(slot);
  } else {
    pipe.Ring.LastSlot = expected;
  }
  pipe.Ring.SlotCompletions[slot]++;
  return outOfOrder;
}

void IsochronousRing::RequestRestart() {
  // Streaming is cleared first so completions stop resubmitting; the error callback is then left
  // to restart the stream.
  usb_.SetStreaming(false);
  if (callbacks_.Error != nullptr) callbacks_.Error(callbacks_.ErrorContext);
}

bool IsochronousRing::ReadBusFrame(ULONG* frame) { return NT_SUCCESS(usb_.GetCurrentFrame(frame)); }

// Detaches the IRP from its transfer under the cancel lock, so CancelPipe never cancels an IRP
// that is being freed. Inside CancelPipe the lock is already held by this thread and is not taken
// again. With clearSlot, the pipe's table entry is cleared only if it still points at this
// transfer.
PIRP IsochronousRing::ForgetRequest(IsochronousTransfer& transfer, bool clearSlot) {
  bool mine = cancelOwner_ == KeGetCurrentThread();
  KIRQL old = PASSIVE_LEVEL;
  if (!mine) KeAcquireSpinLock(&cancelLock_, &old);
  PIRP irp = transfer.Irp;
  transfer.Irp = nullptr;
  if (clearSlot && transfer.Pipe->Ring.Transfers[transfer.Slot] == &transfer) {
    transfer.Pipe->Ring.Transfers[transfer.Slot] = nullptr;
  }
  if (!mine) KeReleaseSpinLock(&cancelLock_, old);
  return irp;
}

// The master's transfer leaves the ring: its request is freed; the object stays in its slot for
// the stop to free.
void IsochronousRing::RetireMasterTransfer(IsochronousTransfer& transfer) {
  UsbPipe& pipe = *transfer.Pipe;
  // The remove-lock reference and the Outstanding count that this transfer held are given back
  // after its IRP goes.
  PIRP irp = ForgetRequest(transfer, false);
  if (irp != nullptr) IoFreeIrp(irp);
  usb_.Owner().ReleaseRemoveLock();
  DoneWithTransfer(pipe);
}

IsochronousTransfer* IsochronousRing::TakeCompletion(PIRP irp, PVOID context) {
  auto* transfer = static_cast<IsochronousTransfer*>(context);
  // A transfer whose IRP has been taken by ForgetRequest, or one with no context, is ignored.
  if (transfer == nullptr || transfer->Irp != irp) return nullptr;
  return transfer;
}

// Master completion: it records order, processes the data, then either retires the transfer or
// advances the slot's plan, starts the other pipes after the last priming pass, rebuilds for the
// slot's next start frame and resubmits the same transfer.
NTSTATUS IsochronousRing::OnMasterComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  IsochronousTransfer* completed = TakeCompletion(irp, context);
  if (completed == nullptr) return STATUS_MORE_PROCESSING_REQUIRED;
  IsochronousTransfer& transfer = *completed;
  UsbPipe& pipe = *transfer.Pipe;
  IsochronousRing& ring = *transfer.Ring;
  UsbDevice& usb = ring.usb_;
  bool outOfOrder = ring.SlotBookkeeping(pipe, transfer.Slot, ring.dataTransfers_);
  NTSTATUS status = ring.ProcessTransfer(transfer, outOfOrder);
  if (IsRetiring(status, true) || !ring.IsStreaming()) {
    ring.RetireMasterTransfer(transfer);
    usb.NoteMasterCompletion();
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  // The slot is advanced only while the pipe still counts transfers in flight.
  if (pipe.Ring.Outstanding > 0) ring.AdvanceSlot(transfer);
  // On the last priming pass, the other data pipes get transfers for this slot, carrying the
  // master's completion count for it.
  if (transfer.PrimingPassesLeft == 1 && !ring.StartOtherPipes(transfer.Slot, pipe.Ring.SlotCompletions[transfer.Slot])) {
    // The other pipes of this slot could not start: the ring cannot stay in step, so it restarts.
    ring.lastFailure_ = STATUS_INSUFFICIENT_RESOURCES;
    ring.RequestRestart();
    ring.RetireMasterTransfer(transfer);
    usb.NoteMasterCompletion();
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  if (transfer.PrimingPassesLeft != 0) transfer.PrimingPassesLeft--;
  // AdvanceSlot has just set where this slot's next round begins.
  transfer.StartFrame = ring.slots_[transfer.Slot].NextStartFrame;
  ring.BuildDataTransfer(transfer);
  // The resubmission holds a remove-lock reference of its own; this completion's goes.
  if (NT_SUCCESS(ring.SubmitTransfer(transfer, OnMasterComplete, true))) {
    usb.Owner().ReleaseRemoveLock();
  } else {
    ring.RetireMasterTransfer(transfer);
  }
  usb.NoteMasterCompletion();
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Copies the master's completion count into each other data pipe, so their AdvanceSlot and
// RenderSamplesOf comparisons for the slot agree with the master's. Stops at the first pipe whose
// transfer cannot be allocated.
bool IsochronousRing::StartOtherPipes(ULONG slot, ULONG completions) {
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (!IsAudioData(*pipe) || pipe->Ring.Master) continue;
    pipe->Ring.SlotCompletions[slot] = completions;
    if (!SubmitNewTransfer(*pipe, slot, slots_[slot].NextStartFrame)) return false;
  }
  return true;
}

// Builds a feedback or data transfer by pipe kind and puts it in the slot. A transfer that cannot
// be sent is detached and freed; false comes only from a failed allocation.
bool IsochronousRing::SubmitNewTransfer(UsbPipe& pipe, ULONG slot, LONG startFrame) {
  IsochronousTransfer* transfer = NewTransfer(pipe, slot, startFrame, 0);
  if (transfer == nullptr) return false;
  pipe.Ring.Transfers[slot] = transfer;
  bool feedback = IsFeedback(pipe);
  if (feedback) {
    BuildFeedbackTransfer(*transfer);
  } else {
    BuildDataTransfer(*transfer);
  }
  if (!NT_SUCCESS(SubmitTransfer(*transfer, feedback ? OnFeedbackComplete : OnPipeComplete, false))) {
    transfer->Irp = ForgetRequest(*transfer, true);
    FreeTransfer(transfer);
  }
  return true;
}

// Completion for non-master data pipes: each transfer is processed, advanced, detached and freed,
// and a new one is made for the same slot at the slot's next start frame while streaming goes on.
NTSTATUS IsochronousRing::OnPipeComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  IsochronousTransfer* transfer = TakeCompletion(irp, context);
  if (transfer == nullptr) return STATUS_MORE_PROCESSING_REQUIRED;
  UsbPipe& pipe = *transfer->Pipe;
  IsochronousRing& ring = *transfer->Ring;
  ULONG slot = transfer->Slot;
  bool outOfOrder = ring.SlotBookkeeping(pipe, slot, ring.dataTransfers_);
  NTSTATUS status = ring.ProcessTransfer(*transfer, outOfOrder);
  ring.AdvanceSlot(*transfer);
  PIRP request = ring.ForgetRequest(*transfer, true);
  transfer->Irp = request;
  FreeTransfer(transfer);
  if (ring.IsStreaming() && !IsRetiring(status, false)) {
    ring.SubmitNewTransfer(pipe, slot, ring.slots_[slot].NextStartFrame);
  }
  ring.usb_.Owner().ReleaseRemoveLock();
  DoneWithTransfer(pipe);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Advances a slot's plan once per round. The first completion whose count passes the slot's
// sequence recomputes the slot's samples; pipes arriving with the same count only add to
// RepeatCount; a lower count is stale. For example, the master's fifth completion of slot 2
// (sequence 4) recomputes, and another pipe's fifth then counts a repeat.
NTSTATUS IsochronousRing::AdvanceSlot(IsochronousTransfer& transfer) {
  RingLock lock(*this);
  UsbPipe& pipe = *transfer.Pipe;
  Slot& slot = slots_[transfer.Slot];
  ULONG completions = pipe.Ring.SlotCompletions[transfer.Slot];
  if (completions < slot.CompletionSequence) return STATUS_STALE_COMPLETION;
  if (completions == slot.CompletionSequence) {
    slot.RepeatCount++;
    return STATUS_SUCCESS;
  }
  const auto& iso = transfer.Urb->UrbIsochronousTransfer;
  slot.CompletionSequence = completions;
  // During priming, every data pipe is expected for the slot; afterwards one.
  slot.RepeatCount = transfer.PrimingPassesLeft != 0 ? dataPipeCount_ : 1;
  // The ring's frame total is corrected by the change in this slot's length: 5 frames becoming 6
  // adds 1.
  ULONG oldFrames = iso.NumberOfPackets / pipe.Endpoint.PacketsPerFrame;
  ULONG scheduledBefore = framesScheduled_;
  ULONG newFrames = ComputeSlotSamples(transfer.Slot);
  framesScheduled_ += newFrames - oldFrames;
  slot.SamplesBeforeThose = slot.PreviousSamples;
  slot.PreviousSamples = slot.Samples;
  if (startFrameBase_ == 0) startFrameBase_ = iso.StartFrame;
  if (transfer.StartFrame == -1 || static_cast<ULONG>(transfer.StartFrame) != iso.StartFrame) {
    transfer.StartFrame = static_cast<LONG>(iso.StartFrame);
  }
  // The next round starts one ring length later: start 1000 with 20 frames scheduled gives 1020.
  slot.NextStartFrame = transfer.StartFrame + static_cast<LONG>(scheduledBefore);
  return STATUS_SUCCESS;
}

// Reads under the ring lock so the pair is not mixed with a concurrent AdvanceSlot:
// PreviousSamples when this pipe's completion is ahead of the slot's sequence, otherwise
// SamplesBeforeThose.
ULONG IsochronousRing::RenderSamplesOf(const UsbPipe& pipe, ULONG index) {
  RingLock lock(*this);
  const Slot& slot = slots_[index];
  return slot.CompletionSequence < pipe.Ring.SlotCompletions[index] ? slot.PreviousSamples : slot.SamplesBeforeThose;
}

// Judges a completion: request and URB status decide whether a restart is requested; priming
// completions shift start frames by the initial lag; later paced completions track lag and the
// callback delay; the data then goes to ProcessCapture or ProcessRender.
NTSTATUS IsochronousRing::ProcessTransfer(IsochronousTransfer& transfer, bool outOfOrder) {
  if (transfer.Irp == nullptr || transfer.Urb == nullptr || transfer.Pipe == nullptr) return STATUS_UNSUCCESSFUL;
  UsbPipe& pipe = *transfer.Pipe;
  auto& iso = transfer.Urb->UrbIsochronousTransfer;
  bool capture = pipe.Endpoint.In != 0;
  ULONG directionFlag = capture ? StreamFlagCaptureProblem : StreamFlagRenderProblem;
  NTSTATUS requestStatus = transfer.Irp->IoStatus.Status;
  NTSTATUS status = requestStatus;
  bool restart = false;
  if (!NT_SUCCESS(status) && IsStreaming()) {
    MarkProblem(directionFlag);
    restart = true;
  }
  if (requestStatus == STATUS_NO_SUCH_DEVICE || requestStatus == STATUS_DEVICE_NOT_CONNECTED ||
      iso.Hdr.Status == USBD_STATUS_DEVICE_GONE) {
    // A gone device ends streaming at once; the status becomes the device-gone code that
    // OnMasterComplete retires on.
    usb_.SetStreaming(false);
    status = USBD_STATUS_DEVICE_GONE;
    MarkProblem(directionFlag);
    restart = true;
  } else if (iso.Hdr.Status == USBD_STATUS_CANCELED) {
    // A cancelled transfer carries no data, so processing ends here.
    return requestStatus;
  } else if (!USBD_SUCCESS(iso.Hdr.Status)) {
    status = iso.Hdr.Status;
    MarkProblem(directionFlag);
    restart = true;
  }
  bool priming = transfer.PrimingPassesLeft != 0;
  // A later completion arriving while its own slot is still inside its submission, or a refused
  // start frame, is treated as a failure.
  if ((!priming && pipe.Ring.SubmissionsInProgress[transfer.Slot] > 0) ||
      iso.Hdr.Status == USBD_STATUS_BAD_START_FRAME) {
    status = STATUS_UNSUCCESSFUL;
    restart = restart || IsStreaming();
  }
  if (restart) {
    if (!NT_SUCCESS(status)) lastFailure_ = status;
    RequestRestart();
  }

  ULONG perFrame = pipe.Endpoint.PacketsPerFrame;
  ULONG frames = iso.NumberOfPackets / perFrame;
  ULONG frameBytes = pipe.Endpoint.Channels * pipe.Endpoint.SubslotSize;
  ULONG frame = 0;
  if (IsStreaming() && priming && !outOfOrder) {
    if (lastLag_ == -1) {
      if (startFrameBase_ == 0) startFrameBase_ = iso.StartFrame;
      if (ReadBusFrame(&frame)) {
        // How far the bus has run past this transfer's last frame: bus frame 1010, start 1000 and
        // 8 frames give a lag of 3.
        LONGLONG lag = static_cast<LONG>(frame - iso.StartFrame - frames + 1);
        lagMaximum_ = lag;
        lagMinimum_ = lag;
        if (usb_.CallbackDelay() < 1) usb_.SetCallbackDelay(lag);
        // A lag of at most 1 needs no shift; otherwise the shift adds a ring length: lag 3 with 4
        // frames per transfer and 3 transfers gives 3 + 12 - 1 = 14.
        lastLag_ = lag <= 1 ? 0 : lag + static_cast<LONGLONG>(framesPerTransfer_) * dataTransfers_ - 1;
      } else {
        lastLag_ = 0;
      }
    }
    iso.StartFrame += static_cast<ULONG>(lastLag_);
    if (transfer.StartFrame != -1) transfer.StartFrame += static_cast<LONG>(lastLag_);
  }
  // Lag is measured on capture pipes, or on render pipes when there is no capture.
  bool paced = capture || usb_.CapturePipeCount() == 0;
  if (IsStreaming() && !priming && paced && !outOfOrder && ReadBusFrame(&frame)) {
    LONGLONG lag = static_cast<LONG>(frame - iso.StartFrame - frames + 1);
    if (lag > lagMaximum_) lagMaximum_ = lag;
    if (lag < lagMinimum_) lagMinimum_ = lag;
    LONG nextStart;
    {
      RingLock lock(*this);
      const Slot& slot = slots_[transfer.Slot];
      // If this pipe's completion is not yet counted in the slot, its next start is one ring
      // length after this transfer's start; otherwise the slot's planned start.
      nextStart = slot.CompletionSequence < pipe.Ring.SlotCompletions[transfer.Slot]
                      ? static_cast<LONG>(framesScheduled_) + transfer.StartFrame
                      : slot.NextStartFrame;
    }
    // The next start must be at least two frames ahead of the bus: bus frame 1050 and next start
    // 1051 give 1051 - 1052 < 0, and a restart is requested.
    if (nextStart - static_cast<LONG>(frame + 2) < 0) {
      lastFailure_ = STATUS_UNSUCCESSFUL;
      RequestRestart();
      return status;
    }
    if (pipe.Ring.Master) framesSinceStart_ += static_cast<LONG>(frames);
    if (framesSinceStart_ >= 0) {
      // A lag above the callback delay raises the delay at once and starts a new window.
      if (lag > usb_.CallbackDelay()) {
        usb_.SetCallbackDelay(lag);
        if (callbacks_.LatencyRaise != nullptr) callbacks_.LatencyRaise(callbacks_.LatencyContext, lag);
        lagPeak_ = 1;
        framesSinceStart_ = 0;
      } else {
        if (lag > lagPeak_) lagPeak_ = static_cast<LONG>(lag);
        // After LagWindowFrames master frames, the delay is lowered to the window's peak lag
        // (delay 6 with peak 4 becomes 4), and the window restarts.
        if (framesSinceStart_ >= LagWindowFrames) {
          if (lagPeak_ > 0 && lagPeak_ < usb_.CallbackDelay()) usb_.SetCallbackDelay(lagPeak_);
          lagPeak_ = 1;
          framesSinceStart_ = 0;
        }
      }
    }
    lastLag_ = lag;
  }
  if (capture) {
    ProcessCapture(transfer, frames, frameBytes, priming, &status);
  } else {
    ProcessRender(transfer, frameBytes, priming);
  }
  return status;
}

// Compacts each frame's packets into one run of bytes, replaces frames that are lost or outside a
// count of ±2 around the measured rate with silence, records frame sizes for implicit pacing, and
// passes the data to CaptureData.
void IsochronousRing::ProcessCapture(IsochronousTransfer& transfer, ULONG frames, ULONG frameBytes, bool priming,
                                     NTSTATUS* status) {
  UsbPipe& pipe = *transfer.Pipe;
  auto& iso = transfer.Urb->UrbIsochronousTransfer;
  auto* buffer = static_cast<UCHAR*>(iso.TransferBuffer);
  ULONG perFrame = pipe.Endpoint.PacketsPerFrame;
  ULONG measured = usb_.MeasuredRate() / 1000;
  ULONG nominal = usb_.NominalRate() / 1000;
  // At 48000 Hz measured, 46 to 50 samples per frame are accepted.
  ULONG lower = measured >= 2 ? measured - 2 : 0;
  ULONG upper = measured + 2;
  ULONG room = pipe.FrameBytes * usb_.BufferFramesFactor();
  // Frame sizes are recorded only on the master, with queue room for a full transfer, without
  // valid explicit feedback, and from the last priming pass on.
  bool recording = iso.NumberOfPackets > 0 && pipe.Ring.Master &&
                   implicitWritten_ - implicitRead_ < static_cast<ULONGLONG>(WindowLimit) - usb_.MaxPacketsPerTransfer() && !feedbackValid_ &&
                   transfer.PrimingPassesLeft <= 1;
  ULONG write = 0;
  bool anyBad = false;
  for (ULONG f = 0; f < frames; ++f) {
    ULONG frameStart = write;
    bool bad = false;
    for (ULONG k = f * perFrame; k < (f + 1) * perFrame; ++k) {
      const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[k];
      if (!USBD_SUCCESS(packet.Status)) {
        MarkProblem(StreamFlagCaptureProblem);
        if (packet.Status == USBD_STATUS_BAD_START_FRAME) *status = packet.Status;
        bad = true;
      } else if (packet.Length == 0) {
        bad = true;
      } else if (buffer != nullptr && packet.Offset + packet.Length <= room) {
        std::memmove(buffer + write, buffer + packet.Offset, packet.Length);
        write += packet.Length;
      }
    }
    ULONG samples = (write - frameStart) / frameBytes;
    if (!bad && samples >= lower && samples <= upper) {
      if (!feedbackValid_) fractionAccumulator_ = 0;
    } else {
      // A lost or malformed frame becomes a frame of silence of the nominal length.
      anyBad = true;
      fractionAccumulator_ += fractionPerFrame_;
      samples = nominal;
      if (fractionAccumulator_ >= 1000) {
        fractionAccumulator_ -= 1000;
        samples++;
      }
      // Silence never extends past the buffer's room.
      if (frameStart + samples * frameBytes > room) samples = (room - frameStart) / frameBytes;
      write = frameStart + samples * frameBytes;
      if (buffer != nullptr) std::memset(buffer + frameStart, 0, samples * frameBytes);
    }
    if (recording) {
      implicit_[implicitWritten_ % ImplicitEntries] = static_cast<SHORT>(samples);
      implicitWritten_ = implicitWritten_ + 1;
      windowSum_ += static_cast<LONG>(samples);
      // Once the window is full, the entry that falls out of it is subtracted.
      if (windowSize_ == WindowLimit) {
        windowSum_ -= implicit_[(implicitWritten_ - 1 - WindowLimit) % ImplicitEntries];
      } else {
        windowSize_++;
      }
    }
  }
  if (anyBad && !IsStreaming()) return;
  if (anyBad && !priming) MarkProblem(StreamFlagCaptureProblem);
  if (!anyBad && recording && windowSize_ >= ImplicitWindowMinimum) {
    // The window's average samples per frame times 1000: 353 samples over 8 frames give 44125.
    ULONG rate = static_cast<ULONG>(static_cast<LONGLONG>(windowSum_) * 1000 / windowSize_);
    usb_.SetMeasuredRate(rate);
    fractionPerFrame_ = rate % 1000;
  }
  if (priming || !IsStreaming()) return;
  ULONG samples = write / frameBytes;
  // With render pipes present, the render count for this slot goes to the callback alongside the
  // captured count.
  ULONG renderSamples = usb_.RenderPipeCount() > 0 ? RenderSamplesOf(pipe, transfer.Slot) : samples;
  if (pipe.Ring.Master) sampleTotal_ += samples;
  ULONG flags = TakeStatusFlags();
  if (callbacks_.CaptureData != nullptr) {
    callbacks_.CaptureData(callbacks_.CaptureContext, iso.StartFrame, samples, ChannelPairOffset(pipe), buffer, flags,
                           renderSamples, usb_.CallbackDelay());
  }
}

// Reports a completed render transfer. When streaming past priming, the count comes from the
// slot's plan, and the master also reports through CaptureData with no buffer. RenderDone is
// skipped only for the master while priming.
void IsochronousRing::ProcessRender(IsochronousTransfer& transfer, ULONG frameBytes, bool priming) {
  UsbPipe& pipe = *transfer.Pipe;
  auto& iso = transfer.Urb->UrbIsochronousTransfer;
  ULONG samples = iso.TransferBufferLength / frameBytes;
  if (IsStreaming() && !priming) {
    if (iso.TransferBufferLength == 0) MarkProblem(StreamFlagRenderProblem);
    samples = RenderSamplesOf(pipe, transfer.Slot);
    if (pipe.Ring.Master) {
      sampleTotal_ += samples;
      ULONG flags = TakeStatusFlags();
      if (callbacks_.CaptureData != nullptr) {
        callbacks_.CaptureData(callbacks_.CaptureContext, iso.StartFrame, samples, ChannelPairOffset(pipe), nullptr,
                               flags, samples, usb_.CallbackDelay());
      }
    }
  }
  if (pipe.Ring.Master && priming) return;
  if (callbacks_.RenderDone != nullptr) {
    callbacks_.RenderDone(callbacks_.RenderContext, iso.StartFrame, samples, ChannelPairOffset(pipe),
                          iso.TransferBuffer);
  }
}

// ---- explicit feedback ----

bool IsochronousRing::DecodeFeedback(ULONG value, ULONG length) {
  ULONGLONG nominal = usb_.NominalRate();
  if (length == 3) {
    ULONG whole = (value >> 14) & 0x3FF;
    // At 48000 Hz the whole must be 46 to 50; a whole of 48 with fraction 0x2000 gives 500 and a
    // rate of 48500.
    if (whole < nominal * 96 / 100000 || whole > nominal * 105 / 100000) return false;
    ULONG fraction = ((value & 0x3FFF) * 1000) >> 14;
    fractionPerFrame_ = fraction;
    usb_.SetMeasuredRate(whole * 1000 + fraction);
    return true;
  }
  if (length == 4) {
    ULONG whole = value >> 16;
    if (whole < nominal * 96 / 800000 || whole > nominal * 105 / 800000) return false;
    // At 48000 Hz the whole must be 5 to 6; a whole of 6 with fraction 0 gives 48000.
    ULONG measured = whole * 8000 + static_cast<ULONG>((static_cast<ULONGLONG>(value & 0xFFFF) * 8000) / 65536);
    usb_.SetMeasuredRate(measured);
    fractionPerFrame_ = measured % 1000;
    return true;
  }
  return false;
}

// Feedback completion: takes the first failing status of request, URB and packet, decodes a good
// reading into the rate, counts bad ones, then frees the transfer and submits a new one at the
// next feedback start while streaming.
NTSTATUS IsochronousRing::OnFeedbackComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  IsochronousTransfer* transfer = TakeCompletion(irp, context);
  if (transfer == nullptr) return STATUS_MORE_PROCESSING_REQUIRED;
  UsbPipe& pipe = *transfer->Pipe;
  IsochronousRing& ring = *transfer->Ring;
  ULONG slot = transfer->Slot;
  ring.SlotBookkeeping(pipe, slot, ring.feedbackTransfers_);
  const auto& iso = transfer->Urb->UrbIsochronousTransfer;
  const USBD_ISO_PACKET_DESCRIPTOR& packet = iso.IsoPacket[0];
  NTSTATUS status = irp->IoStatus.Status;
  if (NT_SUCCESS(status)) status = iso.Hdr.Status;
  if (NT_SUCCESS(status)) status = packet.Status;
  bool retiring = IsRetiring(status, false);
  // Transfers failing at once inside their own submission would recurse without end.
  if (static_cast<ULONG>(pipe.Ring.SubmissionsInProgress[slot]) > MaxSubmissionsInProgress) {
    retiring = true;
    ring.RequestRestart();
  }
  LONG blockStart = static_cast<LONG>(iso.StartFrame);
  ULONG length = packet.Length;
  const auto* bytes = static_cast<const UCHAR*>(iso.TransferBuffer);
  if (NT_SUCCESS(status) && (length == 3 || length == 4) && packet.Offset + length <= FeedbackBufferBytes &&
      ring.DecodeFeedback(ReadLittleEndian(bytes + packet.Offset, length), length)) {
    ring.feedbackRestarts_ = 0;
    ring.badFeedbackCount_ = 0;
    ring.feedbackValid_ = 1;
    // The first good reading anchors the schedule to the frame it arrived in; later ones step by
    // FeedbackFrameStep.
    LONG from = pipe.Ring.NextFeedbackStart == -1 ? blockStart : pipe.Ring.NextFeedbackStart;
    pipe.Ring.NextFeedbackStart = from + static_cast<LONG>(pipe.Ring.FeedbackFrameStep);
  } else if (ring.IsStreaming() && !retiring) {
    ring.badFeedbackCount_++;
    if (pipe.Ring.NextFeedbackStart != -1) {
      pipe.Ring.NextFeedbackStart += static_cast<LONG>(pipe.Ring.FeedbackFrameStep);
    } else if ((!NT_SUCCESS(status) && ring.badFeedbackCount_ > 10) ||
               (ring.startFrameBase_ != 0 && blockStart - static_cast<LONG>(ring.startFrameBase_) > 10)) {
      ring.feedbackValid_ = 0;
      if (ring.feedbackRestarts_ < MaxFeedbackRestarts) {
        ring.feedbackRestarts_++;
        ring.RequestRestart();
      } else if (ring.feedbackRestarts_ == MaxFeedbackRestarts) {
        ring.feedbackRestarts_ = NoMoreFeedbackRestarts;
      }
    }
  }
  transfer->Irp = ring.ForgetRequest(*transfer, true);
  FreeTransfer(transfer);
  if (ring.IsStreaming() && !retiring) {
    ring.SubmitNewTransfer(pipe, slot, pipe.Ring.NextFeedbackStart);
  }
  ring.usb_.Owner().ReleaseRemoveLock();
  DoneWithTransfer(pipe);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- stop ----

// Cancels the requests in flight on `pipe` under the cancel lock: a completion run inside the
// cancel sees this thread as the lock's owner and does not take it again.
void IsochronousRing::CancelPipe(UsbPipe& pipe) {
  KIRQL old;
  KeAcquireSpinLock(&cancelLock_, &old);
  cancelOwner_ = KeGetCurrentThread();
  for (IsochronousTransfer* transfer : pipe.Ring.Transfers) {
    // Only transfers that still hold an IRP are cancelled.
    if (transfer != nullptr && transfer->Irp != nullptr) IoCancelIrp(transfer->Irp);
  }
  cancelOwner_ = nullptr;
  KeReleaseSpinLock(&cancelLock_, old);
}

// Waits for the pipe's transfers. Those still in flight after 5 s are aborted and waited for: the
// pipe and the transfers' buffers are freed once the stop returns, and a completion after that
// would write into freed memory.
void IsochronousRing::WaitForPipe(UsbPipe& pipe, bool freeMasterTransfers) {
  if (pipe.Ring.Outstanding > 0) {
    LARGE_INTEGER timeout{.QuadPart = StopTimeout};
    if (KeWaitForSingleObject(&pipe.Ring.AllDone, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
      usb_.ResetPipe(pipe.Information.PipeHandle, false);
      KeWaitForSingleObject(&pipe.Ring.AllDone, Executive, KernelMode, FALSE, nullptr);
    }
  }
  if (freeMasterTransfers) {
    // Master transfers stay in their slots after retiring, so they are freed here; other pipes'
    // completions free their own.
    for (IsochronousTransfer* transfer : pipe.Ring.Transfers) FreeTransfer(transfer);
  }
  std::memset(pipe.Ring.Transfers, 0, sizeof pipe.Ring.Transfers);
  pipe.Ring.Master = 0;
}

// Streaming is cleared first so no completion resubmits; the master pipe is stopped before the
// others, then interfaces are deselected unless the stop is forced.
void IsochronousRing::StopStreaming(bool force) {
  usb_.SetStreaming(false);
  UsbPipe* master = usb_.FindMasterPipe();
  if (master != nullptr && master->Ring.Master) {
    CancelPipe(*master);
    WaitForPipe(*master, true);
  }
  UsbPipe* pipe = nullptr;
  ULONG hint = 0;
  while (usb_.NextPipe(&pipe, &hint)) {
    if (pipe == master) continue;
    // A feedback pipe is stopped only when explicit feedback is in use.
    bool feedback = IsFeedback(*pipe) && usb_.IsExplicitFeedbackInUse();
    if (!IsAudioData(*pipe) && !feedback) continue;
    bool isMaster = pipe->Ring.Master != 0;
    // A forced stop sends the device nothing: what is in flight is cancelled here, not aborted by a
    // request to a device that may be gone, nor left to drain.
    if (isMaster || force) {
      CancelPipe(*pipe);
    } else if (feedback) {
      usb_.ResetPipe(pipe->Information.PipeHandle, false);
    }
    WaitForPipe(*pipe, isMaster);
  }
  if (usb_.SelectsWhileStreaming() && !force) usb_.SelectAllInterfaces(false);
}
