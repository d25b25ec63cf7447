/*
 * Tests StreamingEngine as the product's device model runs it on a simulated bus, with recording
 * doubles for its stream buffer, transport and MIDI port manager. The tests cover rate writes and
 * the settle delay, the rules for start, stop and restart requests, the gathering of capture
 * segments, render pass-through, restarts after errors, the callback delay kept in the registry,
 * clock queries, the device rate list, latencies, extension blocks, and MIDI pacing and routing.
 * Virtual time moves with AdvanceTimeMs, and queued DPCs and work items run at RunPending. Results
 * are read from the call log through CallsTo and from the control requests the device recorded.
 */
#include "Device/Streaming/Engine/StreamingEngine.h"

#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Usb/Descriptors.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;
using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;

// Milliseconds in Clock ticks, for comparing Clock::Now() values.
constexpr LONGLONG Ms = Clock::TicksPerMillisecond;
// Pool tag of the engine's tables, counted to see that a repeated configuration allocates nothing.
constexpr ULONG EngineTablesTag = PoolTag("PcNw");
// Pool tag of the rate list BuildDeviceRateList hands back; the caller frees the list with this
// tag.
constexpr ULONG ReplyTag = PoolTag("Trpt");
// wIndex of a class request to an entity: the entity id in the high byte, the interface number in
// the low byte.
constexpr USHORT ClockSourceIndex = KestrelClockSourceId << 8 | KestrelAudioControlInterface;
constexpr USHORT SelectorIndex = KestrelClockSelectorId << 8 | KestrelAudioControlInterface;
// Index 1 is 48000, 2 is 88200, 3 is 96000, 4 is 176400 and 5 is 192000.
const std::vector<ULONG> KestrelRates = {44100, 48000, 88200, 96000, 176400, 192000};
// The key the engine reports as its EngineKeyPath for the plugged Kestrel; the callback-delay
// tests read and write values under it.
constexpr WCHAR EngineKey[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb\\010203040F3A000001010000DECAFBAD";

// Little-endian bytes, as a 4-byte control payload carries them: Le32(96000) is {0x00, 0x77, 0x01,
// 0x00}.
std::vector<UCHAR> Le32(ULONG value) {
  return {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16),
          static_cast<UCHAR>(value >> 24)};
}

// A control request as the trace shows it.
struct Sent {
  // A defaulted == lets whole request lists be compared with EXPECT_EQ.
  UCHAR requestType;
  UCHAR request;
  USHORT value;
  USHORT index;
  std::vector<UCHAR> data;
  bool operator==(const Sent&) const = default;
};

// Prints the fields in hex, so a failed comparison of control requests is readable.
void PrintTo(const Sent& s, std::ostream* out) {
  *out << std::hex << "{" << int(s.requestType) << " " << int(s.request) << " " << s.value << " " << s.index << " [";
  for (UCHAR b : s.data) *out << int(b) << " ";
  *out << "]}";
}

// The engine of the product's device model on the simulated bus, with the Kestrel's streaming setup.
class StreamingEngineTest : public ModelOnBusTest {
 protected:
  // Points the model at the fixture's own `setup`, so a test that assigns `setup` changes what the
  // model hands the engine from then on.
  void Attach() override {
    ModelOnBusTest::Attach();
    model->streamingSetup = &setup;
  }

  void Detach() override {
    ModelOnBusTest::Detach();
    // The record is freed only after the base teardown.
    delete record;
    record = nullptr;
  }

  // Opens the engine on the plugged device as the device model does: its last configuration, the
  // product type, a settle delay of 10 ms.
  NTSTATUS Open(UCHAR audioControl = KestrelAudioControlInterface) {
    // 0xFFFFFFFF is clamped to the device's last configuration.
    engine->SelectConfigurationIndex(0xFFFFFFFF);
    return engine->Open(StreamingEngine::ProductTypeKestrel, 10, audioControl);
  }

  void OpenKestrel() {
    PlugKestrel();
    ASSERT_EQ(Open(), STATUS_SUCCESS);
  }

  // A stream configuration with `rates` (and one capture segment per entry of `captureSegments`)
  // that the stream buffer holds at `rateIndex`; the engine is told as the buffer tells it.
  void Publish(const std::vector<ULONG>& rates, ULONG rateIndex = 0, std::vector<ULONG> captureSegments = {8}) {
    // The record of an earlier call is freed first.
    delete record;
    record = NewAudioConfiguration(1, 4, 0);
    std::vector<StreamSegment> segments;
    // Every segment is 24-bit little-endian with the given channel count.
    for (ULONG channels : captureSegments) segments.push_back({SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, channels, 0, 0, 0});
    ULONG capture = 0;
    for (ULONG channels : captureSegments) capture += channels;
    // `text` owns the strings that `names` points into, so it must outlive the SetChannelNames
    // call.
    std::vector<std::u16string> text(capture, u"In");
    std::vector<PCWSTR> names;
    for (const auto& t : text) names.push_back(t.c_str());
    record->SetChannelNames(StreamDirection::Capture, capture, names.data());
    record->SetSegments(StreamDirection::Capture, static_cast<ULONG>(segments.size()), segments.data());
    record->SetRates(static_cast<ULONG>(rates.size()), rates.data());
    // A new id on every call, because the engine takes the same block twice as no change.
    record->SetConfigurationId(++configurationId);
    buffer.Publish(*record, rateIndex);
  }

  std::vector<Sent> ControlRequests() {
    std::vector<Sent> sent;
    // Keeps control transfers only, in the order the device received them.
    for (const RequestRecord& r : device->Requests()) {
      if (r.kind != RequestKind::Control) continue;
      sent.push_back({r.setup.bmRequestType, r.setup.bRequest, r.setup.wValue, r.setup.wIndex, r.data});
    }
    return sent;
  }

  // Runs `action` in a DPC, as the USB completions and the pacing timer call the engine.
  void AtDispatch(std::function<void()> action) {
    // The action runs as a DPC at RunPending, along with anything it queues.
    QueueDispatchCallback(std::move(action));
    RunPending();
  }

  // Each start of the transport is one stream.
  ULONG Streams() { return static_cast<ULONG>(CallsTo("Transport.RegisterCallbacksAndStart").size()); }

  // Starts streaming long after the last rate change, so that no settle delay is left.
  // The Kestrel opened with its rates published at `rateIndex`, and that rate written.
  void OpenAtRate(ULONG rateIndex) {
    OpenKestrel();
    Publish(KestrelRates, rateIndex);
    // Writing the rate here starts its settle delay, which the 20-ms wait in StartStreaming
    // covers.
    engine->SetSampleRate(configurationId, rateIndex);
  }

  void StartStreaming() {
    // 20 ms is past the 10-ms settle delay, so the start is done at once.
    AdvanceTimeMs(20);
    ASSERT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
    ASSERT_TRUE(engine->IsStreaming());
  }

  // A copy, so tests may change it without touching KestrelSetup.
  StreamingSetup setup = KestrelSetup;
  AudioStreamerConfiguration* record = nullptr;
  ULONG configurationId = 0;
};

// ---- sample rate and settle delay ----

TEST_F(StreamingEngineTest, SetRateThenStartSendsTheClockRequestsThenSelectsTheInterfacesAfterTheSettleDelay) {
  OpenKestrel();
  Publish(KestrelRates, 3);
  // Only the requests that the rate write and the start cause are recorded.
  device->ClearRequests();

  ASSERT_EQ(engine->SetSampleRate(configurationId, 3), STATUS_SUCCESS);
  // The start comes at the same instant as the rate write, so it is queued until 10 ms have
  // passed.
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_QUEUED) << "the settle delay has not passed";
  RunPending();

  // 0x21 is a class request to an interface, host to device; 0x01 is a standard request to an
  // interface. The frequency goes to the clock source and the internal input to the selector; then
  // alternate setting 1 goes to the render interface and to the capture interface.
  const std::vector<Sent> expected = {
      {0x21, AudioRequestCur, ClockSourceFrequencyControl, ClockSourceIndex, Le32(96000)},
      {0x21, AudioRequestCur, ClockSelectorControl, SelectorIndex, {StreamingEngine::InternalClockInput}},
      {0x01, USB_REQUEST_SET_INTERFACE, 1, KestrelRenderInterface, {}},
      {0x01, USB_REQUEST_SET_INTERFACE, 1, KestrelCaptureInterface, {}},
  };
  EXPECT_EQ(ControlRequests(), expected);
  std::vector<RequestRecord> records = device->Requests();
  ASSERT_GE(records.size(), 3u);
  // records[1] is the selector request and records[2] the first SET_INTERFACE; at least 10 frames
  // must lie between them.
  EXPECT_GE(records[2].frame - records[1].frame, 10u) << "interfaces are selected once the clock has settled";
  EXPECT_TRUE(engine->IsStreaming());
  EXPECT_EQ(CallsTo("Transport.RegisterCallbacksAndStart"), (CallLog{"Transport.RegisterCallbacksAndStart(25)"}))
      << "the first start after a rate switch primes the ring";
  // The device's clock and the USB layer's nominal rate are now both 96000.
  EXPECT_EQ(device->SampleRate(), 96000u);
  EXPECT_EQ(engine->Usb().NominalRate(), 96000u);
}

TEST_F(StreamingEngineTest, AStartFourMillisecondsAfterARateChangeWaitsTheRemainingSix) {
  OpenKestrel();
  Publish(KestrelRates, 1);
  ASSERT_EQ(engine->SetSampleRate(configurationId, 1), STATUS_SUCCESS);
  // The settle delay counts from this instant.
  const LONGLONG rateChanged = Clock::Now();
  AdvanceTimeMs(4);
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_QUEUED);
  EXPECT_FALSE(engine->IsStreaming());
  RunPending();
  ASSERT_EQ(transport.startTimes.size(), 1u);
  // Queued 4 ms after the write, the start runs 6 ms later, which is 10 ms after the write.
  EXPECT_EQ(transport.startTimes[0] - rateChanged, 10 * Ms);
  EXPECT_TRUE(engine->IsStreaming());
}

