// A minimal USB client driver for the stand-in's tests: a device object attached to a plugged
// device's physical device object, which sends request blocks and internal controls down and
// records how each request completed (status, level, frame, order).
#pragma once

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Usb/Usbd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Usb::Testing {

// One record per sent request; status starts as STATUS_PENDING and irql, frame and done are filled
// in only by the completion routine, under the client's lock.
struct Completion {
  PIRP irp = nullptr;
  NTSTATUS status = STATUS_PENDING;
  KIRQL irql = PASSIVE_LEVEL;
  ULONG frame = 0;
  bool done = false;
};

class UsbClient {
 public:
  // The device is created on the client's own zeroed driver object and attached on top of
  // physicalDevice; lower_ is whatever the attach returns, the top of that stack, and every
  // request goes to it.
  UsbClient(HostController& controller, PDEVICE_OBJECT physicalDevice) : controller_(controller) {
    EXPECT_EQ(IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_), STATUS_SUCCESS);
    lower_ = IoAttachDeviceToDeviceStack(device_, physicalDevice);
    KeInitializeEvent(&completed_, SynchronizationEvent, FALSE);
  }
  // Only completed IRPs are freed, because a request still pending may still be held by the lower
  // driver.
  ~UsbClient() {
    for (auto& completion : completions_) {
      EXPECT_TRUE(completion->done) << "request still pending at the end of the test";
      if (completion->done) IoFreeIrp(completion->irp);
    }
    IoDetachDevice(lower_);
    IoDeleteDevice(device_);
  }

  PDEVICE_OBJECT Lower() const { return lower_; }
  // Set by every completion.
  PKEVENT CompletedEvent() { return &completed_; }

  // Sends `urb` down; answers what IoCallDriver answered. The completion is recorded in `out`.
  NTSTATUS Send(PURB urb, Completion** out = nullptr) {
    return SendControl(IOCTL_INTERNAL_USB_SUBMIT_URB, urb, out);
  }

  // The IRP gets one more stack location than lower_ reports; the next location, the one lower_
  // reads, carries the internal device control with the code and Argument1.
  NTSTATUS SendControl(ULONG code, PVOID argument, Completion** out = nullptr) {
    auto completion = std::make_unique<Completion>();
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower_->StackSize + 1), FALSE);
    completion->irp = irp;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = argument;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    // The routine runs on success, error and cancel alike, so every request that finishes is
    // recorded.
    IoSetCompletionRoutine(irp, Completed, this, TRUE, TRUE, TRUE);
    // The record is stored before IoCallDriver because the lower driver may complete the IRP
    // inside that call, and Completed finds the record by searching completions_.
    Completion* raw = completion.get();
    {
      std::lock_guard guard(lock_);
      completions_.push_back(std::move(completion));
    }
    if (out != nullptr) *out = raw;
    return IoCallDriver(lower_, irp);
  }

  // Sends and pumps until the request completes (at most `limitMs` of virtual time).
  NTSTATUS SendAndWait(PURB urb, LONGLONG limitMs = 50) {
    Completion* completion = nullptr;
    Send(urb, &completion);
    Wait(*completion, limitMs);
    return completion->status;
  }

  // Already queued work runs first, then virtual time advances one millisecond at a time, checking
  // done after each step; with the default 50 that is at most 50 steps before the expectation
  // fails.
  void Wait(const Completion& completion, LONGLONG limitMs = 50) {
    Kernel::RunPending();
    for (LONGLONG ms = 0; ms < limitMs && !completion.done; ++ms) Kernel::AdvanceTimeMs(1);
    EXPECT_TRUE(completion.done) << "request did not complete within " << limitMs << " ms";
  }

  // Completions in the order they arrived; unlike DoneCount, this reads without taking the lock.
  const std::vector<Completion*>& Order() const { return order_; }
  size_t DoneCount() const {
    std::lock_guard guard(lock_);
    return order_.size();
  }

 private:
  // Matches the IRP to its record, stamps status, current IRQL and the controller's current frame,
  // and appends it to order_.
  static NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* self = static_cast<UsbClient*>(context);
    std::lock_guard guard(self->lock_);
    for (auto& completion : self->completions_) {
      if (completion->irp != irp) continue;
      EXPECT_FALSE(completion->done) << "a request completed twice";
      if (!completion->done) {
        completion->status = irp->IoStatus.Status;
        completion->irql = KeGetCurrentIrql();
        completion->frame = self->controller_.CurrentFrame();
        completion->done = true;
        self->order_.push_back(completion.get());
      }
    }
    KeSetEvent(&self->completed_, IO_NO_INCREMENT, FALSE);
    // STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager from finishing the IRP, so it stays
    // owned by the client and is freed in the destructor.
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  HostController& controller_;
  mutable std::mutex lock_;  // completions arrive on the dispatch thread in threaded execution
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT device_ = nullptr;
  PDEVICE_OBJECT lower_ = nullptr;
  std::vector<std::unique_ptr<Completion>> completions_;
  std::vector<Completion*> order_;
  KEVENT completed_{};
};

