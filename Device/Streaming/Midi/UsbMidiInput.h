// The decoder of received USB-MIDI transfers: splits the bytes a MIDI input transfer brought into
// 4-byte event packets and delivers each, as {code index number, 3 MIDI bytes}, to the capture
// port its cable names. What the device sends is outside input: bytes after the last whole packet
// are never read, packets with a reserved code index number (0, 1) carry nothing, and packets for a
// cable past the capture ports reach no reader; each is skipped and counted.
//
// Threads: Deliver runs at DISPATCH_LEVEL in the input completions, on any processor; the counts
// are atomic.
#pragma once

#include "Platform/Base/Types.h"

class MidiPortManager;

class UsbMidiInput {
 public:
  struct Counts {
    volatile LONG Transfers;
    volatile LONG Packets;              // delivered to the port manager
    volatile LONG ReservedPackets;      // code index number 0 or 1
    volatile LONG UnknownCablePackets;  // cable at or past the capture port count
    volatile LONG TrailingBytes;        // bytes after the last whole packet of a transfer
    volatile LONG RefusedPackets;       // no client took them
  };

  // Delivers the whole packets of `bytes` at `data` (null only with 0 bytes), stamped `time`, to
  // capture ports below `capturePorts`. Answers false at the first packet the port manager refuses
  // (no MIDI client is active); the packets after it are not taken.
  bool Deliver(MidiPortManager& ports, ULONG capturePorts, LONGLONG time, const UCHAR* data, ULONG bytes);

  const Counts& Statistics() const { return counts_; }

 private:
  Counts counts_{};
};