TEST_F(StreamingEngineTest, AStartAfterTheSettleDelayStartsAtOnceAndPrimesOnlyAfterARateSwitch) {
  OpenKestrel();
  Publish(KestrelRates, 1);
  ASSERT_EQ(engine->SetSampleRate(configurationId, 1), STATUS_SUCCESS);
  StartStreaming();
  // A stop within 100 ms of the start is refused.
  EXPECT_EQ(engine->RequestStreaming(false), STREAM_REQUEST_TOO_EARLY);
  AdvanceTimeMs(101);
  ASSERT_EQ(engine->RequestStreaming(false), STREAM_REQUEST_DONE);
  StartStreaming();
  // Only the first start, which followed the rate write, primes with 25; the second starts with 0.
  EXPECT_EQ(CallsTo("Transport.RegisterCallbacksAndStart"),
            (CallLog{"Transport.RegisterCallbacksAndStart(25)", "Transport.RegisterCallbacksAndStart(0)"}));
}

TEST_F(StreamingEngineTest, AStartAtANewRateWritesItAndStartsAfterTheSettleDelay) {
  OpenKestrel();
  // Index 4 is 176400.
  Publish(KestrelRates, 4);
  AdvanceTimeMs(20);
  // Open leaves the rate to be forced: the start writes it first and defers itself.
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
  EXPECT_FALSE(engine->IsStreaming());
  EXPECT_EQ(device->SampleRate(), 176400u);
  const LONGLONG rateChanged = Clock::Now();
  // The deferred start runs 10 ms after the write the start itself made.
  RunPending();
  EXPECT_TRUE(engine->IsStreaming());
  ASSERT_EQ(transport.startTimes.size(), 1u);
  EXPECT_EQ(transport.startTimes[0] - rateChanged, 10 * Ms);
}

TEST_F(StreamingEngineTest, TheSameRateIsNotWrittenAgainUnlessTheEngineWasReopened) {
  OpenKestrel();
  Publish(KestrelRates, 0);
  ASSERT_EQ(engine->SetSampleRate(configurationId, 0), STATUS_SUCCESS);
  device->ClearRequests();
  // A rate that is already written sends no request.
  EXPECT_EQ(engine->SetSampleRate(configurationId, 0), STATUS_SUCCESS);
  EXPECT_TRUE(ControlRequests().empty());
  // A stop and a new open make the next write go out even for the same rate.
  engine->Stop(STOP_REASON_PNP_STOP);
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  device->ClearRequests();
  EXPECT_EQ(engine->SetSampleRate(configurationId, 0), STATUS_SUCCESS);
  std::vector<Sent> sent = ControlRequests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].index, ClockSourceIndex) << "a new open forces the rate";
}

TEST_F(StreamingEngineTest, SetSampleRateRefusesWhatItCannotApply) {
  OpenKestrel();
  Publish(KestrelRates, 0);
  struct Case {
    const char* name;
    ULONG id;
    ULONG index;
    bool clockSelected;
    NTSTATUS expected;
  };
  // Id 77 is not the published configuration, index 6 is past the six rates, and a clock-source
  // selection under way refuses any rate. No case may send a request.
  const Case cases[] = {
      {"another configuration", 77, 0, false, STATUS_UNSUCCESSFUL},
      {"an index past the rates", 0, 6, false, STATUS_INVALID_PARAMETER},
      {"a clock-source selection under way", 0, 1, true, STATUS_UNSUCCESSFUL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->clockSelected = c.clockSelected;
    device->ClearRequests();
    // An id of 0 in the table stands for the configuration just published.
    EXPECT_EQ(engine->SetSampleRate(c.id == 0 ? configurationId : c.id, c.index), c.expected);
    EXPECT_TRUE(ControlRequests().empty());
  }
}

TEST_F(StreamingEngineTest, ARateAskedAtDispatchLevelIsWrittenByAWorkItem) {
  OpenKestrel();
  Publish(KestrelRates, 0);
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // At dispatch level the write goes to a work item, yet the call reports success.
  QueueDispatchCallback([&] { status = engine->SetSampleRate(configurationId, 5); });
  RunPending();
  EXPECT_EQ(status, STATUS_SUCCESS);
  // Index 5 is 192000.
  EXPECT_EQ(device->SampleRate(), 192000u);
}

// A device variant, the audio control interface to open it with, and the entity ids its rate write
// must reach.
struct ClockVariant {
  DeviceVariant variant;
  UCHAR audioControl;
  std::vector<USHORT> requests;  // control words sent, in order
};

void PrintTo(const ClockVariant& c, std::ostream* out) { *out << VariantName(c.variant); }

class EngineClockVariantTest : public StreamingEngineTest, public ::testing::WithParamInterface<ClockVariant> {};

TEST_P(EngineClockVariantTest, TheRateGoesOnlyToTheClockEntitiesTheDeviceHas) {
  // That variant's streaming setup puts interfaces 1 and 2 at alternate setting 1.
  if (GetParam().variant == DeviceVariant::FullSpeedClass1) setup = SetupFor({{1, 1}, {2, 1}});
  Plug(MakeDevice(GetParam().variant));
  ASSERT_EQ(Open(GetParam().audioControl), STATUS_SUCCESS);
  Publish({44100, 48000}, 0);
  device->ClearRequests();
  EXPECT_EQ(engine->SetSampleRate(configurationId, 0), STATUS_SUCCESS);
  std::vector<USHORT> sent;
  // The high byte of wIndex is the entity id.
  for (const Sent& s : ControlRequests()) sent.push_back(s.index >> 8);
  EXPECT_EQ(sent, GetParam().requests);
  // The USB layer takes the rate even when no clock entity is written.
  EXPECT_EQ(engine->Usb().NominalRate(), 44100u);
  EXPECT_EQ(engine->Usb().MeasuredRate(), 44100u);
}

// The Kestrel has both a clock source and a selector, one variant has only the source, and the
// fixed clock has neither. The full-speed variant, opened at interface 0, also has neither.
INSTANTIATE_TEST_SUITE_P(
    Variants, EngineClockVariantTest,
    ::testing::Values(ClockVariant{DeviceVariant::Kestrel, KestrelAudioControlInterface,
                                   {KestrelClockSourceId, KestrelClockSelectorId}},
                      ClockVariant{DeviceVariant::NoClockSelector, KestrelAudioControlInterface, {KestrelClockSourceId}},
                      ClockVariant{DeviceVariant::FixedClock, KestrelAudioControlInterface, {}},
                      ClockVariant{DeviceVariant::FullSpeedClass1, 0, {}}),
    [](const auto& info) { return std::string(VariantName(info.param.variant)); });

// ---- start and stop ----

TEST_F(StreamingEngineTest, AStopWithin100MsOfTheStartIsRefusedUnlessForced) {
  struct Case {
    LONGLONG after;
    bool force;
    LONG expected;
    bool streamingAfter;
    bool flagAfter;
  };
  // 50 and 100 ms are within the 100-ms minimum and are refused; 101 is past it. A forced stop at
  // 50 ms stops the USB streams but keeps the streaming flag.
  const Case cases[] = {
      {50, false, STREAM_REQUEST_TOO_EARLY, true, true},
      {100, false, STREAM_REQUEST_TOO_EARLY, true, true},
      {101, false, STREAM_REQUEST_DONE, false, false},
      {50, true, STREAM_REQUEST_DONE, false, true},  // a forced stop keeps the flag for the next open
  };
  OpenAtRate(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.after) + (c.force ? " ms, forced" : " ms"));
    // Between cases, the previous case's stream is stopped once 101 ms have passed.
    if (engine->IsStreamingActive()) {
      AdvanceTimeMs(101);
      engine->RequestStreamingState(StreamRequest::Stop, false);
    }
    StartStreaming();
    AdvanceTimeMs(c.after);
    EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Stop, c.force), c.expected);
    // Usb().IsStreaming() is the USB side; IsStreamingActive() is the engine's flag, which a
    // forced stop keeps.
    EXPECT_EQ(engine->Usb().IsStreaming(), c.streamingAfter);
    EXPECT_EQ(engine->IsStreamingActive(), c.flagAfter);
    if (c.force) {
      // The flag says "resume at the next open": clear it as a later unforced stop would.
      AdvanceTimeMs(101);
      engine->RequestStreamingState(StreamRequest::Stop, false);
    }
  }
}

// The stop is taken to passive level by a work item that waits 100 ms when it came too early and
// does not try again: the stream goes on.
TEST_F(StreamingEngineTest, AnEarlyStopFromDispatchLevelIsDroppedAfterItsWait) {
  OpenAtRate(1);
  StartStreaming();
  AdvanceTimeMs(50);
  LONG answer = 0;
  const LONGLONG asked = Clock::Now();
  // The stop is asked at dispatch level 50 ms after the start.
  QueueDispatchCallback([&] { answer = engine->RequestStreamingState(StreamRequest::Stop, false); });
  RunPending();
  EXPECT_EQ(answer, STREAM_REQUEST_QUEUED);
  // The work item waited exactly 100 ms of virtual time.
  EXPECT_EQ(Clock::Now() - asked, 100 * Ms);
  EXPECT_TRUE(engine->IsStreaming());
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Stop, false), STREAM_REQUEST_DONE)
      << "the pending mark is gone";
}

TEST_F(StreamingEngineTest, RequestsAreRefusedWhileClosedOrWhileAStartIsPending) {
  PlugKestrel();
  // Before Open, both forms of request are refused.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_REFUSED);
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_REFUSED);
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  Publish(KestrelRates, 0);
  engine->SetSampleRate(configurationId, 0);
  // Right after the rate write, the start must wait out the settle delay, so it is queued; while
  // it is pending, stop and restart are refused.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_QUEUED);
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Stop, false), STREAM_REQUEST_REFUSED);
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_REFUSED);
  RunPending();
  EXPECT_TRUE(engine->IsStreaming());
  // Once started, a stop at the same instant is too early.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Stop, false), STREAM_REQUEST_TOO_EARLY);
}

// A pending mark that no work item will clear would refuse every later request.
TEST_F(StreamingEngineTest, AStartThatCannotBeQueuedLeavesNoPendingMark) {
  OpenAtRate(1);
  // The next allocation under this tag fails once, so the start's work item cannot be queued.
  FailPoolAllocations(PoolTag("Queu"), 1);
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_REFUSED);
  // 10 ms later the settle delay has passed, and the same request is done at once.
  AdvanceTimeMs(10);
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_DONE);
  EXPECT_TRUE(engine->IsStreaming());
}

TEST_F(StreamingEngineTest, AStartSkippedWhileTheDeviceWasNotStartedDoesNotBlockTheNextOpen) {
  OpenAtRate(1);
  // Queued, because the rate was just written.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_QUEUED);
  context->TransitionTo(PnpState::Stopped);
  RunPending();  // the work item sees the device stopped and does nothing
  engine->Stop(STOP_REASON_PNP_STOP);
  context->TransitionTo(PnpState::Started);
  // Reopened after the stop; the start 20 ms later must not be refused by a leftover mark.
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  AdvanceTimeMs(20);
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
  RunPending();
  EXPECT_TRUE(engine->IsStreaming());
}

