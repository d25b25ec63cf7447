/*
 * Tests the isochronous ring against the simulated device in virtual time through the RingTest
 * fixture. Each test opens the USB layer at a rate, starts the ring with the fixture's recording
 * callbacks and runs the bus one millisecond at a time. It then checks the recorded render
 * requests, completions and captures against the device's own counts. The cases cover how many
 * one-frame transfers the ring holds, the 44/45-sample pattern at 44100 Hz, following explicit
 * feedback of a drifting clock, decoding feedback values, priming passes, splitting frames over
 * packets, and two capture pipes.
 */
#include "Device/Streaming/Usb/Tests/IsochronousRingFixture.h"

#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform::Usb;
using Platform::Kernel::AdvanceTimeMs;

// Ten seconds of virtual time at one frame per millisecond gives each pipe about 10000 frames, far
// more than the 100 that ExpectFortyFourOneTenth asks for.
constexpr ULONG SimulatedMs = 10'000;

// Every window of ten frames carries 441 samples: nine of 44 and one of 45. The first `skip` frames
// may keep the phase of a pattern planned before the device's own arrived.
void ExpectFortyFourOneTenth(const std::vector<RingCall>& calls, size_t skip = 0) {
  // With at least skip + 100 calls, the loop below checks at least 91 windows after the skipped
  // frames.
  ASSERT_GE(calls.size(), skip + 100);
  // Every call is checked, the skipped ones included: 44100 Hz over 1000 frames a second is 44.1
  // samples a frame, so only 44 or 45 can appear.
  for (const RingCall& call : calls) ASSERT_TRUE(call.Samples == 44 || call.Samples == 45) << call.Samples;
  // A window starts at every index, not every tenth, so the 45 must come exactly once in any ten
  // consecutive frames. For example, shifting 44×9,45 by one frame still sums to 9×44 + 45 = 441.
  for (size_t i = skip; i + 10 <= calls.size(); ++i) {
    ULONG sum = 0;
    for (size_t k = i; k < i + 10; ++k) sum += calls[k].Samples;
    ASSERT_EQ(sum, 441u) << "frames " << i << " to " << i + 9;
  }
}

TEST_F(RingTest, OneFrameTransfersFillARingOfTheCallbackDelayPlusSeven) {
  OpenKestrel(48000);
  struct Case {
    LONGLONG callbackDelay;
    ULONG expectedTransfers;
  };
  // Delays 3 and 8 give 10 and 15 transfers, the delay plus seven. A delay of 0 expects the same
  // 12 as 5, and 12 the same 15 as 8, so no case here grows the ring past 15 transfers.
  const Case cases[] = {{3, 10}, {5, 12}, {0, 12}, {8, 15}, {12, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callbackDelay);
    // The delay is set before Start so the ring is sized for it; the StopStreaming(false) at the
    // end of each case lets the next Start rebuild the ring on the same open USB layer.
    usb->SetCallbackDelay(c.callbackDelay);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(ring->FramesPerTransfer(), 1u);
    EXPECT_EQ(ring->DataTransfers(), c.expectedTransfers);
    ring->StopStreaming(false);
  }
}

TEST_F(RingTest, CapturePacedRenderFollowsTheDevicesFortyFourAndFortyFive) {
  // Feedback is off, so render can only follow the sample counts that capture reports.
  OpenKestrel(44100, false);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(SimulatedMs);
  EXPECT_EQ(errors, 0u);
  // Capture follows the device's own clock from its first frame, so no frames are skipped.
  ExpectFortyFourOneTenth(captures);
  // The first pass was planned from the nominal rate; from then on render replays the capture counts.
  ExpectFortyFourOneTenth(renderRequests, ring->DataTransfers());
  // No capture across the whole run may carry a flag.
  for (const RingCall& call : captures) ASSERT_EQ(call.Flags, 0u) << "frame " << call.StartFrame;
  // The ring's running sample total must equal every capture's samples added up.
  EXPECT_EQ(ring->SampleTotal(), SamplesOf(captures));
}

TEST_F(RingTest, WithoutCaptureOrFeedbackTheRenderFramesCarryTheNominalFraction) {
  Plug(MakeDevice(DeviceVariant::RenderOnlyFeedback));
  Open(SetupFor({{KestrelRenderInterface, 1}}, false), 44100);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  // The fraction is the rate's remainder over 1000 frames: 44100 is 44 whole samples a frame with
  // 100 left over, which adds up to one extra sample every ten frames.
  EXPECT_EQ(ring->FractionPerFrame(), 100u);
  Run(1000);
  EXPECT_EQ(errors, 0u);
  ExpectFortyFourOneTenth(renderRequests);
  EXPECT_EQ(captures.size(), renderDone.size()) << "a render master reports each frame as a capture without data";
  // A render master's captures carry no data pointer.
  for (const RingCall& call : captures) ASSERT_FALSE(call.HasData);
}

