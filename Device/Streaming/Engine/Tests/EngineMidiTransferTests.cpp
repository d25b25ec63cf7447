// MIDI end to end on a simulated Kestrel: writers' bytes through the render port queues, the
// engine's 1-ms pacing and the USB-MIDI transport to the device's bulk OUT endpoint; the device's
// bulk IN transfers through the decoder to the readers of the capture ports.
#include "Device/Streaming/Engine/StreamingEngine.h"

#include "Device/Streaming/Engine/Testing/KestrelEngineOwner.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using namespace Platform::Usb;
using namespace MidiTestDoubles;
using Platform::Kernel::AdvanceTimeMs;
using Platform::Kernel::RunPending;
using Packet = std::array<UCHAR, 4>;
using Packets = std::vector<Packet>;

// Registry path of the driver's service key, handed to the StreamingEngine constructor.
constexpr WCHAR ServicePath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb";
// So `now + 9 * Ms` in a send is 90,000 units, nine milliseconds, after `now`.
constexpr LONGLONG Ms = 10'000;  // 100-ns units

// Runs a real MidiPortManager with UsbMidiPortQueueFactory queues and a MidiClientRegistry over a
// StreamingEngine on the simulated Kestrel, with KestrelEngineOwner as the engine's owner. Every
// test starts with MIDI already running, because Attach switches on one reader on port 1; tests
// reach that reader as readers.front().
class MidiOnKestrelTest : public UsbStackTest {
 protected:
  // Sizes the groups and limits arrays as well as both port counts.
  static constexpr ULONG Ports = 2;

  void SetUp() override {
    UsbStackTest::SetUp();
    PlugKestrel();
  }

  // The device is moved to Started before anything is built. The manager comes before the engine,
  // which takes its pointer, and the registry comes last, as it works on the manager.
  void Attach() override {
    context->TransitionTo(PnpState::Started);
    manager.reset(new (NonPagedPoolNx, TestTag) MidiPortManager(&queues));
    // Only the MIDI port manager is handed in. With no stream buffer and no transport the engine
    // uses its own USB paths, so the MIDI reaches the simulated device's endpoints.
    engine = std::make_unique<StreamingEngine>(*context, owner, ServicePath,
                                               StreamingEngineParts{nullptr, manager.get(), nullptr});
    registry.reset(new (NonPagedPoolNx, TestTag) MidiClientRegistry(*context, *manager));
    // Product type, a settle delay of 10 ms and the audio control interface.
    ASSERT_EQ(engine->Open(StreamingEngine::ProductTypeKestrel, 10, KestrelAudioControlInterface), STATUS_SUCCESS);
    // Zero leaves render port 0 unlimited.
    Configure(0);
    // An active client starts MIDI (input settles for 10 ms), so the tests' clocks start after it.
    Reader(1);
    ASSERT_TRUE(engine->IsMidiRunning());
  }

  // Clients are destroyed while the engine still runs. The stop is followed by RunPending so that
  // work it queued finishes before the registry, engine and manager are freed, in the reverse of
  // their creation.
  void Detach() override {
    for (MidiWriter* writer : writers) registry->DestroyWriter(writer);
    for (MidiReader* reader : readers) registry->DestroyReader(reader);
    writers.clear();
    readers.clear();
    // engine is null when Attach did not get as far as creating it.
    if (engine != nullptr) engine->Stop(STOP_REASON_PNP_STOP);
    RunPending();
    registry.reset();
    engine.reset();
    manager.reset();
  }

  // Two render and two capture ports; render port 0 limited to `bytesPerSecond` (0: unlimited).
  void Configure(ULONG bytesPerSecond) {
    // Only port 0 gets a limit; limits[1] stays 0, so render port 1 is always unlimited.
    limits[0] = bytesPerSecond;
    MidiConfigurationBlock block{};
    // Each call takes the next id, starting with 1 for the call in Attach.
    block.ConfigurationID = ++configurationId;
    block.NumCapturePorts = Ports;
    block.CapturePortGroupIDs = groups;
    block.NumRenderPorts = Ports;
    block.RenderPortGroupIDs = groups;
    block.RenderPortMaxBytesPerSec = limits;
    // The port counts are set before the configuration block that describes those ports.
    ASSERT_EQ(manager->SetPortCounts(Ports, Ports), STATUS_SUCCESS);
    ASSERT_EQ(manager->SetConfiguration(block), S_OK);
  }