// A QueryStop or QueryRemove that is cancelled leaves the engine open; the work queued while the
// device was not started is skipped and must take its pending mark with it.
TEST_F(StreamingEngineTest, WorkSkippedWhileAStopOrRemovalWasQueriedLeavesNoPendingMark) {
  struct Query {
    const char* name;
    PnpState pending;
    // The DeviceOwner member that cancels the queried state.
    void (DeviceOwner::*cancel)();
  };
  const Query queries[] = {{"query stop, cancel stop", PnpState::StopPending, &DeviceOwner::CancelStop},
                           {"query remove, cancel remove", PnpState::RemovePending, &DeviceOwner::CancelRemove}};
  const std::pair<const char*, StreamRequest> requests[] = {
      {"stop", StreamRequest::Stop}, {"start", StreamRequest::Start}, {"restart", StreamRequest::Restart}};
  OpenAtRate(1);
  for (const Query& query : queries) {
    for (const auto& [name, type] : requests) {
      SCOPED_TRACE(std::string(query.name) + ", " + name);
      LONG answer = 0;
      context->TransitionTo(query.pending);
      // The init-capture copies the structured binding into the lambda.
      AtDispatch([&, type = type] { answer = engine->RequestStreamingState(type, false); });
      // While the device is in a pending state, every request is queued.
      EXPECT_EQ(answer, STREAM_REQUEST_QUEUED);
      RunPending();  // the work item finds the device not started
      (context->*query.cancel)();
      ASSERT_TRUE(context->IsStarted());
      // With the device started again, a second request is queued rather than refused, so the
      // skipped work cleared its mark.
      AtDispatch([&, type = type] { answer = engine->RequestStreamingState(type, false); });
      EXPECT_EQ(answer, STREAM_REQUEST_QUEUED) << "the skipped work left its mark";
      // 200 ms passes before the queued work runs: past the settle delay and the 100-ms minimum
      // between a start and a stop.
      AdvanceTimeMs(200);
      RunPending();
      // Whatever state the pair left, a start is never refused.
      EXPECT_NE(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_REFUSED);
    }
  }
}

TEST_F(StreamingEngineTest, AStartHandsTheStreamingSetupToTheUsbLayerOnlyWhenSetToReselect) {
  OpenAtRate(1);
  // The device model's setup changes after the USB side was configured with the first one.
  setup = SetupFor({{KestrelRenderInterface, 2}, {KestrelCaptureInterface, 2}});
  auto selectedAlternates = [&] {
    std::vector<USHORT> alternates;
    for (const Sent& sent : ControlRequests()) {
      if (sent.request == USB_REQUEST_SET_INTERFACE) alternates.push_back(sent.value);
    }
    return alternates;
  };
  struct Case {
    bool reselect;
    std::vector<USHORT> alternates;
  };
  // Without reselection the start keeps alternate setting 1 from the first setup; with it, both
  // interfaces get the new setup's alternate 2.
  const Case cases[] = {{false, {1, 1}}, {true, {2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reselect ? "set to reselect" : "not set to reselect");
    engine->SetReselectSetup(c.reselect);
    device->ClearRequests();
    StartStreaming();
    EXPECT_EQ(selectedAlternates(), c.alternates);
    // 101 ms puts the stop past the 100-ms minimum.
    AdvanceTimeMs(101);
    ASSERT_EQ(engine->RequestStreamingState(StreamRequest::Stop, false), STREAM_REQUEST_DONE);
  }
}

// A start that cannot stream is a failure, not "done".
TEST_F(StreamingEngineTest, AStartWithoutRatesIsRefused) {
  struct Case {
    const char* name;
    std::vector<ULONG> rates;
    ULONG rateIndex;
  };
  // Without Publish the engine has no configuration; index 3 is past a one-rate list.
  const Case cases[] = {{"no stream configuration", {}, 0}, {"a rate index past the list", {48000}, 3}};
  OpenKestrel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.rates.empty()) Publish(c.rates, c.rateIndex);
    AdvanceTimeMs(20);
    EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_REFUSED);
    // A restart with nothing streaming has nothing to do.
    EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_NOTHING_TO_DO);
    EXPECT_FALSE(engine->IsStreaming());
    // The transport was never started.
    EXPECT_EQ(Streams(), 0u);
  }
}

TEST_F(StreamingEngineTest, ARestartStopsAndStartsWithADiscontinuity) {
  OpenAtRate(1);
  StartStreaming();
  log.clear();
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_DONE);
  // The restart starts with 0, as no rate was written since the last start.
  EXPECT_EQ(CallsTo("Transport."), (CallLog{"Transport.StopStreaming", "Transport.RegisterCallbacksAndStart(0)"}));
  EXPECT_EQ(CallsTo("StreamBuffer.Reset"), (CallLog{"StreamBuffer.Reset(1, 50)"}));
  EXPECT_TRUE(engine->IsStreaming());
  // Streaming is already on, so a start has nothing to do.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Start, false), STREAM_REQUEST_NOTHING_TO_DO);
}

TEST_F(StreamingEngineTest, AFailedStartLeavesStreamingOffAndStopsTheBuffer) {
  OpenAtRate(1);
  // The transport's start fails.
  transport.startStatus = STATUS_INSUFFICIENT_RESOURCES;
  AdvanceTimeMs(20);
  // The request is carried out even though the start failed: streaming stays off and the stream
  // buffer is stopped.
  EXPECT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
  EXPECT_FALSE(engine->IsStreaming());
  EXPECT_EQ(CallsTo("StreamBuffer.Stop"), (CallLog{"StreamBuffer.Stop(0)"}));
}

TEST_F(StreamingEngineTest, AForcedStopKeepsStreamingToResumeWithADiscontinuityAtTheNextOpen) {
  OpenAtRate(1);
  StartStreaming();
  // A power-down stop is forced, so it keeps the streaming flag.
  engine->Stop(STOP_REASON_POWER_DOWN);
  EXPECT_FALSE(engine->IsOpened());
  EXPECT_FALSE(engine->IsConfigured());
  EXPECT_FALSE(engine->IsStreaming());
  EXPECT_TRUE(engine->IsStreamingActive());
  // Configuration 0 means the USB configuration was released.
  EXPECT_EQ(device->Configuration(), 0) << "the USB side was released";
  // Unlike a stop for a device gone, a power-down keeps the queued SysEx.
  EXPECT_TRUE(CallsTo("MidiPortManager.DropSysExMessages").empty());

  log.clear();
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  // The open queued the resume, which runs here.
  RunPending();
  EXPECT_TRUE(engine->IsStreaming());
  // The restart meets the rate forced by the open: it writes it and starts after the settle delay.
  EXPECT_EQ(CallsTo("StreamBuffer.Reset"), (CallLog{"StreamBuffer.Reset(1, 50)", "StreamBuffer.Reset(0, 50)"}));
  UCHAR data[8] = {};
  AtDispatch([&] { transport.Capture(100, 48, 0, data); });
  AtDispatch([&] { transport.Capture(101, 48, 0, data); });
  // The third argument carries the packet's flags: only the first capture after the resume has
  // 256, the next has 0. 150 is the lead at 48 kHz: 50 frames per packet times the callback delay
  // of 3.
  EXPECT_EQ(CallsTo("StreamBuffer.WriteCaptureData"),
            (CallLog{"StreamBuffer.WriteCaptureData(100, 48, 256, 0, 150)",
                     "StreamBuffer.WriteCaptureData(101, 48, 0, 0, 150)"}));
}

// A stop after surprise removal must not wait on the pipes of a device that is no longer there.
TEST_F(StreamingEngineTest, AStopOfTheDeviceReachesTheUsbStreamsForced) {
  // Each reason must reach the transport as a forced stop.
  const ULONG reasons[] = {STOP_REASON_DEVICE_GONE, STOP_REASON_PNP_STOP, STOP_REASON_POWER_DOWN};
  OpenAtRate(1);
  StartStreaming();
  for (ULONG reason : reasons) {
    SCOPED_TRACE(reason);
    log.clear();
    engine->Stop(reason);
    EXPECT_EQ(CallsTo("Transport.StopStreaming"), (CallLog{"Transport.StopStreaming(forced)"}));
    ASSERT_EQ(Open(), STATUS_SUCCESS);
    // 200 ms covers the settle delay of the rate the open forces.
    AdvanceTimeMs(200);
    RunPending();
    ASSERT_TRUE(engine->IsStreaming()) << "the next open resumes";
  }
  log.clear();
  EXPECT_EQ(engine->RequestStreaming(false), STREAM_REQUEST_DONE);
  EXPECT_EQ(CallsTo("Transport.StopStreaming"), (CallLog{"Transport.StopStreaming"})) << "a client's stop is not forced";
}

// Without a transport handed in, audio goes through the engine's own isochronous ring to the
// device; the stop after surprise removal reaches it forced and does not wait on the vanished pipes.
TEST_F(StreamingEngineTest, StreamsThroughItsOwnIsochronousRing) {
  // The fixture hands no transport to the engine.
  ownRing = true;
  std::vector<UCHAR> render(4096, 0x5A);
  // Every render byte the stream buffer provides is 0x5A.
  buffer.renderBuffer = render.data();
  OpenAtRate(1);
  StartStreaming();
  AdvanceTimeMs(100);
  // The rate written at the open primes three passes of the ten-transfer ring first.
  EXPECT_TRUE(CallsTo("Transport.").empty());
  EXPECT_GE(CallsTo("StreamBuffer.WriteCaptureData").size(), 50u);
  EXPECT_GE(CallsTo("StreamBuffer.ProvideRenderData").size(), 50u);
  OutStreamRecord received = device->ReceivedAudio(KestrelRenderEndpoint);
  // At 48 frames per millisecond, at least 50 ms of frames must have reached the render endpoint.
  EXPECT_GE(received.frames, 50u * 48);
  EXPECT_EQ(received.data.back(), 0x5A) << "the stream buffer's render data reached the device";
  controller->Unplug(physical);
  RunPending();
  LONGLONG before = Clock::Now();
  engine->Stop(STOP_REASON_DEVICE_GONE);
  // The stop after the unplug returns within 100 ms, with no request left pending and no transfer
  // object left in the pool.
  EXPECT_LT(Clock::Now() - before, 100 * Ms);
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  EXPECT_EQ(PoolUsageOf(TransferObjectTag).blocks, 0u);
}

