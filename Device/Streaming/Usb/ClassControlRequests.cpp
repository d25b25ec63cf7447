// The class control requests of UsbDevice: one class-interface request block each, sent with
// SubmitUrbSync. All but InterfaceCommand hold the request mutex around the submission, so that a
// read and the decision taken on it are not split by another request.
#include "Device/Streaming/Usb/ClassControlRequests.h"

#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Urb.h"
#include "Platform/Usb/Usbd.h"

#include <cstring>

// Holds the request mutex for a scope; SubmitUrbSync's own acquisition nests inside it.
class UsbDevice::RequestMutexHold {
 public:
  // Waits without a timeout. Copying is deleted so that each wait is matched by exactly one
  // release.
  explicit RequestMutexHold(UsbDevice& device) : mutex_(device.requestMutex_) {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~RequestMutexHold() { KeReleaseMutex(&mutex_, FALSE); }
  RequestMutexHold(const RequestMutexHold&) = delete;
  RequestMutexHold& operator=(const RequestMutexHold&) = delete;

 private:
  KMUTEX& mutex_;
};

// `length`, when given, is the number of bytes to move on input and the number that moved on
// output. A null `length` sends a request with no data stage.
NTSTATUS UsbDevice::SendClassRequest(UCHAR request, USHORT value, USHORT index, ULONG transferFlags, PVOID buffer,
                                     PULONG length) {
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                                                      RequestBlockTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Zeroing the block leaves every field not set below at zero.
  std::memset(urb, 0, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& block = urb->UrbControlVendorClassRequest;
  block.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  block.Hdr.Function = URB_FUNCTION_CLASS_INTERFACE;
  block.TransferFlags = transferFlags;
  block.TransferBuffer = buffer;
  block.TransferBufferLength = length == nullptr ? 0 : *length;
  block.Request = request;
  block.Value = value;
  block.Index = index;
  NTSTATUS status = SubmitUrbSync(urb);
  // The bus reports what moved; a buffer is never described as longer than it is.
  if (length != nullptr && block.TransferBufferLength < *length) *length = block.TransferBufferLength;
  // The block is freed only after SubmitUrbSync has returned.
  ExFreePoolWithTag(urb, RequestBlockTag);
  return status;
}

NTSTATUS UsbDevice::ClassInterfaceRequest(USHORT value, USHORT index, PVOID buffer, ULONG length, bool set) {
  RequestMutexHold hold(*this);
  // `length` is a copy, so the count that actually moved is dropped and the caller learns only the
  // status.
  return SendClassRequest(AudioRequestCur, value, index, set ? ClassRequestWrite : ClassRequestRead, buffer, &length);
}

NTSTATUS UsbDevice::GetRangeRequest(USHORT value, USHORT index, PVOID buffer, PULONG length) {
  // A range answer's size is unknown in advance, so the caller must receive the count that moved.
  if (length == nullptr) return STATUS_INVALID_PARAMETER;
  RequestMutexHold hold(*this);
  return SendClassRequest(AudioRequestRange, value, index, ClassRequestRead, buffer, length);
}

NTSTATUS UsbDevice::SetupRequest(ULONG transferFlags, const SetupRecord* record, PVOID buffer, ULONG bufferLength) {
  if (record == nullptr) return STATUS_INVALID_PARAMETER;
  if (buffer == nullptr) return STATUS_INVALID_PARAMETER;
  // The record comes from a client: read it once, and never let its length move data past the
  // caller's buffer.
  SetupRecord setup;
  std::memcpy(&setup, record, sizeof(setup));
  if (setup.wLength > bufferLength) return STATUS_INVALID_PARAMETER;
  // The length is checked against the caller's buffer before the mutex is taken, so a bad record
  // never waits.
  ULONG length = setup.wLength;
  RequestMutexHold hold(*this);
  return SendClassRequest(setup.bRequest, setup.wValue, setup.wIndex, transferFlags, buffer, &length);
}

bool UsbDevice::IsAudioFunctionInterface(UCHAR interfaceNumber) const {
  PUSB_CONFIGURATION_DESCRIPTOR configuration = SelectedConfiguration();
  if (configuration == nullptr) return false;
  // The -1 arguments leave the alternate setting, subclass and protocol open. Any audio-class
  // interface with this number matches.
  return USBD_ParseConfigurationDescriptorEx(configuration, configuration, interfaceNumber, -1, Platform::Usb::Audio::InterfaceClassAudio, -1,
                                             -1) != nullptr;
}

NTSTATUS UsbDevice::SetClockRate(ULONG rate) {
  // With no clock source, or a fixed one, nothing is sent and the rate counts as set.
  if (clockSourceId_ == 0 || clockSourceFixed_) return STATUS_SUCCESS;
  // The rate is sent little-endian. For example, 48000 = 0x0000BB80 goes as {0x80, 0xBB, 0x00,
  // 0x00}.
  UCHAR bytes[4] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8), static_cast<UCHAR>(rate >> 16),
                    static_cast<UCHAR>(rate >> 24)};
  return ClassInterfaceRequest(ClockSourceFrequencyControl, EntityIndex(clockSourceId_), bytes, sizeof(bytes), true);
}