  MidiWriter* Writer(ULONG port) {
    MidiWriter* writer = registry->CreateWriter(&render, port);
    writers.push_back(writer);
    return writer;
  }

  MidiReader* Reader(ULONG port) {
    MidiReader* reader = registry->CreateReader(&capture, port);
    readers.push_back(reader);
    // The first active client is what starts MIDI.
    EXPECT_EQ(registry->SetReaderActive(reader, true), 1) << "the reader was switched on";
    return reader;
  }

  // The writer's block is its own until it is sent: the test keeps every block alive.
  void Send(MidiWriter* writer, const Bytes& bytes, LONGLONG time = 0) {
    // The copy lives in its own heap block, so the pointer handed to Send stays valid when
    // `blocks` grows. render.sent records each block the writer gets back.
    blocks.push_back(std::make_unique<Bytes>(bytes));
    // The tests pass time 0 for messages due at once; any negative return fails the test.
    ASSERT_GE(writer->Send(time, blocks.back()->data(), static_cast<ULONG>(bytes.size())), 0);
  }

  // Cuts the bytes the device took on its bulk OUT endpoint into 4-byte USB-MIDI event packets.
  // The integer division drops a trailing piece, so 10 bytes give 2 packets.
  Packets ReceivedPackets() {
    const Bytes bytes = device->ReceivedMidi();
    Packets packets(bytes.size() / 4);
    for (size_t i = 0; i < packets.size(); ++i) std::copy_n(bytes.begin() + 4 * i, 4, packets[i].begin());
    return packets;
  }

  struct Message {
    Bytes bytes;
    bool isShort;
  };

  // Reads until Read returns 0 or less, at most 100 messages of up to 256 bytes each; isShort
  // keeps the reader's short-message flag.
  std::vector<Message> ReadAll(MidiReader* reader) {
    std::vector<Message> messages;
    for (int i = 0; i < 100; ++i) {
      LONGLONG time = 0;
      UCHAR shortMessage = 0;
      Bytes buffer(256);
      LONG read = reader->Read(&time, buffer.data(), static_cast<ULONG>(buffer.size()), &shortMessage);
      if (read <= 0) return messages;
      buffer.resize(static_cast<size_t>(read));
      messages.push_back({buffer, shortMessage != 0});
    }
    return messages;
  }

  // Counts the bulk OUT requests in the device's request record and reports the largest byte count
  // among them through `largest`, which stays 0 when there are none.
  size_t BulkOutTransfers(ULONG* largest) {
    size_t count = 0;
    *largest = 0;
    for (const RequestRecord& record : device->Requests()) {
      if (record.kind != RequestKind::BulkOut) continue;
      count++;
      *largest = std::max(*largest, record.bytes);
    }
    return count;
  }

  KestrelEngineOwner owner;
  UsbMidiPortQueueFactory queues;
  std::unique_ptr<MidiPortManager> manager;
  std::unique_ptr<StreamingEngine> engine;
  std::unique_ptr<MidiClientRegistry> registry;
  RecordingRenderListener render;
  RecordingCaptureListener capture;
  std::vector<MidiWriter*> writers;
  std::vector<MidiReader*> readers;
  std::vector<std::unique_ptr<Bytes>> blocks;
  // Render and capture ports share these group ids.
  LONG groups[Ports] = {1, 2};
  ULONG limits[Ports] = {};
  ULONG configurationId = 0;
};