TEST_F(StreamingEngineTest, AStopBecauseTheDeviceWentAwayDropsTheQueuedSysEx) {
  OpenKestrel();
  engine->Stop(STOP_REASON_DEVICE_GONE);
  EXPECT_EQ(CallsTo("MidiPortManager.DropSysExMessages"), (CallLog{"MidiPortManager.DropSysExMessages"}));
  // A second stop for a device gone, on a closed engine, drops the SysEx again.
  engine->Stop(STOP_REASON_DEVICE_GONE);
  EXPECT_EQ(CallsTo("MidiPortManager.DropSysExMessages").size(), 2u) << "also when already closed";
}

TEST_F(StreamingEngineTest, TheSameStreamConfigurationTwiceDoesNothingTheSecondTime) {
  OpenAtRate(1);
  StartStreaming();
  AdvanceTimeMs(200);
  const SIZE_T tables = PoolUsageOf(EngineTablesTag).blocks;
  log.clear();
  // Handing over the block already applied makes no call, allocates no new tables and leaves
  // streaming on.
  engine->SetStreamConfiguration(buffer.Block());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(engine->IsStreaming());
  EXPECT_EQ(PoolUsageOf(EngineTablesTag).blocks, tables);

  // Publish takes a new configuration id, and the new configuration stops streaming.
  Publish(KestrelRates, 1);
  EXPECT_EQ(CallsTo("Transport."), (CallLog{"Transport.StopStreaming"})) << "a new configuration stops streaming";
  EXPECT_FALSE(engine->IsStreaming());
}

// ---- captured packets ----

TEST_F(StreamingEngineTest, ACapturedPacketReachesTheStreamBufferWithTheLeadOfTheCallbackDelay) {
  // Index 3 is 96000, where the largest packet is 98 frames.
  OpenAtRate(3);
  engine->Usb().SetCallbackDelay(4);
  StartStreaming();
  UCHAR data[16] = {};
  // The stream buffer double answers 5 to the first capture and -1 to the second.
  buffer.captureAnswers = {5, -1};
  engine->Usb().SetRequestedTransferSamples(40);
  // Frame 7, 96 frames, segment 0, with the capture-problem flag and the value 95.
  AtDispatch([&] { transport.Capture(7, 96, 0, data, StreamFlagCaptureProblem, 95); });
  EXPECT_EQ(engine->Usb().RequestedTransferSamples(), 1u) << "each accepted packet asks for one-frame transfers";
  // The capture-problem flag arrives as 8, and 95 passes through unchanged.
  EXPECT_EQ(CallsTo("StreamBuffer.WriteCaptureData"), (CallLog{"StreamBuffer.WriteCaptureData(7, 96, 8, 95, 392)"}))
      << "lead = 98 frames per ms at 96 kHz x 4 ms";
  ASSERT_EQ(buffer.delivered.size(), 1u);
  EXPECT_EQ(buffer.delivered[0][0], data);
  // The buffer's answer becomes the render prefill count.
  EXPECT_EQ(engine->RenderPrefillCount(), 5);
  // A refusal from the stream buffer stops streaming.
  AdvanceTimeMs(200);
  AtDispatch([&] { transport.Capture(8, 96, 0, data); });
  // -1 is also taken as the prefill count, and streaming stops.
  EXPECT_EQ(engine->RenderPrefillCount(), -1);
  EXPECT_FALSE(engine->IsStreaming());
}

// Two capture pipes of four channels: the USB layer names them by their first channel / 2 (0 and 2).
TEST_F(StreamingEngineTest, SegmentsOfOnePacketAreGatheredBeforeDelivery) {
  OpenKestrel();
  Publish(KestrelRates, 1, {4, 4});
  // The double records two data pointers per delivery.
  buffer.deliveredPointers = 2;
  engine->SetSampleRate(configurationId, 1);
  StartStreaming();
  UCHAR first[4];
  UCHAR second[4];
  UCHAR other[4];
  // The second half of frame 10 arrives first and is kept.
  AtDispatch([&] { transport.Capture(10, 48, 2, second, StreamFlagCaptureProblem); });
  AtDispatch([&] { transport.Capture(11, 48, 0, other); });
  // Index 1 names neither pipe.
  AtDispatch([&] { transport.Capture(11, 48, 1, other); });
  EXPECT_TRUE(CallsTo("StreamBuffer.WriteCaptureData").empty()) << "channel 2 starts no segment";
  AtDispatch([&] { transport.Capture(10, 48, 0, first); });
  // Frame 10 is complete once its first half comes: both pointers go out together, with the second
  // half's flag as 8.
  ASSERT_EQ(CallsTo("StreamBuffer.WriteCaptureData"), (CallLog{"StreamBuffer.WriteCaptureData(10, 48, 8, 0, 150)"}));
  EXPECT_EQ(buffer.delivered[0], (std::vector<PVOID>{first, second}));
  // Frame 11's gather, begun earlier, completes with its second half.
  AtDispatch([&] { transport.Capture(11, 48, 2, second); });
  EXPECT_EQ(CallsTo("StreamBuffer.WriteCaptureData").size(), 2u);
  EXPECT_EQ(buffer.delivered[1], (std::vector<PVOID>{other, second}));
}

TEST_F(StreamingEngineTest, WhenEveryGatherSlotIsBusyTheOneFurthestBehindIsReused) {
  OpenKestrel();
  Publish(KestrelRates, 1, {4, 4});
  engine->SetSampleRate(configurationId, 1);
  StartStreaming();
  UCHAR data[4];
  // Frame 24 finds the four slots busy and takes frame 20's; the others still complete.
  for (ULONG frame : {20u, 21u, 22u, 23u, 24u}) AtDispatch([&] { transport.Capture(frame, 48, 0, data); });
  // The second halves of frames 21 to 24 complete four deliveries.
  for (ULONG frame : {21u, 22u, 23u, 24u}) AtDispatch([&] { transport.Capture(frame, 48, 2, data); });
  EXPECT_EQ(CallsTo("StreamBuffer.WriteCaptureData").size(), 4u);
  // Frame 20's second half finds no gather left and delivers nothing.
  AtDispatch([&] { transport.Capture(20, 48, 2, data); });
  EXPECT_EQ(CallsTo("StreamBuffer.WriteCaptureData").size(), 4u) << "frame 20 lost its first half";
}

TEST_F(StreamingEngineTest, RenderCallbacksPassStraightToTheStreamBuffer) {
  OpenAtRate(1);
  StartStreaming();
  UCHAR ring[8];
  buffer.renderBuffer = ring;
  PVOID sent = nullptr;
  AtDispatch([&] {
    // The render request's pointer comes straight from the stream buffer's ring, and its arguments
    // pass through unchanged.
    transport.callbacks.RenderRequest(transport.callbacks.RenderContext, 30, 48, 1, &sent, 0, 29, 47);
    // RenderDone completes the data with its fourth argument, 1.
    transport.callbacks.RenderDone(transport.callbacks.RenderContext, 30, 48, 1, sent);
  });
  EXPECT_EQ(sent, ring);
  EXPECT_EQ(CallsTo("StreamBuffer.ProvideRenderData"), (CallLog{"StreamBuffer.ProvideRenderData(30, 48, 1, 0, 29, 47)"}));
  EXPECT_EQ(CallsTo("StreamBuffer.CompleteRenderData"), (CallLog{"StreamBuffer.CompleteRenderData(1)"}));
}

TEST_F(StreamingEngineTest, AStreamErrorRestartsStreaming) {
  OpenAtRate(1);
  StartStreaming();
  log.clear();
  // By the end of the DPC and the work it queued, the transport has been stopped and then started
  // with 0.
  AtDispatch([&] { transport.callbacks.Error(transport.callbacks.ErrorContext); });
  EXPECT_EQ(CallsTo("Transport."), (CallLog{"Transport.StopStreaming", "Transport.RegisterCallbacksAndStart(0)"}));
  EXPECT_TRUE(engine->IsStreaming());
}

// A stream error while a restart's transfers go out (they went out too late on a loaded machine)
// fails that start. The restart the error asked for then starts streaming again: otherwise
// streaming stays off for good while every client still runs.
TEST_F(StreamingEngineTest, ARestartAskedWhileAStartFailsStartsStreamingAgain) {
  OpenAtRate(1);
  StartStreaming();
  int starts = 0;
  // The first start fails and meets, inside it, a stream error raised at dispatch level; the
  // second start succeeds.
  transport.onStart = [&] {
    transport.startStatus = ++starts == 1 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
    if (starts == 1) {
      ScopedIrql dispatch(DISPATCH_LEVEL);
      transport.callbacks.Error(transport.callbacks.ErrorContext);
    }
  };
  // The restart is carried out, though its start failed.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_DONE);
  EXPECT_FALSE(engine->IsStreaming());
  // The restart the error asked for runs here and succeeds.
  RunPending();
  EXPECT_EQ(starts, 2);
  EXPECT_TRUE(engine->IsStreaming());
  // A stop in between ends what the failed start owed: a later restart finds nothing to do.
  transport.onStart = [&] {
    transport.startStatus = STATUS_UNSUCCESSFUL;
    ScopedIrql dispatch(DISPATCH_LEVEL);
    transport.callbacks.Error(transport.callbacks.ErrorContext);
  };
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_DONE);
  // With the start failed nothing streams, so the stop finds nothing to do.
  EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Stop, false), STREAM_REQUEST_NOTHING_TO_DO);
  transport.onStart = nullptr;
  // The work the error queued finds no restart owed.
  RunPending();
  EXPECT_FALSE(engine->IsStreaming());
}

// Tried again only so often, and never for a device that went away: each of those starts also
// meets a stream error that asks for a restart.
TEST_F(StreamingEngineTest, FailedStartsAreTriedAgainOnlySoOftenAndNotForADeviceGone) {
  const struct {
    const char* name;
    NTSTATUS failure;
    int starts;
  } cases[] = {{"late transfers", USBD_STATUS_ISOCH_REQUEST_FAILED, 1 + 16}, {"device gone", USBD_STATUS_DEVICE_GONE, 1}};
  OpenAtRate(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a running stream.
    StartStreaming();
    int starts = 0;
    transport.onStart = [&] {
      ++starts;
      transport.startStatus = c.failure;
      ScopedIrql dispatch(DISPATCH_LEVEL);
      transport.callbacks.Error(transport.callbacks.ErrorContext);
    };
    EXPECT_EQ(engine->RequestStreamingState(StreamRequest::Restart, false), STREAM_REQUEST_DONE);
    RunPending();
    EXPECT_EQ(starts, c.starts);
    EXPECT_FALSE(engine->IsStreaming());
    transport.onStart = nullptr;
    // The transport is reset for the next case.
    transport.startStatus = STATUS_SUCCESS;
  }
}

