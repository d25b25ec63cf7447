/*
 * Drives UsbMidiTransport over the simulated device through a fixture that opens a device with
 * only its MIDI pipes, builds the transport on it and destroys it before the base teardown. Input
 * tests start bulk IN transfers with a callback that records each completed transfer's bytes, let
 * the device send MIDI and advance virtual time. Output tests append four-byte packets with a
 * cable number, mostly inside a queued dispatch callback, then flush and compare what the device
 * received. Faults, held bulk OUT endpoints and unplugs check the statistics, the in-flight count,
 * the pending requests and that no block of the transport's tags remains.
 */
#include "Device/Streaming/Usb/UsbMidiTransport.h"

#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

namespace {

using namespace Platform::Usb;
using Platform::Kernel::AdvanceTimeMs;
using Platform::Kernel::RunPending;
using Bytes = std::vector<UCHAR>;

// Failing one allocation under this tag is how the unsendable-transfer test makes a flush fail.
constexpr ULONG IrpTag = PoolTag("Irp ");

class UsbMidiTransportTest : public UsbDeviceTest {
 protected:
  void Open(DeviceVariant variant = DeviceVariant::Kestrel) {
    // Each Open plugs a fresh device of the chosen variant; tests that open more than once call
    // ReleaseStack first.
    Plug(MakeDevice(variant));
    // No streaming interface is mapped: the MIDI interface keeps its pipes from the configuration.
    ASSERT_EQ(usb->Initialize(0, SetupFor({}), KestrelAudioControlInterface, false), STATUS_SUCCESS);
    midi = std::make_unique<UsbMidiTransport>(*usb);
  }

  // Stops input and runs pending completions before destroying the transport, so no completion
  // reaches a freed transport; the base detach runs last.
  void Detach() override {
    if (midi != nullptr) midi->StopMidiInput();
    RunPending();
    midi.reset();
    UsbDeviceTest::Detach();
  }

  void StartInput() { ASSERT_EQ(midi->StartMidiInput(OnInput, this), STATUS_SUCCESS); }

  // Each completed transfer is stored as its own vector, including empty ones from failed
  // transfers.
  static void OnInput(PVOID context, ULONG, const UCHAR* data, ULONG bytes) {
    auto* test = static_cast<UsbMidiTransportTest*>(context);
    test->received.emplace_back(data, data + bytes);
  }

  // Runs the action as a queued dispatch callback and drains the queue, so the transport is called
  // at dispatch level.
  void AtDispatch(std::function<void()> action) {
    Platform::Kernel::QueueDispatchCallback(std::move(action));
    RunPending();
  }

  Bytes AllReceived() const {
    Bytes all;
    for (const Bytes& transfer : received) all.insert(all.end(), transfer.begin(), transfer.end());
    return all;
  }

  void ExpectNothingHeld() {
    for (ULONG tag : {MidiTransferTag, DataBufferTag, RequestBlockTag, IrpTag}) {
      EXPECT_EQ(Blocks(tag), 0u) << "blocks of " << Platform::Kernel::PoolTagText(tag) << " still held";
    }
  }

  std::unique_ptr<UsbMidiTransport> midi;
  std::vector<Bytes> received;
};

const Bytes TwoNotes = {0x09, 0x90, 0x3C, 0x40, 0x19, 0x90, 0x3E, 0x40};

TEST_F(UsbMidiTransportTest, InputKeepsTwoTransfersInFlightAndHandsOverWhatArrives) {
  Open();
  StartInput();
  EXPECT_TRUE(midi->IsInputRunning());
  // Two pending requests right after the start show the transport keeps two IN transfers queued.
  EXPECT_EQ(controller->PendingRequestCount(), 2u) << "two bulk IN transfers wait for the device";
  device->SendMidi(TwoNotes);
  RunPending();
  AdvanceTimeMs(2);
  EXPECT_EQ(AllReceived(), TwoNotes);
  // The completed transfer was resubmitted, so two are pending again.
  EXPECT_EQ(controller->PendingRequestCount(), 2u) << "the completed transfer was sent again";
  device->SendMidi(TwoNotes);
  AdvanceTimeMs(2);
  EXPECT_EQ(AllReceived().size(), 2 * TwoNotes.size());
}

TEST_F(UsbMidiTransportTest, ATransferEndingInAPartialPacketHandsOverOnlyTheBytesMoved) {
  Open();
  StartInput();
  // Seven bytes end in a partial packet; the callback gets exactly those 7, not a padded packet.
  const Bytes seven(TwoNotes.begin(), TwoNotes.begin() + 7);
  device->SendMidi(seven);
  AdvanceTimeMs(2);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], seven);
}

