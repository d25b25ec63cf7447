/*
 * Splits a received transfer into 4-byte USB-MIDI packets and passes each usable one, with its
 * cable, to the port manager's capture path. Partial trailing bytes, reserved code index numbers
 * and out-of-range cables are skipped and counted. The walk stops at the first refused packet.
 */
#include "Device/Streaming/Midi/UsbMidiInput.h"

#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Platform/Kernel/Sync.h"

bool UsbMidiInput::Deliver(MidiPortManager& ports, ULONG capturePorts, LONGLONG time, const UCHAR* data, ULONG bytes) {
  InterlockedIncrement(&counts_.Transfers);
  if (data == nullptr) return true;
  // Rounds down to whole packets: 10 bytes give 8, that is two packets, and 2 trailing bytes.
  const ULONG whole = bytes - bytes % UsbMidiPacketBytes;
  if (whole != bytes) InterlockedExchangeAdd(&counts_.TrailingBytes, static_cast<LONG>(bytes - whole));
  for (ULONG offset = 0; offset < whole; offset += UsbMidiPacketBytes) {
    const UCHAR* event = data + offset;
    const UCHAR codeIndex = UsbMidiCodeIndex(event[0]);
    const ULONG cable = UsbMidiCable(event[0]);
    if (UsbMidiBytesOfCodeIndex(codeIndex) == 0) {
      InterlockedIncrement(&counts_.ReservedPackets);
      continue;
    }
    if (cable >= capturePorts) {
      InterlockedIncrement(&counts_.UnknownCablePackets);
      continue;
    }
    const UCHAR packet[UsbMidiPacketBytes] = {codeIndex, event[1], event[2], event[3]};
    if (ports.DeliverCapture(time, cable, packet) < 0) {
      InterlockedIncrement(&counts_.RefusedPackets);
      return false;
    }
    InterlockedIncrement(&counts_.Packets);
  }
  return true;
}
