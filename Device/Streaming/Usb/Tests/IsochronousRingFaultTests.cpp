#include "Device/Streaming/Usb/Tests/IsochronousRingFixture.h"

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Platform::Usb;
namespace Clock = Platform::Clock;
using Platform::Kernel::RunPending;

const StreamingSetup RenderOnly = SetupFor({{KestrelRenderInterface, 1}}, false);

TEST_F(RingTest, AZeroLengthCaptureFrameBecomesNominalSilenceWithTheCaptureFlag) {
  OpenKestrel(48000, false);
  device->SetSignal(TestSignal::Ramp);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(100);
  FaultRule empty;
  empty.kind = RequestKind::IsochronousIn;
  empty.endpoint = KestrelCaptureEndpoint;
  empty.action = FaultAction::Shorten;
  empty.bytes = 0;
  empty.times = 8;  // the eight packets of one frame
  device->AddFault(empty);
  Run(100);
  EXPECT_EQ(errors, 0u);
  std::vector<RingCall> flagged;
  std::copy_if(captures.begin(), captures.end(), std::back_inserter(flagged),
               [](const RingCall& call) { return call.Flags != 0; });
  ASSERT_EQ(flagged.size(), 1u);
  EXPECT_EQ(flagged[0].Flags, StreamFlagCaptureProblem);
  EXPECT_EQ(flagged[0].Samples, 48u);
  EXPECT_TRUE(flagged[0].Silent);
  EXPECT_FALSE(captures.back().Silent) << "the ramp goes on after it";
}

// Completions that run late: a single one is taken out of order without restarting; a host late
// beyond the callback delay raises it (once the first 5000 frames have passed); one late beyond the
// ring makes the ring fall behind.
TEST_F(RingTest, LateCompletionsRaiseTheCallbackDelayOrRestartARingThatFellBehind) {
  struct Case {
    const char* name;
    ULONG delay;
    ULONG transfers;
    bool expectedRestart;
    std::vector<LONGLONG> expectedRaises;
    LONGLONG expectedLagMaximum;
  };
  const Case cases[] = {
      {"one transfer 3 frames late", 3, 1, false, {}, 1},  // out of order: not tracked
      {"every transfer 7 frames late", 7, 0, false, {8}, 8},
      {"every transfer 11 frames late", 11, 0, true, {}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenKestrel(48000, false);
    restartOnError = false;
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(ring->DataTransfers(), 12u);
    Run(100);
    controller->DelayIsochronousCompletions(c.delay, c.transfers);
    Run(6000);
    controller->DelayIsochronousCompletions(0);
    // The render pipe's transfers, started on frames already late, may fail and ask too.
    EXPECT_EQ(errors > 0, c.expectedRestart) << errors;
    EXPECT_EQ(raises, c.expectedRaises);
    EXPECT_EQ(ring->LagMaximum(), c.expectedLagMaximum);
    EXPECT_EQ(usb->IsStreaming(), !c.expectedRestart);
    if (!c.expectedRestart) {
      EXPECT_EQ(usb->CallbackDelay(), c.expectedRaises.empty() ? 5 : c.expectedRaises.back());
    }
    ring->StopStreaming(false);
    RunPending();
    ring.reset();
    errors = handledErrors = 0;
    raises.clear();
    captures.clear();
    ReleaseStack();
  }
}

// A transfer completing later than its slot's next start leaves that start in the past: the bus
// refuses it as a bad start frame, and the ring asks for a restart.
TEST_F(RingTest, AStartFrameAlreadyPassedRestartsTheRing) {
  Plug(MakeDevice(DeviceVariant::RenderOnlyFeedback));
  Open(RenderOnly, 48000);
  restartOnError = false;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(100);
  controller->DelayIsochronousCompletions(ring->DataTransfers() + 1, 1);
  Run(100);
  EXPECT_EQ(errors, 1u);
  EXPECT_FALSE(usb->IsStreaming());
  EXPECT_EQ(controller->PendingRequestCount(), 0u) << "nothing was resubmitted";
}

// Feedback that never gives a valid value restarts the streams, at most 12 times; valid values
// that jitter or come in the full-speed format do not.
TEST_F(RingTest, FeedbackOutOfBoundsOrMissingRestartsAtMostTwelveTimes) {
  struct Case {
    const char* name;
    FeedbackMode mode;
    bool missing;
    ULONG expectedRestarts;
    bool expectedValid;
  };
  const Case cases[] = {
      {"out of bounds", FeedbackMode::OutOfBounds, false, 12, false},
      {"10.14 at high speed", FeedbackMode::WrongFormat, false, 0, true},  // read by its length
      {"empty packets", FeedbackMode::Clock, true, 12, false},
      {"jitter", FeedbackMode::Jitter, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenKestrel(48000);
    device->SetFeedbackMode(c.mode);
    if (c.missing) {
      FaultRule empty;
      empty.kind = RequestKind::IsochronousIn;
      empty.endpoint = KestrelFeedbackEndpoint;
      empty.action = FaultAction::Shorten;
      empty.bytes = 0;
      empty.times = 0;
      device->AddFault(empty);
    }
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Run(3000);
    EXPECT_EQ(restarts, c.expectedRestarts);
    EXPECT_EQ(ring->IsFeedbackValid(), c.expectedValid);
    EXPECT_EQ(ring->FeedbackRestarts(), c.expectedRestarts == 0 ? 0u : IsochronousRing::NoMoreFeedbackRestarts);
    EXPECT_TRUE(usb->IsStreaming()) << "streaming goes on without feedback";
    ring->StopStreaming(false);
    RunPending();
    ring.reset();
    errors = handledErrors = restarts = 0;
    ReleaseStack();
  }
}

// Surprise removal mid-stream: every transfer completes with the device gone, the ring stops and
// asks for a restart, nothing is resubmitted, and the forced stop that follows neither waits nor
// leaves a block behind.
TEST_F(RingTest, UnpluggingMidStreamStopsTheRingWithoutHangOrLeak) {
  OpenKestrel(48000);
  const SIZE_T irps = Platform::Kernel::PoolUsageOf(PoolTag("Irp ")).blocks;
  const SIZE_T blocks = Platform::Kernel::PoolUsageOf(RequestBlockTag).blocks;
  restartOnError = false;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(100);
  controller->Unplug(physical);
  RunPending();
  EXPECT_GE(errors, 1u);
  EXPECT_FALSE(usb->IsStreaming());
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  LONGLONG before = Clock::Now();
  ring->StopStreaming(true);
  EXPECT_EQ(Clock::Now(), before) << "the forced stop waited";
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(RequestBlockTag).blocks, blocks);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(PoolTag("Irp ")).blocks, irps);
}

