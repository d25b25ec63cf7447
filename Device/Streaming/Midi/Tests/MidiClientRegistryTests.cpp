/*
 * Exercises the MIDI client registry through the port manager, with the fixture's manager,
 * registry, recording owner and recording render queues. Packets delivered per cable are checked
 * against what readers read and what the capture listener is offered. Blocks that writers send are
 * checked in the render queues, along with when their client data is released through the render
 * listener. Other tests follow activity as the owner sees it: the first active client starts MIDI
 * and the last one stops it. Configuration changes are checked to make clients stale until their
 * listener, told later at passive level, gives them the new id.
 */
#include "Device/Streaming/Midi/MidiClientRegistry.h"

#include "Device/Streaming/Midi/ChunkedBuffer.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Midi/Tests/MidiPortsTest.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <memory>

namespace {

using namespace Platform::Kernel;
using namespace MidiTestDoubles;

// The id the configuration is switched to; a client still holding the old id is stale, so writers
// get E_PENDING and readers get no packets.
constexpr ULONG SecondId = 6;

// Uses RecordingQueueFactory, so each render port's queue is a RecordingQueue that the tests reach
// through factory.queues in port order.
class MidiClientRegistryTest : public MidiPortsTest<RecordingQueueFactory> {
 protected:
  // Packs a USB-MIDI event packet with the code index number in byte 0 and passes the manager's
  // answer back: 0 while some client is active, -1 when none is.
  LONG Deliver(ULONG cable, UCHAR codeIndex, UCHAR b1, UCHAR b2 = 0, UCHAR b3 = 0, LONGLONG time = 0) {
    const UCHAR packet[4] = {codeIndex, b1, b2, b3};
    return manager->DeliverCapture(time, cable, packet);
  }

  // answer is what Read returned, which is the byte count for a message; shortMessage is 1 for a
  // short message and 0 for a long one.
  struct ReadResult {
    LONG answer;
    LONGLONG time;
    UCHAR shortMessage;
    Bytes bytes;
  };
  // Time -1 and shortMessage 0xFF go in first so a test can see whether Read wrote them; bytes is
  // cut to the answer, or to nothing when that is 0 or negative.
  static ReadResult Read(MidiReader* reader, ULONG length = 16) {
    ReadResult r{0, -1, 0xFF, Bytes(length)};
    r.answer = reader->Read(&r.time, r.bytes.data(), length, &r.shortMessage);
    r.bytes.resize(r.answer > 0 ? static_cast<size_t>(r.answer) : 0);
    return r;
  }

  // Asks at time 0 and returns only the answer: -1 with no active client, E_INVALIDARG for a port
  // past the configuration or the queues.
  LONG Next(ULONG port) {
    UCHAR packet[4] = {};
    LONGLONG delay = 0;
    return manager->NextPacket(0, port, packet, &delay);
  }