TEST_F(StreamingEngineTest, ALatencyRaiseRestartsOnlyBeyondFourMoreFramesOrARingTooSmall) {
  struct Case {
    LONGLONG raised;
    ULONG ringDelay;
    bool restarts;
  };
  // With a callback delay of 3, a raise to 7 stays within 3 + 4 frames, while 8 goes past it. 5
  // needs more room than a ring delay of 4 gives. 25 is clamped to the largest delay, 10.
  const Case cases[] = {
      {7, 10, false},   // 3 + 4
      {8, 10, true},    // past 3 + 4
      {5, 4, true},     // the ring has no room for 5
      {25, 12, true},   // clamped to 10
  };
  OpenAtRate(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raised);
    engine->Usb().SetCallbackDelay(3);
    // The ring delay is 10 during the start; the case's value is set only afterwards.
    buffer.ringDelay = 10;
    if (engine->IsStreaming()) {
      AdvanceTimeMs(200);
      engine->RequestStreamingState(StreamRequest::Stop, false);
      // Set again after the stop, as a restart may have changed it.
      engine->Usb().SetCallbackDelay(3);
    }
    StartStreaming();
    ASSERT_EQ(engine->GetCallbackDelay(), 3u);
    buffer.ringDelay = c.ringDelay;
    const ULONG before = Streams();
    AtDispatch([&] { transport.callbacks.LatencyRaise(transport.callbacks.LatencyContext, c.raised); });
    // A restart shows as one more transport start.
    EXPECT_EQ(Streams() - before, c.restarts ? 1u : 0u);
  }
}

// ---- callback delay in the registry ----

class CallbackDelayTest : public StreamingEngineTest {
 protected:
  // Writes and reads values under EngineKey through the Zw registry calls. SetValue creates the
  // key if needed and then sets `name`; any failure fails the test.
  void SetValue(PCWSTR name, ULONG type, const void* data, ULONG bytes) {
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, EngineKey);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    ASSERT_EQ(ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr),
              STATUS_SUCCESS);
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ASSERT_EQ(ZwSetValueKey(key, &valueName, 0, type, const_cast<void*>(data), bytes), STATUS_SUCCESS);
    ZwClose(key);
  }

  // The stored value of `name`: its type and bytes; type 0 when there is none.
  std::pair<ULONG, std::vector<UCHAR>> Value(PCWSTR name) {
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, EngineKey);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return {0, {}};
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    // A value that does not fit in 256 bytes fails the query and reads as missing.
    UCHAR answer[256];
    ULONG length = 0;
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, answer, sizeof(answer), &length);
    ZwClose(key);
    if (!NT_SUCCESS(status)) return {0, {}};
    auto* information = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(answer);
    return {information->Type, std::vector<UCHAR>(information->Data, information->Data + information->DataLength)};
  }

  // The simulated host controller answers PCI 0/20/0 and the root-hub port of the device.
  static constexpr WCHAR PortName[] = u"CallbackDelay.00.0.20.0.1.0.0.0.0.0";
  // The same port with 01 in place of 00; that field is the configuration index given to
  // CallbackDelayValueName.
  static constexpr WCHAR PortNameIndex1[] = u"CallbackDelay.01.0.20.0.1.0.0.0.0.0";
};

TEST_F(CallbackDelayTest, TheStoredDelayIsUsedOnlyWhenItIsAFourByteDword) {
  struct Case {
    const char* name;
    ULONG type;
    std::vector<UCHAR> data;
    ULONG engineDelay;
    LONGLONG usbDelay;
  };
  // Only a REG_DWORD of exactly four bytes is used. A missing value, a string, binary data, a quad
  // word or a dword of another length leaves the default of 3. 25 becomes 10 in the engine and 12
  // in the USB layer; 0 stays 0 in the engine while the USB layer uses 5.
  const Case cases[] = {
      {"missing", 0, {}, 3, 3},
      {"7", REG_DWORD, Le32(7), 7, 7},
      {"25 is clamped", REG_DWORD, Le32(25), 10, 12},
      {"0 gives the USB layer its default", REG_DWORD, Le32(0), 0, 5},
      {"a string", REG_SZ, {'7', 0, 0, 0}, 3, 3},
      {"four binary bytes", REG_BINARY, Le32(7), 3, 3},
      {"a quad word", REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}, 3, 3},
      {"a dword of 8 bytes", REG_DWORD, {7, 0, 0, 0, 0, 0, 0, 0}, 3, 3},
      {"a dword of 2 bytes", REG_DWORD, {7, 0}, 3, 3},
  };
  PlugKestrel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is emptied and the service key made again, so no value from an earlier case is
    // left.
    Platform::Registry::RegistryStore::Instance().Reset();
    CreateServiceKey();
    if (c.type != 0) SetValue(PortName, c.type, c.data.data(), static_cast<ULONG>(c.data.size()));
    ASSERT_EQ(Open(), STATUS_SUCCESS);
    EXPECT_EQ(engine->GetCallbackDelay(), c.engineDelay);
    EXPECT_EQ(engine->Usb().CallbackDelay(), c.usbDelay);
    // Closed between cases, since each case opens again.
    engine->Stop(STOP_REASON_PNP_STOP);
  }
}

TEST_F(CallbackDelayTest, AnUnforcedStopStoresTheAdaptedDelayUnderTheDevicesPortAndConfiguration) {
  PlugKestrel();
  // The engine key exists once the Kestrel is plugged.
  ASSERT_NE(engine->EngineKeyPath(), nullptr);
  EXPECT_TRUE(std::u16string(engine->EngineKeyPath()) == EngineKey);
  engine->SelectConfigurationIndex(0);
  ASSERT_EQ(engine->Configure(KestrelAudioControlInterface, 1), STATUS_SUCCESS);
  ASSERT_EQ(engine->Open(StreamingEngine::ProductTypeKestrel, 10, KestrelAudioControlInterface), STATUS_SUCCESS);
  Publish(KestrelRates, 1);
  engine->SetSampleRate(configurationId, 1);
  StartStreaming();
  engine->Usb().SetCallbackDelay(6);  // the ring found its completions late
  // The stop is forced, so nothing is stored.
  engine->Stop(STOP_REASON_POWER_DOWN);
  EXPECT_EQ(Value(PortNameIndex1).first, 0u) << "a forced stop stores nothing";

  // The open resumes the stream that the forced stop kept.
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  RunPending();
  ASSERT_TRUE(engine->IsStreaming());
  engine->Usb().SetCallbackDelay(6);
  AdvanceTimeMs(200);
  ASSERT_EQ(engine->RequestStreaming(false), STREAM_REQUEST_DONE);
  // The unforced stop stores 6 as a REG_DWORD under the configuration-1 name only, and the engine
  // keeps 6.
  EXPECT_EQ(Value(PortNameIndex1), (std::pair<ULONG, std::vector<UCHAR>>{REG_DWORD, Le32(6)}));
  EXPECT_EQ(Value(PortName).first, 0u);
  EXPECT_EQ(engine->GetCallbackDelay(), 6u);
}

// Each device keeps the value of its own USB port, also when another device asked first.
TEST_F(CallbackDelayTest, EveryDeviceNamesItsValueAfterItsOwnPort) {
  PlugKestrel();
  WCHAR first[64];
  // The size is in bytes: 128 for 64 WCHARs.
  ASSERT_EQ(engine->CallbackDelayValueName(0, first, sizeof(first)), STATUS_SUCCESS);
  EXPECT_TRUE(std::u16string(first) == PortName);

  // A second Kestrel on another root-hub port, with its own device stack and model.
  auto other = std::make_shared<SimulatedDevice>(MakeDevice(DeviceVariant::Kestrel));
  PDEVICE_OBJECT otherPhysical = controller->Plug(other);
  PDEVICE_OBJECT otherFunctional = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &otherFunctional), STATUS_SUCCESS);
  PDEVICE_OBJECT otherLower = IoAttachDeviceToDeviceStack(otherFunctional, otherPhysical);
  {
    TestKsDevice otherKs(otherFunctional, otherPhysical, otherLower);
    otherKs.context.Initialize();
    auto* otherModel = new (NonPagedPoolNx, TestTag) KestrelDevice(otherKs.context, ServicePath, nullptr);
    WCHAR second[64];
    ASSERT_EQ(otherModel->Engine().CallbackDelayValueName(2, second, sizeof(second)), STATUS_SUCCESS);
    // Its name has 2 in the port field where the first device has 1, and it carries configuration
    // index 2 as asked.
    EXPECT_TRUE(std::u16string(second) == u"CallbackDelay.02.0.20.0.2.0.0.0.0.0");
    // The model is deleted before its device objects are detached and deleted.
    delete otherModel;
  }
  IoDetachDevice(otherLower);
  IoDeleteDevice(otherFunctional);
  RunPending();
}

TEST_F(CallbackDelayTest, WithoutTheServiceKeyTheDefaultIsUsedAndNothingIsWritten) {
  // With the store emptied before the plug, the engine finds no service key.
  Platform::Registry::RegistryStore::Instance().Reset();
  PlugKestrel();
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  EXPECT_EQ(engine->GetCallbackDelay(), 3u);
  Publish(KestrelRates, 1);
  engine->SetSampleRate(configurationId, 1);
  StartStreaming();
  AdvanceTimeMs(200);
  ASSERT_EQ(engine->RequestStreaming(false), STREAM_REQUEST_DONE);
  EXPECT_EQ(Value(PortName).first, 0u);
  // No registry handle is left open.
  EXPECT_EQ(OpenRegistryHandleCount(), 0u);
}

TEST_F(CallbackDelayTest, SetCallbackDelayIsIgnoredWhileStreaming) {
  OpenAtRate(1);
  // Before streaming, the delay is taken.
  engine->SetCallbackDelay(4);
  EXPECT_EQ(engine->GetCallbackDelay(), 4u);
  StartStreaming();
  // While streaming, the new delay is ignored in the engine and in the USB layer.
  engine->SetCallbackDelay(9);
  EXPECT_EQ(engine->GetCallbackDelay(), 4u);
  EXPECT_EQ(engine->Usb().CallbackDelay(), 4);
}

