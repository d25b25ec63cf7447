/*
 * Checks the per-client queue of timestamped MIDI input. Short messages sit whole in fixed slots.
 * Long messages go into pool-backed chunked buffers that can be read in pieces while they still
 * arrive. Each test gets a fresh queue through the fixture, whose `Append` and `Read` wrap the
 * queue's raw calls. `Read` gathers the answer (a byte count or an HRESULT), the time and the
 * short-message flag into one `ReadResult`. `FailPoolAllocations` and `PoolUsageOf` let the tests
 * see what the queue takes from the pool and what it does when the pool refuses.
 */
#include "Device/Streaming/Midi/ChunkedBuffer.h"
#include "Device/Streaming/Midi/MidiMessageQueue.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <memory>
#include <vector>

namespace {

using namespace Platform::Kernel;

using Bytes = std::vector<UCHAR>;

class MidiMessageQueueTest : public Testing::KernelTest {
 protected:
  // The queue is destroyed before the base teardown, so its pool buffers are given back while the
  // kernel test still runs.
  void TearDown() override {
    queue.reset();
    KernelTest::TearDown();
  }

  // The answer is the number of messages queued after this append (1, 2, 3 in the first test) or
  // an error such as E_INVALIDARG; `complete` false marks a piece of a long message.
  LONG Append(const Bytes& bytes, bool complete, LONGLONG time = 0) {
    return queue->Append(time, bytes.data(), static_cast<ULONG>(bytes.size()), complete);
  }

  struct ReadResult {
    LONG answer;
    LONGLONG time;
    UCHAR shortMessage;
    Bytes bytes;
  };
  ReadResult Read(ULONG length) {
    // Time -1 and flag 0xFF are sentinels that show whether `Read` wrote its outputs; the buffer
    // starts at the full `length`.
    ReadResult result{0, -1, 0xFF, Bytes(length)};
    result.answer = queue->Read(&result.time, result.bytes.data(), length, &result.shortMessage);
    // Errors are negative and a drained message answers 0, so only a positive answer keeps bytes;
    // 3 bytes read into an 8-byte buffer leave `bytes` of size 3.
    result.bytes.resize(result.answer > 0 ? static_cast<size_t>(result.answer) : 0);
    return result;
  }

  // The unread bytes of the oldest long message, in `step`-byte reads until one comes back short.
  Bytes ReadLong(ULONG step) {
    Bytes all;
    for (;;) {
      ReadResult r = Read(step);
      EXPECT_EQ(r.shortMessage, 0) << "a long message reads with the short flag 0";
      all.insert(all.end(), r.bytes.begin(), r.bytes.end());
      // A read filling all `step` bytes may have more behind it, so the loop goes on; 3 bytes read
      // with step 16, or any error, end it.
      if (r.answer < static_cast<LONG>(step)) return all;
    }
  }

  std::unique_ptr<MidiMessageQueue> queue = std::make_unique<MidiMessageQueue>();
};

TEST_F(MidiMessageQueueTest, ShortMessagesReadWholeInOrderWithTheirTimes) {
  EXPECT_EQ(Append({0x90, 0x3C, 0x40}, true, 100), 1);
  EXPECT_EQ(Append({0xC0, 0x05}, true, 200), 2);
  EXPECT_EQ(Append({0xF8}, true, 300), 3);
  const struct {
    LONGLONG time;
    Bytes bytes;
  } expected[] = {{100, {0x90, 0x3C, 0x40}}, {200, {0xC0, 0x05}}, {300, {0xF8}}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.time);
    ReadResult r = Read(8);
    EXPECT_EQ(r.answer, static_cast<LONG>(e.bytes.size()));
    EXPECT_EQ(r.time, e.time);
    EXPECT_EQ(r.shortMessage, 1);
    EXPECT_EQ(r.bytes, e.bytes);
  }
  EXPECT_TRUE(queue->IsEmpty());
  // Reading an empty queue answers E_FAIL rather than 0, which a drained long message answers.
  EXPECT_EQ(Read(8).answer, E_FAIL);
}

