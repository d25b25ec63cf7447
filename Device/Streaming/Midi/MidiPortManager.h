// The MIDI port manager as the device model and the engine reach it: the MIDI configuration it
// holds, the port counts its render queues are built for, and for the engine the received packets
// in, the next packet of a render port out, and the SysEx messages dropped when the device goes.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct MidiConfigurationBlock;

class MidiPortManager {
 public:
  virtual ~MidiPortManager() = default;

  // Copies the configuration; E_FAIL while none is set.
  virtual HRESULT GetConfiguration(MidiConfigurationBlock* configuration) = 0;
  // E_FAIL when the engine refuses it.
  virtual HRESULT SetConfiguration(const MidiConfigurationBlock& configuration) = 0;
  virtual NTSTATUS SetPortCounts(ULONG renderCount, ULONG captureCount) = 0;

  // ---- what the engine calls (DISPATCH_LEVEL) ----

  // One received packet {code index number, 3 MIDI bytes} for capture port `cable`; -1 when no
  // client takes it.
  virtual LONG DeliverCapture(LONGLONG time, ULONG cable, const UCHAR packet[4]) = 0;
  // The next packet of render port `port` due by `now` (byte 0 0xFF: none) and the time until the
  // next one is due (0: due now). -1 when no MIDI client is active at all, E_INVALIDARG for a port
  // past the configuration.
  virtual LONG NextPacket(LONGLONG now, ULONG port, UCHAR packet[4], LONGLONG* delay) = 0;
  // Removes every queued message holding SysEx pieces and releases their client blocks.
  virtual void DropSysExMessages() = 0;
};