  // One capture listener serves every reader and one render listener serves every writer, so their
  // records collect the calls of all clients.
  RecordingCaptureListener capture;
  RecordingRenderListener render;
};

// ---- readers ----

TEST_F(MidiClientRegistryTest, NoteOnCableOneReachesOnlyActiveReadersOfCapturePortOne) {
  MidiReader* port0 = registry->CreateReader(&capture, 0);
  MidiReader* port1 = registry->CreateReader(&capture, 1);
  MidiReader* port1Idle = registry->CreateReader(&capture, 1);
  registry->SetReaderActive(port0, true);
  registry->SetReaderActive(port1, true);
  // Cable 1 is capture port 1; code index 0x9 carries a three-byte note-on, and its time 1234
  // reaches Read unchanged.
  EXPECT_EQ(Deliver(1, 0x9, 0x90, 0x3C, 0x40, 1234), 0);
  ReadResult r = Read(port1);
  EXPECT_EQ(r.answer, 3);
  EXPECT_EQ(r.time, 1234);
  EXPECT_EQ(r.shortMessage, 1);
  EXPECT_EQ(r.bytes, (Bytes{0x90, 0x3C, 0x40}));
  // port0 listens to another cable, and port1Idle was never switched on, so neither gets the
  // message.
  EXPECT_TRUE(port0->Queue().IsEmpty());
  EXPECT_TRUE(port1Idle->Queue().IsEmpty());
  EXPECT_EQ(port1->MessagesAdded(), 1);
  EXPECT_EQ(port0->MessagesAdded(), 0);
  registry->DestroyReader(port0);
  registry->DestroyReader(port1);
  registry->DestroyReader(port1Idle);
}

TEST_F(MidiClientRegistryTest, EmptyReaderAnswersNothing) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  ReadResult r = Read(reader);
  // Even with nothing queued, Read writes 0 over both sentinels.
  EXPECT_EQ(r.answer, 0);
  EXPECT_EQ(r.time, 0);
  EXPECT_EQ(r.shortMessage, 0);
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, PacketsDecodeByCodeIndexIntoShortAndLongMessages) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  // Code index numbers set how many bytes count: 0x9 three and 0xC two for channel messages, 0xF
  // one byte, 0x2 a two-byte system common, 0x4 a SysEx start or middle of three, 0x7, 0x6 and 0x5
  // a SysEx end of three, two or one. Nine packets make seven messages: 0x4 and 0x7 join into one
  // six-byte SysEx.
  const struct {
    UCHAR codeIndex;
    Bytes bytes;
    bool complete;
  } packets[] = {
      {0x9, {0x90, 0x3C, 0x40}, true},  {0xC, {0xC0, 0x05}, true},       {0xF, {0xF8}, true},
      {0x2, {0xF3, 0x01}, true},        {0x5, {0xF6}, true},             {0x4, {0xF0, 0x7E, 0x7F}, false},
      {0x7, {0x06, 0x01, 0xF7}, false}, {0x6, {0xF0, 0xF7}, false},      {0x5, {0xF7}, false},
  };
  for (const auto& p : packets) {
    SCOPED_TRACE(static_cast<int>(p.codeIndex));
    UCHAR packet[4] = {p.codeIndex, 0, 0, 0};
    for (size_t i = 0; i < p.bytes.size(); ++i) packet[1 + i] = p.bytes[i];
    manager->DeliverCapture(0, 0, packet);
  }
  // The listener is offered each message while the queue is empty; it saw the first one only.
  ASSERT_EQ(capture.offered.size(), 1u);
  EXPECT_EQ(capture.offered[0], packets[0].bytes);
  EXPECT_TRUE(capture.offeredComplete[0]);
  const struct {
    UCHAR shortMessage;
    Bytes bytes;
  } expected[] = {
      {1, {0x90, 0x3C, 0x40}}, {1, {0xC0, 0x05}}, {1, {0xF8}}, {1, {0xF3, 0x01}}, {1, {0xF6}},
      {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
      // A lone F7 after a finished SysEx joins the next long message.
      {0, {0xF0, 0xF7, 0xF7}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.bytes.size());
    // A 64-byte buffer holds the longest message, six bytes, whole.
    ReadResult r = Read(reader, 64);
    EXPECT_EQ(r.shortMessage, e.shortMessage);
    EXPECT_EQ(r.bytes, e.bytes);
  }
  EXPECT_TRUE(reader->Queue().IsEmpty());
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, ReservedCodeIndexesCarryNothing) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  for (UCHAR cin : {UCHAR{0x0}, UCHAR{0x1}}) {
    SCOPED_TRACE(static_cast<int>(cin));
    // Reserved code indexes 0x0 and 0x1 carry no MIDI bytes: the answer is still 0 because a
    // client is active, yet nothing is queued or offered.
    EXPECT_EQ(Deliver(0, cin, 0x90, 0x3C, 0x40), 0);
  }
  EXPECT_EQ(reader->MessagesAdded(), 0);
  EXPECT_TRUE(reader->Queue().IsEmpty());
  EXPECT_TRUE(capture.offered.empty());
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, ListenerThatTakesAMessageKeepsItOutOfTheQueue) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  // IsListening answering 0 means the listener took the message itself, so it is not queued and no
  // data notice follows.
  capture.takesMessages = true;
  Deliver(0, 0x9, 0x90, 0x3C, 0x40);
  EXPECT_TRUE(reader->Queue().IsEmpty());
  EXPECT_EQ(capture.dataNotices, 0);
  capture.takesMessages = false;
  Deliver(0, 0x9, 0x90, 0x3C, 0x41);
  Deliver(0, 0x9, 0x90, 0x3C, 0x42);
  EXPECT_EQ(capture.dataNotices, 1) << "told once: nothing was pending before the first";
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, ReaderThatNeverReadsKeepsItsNewestMessagesAndDisturbsNoOtherPort) {
  MidiReader* idle = registry->CreateReader(&capture, 0);
  MidiReader* busy = registry->CreateReader(&capture, 1);
  registry->SetReaderActive(idle, true);
  registry->SetReaderActive(busy, true);
  // Pool bytes under the chunk tag are sampled before the flood, so growth of the idle reader's
  // unfinished SysEx can be measured.
  const SIZE_T chunksBefore = PoolUsageOf(ChunkedBuffer::DataTag).bytes;
  // One SysEx start, then 40000 middle packets, grows a single long message that the idle reader
  // never reads; it must stay bounded, and it counts as one dropped long message.
  Deliver(0, 0x4, 0xF0, 0x01, 0x02);
  for (ULONG i = 0; i < 40000; ++i) {
    Deliver(0, 0x4, 0x10, 0x20, 0x30);
    if (i % 100 != 0) continue;
    // The note byte i / 100 & 0x7F stays a MIDI data byte: i = 12800 gives 128, masked to 0.
    Deliver(1, 0x9, 0x90, static_cast<UCHAR>(i / 100 & 0x7F), 0x40);
    ReadResult r = Read(busy);
    ASSERT_EQ(r.bytes, (Bytes{0x90, static_cast<UCHAR>(i / 100 & 0x7F), 0x40}));
  }
  EXPECT_LE(PoolUsageOf(ChunkedBuffer::DataTag).bytes - chunksBefore, MidiMessageQueue::MaxUnreadLongBytes);
  EXPECT_EQ(idle->Queue().DroppedLongMessages(), 1);
  // Twice SlotCount short messages also leave the idle queue bounded: appending one more answers
  // SlotCount - 1.
  for (ULONG i = 0; i < 2 * MidiMessageQueue::SlotCount; ++i) Deliver(0, 0x9, 0x90, 0x3C, 0x40);
  EXPECT_EQ(idle->Queue().Append(0, Bytes{0xF8}.data(), 1, true), static_cast<LONG>(MidiMessageQueue::SlotCount - 1));
  EXPECT_TRUE(busy->Queue().IsEmpty());
  registry->DestroyReader(idle);
  registry->DestroyReader(busy);
}