// Request blocks built the way client drivers build them.
inline URB DescriptorRequest(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length) {
  URB urb{};
  auto& r = urb.UrbControlDescriptorRequest;
  r.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
  r.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  r.TransferBuffer = buffer;
  r.TransferBufferLength = length;
  r.Index = index;
  r.DescriptorType = type;
  r.LanguageId = language;
  return urb;
}

inline URB ClassRequest(bool in, UCHAR request, USHORT value, USHORT index, PVOID buffer, ULONG length) {
  URB urb{};
  auto& r = urb.UrbControlVendorClassRequest;
  r.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  r.Hdr.Function = URB_FUNCTION_CLASS_INTERFACE;
  // IN requests allow a short reply; OUT requests carry no flags.
  r.TransferFlags = in ? (USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK) : 0;
  r.TransferBuffer = buffer;
  r.TransferBufferLength = length;
  r.Request = request;
  r.Value = value;
  r.Index = index;
  return urb;
}

inline URB PipeRequest(USHORT function, USBD_PIPE_HANDLE pipe) {
  URB urb{};
  urb.UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
  urb.UrbPipeRequest.Hdr.Function = function;
  urb.UrbPipeRequest.PipeHandle = pipe;
  return urb;
}

// An isochronous request of `packets` packets of `packetBytes` each, in its own storage.
struct IsoRequest {
  // The URB is laid out in 8-byte words, so it is aligned for its fields; size / 8 + 1 rounds up,
  // e.g. 100 bytes gives 13 words, 104 bytes.
  IsoRequest(USBD_PIPE_HANDLE pipe, ULONG packets, ULONG packetBytes, bool in, std::optional<ULONG> startFrame)
      : storage(GET_ISO_URB_SIZE(packets) / 8 + 1), buffer(packets * packetBytes) {
    auto& t = Urb()->UrbIsochronousTransfer;
    t.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
    t.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    t.PipeHandle = pipe;
    // With a start frame the transfer is scheduled at that frame; without one it is marked ASAP
    // and StartFrame stays 0.
    t.TransferFlags = (in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0) |
                      (startFrame ? 0 : USBD_START_ISO_TRANSFER_ASAP);
    t.StartFrame = startFrame.value_or(0);
    t.NumberOfPackets = packets;
    t.TransferBuffer = buffer.data();
    t.TransferBufferLength = static_cast<ULONG>(buffer.size());
    // Packets sit back to back in the buffer, e.g. with 192-byte packets packet 2 starts at offset
    // 384; IN packets start with length 0, OUT packets with their full size.
    for (ULONG k = 0; k < packets; ++k) {
      Packet(k).Offset = k * packetBytes;
      Packet(k).Length = in ? 0 : packetBytes;
    }
  }
  PURB Urb() { return reinterpret_cast<PURB>(storage.data()); }
  USBD_ISO_PACKET_DESCRIPTOR& Packet(ULONG k) { return Urb()->UrbIsochronousTransfer.IsoPacket[k]; }

  std::vector<uint64_t> storage;
  std::vector<UCHAR> buffer;
};

inline URB BulkRequest(USBD_PIPE_HANDLE pipe, bool in, PVOID buffer, ULONG length) {
  URB urb{};
  auto& t = urb.UrbBulkOrInterruptTransfer;
  t.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  t.PipeHandle = pipe;
  t.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
  t.TransferBuffer = buffer;
  t.TransferBufferLength = length;
  return urb;
}

}  // namespace Platform::Usb::Testing
