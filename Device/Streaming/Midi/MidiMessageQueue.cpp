/*
 * Keeps one reader's capture messages in a ring of slots under a queued spin lock. Append writes
 * at write_ and Read takes from read_; read_ == write_ means empty, so the ring holds at most
 * SlotCount - 1 messages. A complete short message lives in the slot itself, and anything else
 * gets a SysExBuffer that later pieces extend and Read drains in parts. While droppingLong_ is
 * set, the pieces of an oversized message are discarded.
 */
#include "Device/Streaming/Midi/MidiMessageQueue.h"

#include "Device/Streaming/Midi/ChunkedBuffer.h"
#include "Device/Streaming/Support/LockHolds.h"

#include <cstring>

namespace {

constexpr UCHAR StartOfExclusive = 0xF0;
constexpr ULONG ShortMessageBytes = 3;

}  // namespace

MidiMessageQueue::MidiMessageQueue() : slots_{} { KeInitializeSpinLock(&lock_); }

MidiMessageQueue::~MidiMessageQueue() { Clear(); }

void MidiMessageQueue::ClearSlot(Slot* slot) {
  delete slot->Long;
  *slot = Slot{};
}

void MidiMessageQueue::Clear() {
  QueuedSpinLockHold hold(lock_);
  for (Slot& slot : slots_) ClearSlot(&slot);
  read_ = write_ = 0;
  droppingLong_ = false;
}

MidiMessageQueue::Slot* MidiMessageQueue::NewestLocked() {
  if (read_ == write_) return nullptr;
  return &slots_[(write_ + SlotCount - 1) % SlotCount];
}

MidiMessageQueue::Slot* MidiMessageQueue::TakeSlotLocked(LONGLONG time) {
  // A full ring (write_ one behind read_) first frees its oldest slot. With read_ 5 and write_ 4,
  // the message at 5 is lost and read_ becomes 6.
  ULONGLONG next = (write_ + 1) % SlotCount;
  if (next == read_) {
    ClearSlot(&slots_[read_]);
    read_ = (read_ + 1) % SlotCount;
  }
  Slot* slot = &slots_[write_];
  ClearSlot(slot);
  slot->Time = time;
  write_ = next;
  return slot;
}

void MidiMessageQueue::StoreLocked(Slot* slot, const UCHAR* bytes, ULONG length, bool complete) {
  if (complete && length <= ShortMessageBytes && slot->Long == nullptr) {
    slot->Length = static_cast<UCHAR>(length);
    std::memcpy(slot->Bytes, bytes, length);
    return;
  }
  if (slot->Long == nullptr) slot->Long = SysExBuffer::Create();
  // Without its buffer the message stays queued without its bytes.
  if (slot->Long == nullptr) return;
  if (slot->Long->UnreadBytes() + length > MaxUnreadLongBytes) {
    // The slot is the newest: take it back.
    ClearSlot(slot);
    // Stepping write_ back is right because StoreLocked only gets the newest slot, either reused
    // or just taken. Example: 65530 unread bytes plus an 8-byte piece exceed 65536, so the whole
    // message goes.
    write_ = (write_ + SlotCount - 1) % SlotCount;
    InterlockedIncrement(&droppedLongMessages_);
    droppingLong_ = bytes[length - 1] != SysExBuffer::EndOfExclusive;
    return;
  }
  slot->Long->Write(bytes, length);
}

LONG MidiMessageQueue::Append(LONGLONG time, const UCHAR* bytes, ULONG length, bool complete) {
  if (bytes == nullptr || length == 0) return E_INVALIDARG;
  QueuedSpinLockHold hold(lock_);
  if (droppingLong_) {
    // Only an unfinished piece that does not open a new SysEx continues the dropped message. The
    // flag stays set while that piece's last byte is not the end byte.
    const bool continues = !complete && bytes[0] != StartOfExclusive;
    if (continues) {
      droppingLong_ = bytes[length - 1] != SysExBuffer::EndOfExclusive;
      return static_cast<LONG>(CountLocked());
    }
    droppingLong_ = false;
  }
  Slot* newest = NewestLocked();
  Slot* slot = nullptr;
  if (complete) {
    if (newest != nullptr && newest->Long != nullptr && newest->Long->IsDrained()) {
      ClearSlot(newest);
      newest->Time = time;
      slot = newest;
    } else {
      slot = TakeSlotLocked(time);
    }
  } else {
    // An unfinished piece joins the newest long message unless it opens a new SysEx. Even then, it
    // is written into the newest buffer when that buffer reports drained.
    const bool continues = newest != nullptr && newest->Long != nullptr &&
                           (bytes[0] != StartOfExclusive || newest->Long->IsDrained());
    slot = continues ? newest : TakeSlotLocked(time);
  }
  StoreLocked(slot, bytes, length, complete);
  return static_cast<LONG>(CountLocked());
}

LONG MidiMessageQueue::Read(LONGLONG* time, UCHAR* buffer, ULONG length, UCHAR* shortMessage) {
  if (time == nullptr || shortMessage == nullptr || (buffer == nullptr && length != 0)) return E_INVALIDARG;
  QueuedSpinLockHold hold(lock_);
  if (read_ == write_) return E_FAIL;
  Slot* slot = &slots_[read_];
  *time = slot->Time;
  *shortMessage = 1;
  if (slot->Long != nullptr) {
    *shortMessage = 0;
    ULONG read = slot->Long->Read(buffer, length);
    // More of an unfinished message may still come while nothing waits behind it.
    const bool stays = !slot->Long->IsReadComplete() && (!slot->Long->IsDrained() || CountLocked() == 1);
    if (!stays) {
      ClearSlot(slot);
      read_ = (read_ + 1) % SlotCount;
    }
    return static_cast<LONG>(read);
  }
  if (length < slot->Length) return E_INVALIDARG;
  const LONG copied = slot->Length;
  if (copied != 0) std::memcpy(buffer, slot->Bytes, slot->Length);
  ClearSlot(slot);
  read_ = (read_ + 1) % SlotCount;
  return copied;
}

bool MidiMessageQueue::IsEmpty() {
  QueuedSpinLockHold hold(lock_);
  return read_ == write_;
}

bool MidiMessageQueue::HasPendingMessage() {
  QueuedSpinLockHold hold(lock_);
  if (read_ == write_) return false;
  const Slot& oldest = slots_[read_];
  // A short message always counts as pending; a long one counts only while its buffer is not
  // drained.
  return oldest.Long == nullptr || !oldest.Long->IsDrained();
}
