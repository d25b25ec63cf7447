// The records of the render port queues, and the free lists that recycle them. A message queued or
// sent at DISPATCH_LEVEL takes and gives back a record of a list instead of pool memory; the lists
// are shared by every render port of a port manager, which owns them and frees what they hold when
// it goes (after its queues, so every record is back by then).
#pragma once

#include "Device/Streaming/Support/LockHolds.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"

class MidiWriter;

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
  bool Waiting;            // a SysEx in progress found too few bytes to send
  LONGLONG WaitingSince;   // the pacing time it first found so
};

// Spare records of one kind, linked through `Link`; the lock is taken last of all.
template <class T, T* T::*Link>
class MidiFreeList {
 public:
  MidiFreeList() { KeInitializeSpinLock(&lock_); }
  ~MidiFreeList() {
    while (first_ != nullptr) {
      T* spare = first_;
      first_ = spare->*Link;
      delete spare;
    }
  }
  MidiFreeList(const MidiFreeList&) = delete;
  MidiFreeList& operator=(const MidiFreeList&) = delete;

  // A zeroed record: a spare one, else one from the pool; null when the pool has no memory.
  T* Take() {
    T* record = nullptr;
    {
      QueuedSpinLockHold hold(lock_);
      record = first_;
      if (record != nullptr) first_ = record->*Link;
    }
    if (record == nullptr) return new (NonPagedPoolNx, RenderQueueTag) T();
    *record = T();
    return record;
  }
  // Keeps `record` (no longer used by anyone) for the next Take.
  void Give(T* record) {
    QueuedSpinLockHold hold(lock_);
    record->*Link = first_;
    first_ = record;
  }

  // The spare records kept: they stay pool blocks until the list goes.
  ULONG SpareCount() {
    QueuedSpinLockHold hold(lock_);
    ULONG count = 0;
    for (T* spare = first_; spare != nullptr; spare = spare->*Link) ++count;
    return count;
  }

 private:
  T* first_ = nullptr;
  KSPIN_LOCK lock_ = 0;
};

struct MidiEventPools : PoolObject {
  MidiFreeList<MidiEvent, &MidiEvent::Later> Events;
  MidiFreeList<SysExPiece, &SysExPiece::Next> Pieces;
};