TEST_F(UsbMidiTransportTest, DeviceLevelFailuresEndTheInputOthersAreSentAgain) {
  struct Case {
    const char* name;
    FaultAction action;
    USBD_STATUS status;
    LONG stops;
    LONG failures;
    size_t pendingAfter;
  };
  const Case cases[] = {
      // A stall halts the endpoint, so the other transfer stalls too.
      {"stall", FaultAction::Stall, USBD_STATUS_STALL_PID, 2, 0, 0},
      {"not responding", FaultAction::Fail, USBD_STATUS_DEV_NOT_RESPONDING, 1, 0, 1},
      {"busy", FaultAction::Fail, USBD_STATUS_ERROR_BUSY, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a torn-down stack with a cleared record, so the counters and the
    // pending counts are its own.
    ReleaseStack();
    received.clear();
    Open();
    device->AddFault({.kind = RequestKind::BulkIn, .endpoint = KestrelMidiInEndpoint, .action = c.action,
                      .status = c.status});
    StartInput();
    AdvanceTimeMs(3);
    EXPECT_EQ(midi->Statistics().InputStops, c.stops);
    EXPECT_EQ(midi->Statistics().InputFailures, c.failures);
    EXPECT_EQ(controller->PendingRequestCount(), c.pendingAfter);
    ASSERT_FALSE(received.empty()) << "a failed transfer still reaches the callback";
    EXPECT_TRUE(received[0].empty()) << "with no bytes";
    midi->StopMidiInput();
    ExpectNothingHeld();
  }
}

TEST_F(UsbMidiTransportTest, StopCancelsTheInputAndFreesEveryTransfer) {
  Open();
  StartInput();
  // Transfers are allocated under MidiTransferTag while input runs, and the stop must free all of
  // them.
  ASSERT_GT(Blocks(MidiTransferTag), 0u);
  midi->StopMidiInput();
  EXPECT_FALSE(midi->IsInputRunning());
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  ExpectNothingHeld();
  StartInput();
  device->SendMidi(TwoNotes);
  AdvanceTimeMs(2);
  EXPECT_EQ(AllReceived(), TwoNotes) << "input starts again after a stop";
}

TEST_F(UsbMidiTransportTest, AStartWhileRunningOnlyChangesTheCallback) {
  Open();
  StartInput();
  std::vector<Bytes> other;
  auto record = [](PVOID context, ULONG, const UCHAR* data, ULONG bytes) {
    static_cast<std::vector<Bytes>*>(context)->emplace_back(data, data + bytes);
  };
  // A second start while running swaps the callback and its context but adds no transfers, so two
  // are still pending.
  ASSERT_EQ(midi->StartMidiInput(record, &other), STATUS_SUCCESS);
  EXPECT_EQ(controller->PendingRequestCount(), 2u);
  device->SendMidi(TwoNotes);
  AdvanceTimeMs(2);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(other, std::vector<Bytes>{TwoNotes});
  // The cancelled transfers still report to the callback, whose context goes with this scope.
  midi->StopMidiInput();
}

TEST_F(UsbMidiTransportTest, UnplugDuringInputEndsTheTransfersAndTheStopDoesNotHang) {
  Open();
  StartInput();
  controller->Unplug(physical);
  RunPending();
  // Unplugging ends both IN transfers, each counted as an input stop.
  EXPECT_EQ(midi->Statistics().InputStops, 2);
  midi->StopMidiInput();
  ExpectNothingHeld();
}

TEST_F(UsbMidiTransportTest, PacketsCarryTheCableAndAFullTransferGoesOutAtOnce) {
  struct Case {
    DeviceVariant variant;
    ULONG packetsPerTransfer;
  };
  // 128 four-byte packets fill a Kestrel transfer and 16 fill a full-speed one.
  const Case cases[] = {{DeviceVariant::Kestrel, 128}, {DeviceVariant::FullSpeedClass1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packetsPerTransfer);
    ReleaseStack();
    Open(c.variant);
    Bytes expected;
    AtDispatch([&] {
      for (ULONG i = 0; i < c.packetsPerTransfer; ++i) {
        const UCHAR packet[4] = {0x9, 0x90, static_cast<UCHAR>(i & 0x7F), 0x40};
        // Cables cycle 0, 1, 2, and each expected packet carries its cable in the high four bits
        // of the first byte, so cable 1 turns 0x9 into 0x19.
        const ULONG cable = i % 3;
        expected.insert(expected.end(), {static_cast<UCHAR>(cable << 4 | 0x9), 0x90, packet[2], 0x40});
        const NTSTATUS answer = midi->AppendMidiPacket(packet, cable);
        // AppendMidiPacket returns 0 while the transfer has room and 1 for the packet that fills
        // it, which sends the transfer at once.
        EXPECT_EQ(answer, i + 1 == c.packetsPerTransfer ? 1 : 0) << "packet " << i;
      }
      EXPECT_EQ(midi->GetMidiOutInFlight(), 1);
    });
    AdvanceTimeMs(2);
    EXPECT_EQ(device->ReceivedMidi(), expected);
    EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
    ExpectNothingHeld();
  }
}

TEST_F(UsbMidiTransportTest, FlushSendsWhatIsHeldAndNothingWhenEmpty) {
  Open();
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  AtDispatch([&] {
    // Flushing with nothing held returns success and sends no transfer.
    EXPECT_EQ(midi->FlushMidiOut(), STATUS_SUCCESS);
    EXPECT_EQ(midi->GetMidiOutInFlight(), 0) << "nothing held, nothing sent";
    EXPECT_EQ(midi->AppendMidiPacket(note, 1), 0);
    // At dispatch level a flush with a packet held returns STATUS_PENDING and leaves the transfer
    // counted in flight until it completes.
    EXPECT_EQ(midi->FlushMidiOut(), STATUS_PENDING);
    EXPECT_EQ(midi->GetMidiOutInFlight(), 1);
  });
  AdvanceTimeMs(2);
  EXPECT_EQ(device->ReceivedMidi(), (Bytes{0x19, 0x90, 0x3C, 0x40}));
  EXPECT_EQ(midi->Statistics().OutputTransfers, 1);
}

TEST_F(UsbMidiTransportTest, ACablePastTheFourBitsIsRefusedNotWrapped) {
  Open();
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  AtDispatch([&] {
    // Cable Cables - 1 fills the four bits, giving 0xF9; Cables itself would need a fifth bit and
    // is refused rather than masked.
    EXPECT_EQ(midi->AppendMidiPacket(note, UsbMidiTransport::Cables), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(midi->AppendMidiPacket(note, UsbMidiTransport::Cables - 1), 0);
    EXPECT_EQ(midi->FlushMidiOut(), STATUS_PENDING);
  });
  AdvanceTimeMs(2);
  EXPECT_EQ(device->ReceivedMidi(), (Bytes{0xF9, 0x90, 0x3C, 0x40}));
}

TEST_F(UsbMidiTransportTest, WithoutAMidiOutputPipeAPacketIsRefused) {
  Open(DeviceVariant::RenderOnlyFeedback);
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  // The variant has no MIDI OUT pipe, so the append fails and nothing is counted in flight.
  EXPECT_EQ(midi->AppendMidiPacket(note, 0), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
}

// The device says how large its packets are: an output pipe too small for one event packet would
// have four bytes written into a smaller buffer.
TEST_F(UsbMidiTransportTest, AnOutputPipeSmallerThanOnePacketIsRefused) {
  DeviceDefinition tiny = MakeDevice(DeviceVariant::FullSpeedClass1);
  std::vector<UCHAR>& configuration = tiny.configurations.at(0);
  bool patched = false;
  // Walks the descriptors by their length bytes, stopping at a zero length so the walk always
  // advances, and requires 7 bytes so a whole endpoint descriptor is there.
  for (size_t at = 0; at + 7 <= configuration.size() && configuration[at] != 0; at += configuration[at]) {
    if (configuration[at + 1] != USB_ENDPOINT_DESCRIPTOR_TYPE || configuration[at + 2] != KestrelMidiOutEndpoint) {
      continue;
    }
    // Sets wMaxPacketSize to 2, less than one four-byte event packet.
    configuration[at + 4] = 2;
    configuration[at + 5] = 0;
    patched = true;
  }
  ASSERT_TRUE(patched) << "the MIDI OUT endpoint descriptor was found";
  Plug(tiny);
  ASSERT_EQ(usb->Initialize(0, SetupFor({}), KestrelAudioControlInterface, false), STATUS_SUCCESS);
  midi = std::make_unique<UsbMidiTransport>(*usb);
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  EXPECT_EQ(midi->AppendMidiPacket(note, 0), STATUS_UNSUCCESSFUL);
  ExpectNothingHeld();
}

// A passive-level sender waits for the device; the transfer, its event and the status it reads are
// its own until it wakes.
TEST_F(UsbMidiTransportTest, APassiveFlushAnswersTheDevicesStatusOrTimesOut) {
  struct Case {
    const char* name;
    bool hold;
    NTSTATUS expected;
  };
  const Case cases[] = {{"accepted", false, STATUS_SUCCESS}, {"held", true, STATUS_IO_TIMEOUT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseStack();
    Open();
    // Holding the bulk OUT endpoint keeps the device from accepting the transfer, so the waiting
    // flush times out.
    device->HoldBulkOut(KestrelMidiOutEndpoint, c.hold);
    const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
    // Called at passive level here, unlike the dispatch-level tests, so the flush below waits for
    // the device.
    ASSERT_EQ(midi->AppendMidiPacket(note, 0), 0);
    EXPECT_EQ(midi->FlushMidiOut(), c.expected);
    // In both cases the transfer leaves the in-flight count once the flush returns.
    EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
    EXPECT_EQ(device->ReceivedMidi().size(), c.hold ? 0u : 4u);
    ExpectNothingHeld();
  }
}

// A transfer that cannot be sent must not stay counted: the engine's budget is 8 minus this count.
TEST_F(UsbMidiTransportTest, ATransferThatCannotBeSentIsNotCountedInFlight) {
  Open();
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  AtDispatch([&] {
    ASSERT_EQ(midi->AppendMidiPacket(note, 0), 0);
    // The next IRP allocation fails, so the filled transfer cannot be sent.
    Platform::Kernel::FailPoolAllocations(IrpTag, 1);
    EXPECT_EQ(midi->FlushMidiOut(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
  });
  // The failure is counted once in OutputFailures, and the transfer's blocks are freed.
  EXPECT_EQ(midi->Statistics().OutputFailures, 1);
  ExpectNothingHeld();
}

TEST_F(UsbMidiTransportTest, UnplugDuringOutputCompletesTheTransfersAndTheStopDoesNotHang) {
  Open();
  StartInput();
  device->HoldBulkOut(KestrelMidiOutEndpoint, true);
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  AtDispatch([&] {
    // Three flushes of one packet each give three transfers held by the device.
    for (int i = 0; i < 3; ++i) {
      midi->AppendMidiPacket(note, 0);
      midi->FlushMidiOut();
    }
  });
  AdvanceTimeMs(2);
  EXPECT_EQ(midi->GetMidiOutInFlight(), 3);
  controller->Unplug(physical);
  RunPending();
  // The unplug completes all three held transfers, so the count drops to zero without a stop.
  EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
  midi->StopMidiInput();
  ExpectNothingHeld();
}

TEST_F(UsbMidiTransportTest, StopAbortsOutputTheDeviceNeverTakes) {
  Open();
  StartInput();
  device->HoldBulkOut(KestrelMidiOutEndpoint, true);
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  AtDispatch([&] {
    midi->AppendMidiPacket(note, 0);
    midi->FlushMidiOut();
  });
  AdvanceTimeMs(2);
  ASSERT_EQ(midi->GetMidiOutInFlight(), 1);
  // Stopping also aborts the held output, which counts as one output failure.
  midi->StopMidiInput();
  EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
  EXPECT_EQ(midi->Statistics().OutputFailures, 1);
  ExpectNothingHeld();
}

// On real threads: completions on the dispatch thread against the real clock while the test thread
// starts and stops the input with data arriving, and DPCs fill and flush output transfers. A
// completion that resubmits while the stop cancels must not leave a transfer pending (the stop
// would wait for ever), and nothing may be left behind. The cycles are counted, not timed, so a
// slow machine runs the same race.
TEST_F(UsbMidiTransportTest, StopsRaceCompletionsAndFlushesCleanlyOnRealThreads) {
  namespace Clock = Platform::Clock;
  using Platform::Kernel::ExecutionMode;
  Open();
  // Switches the executor and clock from pumped virtual time to real threads; the order is stop,
  // real clock, then threaded start.
  Platform::Kernel::StopExecution();
  Clock::UseRealTime();
  Platform::Kernel::StartExecution(ExecutionMode::Threaded);

  std::atomic<ULONG> bytes{0};
  auto count = [](PVOID context, ULONG, const UCHAR*, ULONG moved) {
    *static_cast<std::atomic<ULONG>*>(context) += moved;
  };
  std::atomic<ULONG> flushes{0};
  const UCHAR note[4] = {0x9, 0x90, 0x3C, 0x40};
  for (ULONG i = 0; i < 200; ++i) {
    ASSERT_EQ(midi->StartMidiInput(count, &bytes), STATUS_SUCCESS);
    // Each cycle sends (i % 7) * 3 batches, from 0 up to 18, so some stops happen with nothing
    // arriving and others amid traffic.
    for (ULONG k = 0; k < (i % 7) * 3; ++k) {
      device->SendMidi(TwoNotes);
      Platform::Kernel::QueueDispatchCallback([this, &flushes, &note, k] {
        midi->AppendMidiPacket(note, k % 2);
        if (NT_SUCCESS(midi->FlushMidiOut())) flushes++;
      });
    }
    // A negative value is a relative delay, here 0 to 4 ms, which varies where the stop lands
    // against the completions.
    LARGE_INTEGER pause{.QuadPart = -static_cast<LONGLONG>(i % 5) * Clock::TicksPerMillisecond};
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
    midi->StopMidiInput();
  }
  // DPCs run in queue order: once this one has run, every flush queued above has been made.
  std::atomic<bool> flushed{false};
  Platform::Kernel::QueueDispatchCallback([&flushed] { flushed = true; });
  // The output they queued goes out after the last stop, a frame a millisecond; a loaded machine can
  // starve the controller's thread for long, so the bound is generous.
  const LONGLONG drainEnd = Clock::Now() + 60 * Clock::TicksPerSecond;
  // Waits until the marker callback has run and all output has drained, giving up after 60 seconds
  // so a hang fails the checks below instead.
  while ((!flushed || midi->GetMidiOutInFlight() != 0) && Clock::Now() < drainEnd) {
    LARGE_INTEGER step{.QuadPart = -Clock::TicksPerMillisecond};
    KeDelayExecutionThread(KernelMode, FALSE, &step);
  }

  // Returns to virtual time from the current instant and to pumped mode before the checks and the
  // fixture's teardown.
  Platform::Kernel::StopExecution();
  Clock::UseVirtualTime(Clock::Now());
  Platform::Kernel::StartExecution(ExecutionMode::Pumped);
  EXPECT_TRUE(flushed);
  EXPECT_GT(bytes.load(), 0u);
  EXPECT_GT(flushes.load(), 0u);
  EXPECT_EQ(midi->GetMidiOutInFlight(), 0);
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  ExpectNothingHeld();
}

}  // namespace
