// The render packets the USB layer asked to have copied out of the ring into its own buffers, kept
// until the transfer is done. A client may write into the ring after a packet was copied (a late
// writer); every write is checked against these records, and a copy whose source it touched is made
// again, so the late data still goes out with the packet.
//
// A fixed ring of 64 records: full when one more would reach the oldest, so at most 63 are in use
// and the USB layer then sends from the ring directly. No locking: the stream buffer's
// configuration lock guards every call.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG PendingCopyRingSize = 64;

class PendingCopyRing {
 public:
  // A byte range of one ring buffer.
  struct Piece {
    const UCHAR* Address;
    SIZE_T Length;
  };
  struct Record {
    ULONG Segment;
    Piece First;   // from the packet's ring address up to the ring's end
    Piece Second;  // after the wrap; null and 0 without one
    UCHAR* Destination;
    UCHAR Dirty;
  };

  bool IsFull() const { return Next(write_) == read_; }
  ULONG GetCount() const { return (write_ + PendingCopyRingSize - read_) % PendingCopyRingSize; }
  // Copies first.Length + second.Length bytes from first.Address (the mirror behind the ring's end
  // makes them contiguous) to `destination` and records the copy. False, nothing copied, when full.
  bool Add(ULONG segment, Piece first, Piece second, UCHAR* destination);
  // Forgets the copy of `segment` into `destination`, keeping the others in order. False when no
  // such copy is pending.
  bool Complete(ULONG segment, const void* destination);
  // After a write of `written` (up to two pieces, null for none) into the buffer of `segment`: makes
  // again every pending copy of that segment whose source overlaps it. Answers the copies redone.
  ULONG RefreshOverlapping(ULONG segment, const Piece (&written)[2]);
  // The pending record `index` places after the oldest (index < GetCount()).
  const Record& At(ULONG index) const { return records_[(read_ + index) % PendingCopyRingSize]; }
  void Clear();

 private:
  static ULONG Next(ULONG index) { return (index + 1) % PendingCopyRingSize; }

  Record records_[PendingCopyRingSize] = {};
  ULONG write_ = 0;
  ULONG read_ = 0;
};
