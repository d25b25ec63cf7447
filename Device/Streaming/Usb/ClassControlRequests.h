// What the driver asks of the device's audio function outside streaming: class requests to an
// interface (clock source sampling frequency and validity, clock selector input, rate ranges) and
// requests handed through from a control client. The UsbDevice operations that send them are
// declared with the device (UsbDevice.h).
#pragma once

#include "Platform/Base/Types.h"

#include <cstddef>

// A request handed through from a control client, as it lies in the client's request block:
// little-endian, wLength a full 32-bit word.
struct SetupRecord {
  UCHAR bRequest;
  UCHAR Reserved1;
  USHORT wValue;
  USHORT wIndex;
  USHORT Reserved2;
  ULONG wLength;
};
static_assert(sizeof(SetupRecord) == 12);
static_assert(offsetof(SetupRecord, wValue) == 2);
static_assert(offsetof(SetupRecord, wIndex) == 4);
static_assert(offsetof(SetupRecord, wLength) == 8);

// Audio class 2 request codes.
inline constexpr UCHAR AudioRequestCur = 1;
inline constexpr UCHAR AudioRequestRange = 2;
// The vendor's command to an interface (a request without data).
inline constexpr UCHAR VendorInterfaceCommand = 0xF2;

// Control words (control selector << 8, channel 0).
inline constexpr USHORT ClockSourceFrequencyControl = 0x0100;  // clock source sampling frequency, 4 bytes
inline constexpr USHORT ClockSourceValidControl = 0x0200;      // clock source validity, 1 byte
inline constexpr USHORT ClockSelectorControl = 0x0100;         // clock selector input pin, 1 byte

// Transfer flags of the requests: host to device, or device to host with short answers allowed.
inline constexpr ULONG ClassRequestWrite = 0;
inline constexpr ULONG ClassRequestRead = 3;

// An interface command whose index has this bit set goes to this interface instead.
inline constexpr USHORT CommandRedirectBit = 0x8000;
inline constexpr USHORT CommandRedirectInterface = 4;
inline constexpr ULONG PortCyclesAfterCommand = 3;
