// What the driver reads from the descriptors of one endpoint: its direction and role (audio
// data, explicit feedback, MIDI), the stream format of its interface, the class-specific endpoint
// byte and the string indices of its interface's MIDI jacks.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Usb/Descriptors.h"

inline constexpr ULONG EndpointMaxRates = 10;
inline constexpr ULONG EndpointMaxJacks = 32;

struct EndpointInfo {
  UCHAR TerminalLink;   // bTerminalLink of the streaming interface's general descriptor
  UCHAR Delay;          // bDelay (audio class 1)
  ULONG Channels;       // bNrChannels
  ULONG SubslotSize;    // bytes per sample
  ULONG BitResolution;  // bBitResolution
  ULONG RateCount;      // discrete rates held in `Rates`; 0: a continuous range (lower, upper)
  ULONG Rates[EndpointMaxRates];
  ULONG In;         // endpoint address bit 7 set
  ULONG Out;        // endpoint address bit 7 clear
  ULONG Midi;       // endpoint of a MIDI streaming interface
  ULONG AudioData;  // isochronous data endpoint of an audio streaming interface
  ULONG Feedback;   // explicit feedback endpoint of an audio streaming interface
  ULONG PacketsPerFrame;
  UCHAR ClassEndpointByte;  // byte 3 of the class-specific endpoint descriptor
  UCHAR JackStringIndices[EndpointMaxJacks];
};

// Fills `info` for endpoint `endpointIndex` of `interfaceDescriptor` (the interface's own
// endpoints, or those of the next interface descriptor when it has none), walking the
// configuration from the interface descriptor on. `bcdUSB` of the device decides how a class 1
// feedback endpoint is recognised. STATUS_UNSUCCESSFUL when the endpoint is not reached or the
// interface is of a class the driver does not stream from. The walk is bounded by wTotalLength
// and stops at a malformed descriptor; fields are read only when the descriptor holds them.
NTSTATUS ParseEndpoint(const USB_CONFIGURATION_DESCRIPTOR* configuration,
                       const USB_INTERFACE_DESCRIPTOR* interfaceDescriptor, ULONG endpointIndex, USHORT bcdUSB,
                       EndpointInfo* info);
