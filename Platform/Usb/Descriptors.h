// Standard USB descriptors as they lie on the wire: packed records with their exact sizes, the
// descriptor type codes, endpoint attribute bits, standard request codes and the setup packet.
// Class-specific audio and MIDI descriptors are plain byte runs; their codes are in
// AudioCodes.h. Leaves out hub, OTG, BOS and SuperSpeed descriptors.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
inline constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
inline constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 0x03;
inline constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
inline constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;
inline constexpr UCHAR USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE = 0x06;
inline constexpr UCHAR USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE = 0x0B;

inline constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
inline constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0x00;
inline constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 0x01;
inline constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 0x02;
inline constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 0x03;
// Isochronous synchronisation (bits 3-2) and usage (bits 5-4) of bmAttributes.
inline constexpr UCHAR USB_ENDPOINT_SYNC_ASYNCHRONOUS = 0x04;
inline constexpr UCHAR USB_ENDPOINT_SYNC_ADAPTIVE = 0x08;
inline constexpr UCHAR USB_ENDPOINT_SYNC_SYNCHRONOUS = 0x0C;
inline constexpr UCHAR USB_ENDPOINT_USAGE_MASK = 0x30;
inline constexpr UCHAR USB_ENDPOINT_USAGE_FEEDBACK = 0x10;
inline constexpr UCHAR USB_ENDPOINT_USAGE_IMPLICIT_FEEDBACK = 0x20;

constexpr bool USB_ENDPOINT_DIRECTION_IN(UCHAR address) { return (address & USB_ENDPOINT_DIRECTION_MASK) != 0; }
constexpr bool USB_ENDPOINT_DIRECTION_OUT(UCHAR address) { return (address & USB_ENDPOINT_DIRECTION_MASK) == 0; }

// Standard request codes (bRequest) and bmRequestType parts.
inline constexpr UCHAR USB_REQUEST_GET_STATUS = 0x00;
inline constexpr UCHAR USB_REQUEST_CLEAR_FEATURE = 0x01;
inline constexpr UCHAR USB_REQUEST_SET_FEATURE = 0x03;
inline constexpr UCHAR USB_REQUEST_SET_ADDRESS = 0x05;
inline constexpr UCHAR USB_REQUEST_GET_DESCRIPTOR = 0x06;
inline constexpr UCHAR USB_REQUEST_SET_DESCRIPTOR = 0x07;
inline constexpr UCHAR USB_REQUEST_GET_CONFIGURATION = 0x08;
inline constexpr UCHAR USB_REQUEST_SET_CONFIGURATION = 0x09;
inline constexpr UCHAR USB_REQUEST_GET_INTERFACE = 0x0A;
inline constexpr UCHAR USB_REQUEST_SET_INTERFACE = 0x0B;
inline constexpr USHORT USB_FEATURE_ENDPOINT_STALL = 0x0000;

inline constexpr UCHAR BMREQUEST_HOST_TO_DEVICE = 0;
inline constexpr UCHAR BMREQUEST_DEVICE_TO_HOST = 1;
inline constexpr UCHAR BMREQUEST_STANDARD = 0;
inline constexpr UCHAR BMREQUEST_CLASS = 1;
inline constexpr UCHAR BMREQUEST_VENDOR = 2;
inline constexpr UCHAR BMREQUEST_TO_DEVICE = 0;
inline constexpr UCHAR BMREQUEST_TO_INTERFACE = 1;
inline constexpr UCHAR BMREQUEST_TO_ENDPOINT = 2;
inline constexpr UCHAR BMREQUEST_TO_OTHER = 3;

constexpr UCHAR MakeRequestType(UCHAR direction, UCHAR type, UCHAR recipient) {
  return static_cast<UCHAR>(direction << 7 | type << 5 | recipient);
}

// The language every Kestrel string is in: English (United States).
inline constexpr USHORT USB_LANGUAGE_ENGLISH_US = 0x0409;

#pragma pack(push, 1)

struct USB_COMMON_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
};
using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;

struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;

struct USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
};
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;

struct USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bFirstInterface;
  UCHAR bInterfaceCount;
  UCHAR bFunctionClass;
  UCHAR bFunctionSubClass;
  UCHAR bFunctionProtocol;
  UCHAR iFunction;
};

struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

struct USB_STRING_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  WCHAR bString[1];
};
using PUSB_STRING_DESCRIPTOR = USB_STRING_DESCRIPTOR*;

// The eight bytes of a control request as the host sends them.
struct USB_DEFAULT_PIPE_SETUP_PACKET {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};

#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) == 8);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(USB_STRING_DESCRIPTOR) == 4);
static_assert(sizeof(USB_DEFAULT_PIPE_SETUP_PACKET) == 8);

// Bits 12-11 of wMaxPacketSize: additional transactions per microframe at high speed.
constexpr ULONG EndpointBytesPerInterval(USHORT wMaxPacketSize) {
  return static_cast<ULONG>(wMaxPacketSize & 0x7FF) * (((wMaxPacketSize >> 11) & 3) + 1);
}

// An isochronous endpoint's period from its bInterval exponent: microframes at high speed, frames
// at full speed. Out-of-range exponents are clamped to 1..16.
constexpr ULONG EndpointIntervalUnits(UCHAR bInterval) {
  return 1u << ((bInterval < 1 ? 1 : bInterval > 16 ? 16 : bInterval) - 1);
}