TEST_F(MidiOnKestrelTest, WrittenBytesReachTheDeviceAsEventPackets) {
  struct Case {
    const char* name;
    Bytes bytes;
    Packets expected;
  };
  // Each expected packet is a header byte, with the cable number in the high nibble and the code
  // index number in the low one, then up to three MIDI bytes padded with 0; port 0 is cable 0.
  // Running status repeats 0x90 for the second note. A real-time byte inside a SysEx goes out
  // first, in its own packet. A lone 0xF7 and the data bytes after it are dropped until the next
  // status byte.
  const Case cases[] = {
      {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x40}, {{0x09, 0x90, 0x3C, 0x40}, {0x09, 0x90, 0x3E, 0x40}}},
      {"two-byte system common", {0xF1, 0x21, 0xF3, 0x05}, {{0x02, 0xF1, 0x21, 0}, {0x02, 0xF3, 0x05, 0}}},
      {"three-byte system common", {0xF2, 0x10, 0x20}, {{0x03, 0xF2, 0x10, 0x20}}},
      {"tune request", {0xF6}, {{0x05, 0xF6, 0, 0}}},
      {"real-time inside SysEx", {0xF0, 0x7E, 0xF8, 0x7F, 0x06, 0x01, 0xF7},
       {{0x0F, 0xF8, 0, 0}, {0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x06, 0x01, 0xF7}}},
      {"SysEx of 0 bytes", {0xF0, 0xF7}, {{0x06, 0xF0, 0xF7, 0}}},
      {"SysEx of 1 byte", {0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}},
      {"SysEx of 2 bytes", {0xF0, 0x01, 0x02, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0, 0}}},
      {"SysEx of 3 bytes", {0xF0, 0x01, 0x02, 0x03, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0xF7, 0}}},
      {"undefined real-time", {0xF9, 0x90, 0x3C, 0x40, 0xFD}, {{0x0F, 0xF9, 0, 0}, {0x0F, 0xFD, 0, 0}, {0x09, 0x90, 0x3C, 0x40}}},
      {"lone end of SysEx", {0xF7, 0x3C, 0x40, 0x90, 0x3C, 0x40}, {{0x09, 0x90, 0x3C, 0x40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stack for each case keeps the packets of earlier cases out of ReceivedPackets.
    ReleaseStack();
    PlugKestrel();
    Send(Writer(0), c.bytes);
    // Three 1-ms pacing ticks are ample for a single send.
    AdvanceTimeMs(3);
    EXPECT_EQ(ReceivedPackets(), c.expected);
  }
}

TEST_F(MidiOnKestrelTest, ThousandsOfSysExBytesGoOutInFullTransfersInOrder) {
  // 0xF0, then 3000 data bytes below 0x80, then 0xF7: 3002 bytes.
  Bytes sysEx{0xF0};
  for (ULONG i = 0; i < 3000; ++i) sysEx.push_back(static_cast<UCHAR>(i % 0x80));
  sysEx.push_back(0xF7);
  Send(Writer(1), sysEx);
  AdvanceTimeMs(10);
  const Packets packets = ReceivedPackets();
  ASSERT_EQ(packets.size(), 1001u) << "3002 bytes: 1000 packets of three and one of two";
  Bytes carried;
  for (const Packet& p : packets) {
    // Writer(1) sends on cable 1.
    EXPECT_EQ(p[0] >> 4, 1) << "the cable is the render port";
    const UCHAR cin = p[0] & 0x0F;
    ASSERT_TRUE(cin >= 4 && cin <= 7) << "CIN " << int(cin);
    // CIN 4 and 7 carry three bytes, 6 carries two and 5 carries one. Joining the carried bytes
    // must give back the SysEx unchanged.
    const ULONG count = cin == 4 || cin == 7 ? 3 : cin == 6 ? 2 : 1;
    carried.insert(carried.end(), p.begin() + 1, p.begin() + 1 + count);
  }
  EXPECT_EQ(carried, sysEx);
  ULONG largest = 0;
  // 1001 packets of 4 bytes make 4004 bytes. At 128 packets per transfer that is seven full
  // transfers and one of 105 packets.
  EXPECT_EQ(BulkOutTransfers(&largest), 8u) << "1001 packets of 128 per 512-byte transfer";
  EXPECT_EQ(largest, 512u);
  // The whole SysEx left in one block, and that block comes back once.
  EXPECT_EQ(render.sent.size(), 1u) << "the writer got its block back";
}

TEST_F(MidiOnKestrelTest, EachRenderPortSendsOnItsOwnCable) {
  Send(Writer(0), {0x90, 0x3C, 0x40});
  Send(Writer(1), {0x80, 0x3C, 0x00});
  AdvanceTimeMs(3);
  Packets packets = ReceivedPackets();
  // The order of the two ports' packets is not fixed, so they are sorted. 0x18 is cable 1 with the
  // note-off CIN.
  std::sort(packets.begin(), packets.end());
  EXPECT_EQ(packets, (Packets{{0x09, 0x90, 0x3C, 0x40}, {0x18, 0x80, 0x3C, 0x00}}));
}

// Two writers on one port send out of order. Due 5, 7 and 9 ms from now, the messages must leave
// as notes 2, 3 and 1.
TEST_F(MidiOnKestrelTest, MessagesOfSeveralWritersGoOutInTimeOrder) {
  const LONGLONG now = PerformanceCounter100ns();
  MidiWriter* first = Writer(0);
  MidiWriter* second = Writer(0);
  Send(first, {0x90, 0x01, 0x40}, now + 9 * Ms);
  Send(second, {0x90, 0x02, 0x40}, now + 5 * Ms);
  Send(first, {0x90, 0x03, 0x40}, now + 7 * Ms);
  AdvanceTimeMs(2);
  EXPECT_TRUE(ReceivedPackets().empty()) << "nothing is due 2 ms early";
  // 12 ms more passes every due time.
  AdvanceTimeMs(12);
  const Packets packets = ReceivedPackets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0][2], 0x02);
  EXPECT_EQ(packets[1][2], 0x03);
  EXPECT_EQ(packets[2][2], 0x01);
}