// ---- the device's clock ----

TEST_F(StreamingEngineTest, TheExternalClockIsReadFromTheClockSource) {
  struct Case {
    const char* name;
    bool valid;
    std::optional<USHORT> faulted;  // the control the device stalls, or answers `answer` to
    std::optional<std::vector<UCHAR>> answer;
    NTSTATUS status;
    BOOLEAN locked;
    ULONG rate;
  };
  // Rate index 2, 88200, was written at the open. A stalled validity query fails but still gives
  // the rate. A stalled rate query keeps 88200. An empty validity answer reads as not valid with
  // rate 0. A validity of 2 reads as locked. A 2-byte rate answer is not taken, leaving 88200.
  const Case cases[] = {
      {"valid", true, {}, {}, STATUS_SUCCESS, TRUE, 88200},
      {"not valid", false, {}, {}, STATUS_SUCCESS, FALSE, 0},
      // The device model takes a failed query as locked at the measured rate.
      {"validity stalled", true, ClockSourceValidControl, {}, STATUS_UNSUCCESSFUL, FALSE, 88200},
      {"rate stalled", true, ClockSourceFrequencyControl, {}, STATUS_SUCCESS, TRUE, 88200},
      {"validity without its byte", true, ClockSourceValidControl, std::vector<UCHAR>{}, STATUS_SUCCESS, FALSE, 0},
      {"validity 2", true, ClockSourceValidControl, std::vector<UCHAR>{2}, STATUS_SUCCESS, TRUE, 88200},
      // 96000 is 0x17700: two bytes of it would read as 30464.
      {"rate of two bytes", true, ClockSourceFrequencyControl, std::vector<UCHAR>{0x00, 0x77}, STATUS_SUCCESS, TRUE,
       88200},
  };
  OpenAtRate(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->ClearFaults();
    device->SetClockValid(c.valid);
    if (c.faulted && c.answer) {
      // 0xA1 matches class GET requests to an interface; Replace answers with the given bytes in
      // place of the device's own.
      device->AddFault({.kind = RequestKind::Control, .requestType = 0xA1, .value = *c.faulted,
                        .action = FaultAction::Replace, .answer = *c.answer});
    } else if (c.faulted) {
      // A fault without an answer stalls the request.
      device->AddFault({.kind = RequestKind::Control, .requestType = 0xA1, .value = *c.faulted});
    }
    device->ClearRequests();
    // Values no answer gives, so the test sees both outputs written.
    BOOLEAN locked = 2;
    ULONG rate = 1;
    NTSTATUS status = engine->GetExternalClock(&locked, &rate);
    EXPECT_EQ(NT_SUCCESS(status), NT_SUCCESS(c.status));
    EXPECT_EQ(locked, c.locked);
    EXPECT_EQ(rate, c.rate);
    std::vector<Sent> sent = ControlRequests();
    ASSERT_FALSE(sent.empty());
    // Every query begins with the validity control at ClockQueryIndex.
    EXPECT_EQ(sent[0].index, StreamingEngine::ClockQueryIndex);
    EXPECT_EQ(sent[0].value, ClockSourceValidControl);
  }
}

// ---- rates, latencies, identity ----

TEST_F(StreamingEngineTest, TheDeviceRateListExpandsTheClockSourcesRanges) {
  struct Case {
    DeviceVariant variant;
    std::vector<ULONG> rates;
  };
  // The fixed clock has one rate. The full-speed variant has no clock source, so its list is empty
  // and its pointer null.
  const Case cases[] = {
      {DeviceVariant::Kestrel, KestrelRates},
      {DeviceVariant::FixedClock, {48000}},
      {DeviceVariant::FullSpeedClass1, {}},  // no clock source to ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VariantName(c.variant)));
    Plug(MakeDevice(c.variant));
    ASSERT_EQ(Open(c.variant == DeviceVariant::FullSpeedClass1 ? 0 : KestrelAudioControlInterface), STATUS_SUCCESS);
    ULONG* rates = nullptr;
    // 99 is a count no case gives, so the test sees the count written.
    ULONG count = 99;
    engine->BuildDeviceRateList(&rates, &count);
    EXPECT_EQ(std::vector<ULONG>(rates, rates + count), c.rates);
    EXPECT_EQ(rates == nullptr, c.rates.empty());
    if (rates != nullptr) ExFreePoolWithTag(rates, ReplyTag);
    // After the free, nothing is left under ReplyTag.
    EXPECT_EQ(PoolUsageOf(ReplyTag).blocks, 0u);
    // A fresh stack for the next variant.
    ReleaseStack();
  }
}

