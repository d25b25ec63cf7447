// The internal device controls a USB client driver sends to its bus (URB submission, port cycle,
// topology address) and the USBDI bus interface handed out through IRP_MN_QUERY_INTERFACE
// (version 1: bus time and speed). Leaves out the other internal controls and the later
// interface versions.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Kernel/Irp.h"

inline constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;
inline constexpr ULONG IOCTL_INTERNAL_USB_CYCLE_PORT = 0x0022001F;
inline constexpr ULONG IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS = 0x0022043F;

// Where the device sits: the host controller's PCI address, its root-hub port and the ports of the
// hubs between (0 where there is no hub).
struct USB_TOPOLOGY_ADDRESS {
  ULONG PciBusNumber;
  ULONG PciDeviceNumber;
  ULONG PciFunctionNumber;
  ULONG Reserved;
  USHORT RootHubPortNumber;
  USHORT HubPortNumber[5];
  USHORT Reserved2;
};
using PUSB_TOPOLOGY_ADDRESS = USB_TOPOLOGY_ADDRESS*;
static_assert(sizeof(USB_TOPOLOGY_ADDRESS) == 32);

struct USBD_VERSION_INFORMATION {
  ULONG USBDI_Version;
  ULONG Supported_USB_Version;
};
using PUSBD_VERSION_INFORMATION = USBD_VERSION_INFORMATION*;

using USB_BUSIFFN_GETUSBDI_VERSION = void(PVOID busContext, PUSBD_VERSION_INFORMATION versionInformation,
                                          PULONG hcdCapabilities);
using USB_BUSIFFN_QUERY_BUS_TIME = NTSTATUS(PVOID busContext, PULONG currentUsbFrame);
using USB_BUSIFFN_SUBMIT_ISO_OUT_URB = NTSTATUS(PVOID busContext, struct URB* urb);
using USB_BUSIFFN_QUERY_BUS_INFORMATION = NTSTATUS(PVOID busContext, ULONG level, PVOID busInformationBuffer,
                                                   PULONG busInformationBufferLength,
                                                   PULONG busInformationActualLength);
using USB_BUSIFFN_IS_DEVICE_HIGH_SPEED = BOOLEAN(PVOID busContext);

inline constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = Platform::GuidLiteral("b1a96a13-3de0-4574-9b01-c08fea6a3ebc");
inline constexpr USHORT USB_BUSIF_USBDI_VERSION_1 = 1;

struct USB_BUS_INTERFACE_USBDI_V1 {
  USHORT Size;
  USHORT Version;
  PVOID BusContext;
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
  USB_BUSIFFN_GETUSBDI_VERSION* GetUSBDIVersion;
  USB_BUSIFFN_QUERY_BUS_TIME* QueryBusTime;
  USB_BUSIFFN_SUBMIT_ISO_OUT_URB* SubmitIsoOutUrb;
  USB_BUSIFFN_QUERY_BUS_INFORMATION* QueryBusInformation;
  USB_BUSIFFN_IS_DEVICE_HIGH_SPEED* IsDeviceHighSpeed;
};
using PUSB_BUS_INTERFACE_USBDI_V1 = USB_BUS_INTERFACE_USBDI_V1*;
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V1) == 72);
