// One endpoint the driver uses: the bus's pipe information, where it sits (interface number and
// alternate setting), what its descriptors say (EndpointInfo), its first channel within its
// direction, the data buffers of its transfer slots, its part of the isochronous transfer ring and
// of the USB-MIDI transfers.
// Allocated zero-filled from non-paged pool with the tag "Pipe".
#pragma once

#include "Device/Streaming/Usb/EndpointInfo.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Usb/Urb.h"

class UsbDevice;
struct IsochronousTransfer;
struct MidiTransfer;

inline constexpr ULONG PipeTransferSlots = 15;

// What the isochronous ring keeps per pipe. Slot numbers are the same on every pipe of the ring.
struct PipeRingState {
  LONG LastSlot;  // -1 after a reset
  ULONG TransfersSubmitted;
  ULONG SlotCompletions[PipeTransferSlots];
  LONG NextFeedbackStart;  // -1: none yet
  ULONG FeedbackFrameStep;
  ULONG Master;  // this pipe paces the others
  volatile LONG Outstanding;
  KEVENT AllDone;  // notification event, set when Outstanding falls to 0
  volatile LONG SubmissionsInProgress[PipeTransferSlots];
  // The transfer of each slot. The master's are rebuilt in place and freed by the stop; the other
  // pipes' are freed by their completions, which clear the entry under the cancel lock.
  IsochronousTransfer* Transfers[PipeTransferSlots];
};

inline constexpr ULONG PipeMidiInputTransfers = 2;

// What the USB-MIDI transport keeps per MIDI pipe.
struct PipeMidiState {
  volatile LONG OutInFlight;  // output transfers sent and not yet completed
  volatile LONG Outstanding;  // input transfers in flight, plus a guard while they are started
  KEVENT AllDone;             // notification event, set when the pipe's count falls to 0
  MidiTransfer* Inputs[PipeMidiInputTransfers];
};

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
  PipeRingState Ring;
  PipeMidiState Midi;
};
