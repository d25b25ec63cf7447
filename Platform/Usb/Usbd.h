// The USBD helper functions a client driver uses to find interfaces in a configuration descriptor
// and to build the select-configuration request. The walks are bounded by wTotalLength and stop at
// a malformed descriptor, so a device's bad descriptors are never read past their end.
#pragma once

#include "Platform/Usb/Urb.h"

struct USBD_INTERFACE_LIST_ENTRY {
  PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION Interface;  // set by USBD_CreateConfigurationRequestEx
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// First descriptor of `descriptorType` at or after `startPosition`, within `totalLength` bytes.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID descriptorBuffer, ULONG totalLength, PVOID startPosition,
                                             LONG descriptorType);

// First interface descriptor at or after `startPosition` that matches every field that is not -1.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol);

// A select-configuration request for the interfaces of `interfaceList` (ended by an entry without
// descriptor), each entry's Interface pointing at its record inside the request. The caller frees
// it with ExFreePool. Null when memory is short or the list is empty.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList);