TEST_F(MidiClientRegistryTest, PacketForACableWithoutReadersDisturbsNoReader) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  // The configuration has three capture ports, so nothing listens on cable 15; the answer is 0
  // only because a client is active.
  EXPECT_EQ(Deliver(15, 0x9, 0x90, 0x3C, 0x40), 0);
  EXPECT_EQ(reader->MessagesAdded(), 0);
  registry->DestroyReader(reader);
}

// ---- activity ----

TEST_F(MidiClientRegistryTest, WithNoActiveClientPacketsAreDroppedAndOutputStops) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  // The reader exists but is not switched on, so the manager counts no active client and answers
  // -1 both ways.
  EXPECT_EQ(Deliver(0, 0x9, 0x90, 0x3C, 0x40), -1);
  EXPECT_EQ(Next(0), -1);
  registry->SetReaderActive(reader, true);
  EXPECT_EQ(Deliver(0, 0x9, 0x90, 0x3C, 0x40), 0);
  EXPECT_EQ(Next(0), 0);
  registry->DestroyReader(reader);
  // Destroying the only active reader takes the manager back to answering -1.
  EXPECT_EQ(Next(0), -1);
}

TEST_F(MidiClientRegistryTest, FirstActiveClientStartsMidiAndTheLastStopsIt) {
  MidiReader* a = registry->CreateReader(&capture, 0);
  MidiReader* b = registry->CreateReader(&capture, 1);
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  // 1 tells the caller this switch turned the reader on; a second call finds it already on and
  // answers 0.
  EXPECT_EQ(registry->SetReaderActive(a, true), 1);
  EXPECT_EQ(registry->SetReaderActive(a, true), 0) << "already on";
  registry->SetReaderActive(b, true);
  UCHAR note[3] = {0x90, 0x3C, 0x40};
  // Sending switches the writer on, so once both readers are off the writer is the last active
  // client.
  writer->Send(0, note, 3);
  registry->SetReaderActive(a, false);
  registry->SetReaderActive(b, false);
  // Earlier requests are cleared so only the one caused by the last client going is checked.
  owner.requests.clear();
  // DeactivateWriter answers the opposite way to SetReaderActive: 0 when it switched the writer
  // off, 1 when it was already off.
  EXPECT_EQ(registry->DeactivateWriter(writer), 0);
  EXPECT_EQ(registry->DeactivateWriter(writer), 1) << "already off";
  EXPECT_EQ(owner.requests, (std::vector<LONG>{0})) << "the last client going stops MIDI";
  owner.requests.clear();
  registry->SetReaderActive(b, true);
  EXPECT_EQ(owner.requests, (std::vector<LONG>{1}));
  EXPECT_EQ(registry->ActiveReaders(), 1);
  EXPECT_EQ(registry->ActiveWriters(), 0);
  registry->DestroyReader(a);
  registry->DestroyReader(b);
  registry->DestroyWriter(writer);
}

