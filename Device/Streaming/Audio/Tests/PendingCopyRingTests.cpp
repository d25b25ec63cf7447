/*
 * Tests for PendingCopyRing, which records copies from a mirrored ring segment into USB-layer
 * destinations. The tests cover its capacity, a copy that wraps past the ring's end, completing
 * copies out of order, and redoing a copy when a late write touches its source bytes.
 * MirroredBuffer is the shared source: each test builds a fresh one and calls RefreshMirror after
 * changing the ring bytes.
 */
#include "Device/Streaming/Audio/PendingCopyRing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

namespace {

using Piece = PendingCopyRing::Piece;

// A ring buffer of 16 bytes followed by a mirror of its first 8.
struct MirroredBuffer {
  // The first 16 bytes are the ring and the last 8 are the mirror, so a read of up to 8 bytes past
  // the end stays contiguous.
  std::array<UCHAR, 24> Bytes{};
  MirroredBuffer() {
    // Fills the ring bytes with 1..16 so each value is its offset plus one, which keeps expected
    // arrays readable.
    std::iota(Bytes.begin(), Bytes.begin() + 16, UCHAR{1});
    RefreshMirror();
  }
  // Must follow any write to bytes 0..7, or a copy read through the mirror would see the old
  // values.
  void RefreshMirror() { std::memcpy(Bytes.data() + 16, Bytes.data(), 8); }
};

TEST(PendingCopyRingTest, HoldsAtMostSixtyThreeCopies) {
  PendingCopyRing ring;
  MirroredBuffer source;
  std::array<std::array<UCHAR, 4>, PendingCopyRingSize> destinations{};
  // Adds PendingCopyRingSize - 1 records, because the ring counts as full at that number rather
  // than at its size.
  for (ULONG i = 0; i + 1 < PendingCopyRingSize; ++i) {
    ASSERT_TRUE(ring.Add(0, {source.Bytes.data(), 4}, {nullptr, 0}, destinations[i].data())) << i;
  }
  EXPECT_TRUE(ring.IsFull());
  EXPECT_EQ(ring.GetCount(), PendingCopyRingSize - 1);
  EXPECT_FALSE(ring.Add(0, {source.Bytes.data(), 4}, {nullptr, 0}, destinations.back().data()));
  // A refused Add must not touch its destination, which stays all zero.
  EXPECT_EQ(destinations.back(), (std::array<UCHAR, 4>{}));
  EXPECT_TRUE(ring.Complete(0, destinations[0].data()));
  EXPECT_FALSE(ring.IsFull());
}

TEST(PendingCopyRingTest, CopiesAWrappedPacketInOnePieceThroughTheMirror) {
  PendingCopyRing ring;
  MirroredBuffer source;
  std::array<UCHAR, 10> destination{};
  // Six bytes up to the end, four after the wrap.
  ASSERT_TRUE(ring.Add(2, {source.Bytes.data() + 10, 6}, {source.Bytes.data(), 4}, destination.data()));
  // Ten contiguous bytes from offset 10 hold ring bytes 11..16 and then mirror bytes 1..4,
  // matching the two pieces.
  const std::array<UCHAR, 10> expected{11, 12, 13, 14, 15, 16, 1, 2, 3, 4};
  EXPECT_EQ(destination, expected);
  EXPECT_EQ(ring.At(0).Dirty, 0);
}

TEST(PendingCopyRingTest, CompletingOutOfOrderKeepsTheOthersInOrder) {
  PendingCopyRing ring;
  MirroredBuffer source;
  std::array<std::array<UCHAR, 2>, 3> destinations{};
  for (ULONG i = 0; i < 3; ++i) {
    // Segments go 0, 1, 0 and sources start at offsets 0, 2 and 4.
    ASSERT_TRUE(ring.Add(i % 2, {source.Bytes.data() + i * 2, 2}, {nullptr, 0}, destinations[i].data()));
  }
  // A record matches only when both the segment and the destination agree.
  EXPECT_FALSE(ring.Complete(0, destinations[1].data()));  // that copy is of segment 1
  EXPECT_TRUE(ring.Complete(1, destinations[1].data()));
  ASSERT_EQ(ring.GetCount(), 2u);
  EXPECT_EQ(ring.At(0).Destination, destinations[0].data());
  EXPECT_EQ(ring.At(1).Destination, destinations[2].data());
  // Completes the rest in reverse order of adding.
  EXPECT_TRUE(ring.Complete(0, destinations[2].data()));
  EXPECT_TRUE(ring.Complete(0, destinations[0].data()));
  EXPECT_EQ(ring.GetCount(), 0u);
  // Completing on an empty ring finds nothing and returns false.
  EXPECT_FALSE(ring.Complete(0, destinations[0].data()));
}

TEST(PendingCopyRingTest, LateWriteRedoesEveryCopyWhoseSourceItTouched) {
  struct Case {
    const char* Name;
    ULONG Segment;
    ULONG WriteOffset;
    ULONG WriteLength;
    bool Redone;
  };
  // The pending copy reads bytes 10..15 and, after the wrap, 0..3 of segment 1.
  const Case cases[] = {
      {"overlaps the first piece", 1, 14, 2, true},
      {"overlaps the wrapped piece", 1, 3, 1, true},
      {"ends where the copy begins", 1, 8, 2, false},
      {"lies between the pieces", 1, 4, 6, false},
      {"another segment", 0, 10, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PendingCopyRing ring;
    MirroredBuffer source;
    std::array<UCHAR, 10> destination{};
    ASSERT_TRUE(ring.Add(1, {source.Bytes.data() + 10, 6}, {source.Bytes.data(), 4}, destination.data()));
    const std::array<UCHAR, 10> before = destination;
    std::memset(source.Bytes.data() + c.WriteOffset, 0xEE, c.WriteLength);
    source.RefreshMirror();
    // The write is passed as a single piece with an empty second piece.
    const Piece written[2] = {{source.Bytes.data() + c.WriteOffset, c.WriteLength}, {nullptr, 0}};
    // Returns how many copies were redone; here it is one or none.
    EXPECT_EQ(ring.RefreshOverlapping(c.Segment, written), c.Redone ? 1u : 0u);
    EXPECT_EQ(ring.At(0).Dirty, c.Redone ? 1 : 0);
    std::array<UCHAR, 10> current{};
    // A redone copy holds the current 10 bytes from offset 10 through the mirror, including the
    // 0xEE write.
    std::memcpy(current.data(), source.Bytes.data() + 10, current.size());
    EXPECT_EQ(destination, c.Redone ? current : before);
  }
}

}  // namespace
