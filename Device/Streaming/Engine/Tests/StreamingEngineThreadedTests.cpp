// The engine and the device model with the kernel stand-in in threaded mode on the real clock: USB
// completions and the pacing timer's DPC run on the dispatch thread and work items on the worker
// while the test's thread makes the passive and raised calls the device model and the clients make.
// What the capture lock, the pacing lock and the engine mutex protect is changed on one thread
// while another uses it; the sanitizers watch the tables that are swapped and freed.
#include "Device/Streaming/Engine/StreamingEngine.h"

#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Time.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;
using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Usb;

const std::vector<ULONG> Rates = {44100, 48000};

// The stream buffer with its capture path and its stop kept off the call log, which other threads
// write meanwhile: a delivery reads the engine's pointer table, so a table freed under it shows.
class CaptureCountingBuffer : public FakeStreamBuffer {
 public:
  using FakeStreamBuffer::FakeStreamBuffer;

  LONG WriteCaptureData(ULONG, PVOID* channelPointers, ULONG, ULONG, ULONG, ULONG) override {
    if (channelPointers[0] != nullptr) deliveries.fetch_add(1);
    return 0;
  }
  void Stop(bool) override {}

  std::atomic<ULONG> deliveries{0};
};

// The transport with the pacing pass's flush counted for the test's thread to read.
class FlushCountingTransport : public FakeTransport {
 public:
  using FakeTransport::FakeTransport;

  NTSTATUS FlushMidiOut() override {
    passes.fetch_add(1);
    return STATUS_SUCCESS;
  }

  std::atomic<ULONG> passes{0};
};

// The product's device model with its real engine on the simulated bus, over doubles that keep a
// log each, written only from paths that one lock serialises.
class ThreadedEngineTest : public ModelOnBusTest {
 protected:
  void SetUp() override {
    ModelOnBusTest::SetUp();
    PlugKestrel();
  }

  StreamingEngineParts Parts() override { return {&captureBuffer, &ports, &pacedTransport, &pacedTransport}; }

  void Attach() override {
    ModelOnBusTest::Attach();
    model->streamingSetup = &setup;
    model->SetOwner(&quietOwner);
    captureBuffer.engine = engine;
    ports.engine = engine;
    pacedTransport.usb = &engine->Usb();
  }

  void Detach() override {
    ModelOnBusTest::Detach();
    for (AudioStreamerConfiguration* record : audio) delete record;
    for (MidiStreamerConfiguration* record : midiRecords) delete record;
    audio.clear();
    midiRecords.clear();
  }

  // Opens the engine as the device model does and publishes the rates at index 1, written.
  void OpenAtRate() {
    engine->SelectConfigurationIndex(0xFFFFFFFF);
    ASSERT_EQ(engine->Open(StreamingEngine::ProductTypeKestrel, 10, KestrelAudioControlInterface), STATUS_SUCCESS);
    AudioStreamerConfiguration* record = CaptureConfiguration({8});
    record->SetRates(static_cast<ULONG>(Rates.size()), Rates.data());
    captureBuffer.Publish(*record, 1);
    ASSERT_EQ(engine->SetSampleRate(record->Block().ConfigurationID, 1), STATUS_SUCCESS);
    AdvanceTimeMs(20);
  }

  // A configuration with one capture segment of each of `segments` channel counts, kept until the
  // model goes.
  AudioStreamerConfiguration* CaptureConfiguration(const std::vector<ULONG>& segments) {
    AudioStreamerConfiguration* record = NewAudioConfiguration(++configurationId, 4, 0);
    std::vector<StreamSegment> list;
    ULONG channels = 0;
    for (ULONG count : segments) {
      list.push_back({SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 0, count, 0, 0, 0});
      channels += count;
    }
    std::vector<std::u16string> text(channels, u"In");
    std::vector<PCWSTR> names;
    for (const auto& t : text) names.push_back(t.c_str());
    record->SetChannelNames(StreamDirection::Capture, channels, names.data());
    record->SetSegments(StreamDirection::Capture, static_cast<ULONG>(list.size()), list.data());
    audio.push_back(record);
    return record;
  }

  // A MIDI configuration with `renderPorts` render ports, each limited to 3125 bytes a second.
  MidiStreamerConfiguration* MidiConfiguration(ULONG renderPorts) {
    auto* record = new (NonPagedPoolNx, TestTag) MidiStreamerConfiguration();
    const PCWSTR render[2] = {u"Kestrel MIDI Out 1", u"Kestrel MIDI Out 2"};
    const PCWSTR capture[1] = {u"Kestrel MIDI In"};
    record->SetRenderPorts(renderPorts, render);
    record->SetCapturePorts(1, capture, 0, nullptr);
    const ULONG limits[2] = {3125, 3125};
    record->SetRenderMaxBytesPerSec(renderPorts, limits);
    record->SetConfigurationId(++configurationId);
    midiRecords.push_back(record);
    return record;
  }

  // Runs `body` with the scheduler threaded on the real clock, then waits for everything it queued
  // and goes back to pumped virtual time.
  void Threaded(const std::function<void()>& body) {
    StopExecution();
    Clock::UseRealTime();
    StartExecution(ExecutionMode::Threaded);
    body();
    WaitUntil([] { return IsIdle(); });
    StopExecution();
    Clock::UseVirtualTime(Clock::Now());
    StartExecution(ExecutionMode::Pumped);
  }