TEST_F(MidiClientRegistryTest, ClientsOnHiddenPortsAreCountedApart) {
  MidiReader* shown = registry->CreateReader(&capture, 1);
  EXPECT_FALSE(registry->HasHiddenClients());
  // In the test configuration capture port 2 and render port 1 are hidden. HasHiddenClients counts
  // any client on them, while HasActiveHiddenClients counts only switched-on ones; the hidden
  // writer never sends, so it stays off.
  MidiReader* hidden = registry->CreateReader(&capture, 2);
  MidiWriter* hiddenWriter = registry->CreateWriter(&render, 1);
  EXPECT_TRUE(registry->HasHiddenClients());
  EXPECT_FALSE(registry->HasActiveHiddenClients());
  registry->SetReaderActive(shown, true);
  EXPECT_FALSE(registry->HasActiveHiddenClients());
  registry->SetReaderActive(hidden, true);
  EXPECT_TRUE(registry->HasActiveHiddenClients());
  registry->DestroyReader(hidden);
  EXPECT_FALSE(registry->HasActiveHiddenClients());
  EXPECT_TRUE(registry->HasHiddenClients());
  registry->DestroyWriter(hiddenWriter);
  EXPECT_FALSE(registry->HasHiddenClients());
  registry->DestroyReader(shown);
}

TEST_F(MidiClientRegistryTest, ClientsThatCannotBeAllocatedAreNotCreated) {
  // Two client allocations fail, one per create; destroying null is then accepted.
  FailPoolAllocations(MidiPortClient::ClientTag, 2);
  EXPECT_EQ(registry->CreateReader(&capture, 0), nullptr);
  EXPECT_EQ(registry->CreateWriter(&render, 0), nullptr);
  EXPECT_FALSE(registry->HasActiveClients());
  registry->DestroyReader(nullptr);
  registry->DestroyWriter(nullptr);
}

// ---- writers and data blocks ----

TEST_F(MidiClientRegistryTest, BlockOfShortMessagesIsNotReferredToAfterSend) {
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  UCHAR notes[6] = {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00};
  // Blocks without F0 are copied by RecordingQueue and leave no reference, so Send answers 0 and
  // the block is never reported sent.
  EXPECT_EQ(writer->Send(777, notes, 6), 0);
  EXPECT_TRUE(writer->IsActive());
  ASSERT_EQ(factory.queues[0]->messages.size(), 1u);
  EXPECT_EQ(factory.queues[0]->messages[0].time, 777);
  EXPECT_EQ(factory.queues[0]->messages[0].bytes, Bytes(notes, notes + 6));
  EXPECT_EQ(Next(0), 0);
  EXPECT_TRUE(render.sent.empty());
  registry->DestroyWriter(writer);
}

