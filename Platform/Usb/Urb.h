// USB request blocks (URB) with their 64-bit Windows layouts: the header, configuration and
// interface selection with interface and pipe information, descriptor and class/vendor control
// requests, isochronous and bulk/interrupt transfers, pipe abort and reset, and the current frame
// number; the URB function codes, transfer flags and USBD status values. Leaves out the frame
// length control, the chained and extended control transfers and stream pipes.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Usb/Descriptors.h"

#include <cstddef>

// Only pointers to MDL appear in these structs (PMDL in the transfer requests), so an incomplete
// type is enough.
struct MDL;
using PMDL = MDL*;

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// Success is any non-negative value, so USBD_STATUS_PENDING, 0x40000000, also counts as success.
constexpr bool USBD_SUCCESS(USBD_STATUS status) { return status >= 0; }
// Reads the top two bits as a state. 0x40000000 >> 30 is 1, so it is pending; 0xC0000000 gives 3
// and is not pending.
constexpr bool USBD_PENDING(USBD_STATUS status) { return (static_cast<ULONG>(status) >> 30) == 1; }
// An error is exactly a negative LONG, the complement of USBD_SUCCESS, so every value is one or
// the other.
constexpr bool USBD_ERROR(USBD_STATUS status) { return status < 0; }

inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0x00000000;
inline constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
inline constexpr USBD_STATUS USBD_STATUS_CRC = NtStatus(0xC0000001);
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = NtStatus(0xC0000004);
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = NtStatus(0xC0000005);
inline constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = NtStatus(0xC0000008);
inline constexpr USBD_STATUS USBD_STATUS_DATA_UNDERRUN = NtStatus(0xC0000009);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = NtStatus(0xC000000C);
inline constexpr USBD_STATUS USBD_STATUS_NOT_ACCESSED = NtStatus(0xC000000F);
inline constexpr USBD_STATUS USBD_STATUS_XACT_ERROR = NtStatus(0xC0000011);
inline constexpr USBD_STATUS USBD_STATUS_BABBLE_DETECTED = NtStatus(0xC0000012);
inline constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = NtStatus(0xC0000030);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = NtStatus(0x80000200);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = NtStatus(0x80000300);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_BUSY = NtStatus(0x80000400);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = NtStatus(0x80000600);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_SHORT_TRANSFER = NtStatus(0x80000900);
inline constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = NtStatus(0xC0000A00);
inline constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = NtStatus(0xC0000B00);
inline constexpr USBD_STATUS USBD_STATUS_NOT_SUPPORTED = NtStatus(0xC0000E00);
inline constexpr USBD_STATUS USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR = NtStatus(0xC0000F00);
inline constexpr USBD_STATUS USBD_STATUS_INSUFFICIENT_RESOURCES = NtStatus(0xC0001000);
inline constexpr USBD_STATUS USBD_STATUS_SET_CONFIG_FAILED = NtStatus(0xC0002000);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_TOO_SMALL = NtStatus(0xC0003000);
inline constexpr USBD_STATUS USBD_STATUS_INTERFACE_NOT_FOUND = NtStatus(0xC0004000);
inline constexpr USBD_STATUS USBD_STATUS_TIMEOUT = NtStatus(0xC0006000);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = NtStatus(0xC0007000);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = NtStatus(0xC0010000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = NtStatus(0xC0020000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_TD_ERROR = NtStatus(0xC0030000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NA_LATE_USBPORT = NtStatus(0xC0040000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_LATE = NtStatus(0xC0050000);

// Function codes go into _URB_HEADER::Function and tell which member of the URB union the block is
// filled as. The select-configuration builder sets URB_FUNCTION_SELECT_CONFIGURATION and fills
// UrbSelectConfiguration.
inline constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
inline constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
inline constexpr USHORT URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x0007;
inline constexpr USHORT URB_FUNCTION_CONTROL_TRANSFER = 0x0008;
inline constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT = 0x0012;
inline constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
inline constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
inline constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
inline constexpr USHORT URB_FUNCTION_CLASS_DEVICE = 0x001A;
inline constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 0x001B;
inline constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
inline constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT = 0x0024;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE = 0x0028;
inline constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE = 0x0030;
inline constexpr USHORT URB_FUNCTION_SYNC_CLEAR_STALL = 0x0031;

// TransferFlags bits are combined with OR. OUT is zero, so a transfer without the IN bit goes out;
// IN with a short transfer allowed is 0x00000001 | 0x00000002 = 0x00000003.
inline constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0x00000000;
inline constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x00000001;
inline constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x00000002;
inline constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 0x00000004;

// All bits are set. The select-configuration builder writes this value into every pipe's
// MaximumTransferSize.
inline constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 0xFFFFFFFF;

// The int base fixes the enum at 4 bytes, which the 24-byte pipe record relies on.
enum USBD_PIPE_TYPE : int {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
};

// The layout is MaximumPacketSize at 0, EndpointAddress at 2, Interval at 3, PipeType at 4,
// PipeHandle at 8, MaximumTransferSize at 16 and PipeFlags at 20. That makes 24 bytes with no
// padding.
struct USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;
static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);

// Variable length: Pipes holds NumberOfPipes entries; Length counts the whole record.
struct USBD_INTERFACE_INFORMATION {
  USHORT Length;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
  // Declared with one entry so the record has a fixed C++ type. Further entries follow in the same
  // allocation and are reached by indexing past the first.
  USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;
// The head is 24 bytes: eight 1- and 2-byte fields, the 8-byte handle at 8, and NumberOfPipes at
// 16 padded to 24. One 24-byte pipe entry follows.
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48);

// An interface without endpoints needs only the head, without the one pipe entry of the record.
constexpr size_t GET_USBD_INTERFACE_SIZE(size_t numEndpoints) {
  // Subtracts the one built-in entry: 2 endpoints give 48 + 2 * 24 - 24 = 72 bytes, and 0
  // endpoints give 24, just the head.
  return sizeof(USBD_INTERFACE_INFORMATION) + sizeof(USBD_PIPE_INFORMATION) * numEndpoints -
         sizeof(USBD_PIPE_INFORMATION);
}

struct USBD_ISO_PACKET_DESCRIPTOR {
  // Offset is where this packet's bytes begin in the transfer buffer, and Status is the packet's
  // own result.
  ULONG Offset;
  ULONG Length;  // IN: set to the bytes received; OUT: not used
  USBD_STATUS Status;
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);

struct _URB_HEADER {
  // Length counts the whole request, not only the header. The select-configuration builder stores
  // its full allocation size here, which is why that size must fit a USHORT.
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
  PVOID UsbdDeviceHandle;
  ULONG UsbdFlags;
};
// The fields take 2 + 2 + 4 bytes, then the 8-byte device handle at 8 and UsbdFlags at 16. Padding
// to pointer alignment makes 24.
static_assert(sizeof(_URB_HEADER) == 24);

// Work area of the host controller inside transfer requests.
struct _URB_HCD_AREA {
  // Eight pointers make 64 bytes, which puts hca at offset 64 and the fields after it at 128 in
  // each transfer request.
  PVOID Reserved8[8];
};

struct _URB_SELECT_CONFIGURATION {
  _URB_HEADER Hdr;
  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // null: go to the unconfigured state
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  // ConfigurationDescriptor sits at 24, the handle at 32 and the first interface record at 40, so
  // the fixed struct is 40 + 48 = 88 bytes. Further records extend the allocation.
  USBD_INTERFACE_INFORMATION Interface;  // one per interface, back to back
};

struct _URB_SELECT_INTERFACE {
  _URB_HEADER Hdr;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;
};

struct _URB_PIPE_REQUEST {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG Reserved;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
  _URB_HEADER Hdr;
  ULONG FrameNumber;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
  _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG Reserved0;
  // TransferBufferLength at 36, TransferBuffer at 40, TransferBufferMDL at 48, UrbLink at 56 and
  // hca at 64 have the same offsets in the vendor/class, feature, bulk and isochronous requests.
  // These fields therefore line up across the URB union.
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct URB* UrbLink;
  _URB_HCD_AREA hca;
  USHORT Reserved1;
  // After hca's 64 bytes come Reserved1 at 128, Index at 130, DescriptorType at 131, LanguageId at
  // 132 and Reserved2 at 134, ending at 136.
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;
  USHORT Reserved2;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
  _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct URB* UrbLink;
  _URB_HCD_AREA hca;
  // The setup fields fill the same 8 bytes after hca as in the descriptor request: Request at 129,
  // Value at 130 and Index at 132.
  UCHAR RequestTypeReservedBits;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
  USHORT Reserved1;
};

struct _URB_CONTROL_FEATURE_REQUEST {
  _URB_HEADER Hdr;
  PVOID Reserved;
  ULONG Reserved2;
  ULONG Reserved3;
  PVOID Reserved4;
  PMDL Reserved5;
  struct URB* UrbLink;
  _URB_HCD_AREA hca;
  USHORT Reserved0;
  USHORT FeatureSelector;
  USHORT Index;
  USHORT Reserved1;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  _URB_HEADER Hdr;
  // PipeHandle takes the 8 bytes that hold Reserved in the control requests. The struct ends with
  // hca, at 128 bytes.
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct URB* UrbLink;
  _URB_HCD_AREA hca;
};

// Variable length: IsoPacket holds NumberOfPackets entries (GET_ISO_URB_SIZE).
struct _URB_ISOCH_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  struct URB* UrbLink;
  _URB_HCD_AREA hca;
  // StartFrame, NumberOfPackets and ErrorCount are 4-byte fields at 128, 132 and 136. IsoPacket
  // therefore begins at 140, since its members are ULONGs with 4-byte alignment.
  ULONG StartFrame;
  ULONG NumberOfPackets;
  ULONG ErrorCount;
  USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

// Every request shape shares the header at offset 0, so UrbHeader.Function can be read before the
// shape is known. sizeof(URB) is that of the largest member, the isochronous transfer with one
// packet: 140 + 12 = 152 bytes.
struct URB {
  union {
    _URB_HEADER UrbHeader;
    _URB_SELECT_INTERFACE UrbSelectInterface;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
  };
};
using PURB = URB*;

// These asserts pin the offsets and sizes to the 64-bit layouts, so changing a field's type or
// order fails the build.
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) == 36);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, hca) == 64);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128);
static_assert(offsetof(_URB_ISOCH_TRANSFER, StartFrame) == 128);
static_assert(offsetof(_URB_ISOCH_TRANSFER, IsoPacket) == 140);
static_assert(sizeof(_URB_SELECT_CONFIGURATION) == 88);
static_assert(sizeof(_URB_PIPE_REQUEST) == 40);

constexpr size_t GET_ISO_URB_SIZE(size_t numberOfPackets) {
  // 8 packets need 140 + 12 * 8 = 236 bytes. 0 packets give 140, less than
  // sizeof(_URB_ISOCH_TRANSFER).
  return offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * numberOfPackets;
}
constexpr size_t GET_SELECT_INTERFACE_REQUEST_SIZE(size_t numberOfPipes) {
  // Two pipes give 32 + 72 = 104 bytes; no pipes give 32 + 24 = 56.
  return offsetof(_URB_SELECT_INTERFACE, Interface) + GET_USBD_INTERFACE_SIZE(numberOfPipes);
}