TEST_F(MidiOnKestrelTest, ALimitedPortSendsItsByteBudgetPerMillisecond) {
  struct Case {
    ULONG bytesPerSecond;
  };
  // 3125 and 6250 bytes per second, and 0 for unlimited.
  const Case cases[] = {{3125}, {6250}, {0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesPerSecond);
    ReleaseStack();
    PlugKestrel();
    Configure(c.bytesPerSecond);
    Bytes notes;
    // 300 note-ons make 900 bytes, all due at once, far more than either limit lets through in 100
    // ms.
    for (ULONG i = 0; i < 300; ++i) notes.insert(notes.end(), {0x90, static_cast<UCHAR>(i % 0x80), 0x40});
    Send(Writer(0), notes);
    const ULONG ms = 100;
    AdvanceTimeMs(ms);
    // Each note-on is one packet carrying three bytes.
    const size_t sent = ReceivedPackets().size() * 3;
    if (c.bytesPerSecond == 0) {
      EXPECT_EQ(sent, notes.size()) << "an unlimited port sends everything due";
      continue;
    }
    // The allowance of every tick, plus what a port may owe (12 bytes) and one message more.
    const double allowance = c.bytesPerSecond * ms / 1000.0;
    // At 3125 bytes per second the allowance is 312.5 bytes, so 312 to 327 bytes (104 to 109
    // notes) pass. At 6250 it is 625, so 624 to 639 bytes pass.
    EXPECT_LE(sent, allowance + 12 + 3);
    EXPECT_GE(sent, allowance - 3);
  }
}

TEST_F(MidiOnKestrelTest, NoMoreThanEightOutputTransfersAreInFlight) {
  // The device completes no bulk OUT transfer on the MIDI endpoint until released, so every
  // transfer stays in flight.
  device->HoldBulkOut(KestrelMidiOutEndpoint, true);
  MidiWriter* writer = Writer(0);
  // One message per tick, twelve in all: the count in flight may never pass eight, and it must
  // reach eight.
  for (ULONG i = 0; i < 12; ++i) {
    Send(writer, {0x90, static_cast<UCHAR>(i), 0x40});
    AdvanceTimeMs(1);
    EXPECT_LE(engine->UsbMidi().Statistics().OutputTransfers, 8);
  }
  EXPECT_EQ(engine->UsbMidi().Statistics().OutputTransfers, 8);
  device->HoldBulkOut(KestrelMidiOutEndpoint, false);
  AdvanceTimeMs(5);
  const Packets packets = ReceivedPackets();
  ASSERT_EQ(packets.size(), 12u) << "the held messages go out once the device takes transfers again";
  // The i-th packet carries note i, so the held messages keep their order.
  for (ULONG i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i][2], i);
}