TEST_F(MidiClientRegistryTest, SysExBlockIsReleasedOnceAfterItsLastPieceWentOut) {
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  UCHAR sysEx[7] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x02, 0xF7};  // three pieces
  // RecordingQueue gives a seven-byte SysEx (7 + 2) / 3 = 3 pieces, so Send answers 1 while three
  // references hold the block.
  EXPECT_EQ(writer->Send(0, sysEx, 7), 1);
  for (int piece = 0; piece < 2; ++piece) {
    SCOPED_TRACE(piece);
    Next(0);
    EXPECT_TRUE(render.sent.empty()) << "pieces still refer to the block";
  }
  // The third piece drops the last reference, and the registry reports the block sent through
  // OnBufferSent.
  Next(0);
  EXPECT_EQ(render.sent, (std::vector<PVOID>{sysEx}));
  // The queue is empty now, so another Next releases nothing more.
  Next(0);
  EXPECT_EQ(render.sent.size(), 1u);
  registry->DestroyWriter(writer);
}

TEST_F(MidiClientRegistryTest, DeactivatingAWriterRemovesItsMessagesFromEveryPortAndReleasesItsBlocks) {
  MidiWriter* writer = registry->CreateWriter(&render, 1);
  UCHAR sysEx[4] = {0xF0, 0x01, 0x02, 0xF7};
  // Four SysEx bytes make (4 + 2) / 3 = 2 references on render port 1.
  EXPECT_EQ(writer->Send(0, sysEx, 4), 1);
  // Destroying the writer asks every render port to remove its messages, port 0 too though it
  // holds none; both references go and the block is reported sent once.
  registry->DestroyWriter(writer);
  EXPECT_EQ(render.sent, (std::vector<PVOID>{sysEx}));
  EXPECT_EQ(factory.queues[1]->removedWriters, (std::vector<MidiWriter*>{writer}));
  EXPECT_EQ(factory.queues[0]->removedWriters, (std::vector<MidiWriter*>{writer}));
  EXPECT_TRUE(factory.queues[1]->messages.empty());
}

TEST_F(MidiClientRegistryTest, DeviceGoneDropsQueuedSysExOnEveryPortAndReleasesItsBlocks) {
  MidiWriter* first = registry->CreateWriter(&render, 0);
  MidiWriter* second = registry->CreateWriter(&render, 1);
  UCHAR a[4] = {0xF0, 0x01, 0x02, 0xF7};
  UCHAR b[4] = {0xF0, 0x03, 0x04, 0xF7};
  first->Send(0, a, 4);
  second->Send(0, b, 4);
  // Each queue is asked once; a and b each lose their references and are reported in port order.
  manager->DropSysExMessages();
  EXPECT_EQ(factory.queues[0]->drops, 1);
  EXPECT_EQ(factory.queues[1]->drops, 1);
  EXPECT_EQ(render.sent, (std::vector<PVOID>{a, b}));
  registry->DestroyWriter(first);
  registry->DestroyWriter(second);
}

TEST_F(MidiClientRegistryTest, QueuesGetTheWritersParseStateOnlyForListedWriters) {
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  MidiParseState* state = manager->GetWriterParseState(writer);
  ASSERT_NE(state, nullptr);
  UCHAR note[3] = {0x90, 0x3C, 0x40};
  writer->Send(0, note, 3);
  // RecordingQueue sets the running status to the block's first byte, so 0x90 shows the queue
  // reached the writer's own state.
  EXPECT_EQ(state->RunningStatus, 0x90);
  registry->DestroyWriter(writer);
  MidiWriter* other = registry->CreateWriter(&render, 0);
  // A null writer gets no parse state, even while another writer is listed.
  EXPECT_EQ(registry->GetWriterParseState(nullptr), nullptr);
  registry->DestroyWriter(other);
}