  // Passive-level wait on the real clock, a millisecond at a time; generous, since a loaded machine can
  // starve the kernel stand-in's threads for long.
  static bool WaitUntil(const std::function<bool()>& done) {
    LARGE_INTEGER step{.QuadPart = -Clock::TicksPerMillisecond};
    const LONGLONG end = Clock::Now() + 60 * Clock::TicksPerSecond;
    while (!done() && Clock::Now() < end) KeDelayExecutionThread(KernelMode, FALSE, &step);
    return done();
  }

  CallLog bufferLog, midiLog, transportLog, ownerLog;
  CaptureCountingBuffer captureBuffer{bufferLog};
  FakeMidiPortManager ports{midiLog};
  FlushCountingTransport pacedTransport{transportLog};
  RecordingOwner quietOwner{ownerLog};
  StreamingSetup setup = KestrelSetup;
  std::vector<AudioStreamerConfiguration*> audio;
  std::vector<MidiStreamerConfiguration*> midiRecords;
  ULONG configurationId = 0;
};

// Captured packets are gathered in tables the stream configuration sizes; the device model hands a
// new configuration over under its own lock (DISPATCH_LEVEL) while completions deliver packets.
TEST_F(ThreadedEngineTest, CapturedPacketsMeetConfigurationChangesUnderTheCaptureLock) {
  OpenAtRate();
  ASSERT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
  ASSERT_TRUE(engine->IsStreaming());
  AudioStreamerConfiguration* shapes[2] = {CaptureConfiguration({8}), CaptureConfiguration({2, 2, 4})};
  CaptureDataCallback* const capture = pacedTransport.callbacks.CaptureData;
  const PVOID captureContext = pacedTransport.callbacks.CaptureContext;
  constexpr ULONG Rounds = 200;
  static UCHAR data[3][64];
  Threaded([&] {
    for (ULONG round = 0; round < Rounds; ++round) {
      for (ULONG segment = 0; segment < 3; ++segment) {
        QueueDispatchCallback([=] { capture(captureContext, round, 6, segment, data[segment], 0, 6, 0); });
      }
      AudioStreamerConfiguration* record = shapes[round % 2];
      record->SetConfigurationId(++configurationId);
      EXPECT_GE(model->ApplyStreamConfiguration(record, -1), 0);
    }
  });
  EXPECT_GT(captureBuffer.deliveries.load(), 0u);
}

// The pacing pass walks the per-port records in its DPC every millisecond; a MIDI configuration
// handed over at DISPATCH_LEVEL replaces them at once and leaves the stop to a work item.
TEST_F(ThreadedEngineTest, ThePacingPassMeetsNewMidiConfigurationsUnderThePacingLock) {
  OpenAtRate();
  ASSERT_EQ(model->SetMidiConfiguration(MidiConfiguration(1)), S_OK);
  engine->RequestMidi(1);
  ASSERT_TRUE(engine->IsMidiRunning());
  constexpr ULONG Rounds = 40;
  ULONG restarted = 0;
  Threaded([&] {
    for (ULONG round = 0; round < Rounds; ++round) {
      pacedTransport.passes = 0;
      ASSERT_TRUE(WaitUntil([&] { return pacedTransport.passes.load() > 2; })) << "the pacing pass runs";
      ASSERT_EQ(model->SetMidiConfiguration(MidiConfiguration(1 + round % 2)), S_OK);
      ASSERT_TRUE(WaitUntil([&] { return engine->CurrentMidiState() == MidiState::Stopped; }));
      engine->RequestMidi(1);
      restarted += engine->IsMidiRunning() ? 1 : 0;
    }
  });
  EXPECT_EQ(restarted, Rounds);
  // The last configuration has two ports, each allowed 3 bytes and a quarter of a byte a tick.
  ULONG whole = 0;
  ULONG fraction = 0;
  ASSERT_TRUE(engine->PacingAllowance(1, &whole, &fraction));
  EXPECT_EQ(whole, 3u);
  EXPECT_EQ(fraction, 1'250'000u);
  EXPECT_EQ(DeviceModelDoubles::CallsTo(transportLog, "Transport.StartMidiInput").size(), Rounds + 1);
}

// Starts, stops and restarts come from the device model at passive level and, queued, from stream
// errors on the dispatch thread; the engine mutex keeps each whole, so the transport is never
// started twice or stopped twice in a row.
TEST_F(ThreadedEngineTest, StreamingRequestsFromEveryLevelAreSerialisedByTheEngineMutex) {
  OpenAtRate();
  ASSERT_EQ(engine->RequestStreaming(true), STREAM_REQUEST_DONE);
  StreamErrorCallback* const error = pacedTransport.callbacks.Error;
  const PVOID errorContext = pacedTransport.callbacks.ErrorContext;
  constexpr ULONG Rounds = 30;
  Threaded([&] {
    for (ULONG round = 0; round < Rounds; ++round) {
      QueueDispatchCallback([=] { error(errorContext); });
      engine->RequestStreaming(round % 3 != 0);
      LARGE_INTEGER pause{.QuadPart = -static_cast<LONGLONG>(round % 4) * Clock::TicksPerMillisecond};
      KeDelayExecutionThread(KernelMode, FALSE, &pause);
    }
  });
  LONG running = 0;
  for (const std::string& call : transportLog) {
    SCOPED_TRACE(call);
    if (call.rfind("Transport.RegisterCallbacksAndStart", 0) == 0) ++running;
    if (call == "Transport.StopStreaming") --running;
    ASSERT_TRUE(running == 0 || running == 1) << "starts and stops interleaved";
  }
  EXPECT_GT(DeviceModelDoubles::CallsTo(transportLog, "Transport.StopStreaming").size(), 1u) << "the restarts ran";
  EXPECT_EQ(engine->IsStreamingActive(), engine->Usb().IsStreaming());
}

}  // namespace
