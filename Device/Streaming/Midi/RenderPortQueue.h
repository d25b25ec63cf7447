// What the MIDI port manager asks of the queue of one render port: the USB-MIDI side turns the
// byte blocks that writers send into time-ordered messages and hands them out one event packet at
// a time. The manager owns one queue per render port and makes them through a factory, so the
// packet side plugs in without the manager knowing how it parses or paces.
#pragma once

#include "Platform/Base/Types.h"

class MidiPortManager;
class MidiWriter;
struct MidiEvent;

// What a writer keeps between its blocks for the queue of its render port: the running status, the
// event its last block left unfinished, and how many of the queue's records its messages hold.
struct MidiParseState {
  UCHAR RunningStatus;
  MidiEvent* UnfinishedEvent;
  ULONG Records;
};

class RenderPortQueue {
 public:
  // Deleted under the manager's lock: releases the data its messages still refer to (ReleaseData)
  // and takes its unfinished events back from the writers' parse states.
  virtual ~RenderPortQueue() = default;

  // Queues the bytes of `writer` stamped `time` (they stay the writer's: a message may point into
  // them). Answers 1 while some queued message still refers to the bytes (the manager's
  // AddDataReferences told the registry how often), else 0; E_OUTOFMEMORY, with nothing queued,
  // when the block would take the writer or the port past what they may hold.
  virtual LONG QueueBytes(LONGLONG time, const UCHAR* bytes, ULONG length, MidiWriter* writer) = 0;
  // The next event packet due by `now` (byte 0 0xFF: none) and the time until the next is due.
  virtual LONG NextPacket(LONGLONG now, UCHAR packet[4], LONGLONG* delay) = 0;
  // Removes the writer's SysEx and unfinished messages; their bytes are released (ReleaseData).
  virtual void RemoveWriter(MidiWriter* writer) = 0;
  // Removes every message that holds SysEx pieces; their bytes are released (ReleaseData).
  virtual void DropSysExMessages() = 0;
};

class RenderPortQueueFactory {
 public:
  // A queue for render port `port` of `owner`, deleted by the manager; null when memory is short.
  virtual RenderPortQueue* CreateRenderPortQueue(MidiPortManager& owner, ULONG port) = 0;

 protected:
  ~RenderPortQueueFactory() = default;
};