// The engine's restart after surprise removal: a start whose transfers fail as they go out
// answers the failure and leaves nothing in flight or allocated, as the engine does not stop a
// start that failed.
TEST_F(RingTest, AStartThatFailsAsItGoesOutTakesItsTransfersBack) {
  OpenKestrel(48000);
  restartOnError = false;
  const SIZE_T irps = Platform::Kernel::PoolUsageOf(PoolTag("Irp ")).blocks;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(50);
  controller->Unplug(physical);
  RunPending();
  ring->StopStreaming(false);
  EXPECT_FALSE(NT_SUCCESS(Start()));
  RunPending();
  EXPECT_FALSE(usb->IsStreaming());
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(PoolTag("Irp ")).blocks, irps);
}

// A forced stop sends the device nothing (no abort, no interface change) and cancels what is in
// flight, so a device that no longer answers cannot hold it up; an unforced one deselects.
TEST_F(RingTest, AForcedStopCancelsWithoutTalkingToTheDevice) {
  struct Case {
    bool force;
    size_t expectedInterfaceRequests;
  };
  for (const Case& c : {Case{true, 0}, Case{false, 2}}) {
    SCOPED_TRACE(c.force);
    OpenKestrel(48000);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Run(50);
    device->ClearRequests();
    LONGLONG before = Clock::Now();
    ring->StopStreaming(c.force);
    if (c.force) {
      EXPECT_EQ(Clock::Now(), before);
    }
    EXPECT_EQ(CountRequests(USB_REQUEST_SET_INTERFACE, 0), c.expectedInterfaceRequests);
    EXPECT_EQ(controller->PendingRequestCount(), 0u);
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
    ring.reset();
    ReleaseStack();
  }
}

