/*
 * Checks the render-side port queue that turns writers' MIDI byte blocks into 4-byte USB-MIDI
 * event packets: a code index number, then up to three MIDI bytes. The fixture builds on
 * `MidiPortsTest` with the real `UsbMidiPortQueueFactory` and creates one writer on render port 0
 * before each test. `Drain` takes packets through `manager->NextPacket` until no packet is
 * written. The `render` listener records each block pointer handed back to a writer, and
 * `TimesSent` counts those. `Send` answers 0 for blocks the queue copies, 1 for blocks it keeps
 * until their SysEx has gone out, and E_OUTOFMEMORY for a refused block.
 */
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"

#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Midi/Tests/MidiPortsTest.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Device/Streaming/Usb/UsbMidiTransport.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Platform::Kernel;
using namespace MidiTestDoubles;

using Packet = std::array<UCHAR, 4>;
using Packets = std::vector<Packet>;

// A time later than every stamp the tests use, so every queued message counts as due.
constexpr LONGLONG Later = 1'000'000;

class UsbMidiPortQueueTest : public MidiPortsTest<UsbMidiPortQueueFactory> {
 protected:
  void SetUp() override {
    MidiPortsTest::SetUp();
    writer = registry->CreateWriter(&render, 0);
    ASSERT_NE(writer, nullptr);
  }

  void TearDown() override {
    if (writer != nullptr) registry->DestroyWriter(writer);
    MidiPortsTest::TearDown();
  }

  // The queue reports blocks back by pointer, so the caller's own buffer is passed; the cast only
  // fits the non-const parameter.
  LONG Send(MidiWriter* w, const Bytes& bytes, LONGLONG time = 0) {
    return w->Send(time, const_cast<UCHAR*>(bytes.data()), static_cast<ULONG>(bytes.size()));
  }

  // Every packet of `port` due by `now`, asked for until none comes; the last delay in `delay`.
  Packets Drain(ULONG port = 0, LONGLONG now = Later, LONGLONG* delay = nullptr) {
    // The packet starts with 0xFF in its first byte, and a packet left that way means nothing was
    // due; `DrainLimit` bounds the loop when the queue never runs dry.
    Packets packets;
    for (int i = 0; i < DrainLimit; ++i) {
      Packet p{0xFF};
      LONGLONG wait = 0;
      if (manager->NextPacket(now, port, p.data(), &wait) != 0) ADD_FAILURE() << "no packets for port " << port;
      if (delay != nullptr) *delay = wait;
      if (p[0] == 0xFF) return packets;
      packets.push_back(p);
    }
    ADD_FAILURE() << "the queue does not run dry";
    return packets;
  }

  static constexpr int DrainLimit = 5000;

  RecordingRenderListener render;
  MidiWriter* writer = nullptr;

  // How often the writers were told `block` went out.
  long TimesSent(const Bytes& block) {
    // Blocks are matched by address, so two equal blocks in different vectors count apart.
    return std::count(render.sent.begin(), render.sent.end(), static_cast<PVOID>(const_cast<UCHAR*>(block.data())));
  }
};

// The SysEx bytes the packets carry, in order.
Bytes SysExBytesOf(const Packets& packets) {
  Bytes bytes;
  for (const Packet& p : packets) {
    // Code index numbers 4 to 7 are SysEx packets; the count tells how many of the three bytes
    // belong to the message, for example 2 for CIN 6 in {0x6, 0x03, 0xF7, 0}.
    const ULONG count = UsbMidiBytesOfCodeIndex(p[0]);
    EXPECT_TRUE(p[0] >= 0x4 && p[0] <= 0x7) << "not a SysEx packet: CIN " << int(p[0]);
    bytes.insert(bytes.end(), p.begin() + 1, p.begin() + 1 + count);
  }
  return bytes;
}