// A clock that claims more than the reply can hold, or more rates than any clock has, gives a
// bounded list.
TEST_F(StreamingEngineTest, TheDeviceRateListIsBoundedWhateverTheDeviceClaims) {
  std::vector<RateRange> singles;
  // 40 single-rate subranges: 8000, 9000 and so on up to 47000.
  for (ULONG i = 0; i < 40; ++i) singles.push_back({8000 + i * 1000, 8000 + i * 1000, 0});
  // One subrange from 8000 to 768000 in steps of 1, which is 760001 rates.
  std::vector<RateRange> wide = {{8000, 768000, 1}};
  struct Case {
    const char* name;
    std::vector<RateRange> ranges;
    std::optional<FaultRule> fault;
    ULONG count;
  };
  // The cut answer is 43 bytes: the 2-byte count, three 12-byte subranges and 5 bytes of the
  // fourth, which leaves 3 whole rates. A stalled request gives no list.
  const Case cases[] = {
      {"a range of 760001 rates", wide, {}, MaximumRangeRates},
      {"40 subranges, 21 of which fit the reply", singles, {}, 21},
      {"an answer cut inside the fourth subrange", singles,
       FaultRule{.kind = RequestKind::Control, .request = AudioRequestRange, .action = FaultAction::Shorten,
                 .bytes = 2 + 12 * 3 + 5},
       3},
      {"a stalled request", singles, FaultRule{.kind = RequestKind::Control, .request = AudioRequestRange}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDefinition definition = MakeDevice(DeviceVariant::Kestrel);
    definition.clockRanges = c.ranges;
    Plug(definition);
    ASSERT_EQ(Open(), STATUS_SUCCESS);
    if (c.fault) device->AddFault(*c.fault);
    ULONG* rates = nullptr;
    ULONG count = 99;
    engine->BuildDeviceRateList(&rates, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(rates == nullptr, c.count == 0);
    // What remains under ReplyTag is the returned list alone, sized to its count.
    EXPECT_EQ(PoolUsageOf(ReplyTag).bytes, c.count * sizeof(ULONG)) << "the reply buffer is gone";
    if (rates != nullptr) {
      // In every case the list starts at the lowest rate.
      EXPECT_EQ(rates[0], 8000u);
      ExFreePoolWithTag(rates, ReplyTag);
    }
    ReleaseStack();
  }
}

TEST_F(StreamingEngineTest, LatenciesUseTheLargestPacketOfTheSnappedRateAndTheCallbackDelay) {
  OpenKestrel();
  struct Case {
    ULONG rate;
    ULONG delay;
    ULONG input;
    ULONG output;
  };
  // At 48 kHz the largest packet is 50 frames, so input is 25 + 50 x delay and output is 25 + 50 =
  // 75; 47000 snaps to 48000. At 96 kHz the largest packet is 98 frames: a delay of 0 counts as
  // one, giving input 49 + 98 and output 49 + 98 = 147.
  const Case cases[] = {
      {48000, 3, 25 + 50 * 3, 75},   // 50 frames per packet at 48 kHz
      {47000, 3, 25 + 50 * 3, 75},   // snapped to 48 kHz
      {96000, 0, 49 + 98 * 1, 147},  // 98 frames per packet; at least one period
  };
  Publish(KestrelRates, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    engine->SetCallbackDelay(c.delay);
    ULONG input = 0;
    ULONG output = 0;
    engine->GetUsbLatencies(c.rate, &input, &output);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(output, c.output);
  }
  // GetRingReserve(48000) gives 104; the largest callback delay is 10.
  EXPECT_EQ(engine->GetRingReserve(48000), 104u);
  EXPECT_EQ(engine->GetMaxCallbackDelay(), 10u);
}

TEST_F(StreamingEngineTest, IdentityAndFirmwareVersionComeFromTheDeviceDescriptor) {
  PlugKestrel();
  EXPECT_EQ(engine->GetUsbVendorId(), KestrelVendorId);
  EXPECT_EQ(engine->GetUsbProductId(), KestrelProductId);
  struct Case {
    BOOLEAN decimal;
    ULONG a, b, c;
  };
  // bcdDevice 0x0123.
  for (const Case& c : {Case{TRUE, 1, 2, 3}, Case{FALSE, 0, 12, 3}}) {
    SCOPED_TRACE(int(c.decimal));
    // The 9s show that every output is written.
    ULONG a = 9, b = 9, v = 9, d = 9;
    ASSERT_EQ(engine->GetFirmwareVersion(c.decimal, &a, &b, &v, &d), STATUS_SUCCESS);
    // Decimal gives 1, 2, 3; otherwise 0, 12, 3. The fourth output is 0 in both.
    EXPECT_EQ(std::vector<ULONG>({a, b, v, d}), std::vector<ULONG>({c.a, c.b, c.c, 0}));
  }
}

TEST_F(StreamingEngineTest, TheConfigurationIndexIsClampedToTheLastConfiguration) {
  Plug(MakeDevice(DeviceVariant::SeveralConfigurations));
  // Indices 0 and 1 are kept; 5 and 0xFFFFFFFF are clamped to the last index, 1.
  for (auto [asked, chosen] : {std::pair{0u, 0u}, {1u, 1u}, {5u, 1u}, {0xFFFFFFFFu, 1u}}) {
    SCOPED_TRACE(asked);
    ASSERT_EQ(engine->SelectConfigurationIndex(asked), STATUS_SUCCESS);
    EXPECT_EQ(engine->ConfigurationIndex(), chosen);
  }
  ASSERT_EQ(engine->Open(StreamingEngine::ProductTypeKestrel, 10, KestrelAudioControlInterface), STATUS_SUCCESS);
  // Index 1 opens the device's configuration 2.
  EXPECT_EQ(device->Configuration(), 2);
}

TEST_F(StreamingEngineTest, StreamingFunctionsAreKnownOnlyWhileOpen) {
  PlugKestrel();
  BOOLEAN audio = FALSE;
  BOOLEAN midiPresent = FALSE;
  // Before Open the functions are unknown, and the call fails.
  EXPECT_EQ(engine->QueryStreamingFunctions(&audio, &midiPresent), STATUS_UNSUCCESSFUL);
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  EXPECT_EQ(engine->QueryStreamingFunctions(&audio, &midiPresent), STATUS_SUCCESS);
  // The Kestrel has both audio and MIDI.
  EXPECT_TRUE(audio);
  EXPECT_TRUE(midiPresent);
}

TEST_F(StreamingEngineTest, CommandAndCycleReachesTheDevice) {
  OpenKestrel();
  ULONG before = controller->PortCycleCount(physical);
  EXPECT_EQ(engine->CommandAndCycle(TRUE, 0, KestrelMidiInterface, 1), STATUS_SUCCESS);
  EXPECT_EQ(device->VendorCommandCount(), 1u);
  // The call sends one vendor command and cycles the port three times.
  EXPECT_EQ(controller->PortCycleCount(physical) - before, 3u);
}

// ---- extension blocks ----

TEST_F(StreamingEngineTest, ExtensionBlocksPassTheirSetupRecordAndNeverPassTheDataBlock) {
  OpenAtRate(3);
  // A zeroed request of ExtensionRequestBytes, with the kind and the setup record at their
  // offsets.
  auto request = [](ULONG kind, const SetupRecord& setup) {
    std::vector<UCHAR> bytes(StreamingEngine::ExtensionRequestBytes, 0);
    std::memcpy(bytes.data() + StreamingEngine::ExtensionKindOffset, &kind, sizeof(kind));
    std::memcpy(bytes.data() + StreamingEngine::ExtensionSetupOffset, &setup, sizeof(setup));
    return bytes;
  };
  // Reads 4 bytes of the clock source's frequency control, which is 96000 after rate index 3.
  const SetupRecord readRate{AudioRequestCur, 0, ClockSourceFrequencyControl, ClockSourceIndex, 0, 4};
  std::vector<UCHAR> read = request(StreamingEngine::ExtensionKindSetup, readRate);
  std::vector<UCHAR> data(StreamingEngine::ExtensionDataBytes, 0);
  ASSERT_EQ(engine->GetExtensionBlock(read.data(), data.data()), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(data.begin(), data.begin() + 4), Le32(96000));

  const SetupRecord writeInput{AudioRequestCur, 0, ClockSelectorControl, SelectorIndex, 0, 1};
  std::vector<UCHAR> write = request(StreamingEngine::ExtensionKindSetup, writeInput);
  // The one data byte selects clock input 1.
  data[0] = 1;
  device->ClearRequests();
  ASSERT_EQ(engine->SetExtensionBlock(write.data(), data.data()), STATUS_SUCCESS);
  ASSERT_EQ(ControlRequests().size(), 1u);
  // The set goes out as a class request to an interface, host to device.
  EXPECT_EQ(ControlRequests()[0].requestType, 0x21);

  struct Case {
    const char* name;
    ULONG kind;
    ULONG length;
    bool noRequest;
    bool noData;
    NTSTATUS expected;
  };
  // A null request, a null data block, a length of 129 or the largest length is an invalid
  // parameter; an unknown kind is unsuccessful. No case may send a request.
  const Case cases[] = {
      {"no request", StreamingEngine::ExtensionKindSetup, 4, true, false, STATUS_INVALID_PARAMETER},
      {"no data", StreamingEngine::ExtensionKindSetup, 4, false, true, STATUS_INVALID_PARAMETER},
      {"another kind", 0x1001, 4, false, false, STATUS_UNSUCCESSFUL},
      {"a length past the data block", StreamingEngine::ExtensionKindSetup, 129, false, false, STATUS_INVALID_PARAMETER},
      {"the largest length", StreamingEngine::ExtensionKindSetup, 0xFFFFFFFF, false, false, STATUS_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRecord setupRecord = readRate;
    setupRecord.wLength = c.length;
    std::vector<UCHAR> bytes = request(c.kind, setupRecord);
    device->ClearRequests();
    EXPECT_EQ(engine->GetExtensionBlock(c.noRequest ? nullptr : bytes.data(), c.noData ? nullptr : data.data()),
              c.expected);
    EXPECT_TRUE(ControlRequests().empty());
  }
  // Interface 0 is the Kestrel's firmware-update interface, outside its audio function.
  SetupRecord outside = readRate;
  outside.wIndex = 0;
  std::vector<UCHAR> bytes = request(StreamingEngine::ExtensionKindSetup, outside);
  device->ClearRequests();
  EXPECT_EQ(engine->GetExtensionBlock(bytes.data(), data.data()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(engine->SetExtensionBlock(bytes.data(), data.data()), STATUS_INVALID_PARAMETER);
  // Neither call sends anything.
  EXPECT_TRUE(ControlRequests().empty());
}

// ---- MIDI ----

class EngineMidiTest : public StreamingEngineTest {
 protected:
  // One render port limited to `bytesPerSecond` (0: unlimited) and two capture ports.
  void ConfigureMidi(ULONG bytesPerSecond, ULONG id = 1) {
    limits[0] = bytesPerSecond;
    MidiConfigurationBlock block{};
    // The engine ignores a block whose id it has already taken.
    block.ConfigurationID = id;
    block.NumCapturePorts = 2;
    block.NumRenderPorts = 1;
    block.RenderPortMaxBytesPerSec = limits;
    ASSERT_EQ(engine->SetMidiConfiguration(block), STATUS_SUCCESS);
  }

  // Queue fills the MIDI double's render queue of `port` with cable-0 note-ons for notes 60, 61
  // and on. ConfigureMidi and StartMidi go to the engine directly, without a port manager.
  void Queue(ULONG port, ULONG count) {
    for (ULONG i = 0; i < count; ++i) midi.queued[port].push_back({0x9, 0x90, static_cast<UCHAR>(60 + i), 0x40});
  }

  void StartMidi() {
    engine->RequestMidi(1);
    ASSERT_TRUE(engine->IsMidiRunning());
    ASSERT_NE(transport.midiInput, nullptr);
  }

  ULONG limits[1] = {};
};

TEST_F(EngineMidiTest, APortLimitBecomesAnAllowancePerMillisecond) {
  OpenKestrel();
  struct Case {
    ULONG bytesPerSecond;
    ULONG whole;
    ULONG fraction;
  };
  // The fraction is in ten-millionths of a byte. 31250 bytes per second are 31.25 per ms: 31 and
  // 2,500,000. 999 are 0.999 per ms: 0 and 9,990,000.
  const Case cases[] = {{31250, 31, 2'500'000}, {3125, 3, 1'250'000}, {0, 0, 0}, {999, 0, 9'990'000}};
  ULONG id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesPerSecond);
    ConfigureMidi(c.bytesPerSecond, id++);
    ULONG whole = 7;
    ULONG fraction = 7;
    ASSERT_TRUE(engine->PacingAllowance(0, &whole, &fraction));
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(fraction, c.fraction);
  }
  // The same configuration again changes nothing.
  ConfigureMidi(31250, id - 1);
  ULONG whole = 0;
  ULONG fraction = 0;
  engine->PacingAllowance(0, &whole, &fraction);
  EXPECT_EQ(whole, 0u);
  // The 999 allowance stays in place.
  EXPECT_EQ(fraction, 9'990'000u);
}

TEST_F(EngineMidiTest, TheOneMillisecondTickSendsDuePacketsAndFlushes) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  Queue(0, 3);
  // One tick sends all three unlimited packets and flushes the transfer.
  AdvanceTimeMs(1);
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(transport.sent[0], (std::array<UCHAR, 4>{0x09, 0x90, 60, 0x40}));
  EXPECT_GE(transport.flushes, 1u);
  ASSERT_FALSE(midi.polls.empty());
  // The poll looks ahead of now by MidiOffset100ns.
  EXPECT_EQ(midi.polls.back().now - static_cast<LONGLONG>(PerfCounterTo100ns(PerformanceCounterFrequency, Clock::Now())),
            StreamingEngine::MidiOffset100ns)
      << "packets due within the output offset go now";
}

TEST_F(EngineMidiTest, WithEightTransfersInFlightNothingIsSentInThatTick) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  Queue(0, 2);
  // Eight transfers in flight hold back the whole tick.
  transport.inFlight = 8;
  AdvanceTimeMs(1);
  EXPECT_TRUE(transport.sent.empty());
  transport.inFlight = 7;
  AdvanceTimeMs(1);
  EXPECT_EQ(transport.sent.size(), 1u) << "one transfer may still go out";
}

TEST_F(EngineMidiTest, ALimitedPortStopsOnceItOwesMoreThanTwelveBytes) {
  OpenKestrel();
  ConfigureMidi(3125);  // 3.125 bytes per tick
  StartMidi();
  transport.appendAnswer = 0;  // packets are held in the transfer being filled
  Queue(0, 10);
  AdvanceTimeMs(1);
  EXPECT_EQ(transport.sent.size(), 5u) << "owing 0, 3, 6, 9 and 12 bytes it still sends";
  // The next tick pays 3.125 of the 15 owed. 11.875 is within 12, so one more packet goes, and the
  // new debt of 14.875 stops the port again.
  AdvanceTimeMs(1);
  EXPECT_EQ(transport.sent.size(), 6u) << "15 - 3.125 owed: one more";
}

TEST_F(EngineMidiTest, ThruRoutesCopyRenderedPacketsToCapturePorts) {
  OpenKestrel();
  ConfigureMidi(0);
  engine->SetMidiRoute(0, 1, true);
  engine->SetMidiRoute(0, 2, true);  // outside the two capture ports: ignored
  engine->SetMidiRoute(1, 0, true);  // outside the one render port: ignored
  // Row 0 is a bitmask of capture ports: 0x2 is port 1.
  EXPECT_EQ(engine->Routes().Row(0), 0x2u);
  StartMidi();
  Queue(0, 1);
  AdvanceTimeMs(1);
  ASSERT_EQ(midi.captured.size(), 1u);
  EXPECT_EQ(midi.captured[0].cable, 1u);
  // The copy keeps the packet as rendered and is delivered on capture cable 1.
  EXPECT_EQ(midi.captured[0].packet, (std::array<UCHAR, 4>{0x9, 0x90, 60, 0x40}));
  engine->SetMidiRoute(0, 1, false);
  EXPECT_EQ(engine->Routes().Row(0), 0u);
}

TEST_F(EngineMidiTest, MidiStopsWhenNoClientIsActiveAnyMore) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  // With the double's answer of -1, the tick stops MIDI.
  midi.nextAnswer = -1;
  AdvanceTimeMs(1);
  RunPending();
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Stopped);
  EXPECT_EQ(CallsTo("Transport.StopMidiInput").size(), 1u);
  const ULONG polls = static_cast<ULONG>(midi.polls.size());
  AdvanceTimeMs(5);
  EXPECT_EQ(midi.polls.size(), polls) << "the pacing timer was cancelled";
}