NTSTATUS UsbDevice::SetSampleRate(ULONG rate, bool force) {
  // An unchanged rate is sent again only when forced.
  if (rate == nominalRate_ && !force) return STATUS_SUCCESS;
  NTSTATUS status = SetClockRate(rate);
  if (!NT_SUCCESS(status)) return status;
  // Both rates are recorded only after the device accepted the new one.
  nominalRate_ = rate;
  measuredRate_ = rate;
  return status;
}

NTSTATUS UsbDevice::SelectClockInput(UCHAR input) {
  // Without a clock selector there is no input to choose, so this reports success.
  if (clockSelectorId_ == 0) return STATUS_SUCCESS;
  return ClassInterfaceRequest(ClockSelectorControl, EntityIndex(clockSelectorId_), &input, sizeof(input), true);
}

NTSTATUS UsbDevice::GetClockState(USHORT index, BOOLEAN* valid, ULONG* rate) {
  if (valid == nullptr || rate == nullptr) return STATUS_INVALID_PARAMETER;
  // The validity read and the frequency read share one hold, so no other request falls between
  // them.
  RequestMutexHold hold(*this);
  UCHAR validity = 0;
  ULONG length = sizeof(validity);
  const NTSTATUS status =
      SendClassRequest(AudioRequestCur, ClockSourceValidControl, index, ClassRequestRead, &validity, &length);
  if (!NT_SUCCESS(status)) return status;
  *valid = length == sizeof(validity) && validity != 0 ? TRUE : FALSE;
  if (!*valid) return status;
  // A short answer leaves the upper bytes of the rate unknown: it is no rate.
  UCHAR frequency[4] = {};
  length = sizeof(frequency);
  if (NT_SUCCESS(SendClassRequest(AudioRequestCur, ClockSourceFrequencyControl, index, ClassRequestRead, frequency,
                                  &length)) &&
      length == sizeof(frequency)) {
    *rate = ReadLittleEndian32(frequency);
  }
  // The status is the validity read's. A failed or short frequency read leaves *rate unchanged,
  // and so does an invalid clock.
  return status;
}

NTSTATUS UsbDevice::GetRateRanges(PVOID buffer, PULONG length) {
  // `length` is in/out as in GetRangeRequest.
  if (clockSourceId_ == 0) return STATUS_UNSUCCESSFUL;
  return GetRangeRequest(ClockSourceFrequencyControl, EntityIndex(clockSourceId_), buffer, length);
}

NTSTATUS UsbDevice::InterfaceCommand(USHORT value, USHORT index, bool command) {
  // The index is replaced whole by the redirect interface, not just stripped of the bit.
  if (index & CommandRedirectBit) index = CommandRedirectInterface;
  // Without `command` the request code is 0. This request takes no mutex hold.
  return SendClassRequest(command ? VendorInterfaceCommand : 0, value, index, ClassRequestWrite, nullptr, nullptr);
}

NTSTATUS UsbDevice::CommandAndCycle(bool cycle, USHORT value, USHORT index, bool command) {
  NTSTATUS status = InterfaceCommand(value, index, command);
  // Only exact STATUS_SUCCESS leads to cycling, so other success codes return without it.
  if (status != STATUS_SUCCESS || !cycle) return status;
  // The port is cycled PortCyclesAfterCommand times, and the last cycle's status is returned.
  for (ULONG i = 0; i < PortCyclesAfterCommand; ++i) status = CyclePort();
  return status;
}