TEST_F(MidiOnKestrelTest, DevicePacketsReachTheReadersOfTheirCables) {
  MidiReader* port0 = Reader(0);
  // readers.front() is the port-1 reader made in Attach.
  MidiReader* port1 = readers.front();
  device->SendMidi(std::vector<UCHAR>{0x09, 0x90, 0x3C, 0x40,   // cable 0 note on
                                      0x18, 0x80, 0x3C, 0x00,   // cable 1 note off
                                      0x00, 0x11, 0x22, 0x33,   // reserved CIN 0
                                      0x11, 0x44, 0x55, 0x66,   // reserved CIN 1
                                      0x59, 0x90, 0x3C, 0x40,   // cable 5: no such port
                                      0x05, 0xF7, 0x00, 0x00,   // SysEx end without a start
                                      0x0B, 0xB0, 0x07, 0x64,   // cable 0 controller
                                      0x1C, 0xC0});             // a partial packet at the end
  AdvanceTimeMs(3);
  const std::vector<Message> zero = ReadAll(port0);
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_EQ(zero[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_EQ(zero[1].bytes, (Bytes{0xF7})) << "a stray end of SysEx reaches the reader as a SysEx piece";
  EXPECT_FALSE(zero[1].isShort);
  EXPECT_EQ(zero[2].bytes, (Bytes{0xB0, 0x07, 0x64}));
  const std::vector<Message> one = ReadAll(port1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].bytes, (Bytes{0x80, 0x3C, 0x00}));
  // Packets counts the four delivered to a port: the two notes, the stray 0xF7 and the controller.
  // The reserved CINs, cable 5 and the two trailing bytes are counted apart.
  const UsbMidiInput::Counts& counts = engine->MidiInputDecoder().Statistics();
  EXPECT_EQ(counts.Packets, 4);
  EXPECT_EQ(counts.ReservedPackets, 2);
  EXPECT_EQ(counts.UnknownCablePackets, 1);
  EXPECT_EQ(counts.TrailingBytes, 2);
}

TEST_F(MidiOnKestrelTest, AStalledInputGoesQuietAndIsCounted) {
  MidiReader* reader = readers.front();
  // The stall is armed on the MIDI bulk IN endpoint before the device has anything to send.
  device->AddFault({.kind = RequestKind::BulkIn, .endpoint = KestrelMidiInEndpoint, .action = FaultAction::Stall});
  // The waiting transfers meet the stall when the device has data for them.
  device->SendMidi(std::vector<UCHAR>{0x19, 0x90, 0x3C, 0x40});
  AdvanceTimeMs(3);
  EXPECT_EQ(engine->UsbMidi().Statistics().InputStops, 2) << "the halted endpoint stalls both transfers";
  // No request is left pending on the controller once both input transfers have stopped.
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  EXPECT_TRUE(ReadAll(reader).empty());
  // Output uses the bulk OUT endpoint, which the stall does not touch.
  Send(Writer(0), {0x90, 0x3C, 0x40});
  AdvanceTimeMs(3);
  EXPECT_EQ(ReceivedPackets().size(), 1u) << "output goes on";
}

TEST_F(MidiOnKestrelTest, UnplugDuringMidiOutputAndInputNeitherHangsNorLeaks) {
  MidiWriter* writer = Writer(0);
  // With bulk OUT held, a 2000-byte SysEx is still partly queued when the device is unplugged.
  device->HoldBulkOut(KestrelMidiOutEndpoint, true);
  Bytes sysEx(2000, 0x11);
  sysEx.front() = 0xF0;
  sysEx.back() = 0xF7;
  Send(writer, sysEx);
  AdvanceTimeMs(3);
  ASSERT_GT(engine->UsbMidi().Statistics().OutputTransfers, 0);
  controller->Unplug(physical);
  AdvanceTimeMs(3);
  // A stop for a device gone must give back the queued SysEx and free every MIDI transfer.
  engine->Stop(STOP_REASON_DEVICE_GONE);
  EXPECT_EQ(render.sent.size(), 1u) << "the SysEx still queued gave its block back";
  // Blocks counts the pool blocks still allocated under MidiTransferTag.
  EXPECT_EQ(Blocks(MidiTransferTag), 0u);
}

// A stop asked at dispatch level goes to a work item. When the engine's own stop comes first, that
// work finds the engine closed: the engine's stop must stop MIDI itself, or the pacing timer stays
// armed and its remove-lock reference makes the device's removal wait for ever.
TEST_F(MidiOnKestrelTest, AStopQueuedAtDispatchLevelLeavesNothingHoldingTheRemoveLock) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  // At DISPATCH_LEVEL the request is not carried out at once but queued to a work item.
  EXPECT_EQ(engine->RequestMidiState(false, false), STREAM_REQUEST_QUEUED);
  KeLowerIrql(old);
  engine->Stop(STOP_REASON_PNP_STOP);
  // The queued work runs only now, after the engine's stop has closed the engine.
  RunPending();
  EXPECT_EQ(context->RemoveLockReferences(), 1) << "only the device's own reference is left";
}