// The device's clock runs 100 ppm fast; explicit feedback tells the ring, whose render stream then
// follows it: what was sent stays within one packet of what the device consumed.
TEST_F(RingTest, RenderFollowsExplicitFeedbackOfADriftingClock) {
  struct Case {
    const char* name;
    DeviceVariant variant;
    StreamingSetup setup;
  };
  // Kestrel uses a capture pipe as master, while the render-only variant masters with its render
  // pipe and its feedback endpoint.
  const Case cases[] = {
      {"capture master", DeviceVariant::Kestrel, KestrelSetup},
      {"render master", DeviceVariant::RenderOnlyFeedback, SetupFor({{KestrelRenderInterface, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plug(MakeDevice(c.variant));
    device->SetDriftPpm(100);
    Open(c.setup, 44100);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    Run(SimulatedMs);
    EXPECT_EQ(errors, 0u);
    EXPECT_TRUE(ring->IsFeedbackValid());
    // A clock 100 ppm fast at 44100 Hz runs 44100 × 1.0001 = 44104.41 Hz, so the measured rate is
    // 44104.
    EXPECT_EQ(usb->MeasuredRate(), 44104u);
    ASSERT_FALSE(renderDone.empty());
    ULONG first = renderDone.front().StartFrame;
    // end is one past the last completed frame, matching Consumed's exclusive end.
    ULONG end = renderDone.back().StartFrame + 1;
    ULONGLONG consumed = Consumed(first, end, 44100, 100);
    ULONGLONG sent = SamplesOf(renderDone);
    // 45 is the largest packet at 44.1 kHz, so sent and consumed may differ by at most one packet.
    EXPECT_LE(sent > consumed ? sent - consumed : consumed - sent, 45u) << sent << " sent, " << consumed << " consumed";
    // A render master's priming pass sends silence that is not reported done.
    ULONGLONG received = device->ReceivedAudio(KestrelRenderEndpoint).frames;
    // Only requests whose first frame has begun count, because the device takes each OUT packet as
    // its frame begins.
    const ULONGLONG taken = SamplesOf(RequestsBegun());
    EXPECT_GE(received, taken);
    // The capture master's device receives exactly what was taken. A render master may receive up
    // to one largest packet more for each slot of the ring.
    EXPECT_LE(received - taken, c.variant == DeviceVariant::Kestrel ? 0u : ring->DataTransfers() * 45);
    ring->StopStreaming(false);
    ring.reset();
    renderDone.clear();
    captures.clear();
    renderRequests.clear();
    // The stack is released so the next case can plug a fresh device.
    ReleaseStack();
  }
}

TEST_F(RingTest, FeedbackIsAcceptedWithinMinusFourAndPlusFivePercentOfTheNominalRate) {
  OpenKestrel(48000);
  struct Case {
    ULONG value;
    ULONG length;
    bool expectedValid;
    ULONG expectedRate;
    ULONG expectedFraction;
  };
  // Length 3 is 10.14 samples per frame and length 4 is 16.16 samples per microframe. For example,
  // 46u << 14 is 46 samples per 1 ms frame, or 46000 Hz, and 6u << 16 | 0x10 is just over 6
  // samples per microframe, or 48 per frame, giving 48001. A rejected value leaves the last
  // accepted rate and fraction, so the case order matters.
  const Case cases[] = {
      {45u << 14, 3, false, 48000, 0},
      {46u << 14, 3, true, 46000, 0},
      {50u << 14 | 0x2000, 3, true, 50500, 500},  // 50.5 samples per frame, 10.14
      {51u << 14, 3, false, 50500, 500},
      {4u << 16, 4, false, 50500, 500},
      {5u << 16 | 0x8000, 4, true, 44000, 0},      // 5.5 samples per microframe, 16.16
      {6u << 16 | 0x0010, 4, true, 48001, 1},
      {7u << 16, 4, false, 48001, 1},
      {6u << 16, 2, false, 48001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " " << c.length);
    // The decoder's answer is checked first, then the state it left, so a rejected value must
    // leave the previous case's rate and fraction in place.
    EXPECT_EQ(ring->DecodeFeedback(c.value, c.length), c.expectedValid);
    EXPECT_EQ(usb->MeasuredRate(), c.expectedRate);
    EXPECT_EQ(ring->FractionPerFrame(), c.expectedFraction);
  }
}

// After a rate switch the engine asks for 25 priming frames: with 10 transfers in the ring, each
// slot runs 3 silent passes before the render pipe starts on it.
TEST_F(RingTest, PrimingRunsWholePassesOfTheMasterBeforeTheOtherPipesStart) {
  OpenKestrel(48000);
  usb->SetCallbackDelay(3);
  // 25 priming frames over a ring of 10 transfers round up to 3 whole passes.
  ASSERT_EQ(Start(25), STATUS_SUCCESS);
  ASSERT_EQ(ring->DataTransfers(), 10u);
  Run(100);
  EXPECT_EQ(errors, 0u);
  // Capture IN requests are counted up to the first isochronous OUT request, which is when the
  // render pipe starts.
  ULONG capturesBefore = 0;
  for (const RequestRecord& record : device->Requests()) {
    if (record.kind == RequestKind::IsochronousOut) break;
    capturesBefore += record.kind == RequestKind::IsochronousIn && record.endpoint == KestrelCaptureEndpoint;
  }
  // 30 is 10 slots times 3 silent passes.
  EXPECT_EQ(capturesBefore, 30u);
  ASSERT_FALSE(captures.empty());
  ASSERT_FALSE(renderRequests.empty());
  EXPECT_EQ(captures.front().StartFrame, renderRequests.front().StartFrame) << "both pipes share the slot's frame";
  EXPECT_EQ(captures.size(), renderDone.size());
}

// High-speed data endpoints polled every 1, 2, 4 or 8 microframes: each frame's samples are split
// over its packets, and the device receives every sample sent.
TEST_F(RingTest, RenderSamplesAreSplitOverThePacketsOfEachFrame) {
  // An interval n polls every 2^(n-1) microframes, so a frame of 8 microframes has 8 >> (n-1)
  // packets: 8, 4, 2 or 1.
  for (UCHAR interval : {1, 2, 3, 4}) {
    SCOPED_TRACE(int(interval));
    StreamingShape shape;
    shape.dataInterval = interval;
    shape.captureChannels = 2;
    shape.renderChannels = 2;
    Plug(MakeStreamingDevice(shape));
    Open(SetupFor({{KestrelRenderInterface, 1}, {KestrelCaptureInterface, 1}}, false), 44100);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_EQ(usb->FindRenderPipe()->Endpoint.PacketsPerFrame, 8u >> (interval - 1));
    Run(1000);
    EXPECT_EQ(errors, 0u);
    OutStreamRecord received = device->ReceivedAudio(KestrelRenderEndpoint);
    EXPECT_EQ(received.frames, SamplesOf(RequestsBegun()));
    // Every begun render request reaches the device as that many packets.
    EXPECT_EQ(received.packets, RequestsBegun().size() * (8u >> (interval - 1)));
    ExpectFortyFourOneTenth(captures);
    ring->StopStreaming(false);
    ring.reset();
    renderDone.clear();
    captures.clear();
    renderRequests.clear();
    ReleaseStack();
  }
}

TEST_F(RingTest, TwoCapturePipesDeliverTheSameFramesAtTheirChannelPairs) {
  StreamingShape shape;
  shape.splitCapture = true;
  shape.captureChannels = 4;
  Plug(MakeStreamingDevice(shape));
  Open(SetupFor({{KestrelRenderInterface, 1}, {KestrelCaptureInterface, 1}, {KestrelSecondCaptureInterface, 1}}),
       48000);
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  Run(500);
  EXPECT_EQ(errors, 0u);
  std::vector<ULONG> first;
  std::vector<ULONG> second;
  // Captures are split by channel pair offset: with 4 channels, the second pipe's first pair is 2.
  for (const RingCall& call : captures) (call.ChannelPairOffset == 0 ? first : second).push_back(call.StartFrame);
  ASSERT_GT(first.size(), 400u);
  EXPECT_EQ(captures.size(), first.size() + second.size());
  for (const RingCall& call : captures) ASSERT_TRUE(call.ChannelPairOffset == 0 || call.ChannelPairOffset == 2);
  // The two lists are trimmed to a common length, since the pipes may have delivered different
  // counts when the run ends.
  second.resize(std::min(second.size(), first.size()));
  first.resize(second.size());
  EXPECT_EQ(first, second) << "both pipes capture the same frames";
}

}  // namespace