TEST_F(MidiClientRegistryTest, WritersAreRefusedOnPortsWithoutAQueue) {
  // Built without a factory, so SetPortCounts makes no queues and every render port refuses
  // writers.
  MidiPortManager bare;
  bare.SetPortCounts(2, 3);
  bare.SetConfiguration(configuration.Block(FirstId));
  // Declared after bare, so it is destroyed first and unregisters while the manager still exists.
  MidiClientRegistry clients(device, bare);
  MidiWriter* writer = clients.CreateWriter(&render, 0);
  UCHAR note[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(writer->Send(0, note, 3), E_PENDING);
  // The configuration has two render ports, so port 2 lies past it.
  MidiWriter* past = clients.CreateWriter(&render, 2);
  EXPECT_EQ(past->Send(0, note, 3), E_PENDING) << "a port past the configuration";
  clients.DestroyWriter(writer);
  clients.DestroyWriter(past);
  UCHAR packet[4] = {};
  LONGLONG delay = 0;
  // Port 2 is past the fixture manager's configuration; port 0 on bare has no queue; both answer
  // E_INVALIDARG.
  EXPECT_EQ(manager->NextPacket(0, 2, packet, &delay), E_INVALIDARG);
  EXPECT_EQ(bare.NextPacket(0, 0, packet, &delay), E_INVALIDARG);
}

// ---- configuration and staleness ----

TEST_F(MidiClientRegistryTest, ConfigurationIsCopiedAndTheEngineAskedFirst) {
  MidiPortManager fresh;
  MidiConfigurationBlock block{};
  EXPECT_EQ(fresh.GetConfiguration(&block), E_FAIL);
  fresh.SetOwner(&owner);
  // A failing answer from the engine refuses the configuration, which the manager reports as
  // E_FAIL without taking it.
  owner.answer = STATUS_INVALID_PARAMETER;
  EXPECT_EQ(fresh.SetConfiguration(configuration.Block(SecondId)), E_FAIL);
  EXPECT_EQ(fresh.GetConfiguration(&block), E_FAIL) << "a refused configuration is not taken";
  owner.answer = STATUS_SUCCESS;
  EXPECT_EQ(fresh.SetConfiguration(configuration.Block(SecondId)), S_OK);
  ASSERT_EQ(fresh.GetConfiguration(&block), S_OK);
  EXPECT_EQ(block.ConfigurationID, SecondId);
  // A registry made later starts from the manager's configuration.
  MidiClientRegistry later(device, fresh);
  later.GetMidiConfiguration(&block);
  EXPECT_EQ(block.ConfigurationID, SecondId);
  EXPECT_EQ(block.NumCapturePorts, 3u);
  MidiWriter* writer = later.CreateWriter(&render, 0);
  // New writers take the current configuration id.
  EXPECT_EQ(writer->ConfigurationId(), SecondId);
  later.DestroyWriter(writer);
}

TEST_F(MidiClientRegistryTest, ChangeMakesWritersStaleUntilTheirClientGivesThemTheNewId) {
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  UCHAR note[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(writer->Send(0, note, 3), 0);
  ASSERT_EQ(manager->SetConfiguration(configuration.Block(SecondId)), S_OK);
  // Right after the change the writer still holds the old id and is refused.
  EXPECT_EQ(writer->Send(0, note, 3), E_PENDING);
  EXPECT_TRUE(render.configurationNotices.empty()) << "told at passive level, later";
  // The notice is deferred to passive-level work; RunPending runs it.
  RunPending();
  EXPECT_EQ(render.configurationNotices, (std::vector<ULONG>{SecondId}));
  EXPECT_EQ(render.levels, (std::vector<KIRQL>{PASSIVE_LEVEL}));
  EXPECT_EQ(writer->Send(0, note, 3), E_PENDING);
  writer->SetConfigurationId(SecondId);
  // Refused until the client hands the writer the new id.
  EXPECT_EQ(writer->Send(0, note, 3), 0);
  registry->DestroyWriter(writer);
}

TEST_F(MidiClientRegistryTest, StaleReadersGetNoPacketsAndAreToldTheNewId) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  ASSERT_EQ(manager->SetConfiguration(configuration.Block(SecondId)), S_OK);
  // The listener updates the stale reader's id when told, as a client would.
  capture.onConfiguration = [](MidiReader* stale, ULONG id) { stale->SetConfigurationId(id); };
  // Answers 0 because the reader is active, but the stale reader gets nothing.
  EXPECT_EQ(Deliver(0, 0x9, 0x90, 0x3C, 0x40), 0);
  EXPECT_TRUE(reader->Queue().IsEmpty());
  RunPending();
  EXPECT_EQ(capture.configurationNotices, (std::vector<ULONG>{SecondId}));
  EXPECT_EQ(capture.levels, (std::vector<KIRQL>{PASSIVE_LEVEL}));
  Deliver(0, 0x9, 0x90, 0x3C, 0x40);
  EXPECT_FALSE(reader->Queue().IsEmpty());
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, ChangeRestartsMidiForClientsThatStayActive) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  owner.requests.clear();
  manager->SetConfiguration(configuration.Block(SecondId));
  EXPECT_EQ(owner.configurations.back(), SecondId);
  EXPECT_EQ(owner.requests, (std::vector<LONG>{1}));
  registry->DestroyReader(reader);
  RunPending();
}

