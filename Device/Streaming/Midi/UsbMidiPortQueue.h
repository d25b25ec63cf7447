// The render port queue of the USB-MIDI side: parses the byte blocks that writers send (running
// status, system common, SysEx, real-time bytes anywhere) into events ordered by time, and hands
// them out one event packet at a time when the engine's pacing asks. Real-time bytes wait in a list
// of their own so they overtake a SysEx. SysEx bytes are not copied: its pieces point into the
// writer's blocks, each piece one reference that is released (ReleaseData) once its bytes are sent.
//
// Threads: every call comes under the manager's lock (writers at PASSIVE_LEVEL, the pacing DPC at
// DISPATCH_LEVEL); the port lock guards the lists, the SysEx in progress and the parsing.
#pragma once

#include "Device/Streaming/Midi/RenderPortQueue.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"

inline constexpr ULONG RenderQueueTag = PoolTag("PcNw");

// A run of SysEx bytes inside a writer's block.
struct SysExPiece : PoolObject {
  const UCHAR* Data;  // the writer's block
  ULONGLONG Start;
  ULONGLONG Read;
  ULONGLONG End;
  SysExPiece* Next;
};

// One message on its way out: a short message whose packet is {State, Bytes}, or a SysEx whose
// pieces are sent three bytes at a time.
struct MidiEvent : PoolObject {
  LONGLONG Time;  // 100-ns units
  UCHAR State;
  UCHAR Bytes[3];
  SysExPiece* Pieces;
  SysExPiece* LastPiece;
  MidiWriter* Writer;
  MidiEvent* Earlier;
  MidiEvent* Later;
  bool Linked;
};

class UsbMidiPortQueue : public RenderPortQueue, public PoolObject {
 public:
  // Event states besides a complete message's code index number.
  static constexpr UCHAR StateEmpty = 0xFF;
  static constexpr UCHAR StateFirstData = 0x91;
  static constexpr UCHAR StateSecondData = 0x92;
  static constexpr UCHAR StateSysEx = 0x84;  // | StateSysExOpen | bytes held (0 to 2)
  static constexpr UCHAR StateSysExOpen = 0x10;
  static constexpr UCHAR StateSysExHeldMask = 0x03;
  // A lone F7: the data bytes after it are swallowed and nothing is sent.
  static constexpr UCHAR StateLoneEnd = 0x90;
  static constexpr LONGLONG NothingWaits = 0x7FFFFFFFFFFFFFFF;

  explicit UsbMidiPortQueue(MidiPortManager& owner);
  ~UsbMidiPortQueue() override;
  UsbMidiPortQueue(const UsbMidiPortQueue&) = delete;
  UsbMidiPortQueue& operator=(const UsbMidiPortQueue&) = delete;

  LONG QueueBytes(LONGLONG time, const UCHAR* bytes, ULONG length, MidiWriter* writer) override;
  LONG NextPacket(LONGLONG now, UCHAR packet[4], LONGLONG* delay) override;
  void RemoveWriter(MidiWriter* writer) override;
  void DropSysExMessages() override;

 private:
  struct TimeList {
    MidiEvent* Earliest;
    MidiEvent* Latest;
  };

  static bool IsComplete(const MidiEvent& event) { return event.State < 0x10; }
  static bool IsSysEx(const MidiEvent& event) { return (event.State & ~(StateSysExOpen | StateSysExHeldMask)) == StateSysEx; }
  static bool IsOpenSysEx(const MidiEvent& event) { return IsSysEx(event) && (event.State & StateSysExOpen) != 0; }
  static ULONG WaitingSysExBytes(const MidiEvent& event);

  MidiEvent* NewEvent(LONGLONG time, MidiWriter* writer);
  // Releases the event's pieces, forgets it as its writer's unfinished event and frees it.
  void FreeEvent(MidiEvent* event);
  void ReleaseSentPieces(MidiEvent& event);
  LONG ParseMessage(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position, MidiParseState& state,
                    LONG* newPieces);
  LONG ScanSysEx(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position, bool opening, LONG* newPieces);
  LONG BuildPacket(MidiEvent& event, UCHAR packet[4]);
  void Insert(MidiEvent* event);
  static void Unlink(TimeList& list, MidiEvent* event);
  TimeList& ListOf(const MidiEvent& event) { return event.Pieces == nullptr && event.Bytes[0] >= 0xF8 ? realtime_ : messages_; }
  // The earliest event of the message list that can send: complete or holding SysEx pieces.
  MidiEvent* EarliestSendable(MidiEvent* from) const;
  static void TakeDelay(LONGLONG time, LONGLONG now, LONGLONG* delay);
  void DropWhere(bool (*matches)(const MidiEvent&, MidiWriter*), MidiWriter* writer);

  MidiPortManager& owner_;
  TimeList messages_{};
  TimeList realtime_{};
  MidiEvent* inProgress_ = nullptr;
  KSPIN_LOCK lock_ = 0;
};

class UsbMidiPortQueueFactory : public RenderPortQueueFactory {
 public:
  RenderPortQueue* CreateRenderPortQueue(MidiPortManager& owner, ULONG port) override;
};