// On real threads: a writer sends notes and SysEx at passive level while the pacing DPC sends them,
// the device loops them back to the input completions, a reader drains its queue, and MIDI is
// stopped and started again now and then. Every block comes back to the writer and nothing is left.
TEST_F(MidiOnKestrelTest, WritersPacingInputAndRestartsRaceCleanlyOnRealThreads) {
  namespace Clock = Platform::Clock;
  using Platform::Kernel::ExecutionMode;
  // The device sends every packet it receives back on its MIDI input.
  device->SetMidiLoopback(true);
  MidiReader* reader = readers.front();
  MidiWriter* writer = Writer(1);
  // Execution is stopped before the clock is switched to real time, then restarted on real
  // threads.
  Platform::Kernel::StopExecution();
  Clock::UseRealTime();
  Platform::Kernel::StartExecution(ExecutionMode::Threaded);
  auto sleepMs = [](LONGLONG ms) {
    // A negative interval is relative: `ms` milliseconds from now.
    LARGE_INTEGER interval{.QuadPart = -ms * Clock::TicksPerMillisecond};
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  };

  // Counted, not timed: a slow machine runs the same sends and restarts.
  size_t messages = 0;
  for (ULONG i = 0; i < 800; ++i) {
    // Each send is a note-on followed by a 6-byte SysEx: 9 bytes in one block.
    Send(writer, {0x90, static_cast<UCHAR>(i % 0x80), 0x40, 0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7});
    // Every 40th pass, 20 times in all, MIDI is stopped and started again while data flows.
    if (i % 40 == 39) {
      engine->RequestMidiState(false, false);
      engine->RequestMidiState(true, false);
    }
    messages += ReadAll(reader).size();
    sleepMs(1);
  }
  // A loaded machine takes longer over the same messages; the limit only ends a hang.
  for (int i = 0; i < 12'000 && (render.sent.size() < blocks.size() || messages <= 100); ++i) {
    sleepMs(5);
    messages += ReadAll(reader).size();
  }

  Platform::Kernel::StopExecution();
  // Virtual time resumes from the real time reached, and execution goes back to pumped, so Detach
  // runs as it does in the other tests.
  Clock::UseVirtualTime(Clock::Now());
  Platform::Kernel::StartExecution(ExecutionMode::Pumped);
  EXPECT_GT(messages, 100u) << "the looped-back messages reached the reader";
  EXPECT_EQ(render.sent.size(), blocks.size()) << "every block went back to the writer";
}

}  // namespace