// A listener that closes its ports when told of a change: the notice comes at passive level with no
// lock held, so it may destroy the very client it is told about, and the others.
TEST_F(MidiClientRegistryTest, ListenerMayCloseItsPortsWhenToldOfAChange) {
  MidiReader* readers[2] = {registry->CreateReader(&capture, 0), registry->CreateReader(&capture, 1)};
  MidiWriter* writer = registry->CreateWriter(&render, 0);
  for (MidiReader* reader : readers) registry->SetReaderActive(reader, true);
  auto closeAll = [&](MidiReader*, ULONG) {
    for (MidiReader*& reader : readers) {
      registry->DestroyReader(reader);
      reader = nullptr;
    }
    registry->DestroyWriter(writer);
    writer = nullptr;
  };
  capture.onConfiguration = closeAll;
  manager->SetConfiguration(configuration.Block(SecondId));
  Deliver(0, 0x9, 0x90, 0x3C, 0x40);
  RunPending();
  // The capture listener is told once: its first notice destroys both readers and the writer.
  EXPECT_EQ(capture.configurationNotices, (std::vector<ULONG>{SecondId}));
  EXPECT_FALSE(registry->HasActiveClients());
  // No block under the client tag remains, so every client's memory was freed inside the notice.
  EXPECT_EQ(PoolUsageOf(MidiPortClient::ClientTag).blocks, 0u);
}

TEST_F(MidiClientRegistryTest, NoticeSkippedWhileTheDeviceIsNotStartedComesWithTheNextStaleDelivery) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  manager->SetConfiguration(configuration.Block(SecondId));
  // While the device is stop-pending, running the pending work tells no one.
  device.TransitionTo(PnpState::StopPending);
  RunPending();
  EXPECT_TRUE(capture.configurationNotices.empty());
  device.TransitionTo(PnpState::Started);
  // Back in Started, a delivery to the still-stale reader brings the skipped notice.
  Deliver(0, 0x9, 0x90, 0x3C, 0x40);
  RunPending();
  EXPECT_EQ(capture.configurationNotices, (std::vector<ULONG>{SecondId}));
  registry->DestroyReader(reader);
}

TEST_F(MidiClientRegistryTest, RegistryGoneLeavesTheManagerWithoutClients) {
  MidiReader* reader = registry->CreateReader(&capture, 0);
  registry->SetReaderActive(reader, true);
  // Destroying the registry unregisters it, so the manager has no clients and answers -1 both
  // ways.
  registry.reset();  // destroys the reader it still holds
  EXPECT_EQ(Deliver(0, 0x9, 0x90, 0x3C, 0x40), -1);
  EXPECT_EQ(Next(0), -1);
}

}  // namespace