TEST_F(EngineMidiTest, ReceivedBytesGoToTheCapturePortsFourAtATime) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  // Two packets and two trailing bytes. The cable is the header's high nibble, and the captured
  // packet keeps only the low nibble.
  const UCHAR bytes[] = {0x09, 0x90, 0x3C, 0x40, 0x18, 0xC0, 0x05, 0x00, 0x0F, 0xF8};
  AtDispatch([&] { transport.midiInput(transport.midiContext, 0, bytes, sizeof(bytes)); });
  ASSERT_EQ(midi.captured.size(), 2u) << "a trailing piece shorter than a packet is ignored";
  EXPECT_EQ(midi.captured[0].cable, 0u);
  EXPECT_EQ(midi.captured[0].packet, (std::array<UCHAR, 4>{0x9, 0x90, 0x3C, 0x40}));
  EXPECT_EQ(midi.captured[1].cable, 1u);
  EXPECT_EQ(midi.captured[1].packet, (std::array<UCHAR, 4>{0x8, 0xC0, 0x05, 0x00}));
  // Capture time is now minus MidiOffset100ns.
  EXPECT_EQ(midi.captured[0].time,
            static_cast<LONGLONG>(PerfCounterTo100ns(PerformanceCounterFrequency, Clock::Now())) -
                StreamingEngine::MidiOffset100ns);

  // The double refuses the next packet it is handed.
  midi.deliverAnswer = -1;
  AtDispatch([&] { transport.midiInput(transport.midiContext, 0, bytes, 8); });
  EXPECT_EQ(midi.captured.size(), 3u) << "a refused packet stops MIDI: the next is not taken";
  RunPending();
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Stopped);
}

TEST_F(EngineMidiTest, AForcedStopKeepsMidiToRestartItAtTheNextOpen) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  engine->Stop(STOP_REASON_POWER_DOWN);
  EXPECT_FALSE(engine->IsMidiRunning()) << "closed";
  // Closed, but the state stays Running for the next open.
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Running);
  EXPECT_FALSE(engine->Usb().IsConfigured());
  log.clear();
  ASSERT_EQ(Open(), STATUS_SUCCESS);
  EXPECT_TRUE(engine->IsMidiRunning());
  // The open starts MIDI input again, once.
  EXPECT_EQ(CallsTo("Transport.StartMidiInput").size(), 1u);
  Queue(0, 1);
  AdvanceTimeMs(1);
  EXPECT_EQ(transport.sent.size(), 1u);
}

// A client that comes on while the engine is closed (a power transition) has its start refused;
// the next open starts MIDI for it, and only for it.
TEST_F(EngineMidiTest, AClientThatCameOnWhileClosedHasMidiStartedAtTheNextOpen) {
  struct Case {
    const char* name;
    bool activeClients;
  };
  const Case cases[] = {{"a client is on", true}, {"no client is on", false}};
  OpenKestrel();
  ConfigureMidi(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(), STATUS_SUCCESS);
    // No client was on before the power-down.
    engine->RequestMidiState(false, false);
    engine->Stop(STOP_REASON_POWER_DOWN);
    ASSERT_EQ(engine->CurrentMidiState(), MidiState::Stopped);
    midi.activeClients = c.activeClients;
    // While closed, the engine refuses the start whether or not a client is on.
    EXPECT_EQ(engine->RequestMidiState(true, false), STREAM_REQUEST_REFUSED);
    Queue(0, 1);
    log.clear();
    ASSERT_EQ(Open(), STATUS_SUCCESS);
    // The open starts MIDI only for an active client.
    EXPECT_EQ(engine->IsMidiRunning(), c.activeClients);
    EXPECT_EQ(CallsTo("Transport.StartMidiInput").size(), c.activeClients ? 1u : 0u);
    const size_t sent = transport.sent.size();
    AdvanceTimeMs(1);
    EXPECT_EQ(transport.sent.size(), sent + (c.activeClients ? 1u : 0u));
    // The queued packet is dropped, so the next case starts empty.
    midi.queued[0].clear();
  }
}

TEST_F(EngineMidiTest, AMidiStartThatCannotBeQueuedLeavesTheStateAsItWas) {
  OpenKestrel();
  ConfigureMidi(0);
  // The work item for the first request cannot be allocated.
  FailPoolAllocations(PoolTag("Queu"), 1);
  LONG answer = 0;
  AtDispatch([&] { answer = engine->RequestMidiState(true, false); });
  EXPECT_EQ(answer, STREAM_REQUEST_REFUSED);
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Stopped);
  AtDispatch([&] { answer = engine->RequestMidiState(true, false); });
  EXPECT_EQ(answer, STREAM_REQUEST_QUEUED);
  // The state is Running as soon as the start is queued.
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Running);
}

TEST_F(EngineMidiTest, AMidiRequestSkippedWhileAStopWasQueriedLeavesTheStateAsItWas) {
  OpenKestrel();
  ConfigureMidi(0);
  context->TransitionTo(PnpState::StopPending);
  LONG answer = 0;
  AtDispatch([&] { answer = engine->RequestMidiState(true, false); });
  EXPECT_EQ(answer, STREAM_REQUEST_QUEUED);
  RunPending();
  context->CancelStop();
  // The skipped start leaves the state Stopped, so a later start is not taken as already done.
  EXPECT_EQ(engine->CurrentMidiState(), MidiState::Stopped);
  EXPECT_FALSE(engine->IsMidiRunning());
  StartMidi();
  EXPECT_EQ(CallsTo("Transport.StartMidiInput").size(), 1u);
}

TEST_F(EngineMidiTest, RequestMidiWhileRunningOnlyKeepsTheResumeValue) {
  OpenKestrel();
  ConfigureMidi(0);
  StartMidi();
  EXPECT_EQ(engine->MidiResume(), 1);
  // While running, RequestMidi(0) only changes the value kept for resuming; input is not started
  // again.
  engine->RequestMidi(0);
  EXPECT_EQ(engine->MidiResume(), 0);
  EXPECT_EQ(CallsTo("Transport.StartMidiInput").size(), 1u);
}

// ---- MIDI through the port manager and client registry ----

// The engine over a real MIDI port manager (its render port queues recording doubles) with the MIDI
// client registry of the device.
class EngineMidiPortsTest : public StreamingEngineTest {
 protected:
  // Replaces the base Attach: the port manager is built first, because the device model takes it
  // together with the stream buffer and transport doubles.
  void Attach() override {
    context->TransitionTo(PnpState::Started);
    ports = new (NonPagedPoolNx, TestTag) MidiPortManager(&queues);
    model = new (NonPagedPoolNx, TestTag)
        TestDevice(*context, ServicePath, parser, StreamingEngineParts{&buffer, ports, &transport});
    model->SetOwner(&owner);
    model->streamingSetup = &setup;
    engine = &model->Engine();
    // The doubles are wired to the engine and its USB layer.
    buffer.engine = engine;
    transport.usb = &engine->Usb();
    clients = new (NonPagedPoolNx, TestTag) MidiClientRegistry(*context, *ports);
  }

  // Clients go first, then the base teardown, and the port manager last, since the others use it.
  void Detach() override {
    delete clients;
    clients = nullptr;
    StreamingEngineTest::Detach();
    delete ports;
    ports = nullptr;
  }

  MidiTestDoubles::RecordingQueueFactory queues;
  MidiTestDoubles::RecordingCaptureListener captureListener;
  MidiTestDoubles::RecordingRenderListener renderListener;
  MidiPortManager* ports = nullptr;
  MidiClientRegistry* clients = nullptr;
};

TEST_F(EngineMidiPortsTest, ClientsStartMidiAndTheirMessagesGoOutComeInAndFollowTheThruRoute) {
  OpenKestrel();
  ASSERT_EQ(ports->SetPortCounts(1, 2), STATUS_SUCCESS);
  MidiConfigurationBlock block{};
  block.ConfigurationID = 1;
  block.NumCapturePorts = 2;
  block.NumRenderPorts = 1;
  ASSERT_EQ(ports->SetConfiguration(block), S_OK);
  // The port manager passes its configuration to the engine, which now has two capture columns.
  EXPECT_EQ(engine->Routes().Columns(), 2u) << "the engine took the configuration";
  engine->SetMidiRoute(0, 1, true);
  MidiReader* reader = clients->CreateReader(&captureListener, 1);
  EXPECT_FALSE(engine->IsMidiRunning());
  // Switching the port-1 reader on starts MIDI.
  clients->SetReaderActive(reader, true);
  EXPECT_TRUE(engine->IsMidiRunning()) << "the first active client starts MIDI";

  MidiWriter* writer = clients->CreateWriter(&renderListener, 0);
  UCHAR note[3] = {0x90, 0x3C, 0x40};
  // 0 is a successful send.
  EXPECT_EQ(writer->Send(0, note, 3), 0);
  AdvanceTimeMs(1);
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0], (std::array<UCHAR, 4>{0x09, 0x90, 0x3C, 0x40}));
  const UCHAR fromDevice[4] = {0x18, 0x80, 0x3C, 0x00};  // cable 1, note off
  AtDispatch([&] { transport.midiInput(transport.midiContext, 0, fromDevice, sizeof(fromDevice)); });
  const struct {
    UCHAR bytes[3];
  } expected[] = {{{0x90, 0x3C, 0x40}}, {{0x80, 0x3C, 0x00}}};
  for (const auto& e : expected) {
    SCOPED_TRACE(static_cast<int>(e.bytes[0]));
    LONGLONG time = 0;
    UCHAR bytes[3] = {};
    UCHAR shortMessage = 0;
    ASSERT_EQ(reader->Read(&time, bytes, sizeof(bytes), &shortMessage), 3);
    EXPECT_EQ(std::memcmp(bytes, e.bytes, 3), 0);
  }

  clients->DestroyWriter(writer);
  clients->DestroyReader(reader);
  AdvanceTimeMs(1);
  // RunPending runs the work the tick queued to stop MIDI.
  RunPending();
  EXPECT_FALSE(engine->IsMidiRunning()) << "with the last client gone the next tick stops MIDI";
}

}  // namespace
