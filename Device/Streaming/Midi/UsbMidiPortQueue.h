// The render port queue of the USB-MIDI side: parses the byte blocks that writers send (running
// status, system common, SysEx, real-time bytes anywhere) into events ordered by time, and hands
// them out one event packet at a time when the engine's pacing asks. Real-time bytes wait in a list
// of their own so they overtake a SysEx. SysEx bytes are not copied: its pieces point into the
// writer's blocks, each piece one reference that is released (ReleaseData) once its bytes are sent.
// Events and pieces come from the manager's free lists and go back there.
//
// Threads: every call comes under the manager's lock (writers at PASSIVE_LEVEL, the pacing DPC at
// DISPATCH_LEVEL); the port lock guards the lists, the SysEx in progress and the parsing.
#pragma once

#include "Device/Streaming/Midi/MidiEventPools.h"
#include "Device/Streaming/Midi/RenderPortQueue.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"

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
  // Events and SysEx pieces one writer's messages, and all messages of a port, may hold: a client
  // queueing far ahead is refused instead of filling non-paged pool.
  static constexpr ULONG MaxWriterRecords = 4096;
  static constexpr ULONG MaxPortRecords = 8192;
  // An open SysEx in progress that gets no bytes for this long (100-ns units) ends with an F7, so
  // a writer that stops in the middle does not hold the port from the others.
  static constexpr LONGLONG SysExStallLimit = 10'000'000;

  // Borrows `pools`, the manager's.
  UsbMidiPortQueue(MidiPortManager& owner, MidiEventPools& pools);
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

  // An event counted for the port and, when it has a parse state, for the writer.
  MidiEvent* NewEvent(LONGLONG time, MidiWriter* writer, MidiParseState* writerState);
  // The events and pieces `bytes` would take, parsed from copies of the writer's state; a real-time
  // byte inside a SysEx may count one piece too many.
  ULONG RecordsFor(const UCHAR* bytes, ULONG length, const MidiParseState& writerState);
  // `count` of the writer's records went back.
  void Uncount(MidiWriter* writer, ULONG count);
  // Releases the event's pieces, forgets it as its writer's unfinished event and recycles it.
  void FreeEvent(MidiEvent* event);
  void ReleaseSentPieces(MidiEvent& event);
  // In a dry run no piece is made, only counted.
  LONG ParseMessage(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position, MidiParseState& state,
                    LONG* newPieces, bool dry);
  LONG ScanSysEx(MidiEvent& event, const UCHAR* bytes, ULONG length, ULONG* position, bool opening, LONG* newPieces,
                 bool dry);
  LONG BuildPacket(MidiEvent& event, UCHAR packet[4]);
  // True once the SysEx in progress, which found too few bytes to send at `now`, has waited for
  // them SysExStallLimit.
  static bool HasStalled(MidiEvent& event, LONGLONG now);
  // Closes a stalled SysEx: what it holds and what waits in its pieces (fewer than 3 bytes), then F7.
  void EndStalledSysEx(MidiEvent& event);
  // Removes the in-progress event that sent its last packet. One that is still its writer's
  // unfinished event (a stalled SysEx ended) stays, as a lone F7 swallowing the data bytes the
  // writer sends after it.
  void FinishInProgress();
  void Insert(MidiEvent* event);
  static void Unlink(TimeList& list, MidiEvent* event);
  TimeList& ListOf(const MidiEvent& event) { return event.Pieces == nullptr && event.Bytes[0] >= 0xF8 ? realtime_ : messages_; }
  // The earliest event of the message list that can send: complete or holding SysEx pieces.
  MidiEvent* EarliestSendable(MidiEvent* from) const;
  static void TakeDelay(LONGLONG time, LONGLONG now, LONGLONG* delay);
  void DropWhere(bool (*matches)(const MidiEvent&, MidiWriter*), MidiWriter* writer);

  MidiPortManager& owner_;
  MidiEventPools& pools_;
  TimeList messages_{};
  TimeList realtime_{};
  MidiEvent* inProgress_ = nullptr;
  ULONG records_ = 0;  // events and pieces held
  KSPIN_LOCK lock_ = 0;
};

class UsbMidiPortQueueFactory : public RenderPortQueueFactory {
 public:
  // Null for a port past the cables, which would wrap onto another port's.
  RenderPortQueue* CreateRenderPortQueue(MidiPortManager& owner, ULONG port) override;
};
