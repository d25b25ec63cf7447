/*
 * Adapts UsbDevice::GetStringDescriptor to the parser's reader signature, returning the
 * descriptor's own bytes with bLength as the count.
 */
#include "Device/Streaming/Usb/UsbStringReader.h"

#include "Device/Streaming/Usb/UsbDevice.h"

PUCHAR ReadUsbDeviceString(PVOID context, UCHAR index, PULONG returnedBytes) {
  PUSB_STRING_DESCRIPTOR descriptor = static_cast<UsbDevice*>(context)->GetStringDescriptor(index);
  // On failure `returnedBytes` is left unwritten.
  if (descriptor == nullptr) return nullptr;
  *returnedBytes = descriptor->bLength;
  return reinterpret_cast<PUCHAR>(descriptor);
}