TEST_F(UsbMidiPortQueueTest, WriterBytesBecomeTheirEventPackets) {
  const struct {
    const char* what;
    Bytes bytes;
    Packets packets;
    // Some cases only end when another block arrives, so the second block is sent after the first
    // drained.
    Bytes next = {};  // the writer's next block, sent once the first went out as far as it could
  } cases[] = {
      {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, {{0x9, 0x90, 0x3C, 0x40}, {0x9, 0x90, 0x3E, 0x40}}},
      {"two-byte running status", {0xC0, 0x05, 0x06}, {{0xC, 0xC0, 0x05, 0}, {0xC, 0xC0, 0x06, 0}}},
      {"pitch bend", {0xE3, 0x00, 0x40}, {{0xE, 0xE3, 0x00, 0x40}}},
      {"song position", {0xF2, 0x10, 0x20}, {{0x3, 0xF2, 0x10, 0x20}}},
      {"time code and song select", {0xF1, 0x10, 0xF3, 0x01}, {{0x2, 0xF1, 0x10, 0}, {0x2, 0xF3, 0x01, 0}}},
      {"tune request", {0xF6}, {{0x5, 0xF6, 0, 0}}},
      {"system common ends running status",
       {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3E},
       {{0x9, 0x90, 0x3C, 0x40}, {0x2, 0xF3, 0x01, 0}, {0xF, 0x3E, 0, 0}}},
      {"SysEx of 3 data bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {{0x4, 0xF0, 0x7E, 0x7F}, {0x7, 0x06, 0x01, 0xF7}}},
      {"empty SysEx", {0xF0, 0xF7}, {{0x6, 0xF0, 0xF7, 0}}},
      {"SysEx of 1", {0xF0, 0x01, 0xF7}, {{0x7, 0xF0, 0x01, 0xF7}}},
      {"SysEx of 2", {0xF0, 0x01, 0x02, 0xF7}, {{0x4, 0xF0, 0x01, 0x02}, {0x5, 0xF7, 0, 0}}},
      {"SysEx of 4", {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7}, {{0x4, 0xF0, 0x01, 0x02}, {0x7, 0x03, 0x04, 0xF7}}},
      {"clock inside SysEx goes first",
       {0xF0, 0x01, 0xF8, 0x02, 0x03, 0xF7},
       {{0xF, 0xF8, 0, 0}, {0x4, 0xF0, 0x01, 0x02}, {0x6, 0x03, 0xF7, 0}}},
      {"status byte ends a SysEx without F7",
       {0xF0, 0x01, 0x02, 0x03, 0x90, 0x3C, 0x40},
       {{0x4, 0xF0, 0x01, 0x02}, {0x5, 0x03, 0, 0}, {0x9, 0x90, 0x3C, 0x40}}},
      {"lone F7 swallows its data", {0xF7, 0x3C, 0x40, 0x90, 0x3C, 0x40}, {{0x9, 0x90, 0x3C, 0x40}}},
      {"undefined system common is dropped", {0xF4, 0x01, 0x02, 0x90, 0x3C, 0x40}, {{0x9, 0x90, 0x3C, 0x40}}},
      {"status byte cuts a short message", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {{0x8, 0x80, 0x3C, 0x00}}},
      {"data byte without status", {0x3C}, {{0xF, 0x3C, 0, 0}}},
      {"real-time inside a note", {0x90, 0x3C, 0xFE, 0x40}, {{0xF, 0xFE, 0, 0}, {0x9, 0x90, 0x3C, 0x40}}},
      {"F0 of the next block ends an open SysEx",
       {0xF0, 0x01, 0x02, 0x03, 0x04},
       {{0x4, 0xF0, 0x01, 0x02}, {0x6, 0x03, 0x04, 0}, {0x7, 0xF0, 0x05, 0xF7}},
       {0xF0, 0x05, 0xF7}},
      {"F0 of the next block ends an open SysEx still in pieces",
       {0xF0, 0x01},
       {{0x6, 0xF0, 0x01, 0}, {0x7, 0xF0, 0x05, 0xF7}},
       {0xF0, 0x05, 0xF7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Send(writer, c.bytes);
    Packets packets = Drain();
    if (!c.next.empty()) {
      // An open SysEx with no F7 stays open across drains; the next block's F0 ends it, as CIN 6
      // with 03 04 and no F7 in the case above.
      Send(writer, c.next);
      const Packets more = Drain();
      packets.insert(packets.end(), more.begin(), more.end());
    }
    EXPECT_EQ(packets, c.packets);
    // Each case starts without running status.
    Send(writer, {0xF6});
    Drain();
  }
}

// F9 and FD become single-byte CIN F packets, go out ahead of the note they interrupt and do not
// break its running status.
TEST_F(UsbMidiPortQueueTest, UndefinedRealTimeBytesGoOutAsSingleBytes) {
  const struct {
    Bytes bytes;
    Packets packets;
  } cases[] = {
      {{0xF9}, {{0xF, 0xF9, 0, 0}}},
      {{0xFD}, {{0xF, 0xFD, 0, 0}}},
      {{0x90, 0x3C, 0xF9, 0x40, 0xFD}, {{0xF, 0xF9, 0, 0}, {0xF, 0xFD, 0, 0}, {0x9, 0x90, 0x3C, 0x40}}},
      {{0xF9, 0x80, 0x3C, 0x00}, {{0xF, 0xF9, 0, 0}, {0x8, 0x80, 0x3C, 0x00}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Send(writer, c.bytes);
    EXPECT_EQ(Drain(), c.packets);
  }
}

TEST_F(UsbMidiPortQueueTest, SysExInTwoSmallBlocksWaitsForThreeBytes) {
  const Bytes first = {0xF0, 0x01};
  const Bytes second = {0x02, 0xF7};
  EXPECT_EQ(Send(writer, first), 1);
  LONGLONG delay = 0;
  EXPECT_TRUE(Drain(0, Later, &delay).empty());
  // The first request only makes the SysEx the one in progress and sends nothing, with a delay of
  // 0.
  EXPECT_EQ(delay, 0) << "the SysEx becomes the one in progress";
  EXPECT_TRUE(Drain(0, Later, &delay).empty());
  // F0 01 fills less than one packet, so the queue holds it and asks to be called again after a
  // delay of 1.
  EXPECT_EQ(delay, 1) << "an open SysEx with too few bytes asks again soon";
  EXPECT_TRUE(render.sent.empty());
  EXPECT_EQ(Send(writer, second), 1);
  EXPECT_EQ(Drain(), (Packets{{0x4, 0xF0, 0x01, 0x02}, {0x5, 0xF7, 0, 0}}));
  // Neither block goes back before the final packet goes out; then both do.
  EXPECT_EQ(render.sent.size(), 2u) << "both blocks went back";
}

TEST_F(UsbMidiPortQueueTest, LongSysExInBlocksOfManySizesArrivesWholeAndEveryBlockGoesBack) {
  std::mt19937 random(23);
  Bytes message = {0xF0};
  for (int i = 0; i < 4000; ++i) message.push_back(static_cast<UCHAR>(random() & 0x7F));
  message.push_back(0xF7);
  // The sizes add up to 4002, the 4000 random data bytes plus F0 and F7, which the assertion below
  // checks.
  const size_t sizes[] = {1, 2, 3, 1, 700, 2, 5, 1000, 1, 2287};
  std::vector<Bytes> blocks;
  size_t at = 0;
  for (size_t size : sizes) {
    blocks.emplace_back(message.begin() + static_cast<long>(at), message.begin() + static_cast<long>(at + size));
    at += size;
  }
  ASSERT_EQ(at, message.size());
  Packets packets;
  for (const Bytes& block : blocks) {
    Send(writer, block);
    // Part of what waits goes out before the next block arrives.
    for (int i = 0; i < 50; ++i) {
      Packet p{};
      LONGLONG delay = 0;
      manager->NextPacket(Later, 0, p.data(), &delay);
      if (p[0] == 0xFF) break;
      packets.push_back(p);
    }
  }
  const Packets rest = Drain();
  packets.insert(packets.end(), rest.begin(), rest.end());
  EXPECT_EQ(SysExBytesOf(packets), message);
  // CIN 4 is a SysEx packet with more to come, so the last packet must be a CIN 5 to 7.
  EXPECT_EQ(packets.back()[0] == 0x4, false) << "the last packet ends the SysEx";
  std::vector<PVOID> expected;
  for (const Bytes& block : blocks) expected.push_back(const_cast<UCHAR*>(block.data()));
  EXPECT_EQ(render.sent, expected) << "each block goes back once, in order";
}

// The SysEx going out has sent its pieces and holds its last byte when the writer's next piece
// cannot be had: it ends with what it has, and the rest of that block is lost.
TEST_F(UsbMidiPortQueueTest, ASysExInProgressWhoseNextPieceCannotBeHadEndsWithWhatItHas) {
  MidiWriter* other = registry->CreateWriter(&render, 0);
  const Bytes first = {0xF0, 0x01, 0x02, 0x03};
  const Bytes rest = {0x04, 0x05, 0xF7};
  const Bytes otherSysEx = {0xF0, 0x7F};
  const Bytes otherEnd = {0x01, 0xF7};
  ASSERT_EQ(Send(writer, first), 1);
  EXPECT_EQ(Drain(), (Packets{{0x4, 0xF0, 0x01, 0x02}}));
  // Only byte 03 is left and it was copied into the event, so the first block is handed back
  // already.
  EXPECT_EQ(TimesSent(first), 1) << "the last byte moved into the event";
  // The other writer's SysEx takes whatever piece is spare, so the next one comes from the pool.
  ASSERT_EQ(Send(other, otherSysEx), 1);
  FailPoolAllocations(RenderQueueTag, 1);
  // The one failed allocation refuses the piece: `Send` answers 0 and the block is not kept.
  EXPECT_EQ(Send(writer, rest), 0);
  FailPoolAllocations(0, 0);
  EXPECT_EQ(TimesSent(rest), 0) << "no message refers to the block";
  // The SysEx ends as CIN 5 with just the held 03 and no F7; bytes 04 05 F7 are lost.
  EXPECT_EQ(Drain(), (Packets{{0x5, 0x03, 0, 0}}));
  Send(other, otherEnd);
  Send(writer, {0x90, 0x3C, 0x40});
  // The other writer's SysEx goes next, F0 7F 01 then F7, then the note.
  EXPECT_EQ(Drain(), (Packets{{0x4, 0xF0, 0x7F, 0x01}, {0x5, 0xF7, 0, 0}, {0x9, 0x90, 0x3C, 0x40}}));
  registry->DestroyWriter(other);
}

TEST_F(UsbMidiPortQueueTest, SentMessagesLeaveTheirEventsAndPiecesForTheNextOnes) {
  const Bytes notes = {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF8, 0xB0, 0x07, 0x64};
  const Bytes sysEx = {0xF0, 0x01, 0x02, 0xF8, 0x03, 0xF7, 0xF0, 0x04, 0xF7};
  // The real-time bytes of both blocks go out first, then the notes, the controller and the two
  // SysEx messages.
  const Packets packets = {{0xF, 0xF8, 0, 0},       {0xF, 0xF8, 0, 0},     {0x9, 0x90, 0x3C, 0x40},
                           {0x9, 0x90, 0x3E, 0x40}, {0xB, 0xB0, 0x07, 0x64}, {0x4, 0xF0, 0x01, 0x02},
                           {0x6, 0x03, 0xF7, 0},    {0x7, 0xF0, 0x04, 0xF7}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The first round takes the records from the pool, the second only recycles them.
    if (round == 1) FailPoolAllocations(RenderQueueTag, 1000);
    Send(writer, notes);
    Send(writer, sysEx);
    EXPECT_EQ(Drain(), packets);
    EXPECT_EQ(TimesSent(sysEx), round + 1);
  }
  FailPoolAllocations(0, 0);
}

// Notes stamped far ahead: one writer may hold only its share of the port, the port only its own;
// a block beyond either is refused whole and nothing queued before is lost.
TEST_F(UsbMidiPortQueueTest, WritersAndPortsHoldOnlySoManyRecordsAndRefuseABlockWhole) {
  constexpr ULONG WriterShare = UsbMidiPortQueue::MaxWriterRecords;
  constexpr ULONG PortShare = UsbMidiPortQueue::MaxPortRecords;
  MidiWriter* second = registry->CreateWriter(&render, 0);
  MidiWriter* third = registry->CreateWriter(&render, 0);
  const Bytes note = {0x90, 0x3C, 0x40};
  const Bytes twoNotes = {0x90, 0x3E, 0x40, 0x3E, 0x00};
  const Bytes sysEx = {0xF0, 0x01, 0x02, 0x03, 0xF7};
  // One record short of the writer's share; two-note blocks and SysEx blocks need two records
  // each, so both are refused whole.
  for (ULONG i = 0; i + 1 < WriterShare; ++i) ASSERT_EQ(Send(writer, note, Later), 0) << i;
  EXPECT_EQ(Send(writer, twoNotes, Later), E_OUTOFMEMORY);
  EXPECT_EQ(Send(writer, sysEx, Later), E_OUTOFMEMORY) << "an event and its piece";
  EXPECT_EQ(Send(writer, note, Later), 0);
  EXPECT_EQ(Send(writer, note, Later), E_OUTOFMEMORY);
  // The second writer fills what is left of the port share, so the third writer is refused even
  // one note.
  for (ULONG i = 0; i < PortShare - WriterShare; ++i) ASSERT_EQ(Send(second, note, Later), 0) << i;
  EXPECT_EQ(Send(third, note, Later), E_OUTOFMEMORY) << "the port is full";
  EXPECT_EQ(TimesSent(sysEx), 0) << "a refused block is not the driver's";

  ULONG notes = 0;
  // One request more than the port share shows that no refused block left a packet behind.
  for (ULONG i = 0; i <= PortShare; ++i) {
    Packet p{0xFF};
    LONGLONG delay = 0;
    ASSERT_EQ(manager->NextPacket(Later, 0, p.data(), &delay), 0);
    if (p[0] == 0xFF) break;
    ASSERT_EQ(p, (Packet{0x9, 0x90, 0x3C, 0x40})) << "packet " << i;
    ++notes;
  }
  EXPECT_EQ(notes, PortShare);
  // Once the notes went out, the port has room again and the SysEx is kept (answer 1).
  EXPECT_EQ(Send(third, sysEx, Later), 1) << "sent messages leave room";
  EXPECT_EQ(Drain(), (Packets{{0x4, 0xF0, 0x01, 0x02}, {0x6, 0x03, 0xF7, 0}}));
  registry->DestroyWriter(third);
  registry->DestroyWriter(second);
}

// A writer that stops inside a SysEx holds the port only so long: after SysExStallLimit without
// bytes for it the SysEx ends with an F7, the other writers' messages go, and the data the writer
// sends late is dropped up to its next status byte.
TEST_F(UsbMidiPortQueueTest, AStalledSysExEndsWithF7AndLetsTheOthersGo) {
  constexpr LONGLONG Limit = UsbMidiPortQueue::SysExStallLimit;
  MidiWriter* other = registry->CreateWriter(&render, 0);
  const Bytes sysEx = {0xF0, 0x01, 0x02, 0x03};
  const Bytes more = {0x04};
  const Bytes late = {0x05, 0x06, 0xF7};
  ASSERT_EQ(Send(writer, sysEx), 1);
  Send(other, {0x90, 0x3C, 0x40});
  // At time 0 only the first three SysEx bytes go out; 03 stays open and the other writer's note
  // waits behind it.
  EXPECT_EQ(Drain(0, 0), (Packets{{0x4, 0xF0, 0x01, 0x02}}));
  EXPECT_TRUE(Drain(0, Limit - 1).empty());
  // The new byte 04 restarts the stall wait, so the SysEx still holds the port at times Limit and
  // 2 * Limit - 1.
  ASSERT_EQ(Send(writer, more), 1) << "a byte for it starts the wait again";
  EXPECT_TRUE(Drain(0, Limit).empty());
  EXPECT_TRUE(Drain(0, 2 * Limit - 1).empty());
  // At 2 * Limit the stall ends the SysEx with an added F7 after 03 04, and the waiting note goes
  // out.
  EXPECT_EQ(Drain(0, 2 * Limit), (Packets{{0x7, 0x03, 0x04, 0xF7}, {0x9, 0x90, 0x3C, 0x40}}));
  EXPECT_EQ(TimesSent(more), 1);
  // The late bytes, F7 included, are dropped until the next status byte, so the block is not kept
  // (answer 0).
  EXPECT_EQ(Send(writer, late), 0);
  Send(writer, {0x80, 0x3C, 0x00});
  EXPECT_EQ(Drain(), (Packets{{0x8, 0x80, 0x3C, 0x00}}));
  registry->DestroyWriter(other);
}

TEST_F(UsbMidiPortQueueTest, RenderPortsPastTheCablesGetNoQueue) {
  // Port indices run up to `UsbMidiTransport::Cables - 1`; the first index past them gets no
  // queue.
  RenderPortQueue* last = factory.CreateRenderPortQueue(*manager, UsbMidiTransport::Cables - 1);
  EXPECT_NE(last, nullptr);
  delete last;
  EXPECT_EQ(factory.CreateRenderPortQueue(*manager, UsbMidiTransport::Cables), nullptr);
}

TEST_F(UsbMidiPortQueueTest, MessagesOfSeveralWritersGoOutInTimeOrder) {
  MidiWriter* other = registry->CreateWriter(&render, 0);
  Send(writer, {0x90, 0x01, 0x7F}, 300);
  Send(other, {0x90, 0x02, 0x7F}, 100);
  Send(writer, {0x90, 0x03, 0x7F}, 200);
  Send(other, {0x90, 0x04, 0x7F}, 200);
  LONGLONG delay = 0;
  EXPECT_EQ(Drain(0, 150, &delay), (Packets{{0x9, 0x90, 0x02, 0x7F}}));
  // The next message is stamped 200 and the drain ran at 150, so the delay is 200 - 150.
  EXPECT_EQ(delay, 50) << "the next is due in 50";
  EXPECT_EQ(Drain(0, 300, &delay),
            (Packets{{0x9, 0x90, 0x03, 0x7F}, {0x9, 0x90, 0x04, 0x7F}, {0x9, 0x90, 0x01, 0x7F}}))
      << "equal times keep the order they came in";
  // With nothing queued the delay is the `NothingWaits` value.
  EXPECT_EQ(delay, UsbMidiPortQueue::NothingWaits);
  registry->DestroyWriter(other);
}

TEST_F(UsbMidiPortQueueTest, RealTimeByteOvertakesASysExInProgress) {
  Bytes sysEx = {0xF0};
  for (UCHAR i = 1; i <= 9; ++i) sysEx.push_back(i);
  sysEx.push_back(0xF7);
  Send(writer, sysEx, 0);
  Packet p{};
  LONGLONG delay = 0;
  manager->NextPacket(Later, 0, p.data(), &delay);
  EXPECT_EQ(p, (Packet{0x4, 0xF0, 0x01, 0x02}));
  Send(writer, {0xF8}, 10);
  manager->NextPacket(Later, 0, p.data(), &delay);
  // The clock byte stamped 10 goes out between two pieces of the SysEx already in progress.
  EXPECT_EQ(p, (Packet{0xF, 0xF8, 0, 0}));
  // Delay 0 asks for the next packet at once, since the SysEx still has bytes to send.
  EXPECT_EQ(delay, 0) << "the SysEx still has bytes to send";
  EXPECT_EQ(Drain(), (Packets{{0x4, 0x03, 0x04, 0x05}, {0x4, 0x06, 0x07, 0x08}, {0x6, 0x09, 0xF7, 0}}));
}

TEST_F(UsbMidiPortQueueTest, EachRenderPortKeepsItsOwnMessages) {
  MidiWriter* second = registry->CreateWriter(&render, 1);
  const Bytes block = {0xF0, 0x01, 0xF7, 0xB0, 0x07, 0x64};
  Send(writer, {0x90, 0x3C, 0x40});
  Send(second, block);
  // Port 1 sends only the second writer's block, port 0 only the note.
  EXPECT_EQ(Drain(1), (Packets{{0x7, 0xF0, 0x01, 0xF7}, {0xB, 0xB0, 0x07, 0x64}}));
  EXPECT_EQ(Drain(0), (Packets{{0x9, 0x90, 0x3C, 0x40}}));
  registry->DestroyWriter(second);
}

TEST_F(UsbMidiPortQueueTest, RemovedWriterLeavesItsNotesButTakesItsSysExAndBlocksBack) {
  const Bytes sysEx = {0xF0, 0x01, 0x02, 0x03, 0x04};
  const Bytes note = {0x90, 0x3C, 0x40};
  const Bytes unfinished = {0x80, 0x3C};
  Send(writer, note);
  EXPECT_EQ(Send(writer, sysEx), 1);
  Send(writer, unfinished);
  EXPECT_EQ(TimesSent(sysEx), 0);
  // The complete note stays queued; the SysEx block goes back, and the unfinished 80 3C is
  // discarded.
  manager->RemoveWriterMessages(writer);
  EXPECT_EQ(TimesSent(sysEx), 1);
  EXPECT_EQ(Drain(), (Packets{{0x9, 0x90, 0x3C, 0x40}}));
  Send(writer, {0x3C, 0x00});
  // The pending data byte is gone but running status 80 remains, so 3C 00 makes a whole note off.
  EXPECT_EQ(Drain(), (Packets{{0x8, 0x80, 0x3C, 0x00}})) << "the unfinished note is gone from the writer too";
}

TEST_F(UsbMidiPortQueueTest, DroppingSysExReleasesEveryBlockEvenInProgress) {
  MidiWriter* other = registry->CreateWriter(&render, 0);
  const Bytes inProgress = {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7};
  const Bytes waiting = {0xF0, 0x05, 0x06};
  Send(writer, inProgress);
  Packet p{};
  LONGLONG delay = 0;
  manager->NextPacket(Later, 0, p.data(), &delay);
  Send(other, waiting);
  Send(other, {0xC0, 0x01});
  EXPECT_EQ(TimesSent(inProgress) + TimesSent(waiting), 0);
  // Both SysEx blocks go back, the one partly sent and the one waiting; the program change stays
  // queued.
  manager->DropSysExMessages();
  EXPECT_EQ(TimesSent(inProgress), 1);
  EXPECT_EQ(TimesSent(waiting), 1);
  EXPECT_EQ(Drain(), (Packets{{0xC, 0xC0, 0x01, 0}}));
  registry->DestroyWriter(other);
}

TEST_F(UsbMidiPortQueueTest, NewPortCountsReleaseWhatTheOldQueuesHeld) {
  const Bytes sysEx = {0xF0, 0x01, 0x02};
  Send(writer, sysEx);
  Send(writer, {0x90, 0x3C});
  EXPECT_EQ(TimesSent(sysEx), 0);
  // New port counts empty the old queues, hand back the SysEx block and forget the writer's
  // unfinished 90 3C.
  ASSERT_EQ(manager->SetPortCounts(3, 3), STATUS_SUCCESS);
  EXPECT_EQ(TimesSent(sysEx), 1);
  EXPECT_TRUE(Drain().empty());
  Send(writer, {0x40, 0x41});
  // Running status 90 survives the change, so 40 41 alone make a note.
  EXPECT_EQ(Drain(), (Packets{{0x9, 0x90, 0x40, 0x41}})) << "the writer forgot its unfinished event";
}

// A power-up applies the same port counts again: what the writers handed over, finished or not,
// still goes out afterwards, and nothing is released before it went.
TEST_F(UsbMidiPortQueueTest, TheSamePortCountsKeepWhatTheQueuesHold) {
  const Bytes sysEx = {0xF0, 0x01, 0x02, 0x03, 0xF7};
  ASSERT_EQ(Send(writer, sysEx), 1);
  // The program change is stamped `Later`, so it goes out after the note stamped 0.
  ASSERT_EQ(Send(writer, {0xC0, 0x05}, Later), 0);
  Send(writer, {0x90, 0x3C});
  // The same counts again keep the queues: the SysEx is not handed back and the pending 90 3C
  // stays.
  ASSERT_EQ(manager->SetPortCounts(2, 3), STATUS_SUCCESS);
  EXPECT_EQ(TimesSent(sysEx), 0);
  // Byte 40 completes the note 90 3C 40 that was held across the call.
  Send(writer, {0x40});
  EXPECT_EQ(Drain(), (Packets{{0x4, 0xF0, 0x01, 0x02}, {0x6, 0x03, 0xF7, 0}, {0x9, 0x90, 0x3C, 0x40}, {0xC, 0xC0, 0x05, 0}}));
  EXPECT_EQ(TimesSent(sysEx), 1);
}

}  // namespace
