/*
 * Finds descriptors and interface descriptors in a configuration descriptor by stepping a
 * DescriptorCursor from the buffer's first byte and skipping everything before the caller's start
 * position. It also builds a select-configuration URB in nonpaged pool. The builder makes two
 * passes over the caller's list: the first sizes the request from each interface's endpoint count,
 * and the second lays the interface records back to back. It then writes each record's address
 * into its list entry, so those entries point into the URB and are valid only while the URB is.
 */
#include "Platform/Usb/Usbd.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Usb/DescriptorWalk.h"

#include <algorithm>
#include <cstring>

namespace {

// The tag on the URB allocation made below, which lets pool tracking tell these blocks apart.
constexpr ULONG UsbdTag = PoolTag("USBD");

// -1 is the wildcard. A wanted value outside 0..255 can never equal a UCHAR, so it matches
// nothing.
bool Matches(LONG wanted, UCHAR actual) { return wanted == -1 || wanted == actual; }

}  // namespace

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID descriptorBuffer, ULONG totalLength, PVOID startPosition,
                                             LONG descriptorType) {
  auto* base = static_cast<const UCHAR*>(descriptorBuffer);
  auto* start = static_cast<const UCHAR*>(startPosition);
  if (base == nullptr || start == nullptr || start < base) return nullptr;
  Platform::Usb::DescriptorCursor cursor(base, totalLength);
  for (; cursor.Valid(); cursor.Next()) {
    // A start that falls inside a descriptor skips that descriptor, since only descriptors whose
    // first byte is at or past start are taken.
    if (cursor.Bytes() >= start && cursor.Type() == descriptorType) {
      return reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(const_cast<UCHAR*>(cursor.Bytes()));
    }
  }
  return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol) {
  if (configurationDescriptor == nullptr) return nullptr;
  auto* base = reinterpret_cast<const UCHAR*>(configurationDescriptor);
  auto* start = static_cast<const UCHAR*>(startPosition);
  if (start == nullptr || start < base) return nullptr;
  Platform::Usb::DescriptorCursor cursor(base, configurationDescriptor->wTotalLength);
  for (; cursor.Valid(); cursor.Next()) {
    // Interface descriptors shorter than the struct are passed over before any of their fields is
    // read.
    if (cursor.Bytes() < start || cursor.Type() != USB_INTERFACE_DESCRIPTOR_TYPE ||
        cursor.Length() < sizeof(USB_INTERFACE_DESCRIPTOR)) {
      continue;
    }
    auto* interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(const_cast<UCHAR*>(cursor.Bytes()));
    if (Matches(interfaceNumber, interface->bInterfaceNumber) && Matches(alternateSetting, interface->bAlternateSetting) &&
        Matches(interfaceClass, interface->bInterfaceClass) && Matches(interfaceSubClass, interface->bInterfaceSubClass) &&
        Matches(interfaceProtocol, interface->bInterfaceProtocol)) {
      return interface;
    }
  }
  return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList) {
  PLATFORM_CHECK(configurationDescriptor != nullptr && interfaceList != nullptr,
                 "USBD_CreateConfigurationRequestEx: null descriptor or list");
  size_t size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  size_t count = 0;
  // First pass; the list ends at the first entry without a descriptor. Two interfaces with 2 and 0
  // endpoints give 40 + 72 + 24 = 136 bytes.
  for (auto* entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry, ++count) {
    size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
  }
  // A size over 0xFFFF would not fit the USHORT Length of the header.
  if (count == 0 || size > 0xFFFF) return nullptr;
  // One interface without endpoints needs only 40 + 24 = 64 bytes; raising the size to 88 keeps
  // the whole declared struct inside the block.
  size = std::max(size, sizeof(_URB_SELECT_CONFIGURATION));
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, size, UsbdTag));
  if (urb == nullptr) return nullptr;
  // Zeroing leaves every field that is not set below at zero, the handles and PipeFlags among
  // them.
  std::memset(urb, 0, size);
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
  urb->UrbSelectConfiguration.ConfigurationDescriptor = configurationDescriptor;
  auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
  for (auto* entry = interfaceList; entry->InterfaceDescriptor != nullptr; ++entry) {
    const USB_INTERFACE_DESCRIPTOR& descriptor = *entry->InterfaceDescriptor;
    auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
    information->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(descriptor.bNumEndpoints));
    information->InterfaceNumber = descriptor.bInterfaceNumber;
    information->AlternateSetting = descriptor.bAlternateSetting;
    information->NumberOfPipes = descriptor.bNumEndpoints;
    PUSBD_PIPE_INFORMATION pipes = information->Pipes;
    for (ULONG i = 0; i < descriptor.bNumEndpoints; ++i) pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    entry->Interface = information;
    // Steps by the same per-record size the first pass added up, so the last record ends inside
    // the block.
    cursor += information->Length;
  }
  return urb;
}