TEST_F(MidiMessageQueueTest, HoldsAtMost1023MessagesAndDropsTheOldest) {
  // SlotCount - 1 messages fill the queue; each time stamp equals the message index, so a read's
  // time tells which message survived.
  for (ULONG i = 0; i < MidiMessageQueue::SlotCount - 1; ++i) Append({0x90, static_cast<UCHAR>(i & 0x7F), 1}, true, i);
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each append past capacity drops the oldest and the count stays at SlotCount - 1; three
    // appends remove messages 0, 1 and 2.
    EXPECT_EQ(Append({0x80, 0, 0}, true, 5000 + i), static_cast<LONG>(MidiMessageQueue::SlotCount - 1));
  }
  // Messages 0, 1 and 2 are gone: the oldest left is message 3.
  EXPECT_EQ(Read(3).time, 3);
}

TEST_F(MidiMessageQueueTest, ShortMessagesNeedNoAllocation) {
  FailPoolAllocations(0, 1u << 20);
  // SlotCount appends are one more than the queue holds, so message 0 is dropped and the reads
  // below start at time 1, all with allocations failing.
  for (ULONG i = 0; i < MidiMessageQueue::SlotCount; ++i) Append({0x90, static_cast<UCHAR>(i & 0x7F), 0x40}, true, i);
  for (ULONG i = 1; i < MidiMessageQueue::SlotCount; ++i) {
    SCOPED_TRACE(i);
    ReadResult r = Read(3);
    ASSERT_EQ(r.answer, 3);
    ASSERT_EQ(r.time, i);
  }
  EXPECT_TRUE(queue->IsEmpty());
  FailPoolAllocations(0, 0);
}

TEST_F(MidiMessageQueueTest, ShortMessageIntoSmallerBufferIsRefusedAndStays) {
  Append({0x90, 0x3C, 0x40}, true, 7);
  // A too-small buffer is refused with E_INVALIDARG and the message is not consumed, as the full
  // read after it shows.
  EXPECT_EQ(Read(2).answer, E_INVALIDARG);
  ReadResult r = Read(3);
  EXPECT_EQ(r.answer, 3);
  EXPECT_EQ(r.bytes, (Bytes{0x90, 0x3C, 0x40}));
}

