// One endpoint the driver uses: the bus's pipe information, where it sits (interface number and
// alternate setting), what its descriptors say (EndpointInfo), its first channel within its
// direction, and the data buffers of its transfer slots. Allocated zero-filled from non-paged
// pool with the tag "Pipe"; the transfer ring and the MIDI transport keep their own state beside it.
#pragma once

#include "Device/Streaming/Usb/EndpointInfo.h"
#include "Platform/Usb/Urb.h"

class UsbDevice;

inline constexpr ULONG PipeTransferSlots = 15;

struct UsbPipe {
  USBD_PIPE_INFORMATION Information;
  ULONG InterfaceNumber;
  UCHAR AlternateSetting;
  LONG ChannelOffset;  // first channel of this pipe within its direction
  EndpointInfo Endpoint;
  // One buffer per transfer slot. For the feedback pipe each 8-byte slot is itself the receive
  // buffer of that slot's feedback transfer, so nothing is allocated for it.
  PVOID DataBuffers[PipeTransferSlots];
  ULONG FrameBytes;  // maximum packet size x packets per frame
  UsbDevice* Owner;
};
