// The capture queue of one MIDI reader: a ring of 1024 time-stamped messages that the USB-MIDI
// input fills at DISPATCH_LEVEL and the reader's client drains. Short messages (up to three bytes)
// sit in the slot; longer byte streams (SysEx, arriving a few bytes per packet) go into a SysEx
// buffer attached to the slot, readable while they still arrive.
//
// Outside input bounds what a queue holds: a full ring drops its oldest message, and a long
// message whose unread bytes would pass MaxUnreadLongBytes (an endless SysEx nobody reads) is
// dropped, together with the rest of it that still arrives, and counted.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

class SysExBuffer;

class MidiMessageQueue {
 public:
  static constexpr ULONG SlotCount = 1024;
  static constexpr ULONGLONG MaxUnreadLongBytes = 64 * 1024;

  MidiMessageQueue();
  ~MidiMessageQueue();
  MidiMessageQueue(const MidiMessageQueue&) = delete;
  MidiMessageQueue& operator=(const MidiMessageQueue&) = delete;

  // Removes every queued message.
  void Clear();
  // Queues `length` bytes stamped `time`: a whole short message when `complete`, else a piece of
  // a long one. Answers the number of queued messages, E_INVALIDARG for no bytes.
  LONG Append(LONGLONG time, const UCHAR* bytes, ULONG length, bool complete);
  // Reads the oldest message: a short one whole (`*shortMessage` 1; E_INVALIDARG and left queued
  // when `length` is too small), or up to `length` bytes of a long one (`*shortMessage` 0). Answers
  // the bytes read; E_FAIL when empty.
  LONG Read(LONGLONG* time, UCHAR* buffer, ULONG length, UCHAR* shortMessage);
  bool IsEmpty();
  // A message waits whose bytes have not all been read.
  bool HasPendingMessage();
  // Long messages dropped for passing MaxUnreadLongBytes.
  LONG DroppedLongMessages() const { return droppedLongMessages_; }

 private:
  struct Slot {
    LONGLONG Time;
    UCHAR Length;  // 0 for a long message
    UCHAR Bytes[3];
    SysExBuffer* Long;
    ULONGLONG Reserved;
  };

  // Under the lock.
  ULONG CountLocked() const { return static_cast<ULONG>((write_ + SlotCount - read_) % SlotCount); }
  Slot* NewestLocked();
  Slot* TakeSlotLocked(LONGLONG time);
  void StoreLocked(Slot* slot, const UCHAR* bytes, ULONG length, bool complete);
  static void ClearSlot(Slot* slot);

  Slot slots_[SlotCount];
  ULONGLONG read_ = 0;
  ULONGLONG write_ = 0;
  KSPIN_LOCK lock_ = 0;
  // The newest long message was dropped; what follows of it is dropped too.
  bool droppingLong_ = false;
  volatile LONG droppedLongMessages_ = 0;
};