TEST_F(MidiMessageQueueTest, RefusesEmptyAppendAndMissingOutputs) {
  EXPECT_EQ(queue->Append(0, nullptr, 3, true), E_INVALIDARG);
  UCHAR byte = 0xF8;
  EXPECT_EQ(queue->Append(0, &byte, 0, true), E_INVALIDARG);
  queue->Append(0, &byte, 1, true);
  UCHAR buffer[4];
  UCHAR flag = 0;
  LONGLONG time = 0;
  EXPECT_EQ(queue->Read(nullptr, buffer, 4, &flag), E_INVALIDARG);
  EXPECT_EQ(queue->Read(&time, buffer, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(queue->Read(&time, nullptr, 4, &flag), E_INVALIDARG);
  EXPECT_EQ(queue->Read(&time, buffer, 4, &flag), 1) << "the refused reads left the message";
}

TEST_F(MidiMessageQueueTest, SysExReadInPiecesWhileItArrivesIsReleasedOnlyAfterItsEnd) {
  // 600 bytes: F0, 598 data bytes, F7, arriving 3 at a time; read 100 bytes at a time as they come.
  Bytes sysEx{0xF0};
  for (int i = 0; i < 598; ++i) sysEx.push_back(static_cast<UCHAR>(i & 0x7F));
  sysEx.push_back(0xF7);
  Bytes received;
  for (size_t at = 0; at < sysEx.size(); at += 3) {
    Append(Bytes(sysEx.begin() + at, sysEx.begin() + at + 3), false, 1000);
    // Of the 200 appends only those at byte 0, 150, 300 and 450 are followed by a read; the first
    // finds only 3 bytes, the others up to 100.
    if (at % 150 != 0) continue;
    ReadResult r = Read(100);
    ASSERT_EQ(r.shortMessage, 0);
    EXPECT_EQ(r.time, 1000);
    received.insert(received.end(), r.bytes.begin(), r.bytes.end());
    EXPECT_FALSE(queue->IsEmpty()) << "the slot stays until the F7 is read, at byte " << at;
  }
  // The remaining bytes, F7 included, are read until the slot is released.
  while (!queue->IsEmpty()) {
    ReadResult r = Read(100);
    ASSERT_GT(r.answer, 0);
    received.insert(received.end(), r.bytes.begin(), r.bytes.end());
  }
  EXPECT_EQ(received, sysEx);
}

TEST_F(MidiMessageQueueTest, DrainedUnfinishedSysExContinuesInItsSlotAndLeavesWhenAnotherMessageWaits) {
  Append({0xF0, 0x01, 0x02}, false);
  EXPECT_EQ(ReadLong(16), (Bytes{0xF0, 0x01, 0x02}));
  EXPECT_FALSE(queue->HasPendingMessage()) << "drained";
  EXPECT_FALSE(queue->IsEmpty()) << "unfinished and alone: more may come";
  // A second SysEx starting while the first is drained continues in the same slot.
  EXPECT_EQ(Append({0xF0, 0x7E}, false), 1);
  EXPECT_TRUE(queue->HasPendingMessage());
  EXPECT_EQ(ReadLong(16), (Bytes{0xF0, 0x7E}));
  // A whole message replaces the drained slot.
  EXPECT_EQ(Append({0x90, 0x3C, 0x40}, true), 1);
  ReadResult r = Read(3);
  EXPECT_EQ(r.shortMessage, 1);
  EXPECT_EQ(r.bytes, (Bytes{0x90, 0x3C, 0x40}));
}

TEST_F(MidiMessageQueueTest, UnfinishedSysExWithUnreadBytesGivesWayToTheMessageBehindIt) {
  Append({0xF0, 0x01, 0x02}, false);
  Append({0x90, 0x3C, 0x40}, true);  // a status byte ends what the device sent of the SysEx
  // With step 2 the message reads as 2 bytes, then 1, which ends the loop.
  EXPECT_EQ(ReadLong(2), (Bytes{0xF0, 0x01, 0x02}));
  ReadResult r = Read(3);
  EXPECT_EQ(r.shortMessage, 1);
  EXPECT_EQ(r.bytes, (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_TRUE(queue->IsEmpty());
}

TEST_F(MidiMessageQueueTest, NewSysExBehindAnUnreadOneTakesItsOwnSlot) {
  Append({0xF0, 0x01, 0xF7}, false);
  // The first SysEx is still unread, so even though its bytes end in F7 the second one takes a
  // second slot.
  EXPECT_EQ(Append({0xF0, 0x02, 0xF7}, false), 2);
  EXPECT_EQ(ReadLong(8), (Bytes{0xF0, 0x01, 0xF7}));
  EXPECT_EQ(ReadLong(8), (Bytes{0xF0, 0x02, 0xF7}));
}

TEST_F(MidiMessageQueueTest, DataBytesWithoutAStartAreQueuedAsTheirOwnLongMessage) {
  Append({0x90, 0x3C, 0x40}, true);
  // The data bytes follow a short message and start no SysEx, yet still take their own slot: count
  // 2.
  EXPECT_EQ(Append({0x01, 0x02, 0x03}, false), 2);
  Read(3);
  EXPECT_EQ(ReadLong(8), (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(MidiMessageQueueTest, EndlessSysExNobodyReadsIsDroppedAtTheCapAndCounted) {
  const SIZE_T dataBefore = PoolUsageOf(ChunkedBuffer::DataTag).bytes;
  Append({0x90, 0x3C, 0x40}, true);
  Append({0xF0, 0x01, 0x02}, false);
  // Three bytes per piece pass the cap by about 12000 bytes, since 4000 pieces more than the cap
  // holds are sent.
  const ULONG pieces = static_cast<ULONG>(MidiMessageQueue::MaxUnreadLongBytes / 3) + 4000;
  for (ULONG i = 0; i < pieces; ++i) Append({0x10, 0x20, 0x30}, false);
  // Only the one unread SysEx is dropped; the note before it stays.
  EXPECT_EQ(queue->DroppedLongMessages(), 1);
  EXPECT_LE(PoolUsageOf(ChunkedBuffer::DataTag).bytes - dataBefore, MidiMessageQueue::MaxUnreadLongBytes)
      << "the rest of the dropped message is not buffered";
  // The end of the dropped message goes too; what follows it is queued as usual.
  EXPECT_EQ(Append({0x10, 0xF7}, false), 1);
  EXPECT_EQ(Append({0xF0, 0x05, 0xF7}, false), 2);
  EXPECT_EQ(Read(3).bytes, (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_EQ(ReadLong(8), (Bytes{0xF0, 0x05, 0xF7}));
  EXPECT_TRUE(queue->IsEmpty());
}

TEST_F(MidiMessageQueueTest, SysExReadAsItArrivesPassesTheCap) {
  Append({0xF0, 0x01, 0x02}, false);
  ULONGLONG received = 0;
  // Twice the cap in bytes is sent, but a read every 100 pieces keeps at most about 300 unread
  // bytes.
  const ULONG pieces = static_cast<ULONG>(MidiMessageQueue::MaxUnreadLongBytes / 3) * 2;
  for (ULONG i = 0; i < pieces; ++i) {
    Append({0x10, 0x20, 0x30}, false);
    if (i % 100 == 0) received += ReadLong(1024).size();
  }
  Append({0xF7}, false);
  received += ReadLong(1024).size();
  EXPECT_EQ(queue->DroppedLongMessages(), 0);
  // F0 01 02, then 3 bytes per piece, then the final F7.
  EXPECT_EQ(received, 3ull + 3ull * pieces + 1);
  EXPECT_TRUE(queue->IsEmpty());
}

TEST_F(MidiMessageQueueTest, MessageWhoseBufferCannotBeHadStaysQueuedWithoutItsBytes) {
  // The one failed record allocation leaves the SysEx with no buffer: it still counts as a
  // message, reads as 0 bytes with its time 9 and the short flag 1, and is then gone.
  FailPoolAllocations(ChunkedBuffer::RecordTag, 1);
  EXPECT_EQ(Append({0xF0, 0x01, 0x02}, false, 9), 1);
  ReadResult r = Read(8);
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(r.time, 9);
  EXPECT_EQ(r.shortMessage, 1);
  EXPECT_TRUE(queue->IsEmpty());
}

TEST_F(MidiMessageQueueTest, ClearRemovesEveryMessageAndItsBuffer) {
  const SIZE_T chunksBefore = PoolUsageOf(ChunkedBuffer::DataTag).blocks;
  Append({0x90, 0x3C, 0x40}, true);
  Append({0xF0, 0x01, 0x02}, false);
  EXPECT_GT(PoolUsageOf(ChunkedBuffer::DataTag).blocks, chunksBefore);
  queue->Clear();
  EXPECT_TRUE(queue->IsEmpty());
  // `Clear` gives back every chunk the SysEx took, so the chunk count returns to its starting
  // value.
  EXPECT_EQ(PoolUsageOf(ChunkedBuffer::DataTag).blocks, chunksBefore);
}

TEST(ChunkedBufferTest, LongStreamRunsThroughItsFirstChunksWhenReadAlong) {
  // The clock runs on virtual time for this test and is set back to real time at its end.
  Platform::Clock::UseVirtualTime(0);
  SysExBuffer* buffer = SysExBuffer::Create();
  ASSERT_NE(buffer, nullptr);
  const SIZE_T chunks = PoolUsageOf(ChunkedBuffer::DataTag).blocks;
  Bytes piece(100);
  Bytes out(100);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<UCHAR>(round + i);
    // `Write` answers 0 on success and `Read` the number of bytes copied.
    ASSERT_EQ(buffer->Write(piece.data(), 100), 0);
    ASSERT_EQ(buffer->Read(out.data(), 100), 100u);
    ASSERT_EQ(out, piece);
    ASSERT_TRUE(buffer->IsDrained());
  }
  // 100 rounds pass 10000 bytes through the buffer, yet the chunk count never rises above its
  // value after `Create`.
  EXPECT_EQ(PoolUsageOf(ChunkedBuffer::DataTag).blocks, chunks) << "read chunks are written again";
  delete buffer;
  Platform::Clock::UseRealTime();
}

}  // namespace