// Transfers the bus still holds when the stop's wait gives up are aborted and waited for: the
// interface selection that ends the stop frees their pipe and buffers, and a completion after it
// would write into freed memory.
TEST_F(RingTest, TransfersThatOutlastTheStopsWaitAreAbortedBeforeThePipesGo) {
  OpenKestrel(48000);
  restartOnError = false;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(50);
  controller->DelayIsochronousCompletions(6000);  // the transfers sent from now on answer after 6 s
  Run(5);
  ASSERT_TRUE(usb->IsStreaming());
  device->ClearRequests();
  const LONGLONG before = Clock::Now();
  ring->StopStreaming(false);
  EXPECT_GE(Clock::Now() - before, 5 * Clock::TicksPerSecond) << "the wait did not run out";
  EXPECT_EQ(CountRequests(USB_REQUEST_SET_INTERFACE, 0), 2u);
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
  controller->DelayIsochronousCompletions(0);
  RunPending();
  EXPECT_EQ(errors, 0u);
}

// ---- what would divide by zero, write past a table or zero a missing buffer ----

TEST_F(RingTest, RefusesToStartWithoutARateOrAFrameSize) {
  struct Case {
    const char* name;
    ULONG rate;
    ULONG channels;
    ULONG subslot;
  };
  const Case cases[] = {
      {"no rate", 0, 8, 4},
      {"no channels", 48000, 0, 4},
      {"no subslot size", 48000, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlugKestrel();
    ASSERT_EQ(usb->Initialize(0, KestrelSetup, KestrelAudioControlInterface, true), STATUS_SUCCESS);
    if (c.rate != 0) {
      ASSERT_EQ(usb->SetSampleRate(c.rate, true), STATUS_SUCCESS);
    }
    UsbPipe* capture = usb->FindCapturePipe();
    capture->Endpoint.Channels = c.channels;
    capture->Endpoint.SubslotSize = c.subslot;
    ring = std::make_unique<IsochronousRing>(*usb);
    EXPECT_EQ(Start(), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(usb->IsStreaming());
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
    ring.reset();
    ReleaseStack();
  }
}

// A render master's priming passes send silence from the pipe's own buffers.
TEST_F(RingTest, ARenderMasterPrimesWithSilenceFromItsOwnBuffers) {
  Plug(MakeDevice(DeviceVariant::RenderOnlyFeedback));
  Open(RenderOnly, 48000);
  ASSERT_EQ(Start(25), STATUS_SUCCESS);
  Run(100);
  EXPECT_EQ(errors, 0u);
  OutStreamRecord received = device->ReceivedAudio(KestrelRenderEndpoint);
  EXPECT_EQ(received.frames, SamplesOf(RequestsBegun()) + 3 * ring->DataTransfers() * 48)
      << "three silent passes";
  EXPECT_TRUE(std::all_of(received.data.begin(), received.data.end(), [](UCHAR b) { return b == 0; }));
}

// A render request that leaves no buffer (nothing to play) sends a frame of silence.
TEST_F(RingTest, ARenderRequestWithoutABufferSendsSilence) {
  OpenKestrel(48000);
  device->SetSignal(TestSignal::Ramp);
  noRenderBuffer = true;
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(100);
  EXPECT_EQ(errors, 0u);
  OutStreamRecord received = device->ReceivedAudio(KestrelRenderEndpoint);
  EXPECT_EQ(received.frames, SamplesOf(RequestsBegun()));
  EXPECT_GT(received.frames, 0u);
  EXPECT_TRUE(std::all_of(received.data.begin(), received.data.end(), [](UCHAR b) { return b == 0; }));
}

// The rate measured from the capture stream may fall below the nominal rate's thousand: the
// fraction per frame stays the measured rate's own, below 1000.
TEST_F(RingTest, AMeasuredRateBelowTheNominalThousandKeepsAFractionBelowOneSample) {
  OpenKestrel(48000, false);
  device->SetDriftPpm(-400);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(2000);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(usb->MeasuredRate(), 47980u);
  EXPECT_EQ(ring->FractionPerFrame(), 980u);
}

// A request for long transfers cannot make a slot hold more frames than its table has room for.
TEST_F(RingTest, FramesPerTransferStayWithinTheSlotTable) {
  OpenKestrel(48000, false);
  usb->SetRequestedTransferSamples(200);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  EXPECT_EQ(ring->FramesPerTransfer(), IsochronousRing::MaxSlotFrames);
  Run(200);
  EXPECT_EQ(errors, 0u);
  ASSERT_FALSE(captures.empty());
  for (const RingCall& call : captures) ASSERT_EQ(call.Samples, 96u) << "two frames of 48";
  // The device takes a transfer's frames one by one as they begin.
  const ULONGLONG received = device->ReceivedAudio(KestrelRenderEndpoint).frames;
  EXPECT_GE(received, SamplesOf(renderDone));
  EXPECT_LE(received, SamplesOf(RequestsBegun()));
}

}  // namespace
