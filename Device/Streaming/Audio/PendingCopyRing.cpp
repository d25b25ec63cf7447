/*
 * Keeps a ring of pending copies, each performed at once when added. Complete retires the record
 * matching a segment and destination. RefreshOverlapping redoes and marks dirty each of a
 * segment's records whose source pieces overlap freshly written ones. read_ indexes the oldest
 * record and write_ the next free slot, and Clear resets both.
 */
#include "Device/Streaming/Audio/PendingCopyRing.h"

#include <cstring>

namespace {

bool Overlaps(const PendingCopyRing::Piece& a, const PendingCopyRing::Piece& b) {
  if (a.Address == nullptr || b.Address == nullptr || a.Length == 0 || b.Length == 0) return false;
  // Ranges are half-open: [100,110) and [108,120) overlap, while [100,110) and [110,120) do not;
  // null or empty pieces never overlap.
  return a.Address < b.Address + b.Length && b.Address < a.Address + a.Length;
}

void CopyOut(const PendingCopyRing::Record& record) {
  std::memcpy(record.Destination, record.First.Address, record.First.Length + record.Second.Length);
}

}  // namespace

bool PendingCopyRing::Add(ULONG segment, Piece first, Piece second, UCHAR* destination) {
  if (IsFull() || destination == nullptr || first.Address == nullptr) return false;
  Record& record = records_[write_];
  record = {segment, first, second, destination, 0};
  CopyOut(record);
  write_ = Next(write_);
  return true;
}

bool PendingCopyRing::Complete(ULONG segment, const void* destination) {
  for (ULONG index = read_; index != write_; index = Next(index)) {
    if (records_[index].Segment != segment || records_[index].Destination != destination) continue;
    // Close the gap from the oldest side so the records stay in order.
    while (index != read_) {
      const ULONG previous = (index + PendingCopyRingSize - 1) % PendingCopyRingSize;
      records_[index] = records_[previous];
      index = previous;
    }
    records_[read_] = {};
    read_ = Next(read_);
    return true;
  }
  return false;
}

ULONG PendingCopyRing::RefreshOverlapping(ULONG segment, const Piece (&written)[2]) {
  ULONG redone = 0;
  for (ULONG index = read_; index != write_; index = Next(index)) {
    Record& record = records_[index];
    if (record.Segment != segment) continue;
    bool touched = false;
    for (const Piece& piece : written) {
      touched = touched || Overlaps(piece, record.First) || Overlaps(piece, record.Second);
    }
    if (!touched) continue;
    record.Dirty = 1;
    CopyOut(record);
    ++redone;
  }
  return redone;
}

void PendingCopyRing::Clear() {
  for (Record& record : records_) record = {};
  write_ = 0;
  read_ = 0;
}
