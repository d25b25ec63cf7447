/*
 * Tests how KsDeviceContext handles filters on the simulated Kestrel, with the device context
 * fixture supplying `harness`, `pnp`, `device` and the pending work queue. Covered are filter
 * factories across stop and start, pin-format-change events and their work-item path above
 * PASSIVE_LEVEL, and requested ASIO rates applied through the stream-buffer registry. Also covered
 * are readers that give up when the configuration keeps changing, the checks on proposed data
 * formats, MIDI factory planning from port groups, and the control-filter list's nested walks and
 * waiting close. The helpers act as a user-mode client: they find an interface path by its
 * reference-string suffix, open it with CreateFileW and issue KS requests through DeviceIoControl.
 */
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/KernelStreaming/Testing/KsDeviceContextFixture.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KsDeviceContextFixture;

// InterfacePath matches these reference strings against the end of each interface path.
constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
constexpr char16_t RenderReference[] = u"MULTICHANNELO";
// The two wave filters and the MIDI filter of the one port group.
constexpr ULONG KestrelFactories = 3;

// The user path of the enabled interface of `category` ending in `reference`; empty when none.
std::u16string InterfacePath(const GUID& category, std::u16string_view reference) {
  // Returns the first enabled interface of the category whose path ends in the reference; order
  // follows the platform's list.
  for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.Category != category) continue;
    // The length check keeps `size() - reference.size()` from wrapping when a path is shorter than
    // the reference.
    if (item.Path.size() >= reference.size() &&
        item.Path.compare(item.Path.size() - reference.size(), reference.size(), reference) == 0) {
      return item.Path;
    }
  }
  return {};
}

// A client's view of one audio filter: its handle and its enabled pin-format event.
struct OpenAudioFilter {
  HANDLE filter = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  KSEVENTDATA data{};

  // When no interface matches, the path is empty, CreateFileW fails and the failure names the
  // reference.
  explicit OpenAudioFilter(std::u16string_view reference) {
    const std::u16string path = InterfacePath(KSCATEGORY_AUDIO, reference);
    filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(filter, INVALID_HANDLE_VALUE) << Platform::ToUtf8(reference);
    // An auto-reset event, not signalled at first, so each successful wait in Signalled also
    // clears it.
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Enables the pin-caps format-change event on the filter, with notification by signalling the
    // event handle.
    KSEVENT request{KSEVENTSETID_PinCapsChange, KSEVENT_PINCAPS_FORMATCHANGE, KSEVENT_TYPE_ENABLE};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = event;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data),
                                &returned, nullptr));
  }
  ~OpenAudioFilter() {
    CloseHandle(filter);
    CloseHandle(event);
  }
  // Copying is deleted so each handle is closed exactly once, by the destructor.
  OpenAudioFilter(const OpenAudioFilter&) = delete;
  OpenAudioFilter& operator=(const OpenAudioFilter&) = delete;

  // The wait uses a zero timeout so it never blocks, and because the event resets itself a second
  // call right after a true one returns false.
  bool Signalled() const { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};

// A pin of type 0 (the streaming pin) on an open audio filter, 16-bit stereo at `rate`.
struct OpenStreamingPin {
  HANDLE pin = INVALID_HANDLE_VALUE;

  // The KSPIN_CONNECT is followed directly by its data format and wave format in one
  // value-initialized block, so PinId is 0.
  OpenStreamingPin(HANDLE filter, ULONG rate) {
    struct {
      KSPIN_CONNECT connect;
      KSDATAFORMAT format;
      WAVEFORMATEX wave;
    } connect{};
    connect.connect.Interface = {KSINTERFACESETID_Standard, 0, 0};
    connect.connect.Medium = {KSMEDIUMSETID_Standard, 0, 0};
    connect.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
    connect.format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    connect.format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    connect.format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // Block align is 2 channels × 2 bytes = 4, so the byte rate is rate × 4; at 48000 that is
    // 192000.
    connect.wave = {WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    EXPECT_EQ(KsCreatePin(filter, &connect.connect, GENERIC_WRITE, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  }
  ~OpenStreamingPin() { CloseHandle(pin); }
  OpenStreamingPin(const OpenStreamingPin&) = delete;
  OpenStreamingPin& operator=(const OpenStreamingPin&) = delete;
};

// Walks the device's child filter factories while holding the device, so the list cannot change
// during the count.
ULONG ChildFactoryCount(PKSDEVICE device) {
  KsAcquireDevice(device);
  ULONG count = 0;
  for (PVOID child = KsGetFirstChild(device); child != nullptr; child = KsGetNextSibling(child)) ++count;
  KsReleaseDevice(device);
  return count;
}

class KsDeviceFiltersTest : public KsDeviceContextTest {
 protected:
  void Start() {
    Load();
    ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  }

  // The configuration's rates, and the model's list made from them again.
  void UseRates(const std::vector<ULONG>& rates) {
    // Replaces the audio configuration's rates, then rebuilds the model's rate list from them;
    // without the rebuild the model would keep its old list.
    ASSERT_EQ(harness->parser->audio->SetRates(static_cast<ULONG>(rates.size()), rates.data()), STATUS_SUCCESS);
    ASSERT_EQ(Context().DeviceModel()->BuildRateList(), STATUS_SUCCESS);
  }

  // The rate of the registry's stream buffer.
  ULONG StreamRate() const {
    ULONG id = 0;
    ULONG index = 0;
    // The id and index outputs are discarded; only the returned rate is used.
    return harness->streamBuffer.GetCurrentRate(&id, &index);
  }
};

TEST_F(KsDeviceFiltersTest, StartPublishesOneEnabledFactoryPerEndpoint) {
  Start();
  EXPECT_EQ(ChildFactoryCount(device), KestrelFactories);
  EXPECT_FALSE(InterfacePath(KSCATEGORY_CAPTURE, CaptureReference).empty());
  EXPECT_FALSE(InterfacePath(KSCATEGORY_RENDER, RenderReference).empty());
  struct Case {
    const char16_t* reference;
    ULONG channels;
    ULONG flow;
  };
  // Capture offers 8 channels and its pin flows out; render offers 4 and its pin flows in.
  for (const Case& c : {Case{CaptureReference, 8, KSPIN_DATAFLOW_OUT}, Case{RenderReference, 4, KSPIN_DATAFLOW_IN}}) {
    SCOPED_TRACE(Platform::ToUtf8(c.reference));
    OpenAudioFilter open(c.reference);
    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
    // The reply starts with an 8-byte header followed by the ranges; there is room for two ranges
    // and only the first is checked.
    unsigned char answer[8 + 2 * sizeof(KSDATARANGE_AUDIO)] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(open.filter, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, sizeof(answer),
                                &returned, nullptr));
    KSDATARANGE_AUDIO range;
    // The range is copied out because the byte buffer gives no alignment for the structure.
    std::memcpy(&range, answer + 8, sizeof(range));
    EXPECT_EQ(range.MaximumChannels, c.channels);
    EXPECT_EQ(range.MinimumBitsPerSample, 16u);
    EXPECT_EQ(range.MaximumBitsPerSample, 32u);
    EXPECT_EQ(range.MinimumSampleFrequency, 44100u);
    EXPECT_EQ(range.MaximumSampleFrequency, 192000u);
    // The same KSP_PIN request for pin 0 is reused, with only the property id changed.
    request.Property.Id = KSPROPERTY_PIN_DATAFLOW;
    ULONG flow = 0;
    ASSERT_TRUE(DeviceIoControl(open.filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &flow, sizeof(flow),
                                &returned, nullptr));
    EXPECT_EQ(flow, c.flow);
  }
}

// An open filter keeps its factories alive across a stop, though every interface is disabled; the
// restart re-enables the same factory objects instead of building new ones.
TEST_F(KsDeviceFiltersTest, StopWithAFilterOpenKeepsTheFactoriesAndStartReEnablesThem) {
  Start();
  auto open = std::make_unique<OpenAudioFilter>(CaptureReference);
  KsAcquireDevice(device);
  PVOID firstBefore = KsGetFirstChild(device);
  KsReleaseDevice(device);
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  // Right after the stop, the enabled-interface list is empty.
  EXPECT_TRUE(Platform::Ks::ListEnabledInterfaces().empty());
  EXPECT_EQ(ChildFactoryCount(device), KestrelFactories);
  ASSERT_EQ(pnp->StartDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ChildFactoryCount(device), KestrelFactories);
  KsAcquireDevice(device);
  EXPECT_EQ(KsGetFirstChild(device), firstBefore);
  KsReleaseDevice(device);
  EXPECT_EQ(Platform::Ks::ListEnabledInterfaces().size(), 7u);
  // The filter is closed inside the test so the device has no open filter when the fixture tears
  // down.
  open.reset();
}

// With no filter open, a stop deletes all factories and the next start builds all three again.
TEST_F(KsDeviceFiltersTest, StopWithoutOpenFiltersDeletesTheFactories) {
  Start();
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ChildFactoryCount(device), 0u);
  ASSERT_EQ(pnp->StartDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ChildFactoryCount(device), KestrelFactories);
}

// Each case starts the device, sets its rates and removes the device, so the next case begins on a
// fresh device.
TEST_F(KsDeviceFiltersTest, AsioStartRaisesThePinFormatEventOnlyWithSeveralRates) {
  struct Case {
    std::vector<ULONG> rates;
    bool raised;
  };
  for (const Case& c : {Case{{48000}, false}, Case{{44100, 48000}, true}}) {
    SCOPED_TRACE(std::to_string(c.rates.size()) + " rates");
    Start();
    UseRates(c.rates);
    {
      OpenAudioFilter capture(CaptureReference);
      OpenAudioFilter render(RenderReference);
      Context().OnAsioStateChange();
      EXPECT_EQ(capture.Signalled(), c.raised);
      EXPECT_EQ(render.Signalled(), c.raised);
    }
    pnp->RemoveDevice(device);
  }
}

// Two filters share the render factory, so sparing that factory leaves both unsignalled while
// capture is signalled.
TEST_F(KsDeviceFiltersTest, PinFormatEventSparesTheFiltersOfTheExceptedFactory) {
  Start();
  OpenAudioFilter capture(CaptureReference);
  OpenAudioFilter render(RenderReference);
  OpenAudioFilter secondRender(RenderReference);
  // What a starting render pin passes: its own filter. Every filter of that factory is spared.
  Context().RaisePinFormatChange(Platform::Ks::FilterOfHandle(render.filter));
  EXPECT_TRUE(capture.Signalled());
  EXPECT_FALSE(render.Signalled());
  EXPECT_FALSE(secondRender.Signalled());
}

// The excepted filter may close before the work item runs (its pin stopped and the client closed
// it); the work still spares that filter's factory and touches nothing of the closed filter.
TEST_F(KsDeviceFiltersTest, PinFormatEventAbovePassiveLevelRunsInAWorkItem) {
  Start();
  OpenAudioFilter capture(CaptureReference);
  OpenAudioFilter render(RenderReference);
  // A second render filter, opened only to be closed after the deferred raise.
  HANDLE closing = CreateFileW(InterfacePath(KSCATEGORY_AUDIO, RenderReference).c_str(), GENERIC_READ | GENERIC_WRITE,
                               0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(closing, INVALID_HANDLE_VALUE);
  {
    // At DISPATCH_LEVEL the raise is only queued as a work item.
    ScopedIrql dispatch(DISPATCH_LEVEL);
    Context().RaisePinFormatChange(Platform::Ks::FilterOfHandle(closing));
  }
  CloseHandle(closing);
  // Nothing is signalled until the pending work runs.
  EXPECT_FALSE(capture.Signalled());
  RunPending();
  EXPECT_TRUE(capture.Signalled());
  // The work still spares the render factory even though the filter it was given has been closed.
  EXPECT_FALSE(render.Signalled());
}

// After the stop with no filter open there are no factories; TransitionTo sets Started without
// going through plug and play, so only the factory build runs.
TEST_F(KsDeviceFiltersTest, FactoryBuildAbovePassiveLevelRunsInAWorkItemAndStaysBusyUntilThen) {
  Start();
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  Context().TransitionTo(PnpState::Started);
  {
    ScopedIrql dispatch(DISPATCH_LEVEL);
    // Above PASSIVE_LEVEL the build is queued, and the context reports it busy until the work item
    // finishes.
    Context().CreateAudioFilterFactories();
  }
  EXPECT_TRUE(Context().IsFactoryBuildBusy());
  EXPECT_EQ(ChildFactoryCount(device), 0u);
  RunPending();
  EXPECT_FALSE(Context().IsFactoryBuildBusy());
  // This build makes only the two audio factories, not the MIDI one.
  EXPECT_EQ(ChildFactoryCount(device), 2u);
}

// The registry's stream buffer switches the device through its engine double (configuration 7,
// rates 44100, 48000 and 96000, at 48000 now).
TEST_F(KsDeviceFiltersTest, RequestedRateIsAppliedThroughTheRegistryWhenStreamingStopsOnlyFromTheList) {
  Start();
  struct Case {
    ULONG requested;
    bool hold;
    ULONG state;
    std::vector<std::string> switches;
  };
  // Only a requested rate that is in the list, with no hold and the stream stopped, switches the
  // rate: 96000 is index 2 of 44100, 48000 and 96000, hence SetSampleRate(7, 2).
  const Case cases[] = {
      {88200, false, STREAM_STATE_STOPPED, {}},  // not in the list
      {96000, true, STREAM_STATE_STOPPED, {}},   // a pin is switching the rate itself
      {96000, false, STREAM_STATE_GONE, {}},     // stopped by force
      {96000, false, STREAM_STATE_STARTED, {}},
      {96000, false, STREAM_STATE_STOPPED, {"SetSampleRate(7, 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested) + (c.hold ? " held" : "") + " state " + std::to_string(c.state));
    // The double's call log is cleared per case so each case sees only its own switches.
    harness->bufferEngine.calls.clear();
    Context().SetRequestedAsioRate(c.requested);
    Context().SetRateChangeHold(c.hold);
    Context().OnStreamStateChanged(c.state);
    EXPECT_EQ(harness->bufferEngine.calls, c.switches);
  }
  // Only the last case switched, leaving the stream buffer at 96000.
  EXPECT_EQ(StreamRate(), 96000u);
  Context().SetRateChangeHold(false);
}

// The test driver with the driver's static control filter.
const KSDEVICE_DESCRIPTOR withControlFilter = {&testDispatch, 1, KestrelDeviceDescriptor().FilterDescriptors,
                                               KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS TestDriverWithControlFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &withControlFilter);
}

// A configuration rebuilt between every two readings: each reader of the current rate gives up
// after the same few rounds, and reads as before once the configuration holds still.
TEST_F(KsDeviceFiltersTest, ReadersOfTheCurrentRateGiveUpOnAConfigurationThatKeepsChanging) {
  // This test replaces the fixture's manager with one that removes by stopping first, and loads
  // the driver entry above.
  pnp = std::make_unique<PnpManager>(RemovalOrder::StopThenRemove);
  ASSERT_EQ(pnp->LoadDriver(TestDriverWithControlFilterEntry, u"KestrelUsb"), STATUS_SUCCESS);
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  HANDLE control = DriverOnKestrel::OpenControlFilter();
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  // Sends a KS property GET on the control filter and reports whether DeviceIoControl succeeded.
  auto get = [control](const GUID& set, ULONG id, void* answer, ULONG size) {
    KSPROPERTY request{set, id, KSPROPERTY_TYPE_GET};
    DWORD bytes = 0;
    return DeviceIoControl(control, IOCTL_KS_PROPERTY, &request, sizeof(request), answer, size, &bytes, nullptr) != 0;
  };
  struct Case {
    const char* reader;
    std::function<bool()> read;
  };
  const Case cases[] = {
      {"the control filter's rate state",
       [&] {
         SampleRateState state{};
         return get(DevicePropertySetId, DevicePropertySampleRateState, &state, sizeof(state));
       }},
      {"the ASIO buffer size limits",
       [&] {
         AsioBufferSizeLimits limits{};
         return get(AsioPropertySetId, AsioPropertyBufferSizeLimits, &limits, sizeof(limits));
       }},
      {"the configuration's rate for the wave formats", [&] { return Context().GetConfigurationSampleRate() != 0; }},
  };
  auto& model = static_cast<TestDevice&>(*Context().DeviceModel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    // While stale reads remain, each reader counts exactly ConfigurationReadAttempts rate-index
    // reads and then fails; with none left, the same reader succeeds.
    model.staleRateIndexReads = 100;
    model.rateIndexReads = 0;
    EXPECT_FALSE(c.read());
    EXPECT_EQ(model.rateIndexReads, ConfigurationReadAttempts);
    model.staleRateIndexReads = 0;
    EXPECT_TRUE(c.read());
  }
  CloseHandle(control);
}

TEST_F(KsDeviceFiltersTest, RequestedRateWaitsWhileAStreamClientRuns) {
  Start();
  StreamClientRegistry& registry = harness->streamClients;
  CaptureStreamClient* client = registry.CreateCaptureClient(nullptr);
  ASSERT_NE(client, nullptr);
  // A capture client with the configuration's format and set running is what holds the rate change
  // back.
  ASSERT_EQ(client->SetFormat(harness->streamConfiguration.block, 64, 3, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry.SetClientRunning(client, true), S_OK);
  harness->bufferEngine.calls.clear();
  Context().SetRequestedAsioRate(96000);
  Context().OnStreamStateChanged(STREAM_STATE_STOPPED);
  EXPECT_EQ(harness->bufferEngine.calls, std::vector<std::string>{});
  // The stream buffer stays at 48000, and the engine double saw no switch.
  EXPECT_EQ(StreamRate(), 48000u);
  EXPECT_EQ(registry.RemoveCaptureClient(client), S_OK);
}

// The registry reports the stream buffer's state changes to the device context, which raises the
// device event on the control filters; after the device goes the registry tells nobody.
TEST_F(KsDeviceFiltersTest, TheContextIsTheRegistrysDeviceListenerWhileItLives) {
  Start();
  Context().SetRequestedAsioRate(96000);
  harness->bufferEngine.calls.clear();
  harness->streamBuffer.Stop(false);
  EXPECT_EQ(harness->bufferEngine.calls, std::vector<std::string>{"SetSampleRate(7, 2)"})
      << "the registry passed the stop on to the context";
  Context().SetRequestedAsioRate(44100);
  // Removal unhooks the context from the registry, so the pending 44100 request is never applied.
  ASSERT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
  harness->bufferEngine.calls.clear();
  harness->streamBuffer.Stop(false);
  EXPECT_EQ(harness->bufferEngine.calls, std::vector<std::string>{}) << "the context that went is told nothing";
}

// Only changes that move the running count between zero and one raise the event, and the render
// pin's factory is always spared.
TEST_F(KsDeviceFiltersTest, PinStateChangeRaisesTheFormatEventForTheFirstAndLastRunningClient) {
  Start();
  UseRates({44100, 48000});
  StreamClientRegistry& registry = harness->streamClients;
  CaptureStreamClient* clients[2] = {registry.CreateCaptureClient(nullptr), registry.CreateCaptureClient(nullptr)};
  for (CaptureStreamClient* client : clients) {
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->SetFormat(harness->streamConfiguration.block, 64, 3, 0, 0, 0, 0), S_OK);
  }
  OpenAudioFilter capture(CaptureReference);
  OpenAudioFilter render(RenderReference);
  // The pin is created at the configuration's current rate, the only rate a proposal may use here.
  OpenStreamingPin renderPin(render.filter, Context().GetConfigurationSampleRate());
  PKSPIN pin = Platform::Ks::PinOfHandle(renderPin.pin);
  ASSERT_NE(pin, nullptr);
  struct Step {
    CaptureStreamClient* client;
    bool starting;
    bool raised;
  };
  const Step steps[] = {
      {clients[0], true, true},    // the first client runs
      {clients[1], true, false},   // a second one
      {clients[1], false, false},  // one still runs
      {clients[0], false, true},   // the last one stopped
  };
  for (const Step& step : steps) {
    // The trace shows the running count before this step's change.
    SCOPED_TRACE(std::string(step.starting ? "start" : "stop") + " with " +
                 std::to_string(registry.GetRunningCount()) + " running");
    // The running count is updated first, then the context is told of the pin's state change.
    ASSERT_GE(registry.SetClientRunning(step.client, step.starting), 0);
    Context().OnPinStateChange(step.starting, pin);
    EXPECT_EQ(capture.Signalled(), step.raised);
    EXPECT_FALSE(render.Signalled()) << "the pin's own filter is spared";
  }
  for (CaptureStreamClient* client : clients) EXPECT_EQ(registry.RemoveCaptureClient(client), S_OK);
}

// With a filter still open after removal, KS objects stay alive until that filter is closed.
TEST_F(KsDeviceFiltersTest, RemovalWithAFilterOpenLeavesNothingAfterTheLastClose) {
  Start();
  auto open = std::make_unique<OpenAudioFilter>(CaptureReference);
  ASSERT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
  EXPECT_GT(Platform::Ks::LiveObjectCount(), 0u);
  open.reset();
  EXPECT_EQ(Platform::Ks::LiveObjectCount(), 0u);
  // The pool check of the fixture's teardown shows every tag back where it was.
}

// ---- proposed data formats ----

struct Proposal {
  KSDATAFORMAT format;
  WAVEFORMATEXTENSIBLE wave;
};

// FormatSize covers the extensible structure only for the extensible tag, which also gets cbSize
// 22. For example, 4 channels of 32 bits give a block of 16 bytes and a byte rate of 16 × rate.
Proposal PcmProposal(USHORT tag, USHORT channels, ULONG rate, USHORT bits) {
  Proposal p{};
  p.format.FormatSize = tag == WAVE_FORMAT_EXTENSIBLE ? sizeof(Proposal) : sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  p.format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  p.format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  p.format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  p.wave.Format.wFormatTag = tag;
  p.wave.Format.nChannels = channels;
  p.wave.Format.nSamplesPerSec = rate;
  p.wave.Format.wBitsPerSample = bits;
  p.wave.Format.nBlockAlign = static_cast<USHORT>(channels * bits / 8);
  p.wave.Format.nAvgBytesPerSec = p.wave.Format.nBlockAlign * rate;
  p.wave.Format.cbSize = tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0;
  p.wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return p;
}

// Sends a SET of the proposed format for the pin. A buffer shorter than the proposal receives only
// its leading bytes, and a failure returns the thread's last error.
DWORD Propose(HANDLE filter, ULONG pinId, const Proposal& proposal, ULONG dataBytes = sizeof(Proposal)) {
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET}, pinId, 0};
  std::vector<unsigned char> data(dataBytes);
  std::memcpy(data.data(), &proposal, std::min<size_t>(dataBytes, sizeof(proposal)));
  DWORD returned = 0;
  if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), data.data(), dataBytes, &returned,
                      nullptr)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

TEST_F(KsDeviceFiltersTest, ProposedFormatsTakeStereoOrTheEndpointsChannelsAtAWholeBlock) {
  Start();
  OpenAudioFilter render(RenderReference);  // pin 0 streams 4 channels; pin 1 is the bridge
  // Before Windows 8 (the stand-in's system) only the current rate may be proposed.
  ASSERT_LT(Context().GetNtddiVersion(), 0x06020000);
  const ULONG rate = Context().GetConfigurationSampleRate();
  ASSERT_NE(rate, 0u);
  // 96000 must be supported so that refusing it shows the check is against the current rate, not
  // the supported list.
  ASSERT_TRUE(Context().IsSampleRateSupported(96000));
  struct Case {
    const char* name;
    ULONG pinId;
    Proposal proposal;
    DWORD expected;
  };
  std::vector<Case> cases = {
      {"16-bit stereo", 0, PcmProposal(WAVE_FORMAT_PCM, 2, rate, 16), ERROR_SUCCESS},
      {"32-bit stereo", 0, PcmProposal(WAVE_FORMAT_PCM, 2, rate, 32), ERROR_SUCCESS},
      {"24-bit stereo", 0, PcmProposal(WAVE_FORMAT_PCM, 2, rate, 24), ERROR_NO_MATCH},
      {"PCM tag with 4 channels", 0, PcmProposal(WAVE_FORMAT_PCM, 4, rate, 16), ERROR_NO_MATCH},
      {"extensible, the endpoint's 4 channels", 0, PcmProposal(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32), ERROR_SUCCESS},
      {"extensible, 8 channels", 0, PcmProposal(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32), ERROR_NO_MATCH},
      {"a rate the device lacks", 0, PcmProposal(WAVE_FORMAT_PCM, 2, 12345, 16), ERROR_NO_MATCH},
      {"a supported rate other than the current one", 0, PcmProposal(WAVE_FORMAT_PCM, 2, 96000, 16), ERROR_NO_MATCH},
      {"the bridge pin", 1, PcmProposal(WAVE_FORMAT_EXTENSIBLE, 2, rate, 16), ERROR_NO_MATCH},
      {"a pin beyond the filter's", 7, PcmProposal(WAVE_FORMAT_EXTENSIBLE, 2, rate, 16), ERROR_NO_MATCH},
  };
  Proposal wideBlock = PcmProposal(WAVE_FORMAT_PCM, 2, rate, 16);
  // Stereo at 16 bits needs a 4-byte block; 6 exceeds it, and the byte rate is made consistent
  // with 6 so only the block is wrong.
  wideBlock.wave.Format.nBlockAlign = 6;
  wideBlock.wave.Format.nAvgBytesPerSec = 6 * rate;
  cases.push_back({"block align beyond channels x sample bytes", 0, wideBlock, ERROR_NO_MATCH});
  Proposal byteRate = PcmProposal(WAVE_FORMAT_PCM, 2, rate, 16);
  // One byte per second more than block × rate.
  byteRate.wave.Format.nAvgBytesPerSec += 1;
  cases.push_back({"byte rate other than block x rate", 0, byteRate, ERROR_NO_MATCH});
  Proposal shortExtra = PcmProposal(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32);
  // Fewer extra bytes than the 22 the extensible format needs.
  shortExtra.wave.Format.cbSize = 10;
  cases.push_back({"extensible with 10 extra bytes", 0, shortExtra, ERROR_NO_MATCH});
  Proposal shortFormat = PcmProposal(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32);
  shortFormat.format.FormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
  cases.push_back({"extensible in a format of a plain wave format's size", 0, shortFormat, ERROR_NO_MATCH});
  Proposal bare = PcmProposal(WAVE_FORMAT_PCM, 2, rate, 24);
  // Only the KSDATAFORMAT is counted, so the 24-bit wave behind it, which would be refused, is
  // never read and the proposal passes.
  bare.format.FormatSize = sizeof(KSDATAFORMAT);
  cases.push_back({"no wave format at all", 0, bare, ERROR_SUCCESS});
  Proposal video = PcmProposal(WAVE_FORMAT_PCM, 2, rate, 16);
  // The major format is set to a GUID other than the audio type.
  video.format.MajorFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
  cases.push_back({"not audio", 0, video, ERROR_NO_MATCH});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Propose(render.filter, c.pinId, c.proposal), c.expected);
  }
}

// The same extensible proposal passes with the full buffer but is refused when the buffer is
// shorter than its FormatSize.
TEST_F(KsDeviceFiltersTest, AProposedFormatLongerThanTheCallersBufferIsRefused) {
  Start();
  OpenAudioFilter render(RenderReference);
  const Proposal extensible = PcmProposal(WAVE_FORMAT_EXTENSIBLE, 4, Context().GetConfigurationSampleRate(), 32);
  EXPECT_EQ(Propose(render.filter, 0, extensible), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Propose(render.filter, 0, extensible, sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX)),
            static_cast<DWORD>(ERROR_NO_MATCH));
}

TEST_F(KsDeviceFiltersTest, DigitalFormatsAreProposedOnlyToASecondRenderPin) {
  Start();
  OpenAudioFilter render(RenderReference);
  Proposal digital = PcmProposal(WAVE_FORMAT_PCM, 2, Context().GetConfigurationSampleRate(), 16);
  // Only the subformat differs from an acceptable 16-bit stereo proposal.
  digital.format.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  // The Kestrel's render filter has one streaming pin; pin 1 is its bridge pin, which flows out.
  EXPECT_EQ(Propose(render.filter, 0, digital), static_cast<DWORD>(ERROR_NO_MATCH));
  EXPECT_EQ(Propose(render.filter, 1, digital), static_cast<DWORD>(ERROR_NO_MATCH));
}

// ---- MIDI factories ----

struct MidiFactoryCall {
  ULONG kind;
  LONG render;
  LONG capture;
  bool operator==(const MidiFactoryCall&) const = default;
};
// Filled by RecordMidiFactory in place of real factory creation, and cleared per case.
std::vector<MidiFactoryCall> midiCalls;

NTSTATUS RecordMidiFactory(KsDeviceContext&, ULONG kind, LONG render, LONG capture) {
  midiCalls.push_back({kind, render, capture});
  return STATUS_SUCCESS;
}

TEST_F(KsDeviceFiltersTest, MidiFactoriesFollowThePortGroups) {
  Start();
  struct Case {
    const char* name;
    std::vector<LONG> renderGroups;
    std::vector<LONG> captureGroups;
    std::vector<MidiFactoryCall> expected;
  };
  // Kind 2 pairs a render port and a capture port, kind 1 is render only and kind 0 capture only;
  // -1 means no port. With groups {5} and {2, 5, 5}, render 0 pairs with capture 1, capture 0
  // stands alone and capture 2 gets nothing.
  const Case cases[] = {
      {"shared group", {3}, {3}, {{2, 0, 0}}},
      {"hidden capture port", {}, {-201}, {}},
      {"render alone and capture alone", {0}, {1}, {{1, 0, -1}, {0, -1, 0}}},
      {"two captures share the render's group: the first pairs", {5}, {2, 5, 5}, {{2, 0, 1}, {0, -1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies of the groups give the block arrays that outlive the planning call.
    std::vector<LONG> render = c.renderGroups;
    std::vector<LONG> capture = c.captureGroups;
    MidiConfigurationBlock block{};
    block.NumRenderPorts = static_cast<ULONG>(render.size());
    block.RenderPortGroupIDs = render.data();
    block.NumCapturePorts = static_cast<ULONG>(capture.size());
    block.CapturePortGroupIDs = capture.data();
    midiCalls.clear();
    KsDeviceContext::PlanMidiFilterFactories(block, Context(), RecordMidiFactory);
    EXPECT_EQ(midiCalls, c.expected);
  }
}

// ---- the control-filter list ----

struct CountingClient : ControlFilterClient {
  bool IsAsioClientRunning() override { return running; }
  void SignalNotification() override { ++signals; }
  bool running = false;
  int signals = 0;
};

// A walk started inside another visits both filters for each outer visit, 2 × 2 = 4; unregistering
// the running client turns IsAnyAsioClientRunning false.
TEST_F(KsDeviceFiltersTest, ControlFilterWalksNest) {
  Start();
  KSFILTER first{};
  KSFILTER second{};
  CountingClient clients[2];
  ASSERT_TRUE(Context().RegisterControlFilter(&first, &clients[0]));
  ASSERT_TRUE(Context().RegisterControlFilter(&second, &clients[1]));
  int inner = 0;
  Context().ForEachControlFilter([&](PKSFILTER, ControlFilterClient*) {
    Context().ForEachControlFilter([&](PKSFILTER, ControlFilterClient*) { ++inner; });
  });
  EXPECT_EQ(inner, 4);
  clients[1].running = true;
  EXPECT_TRUE(Context().IsAnyAsioClientRunning());
  Context().UnregisterControlFilter(&second);
  EXPECT_FALSE(Context().IsAnyAsioClientRunning());
  Context().UnregisterControlFilter(&first);
}

// Close waits for a walk that is calling out to the closing filter, with real threads.
TEST_F(KsDeviceFiltersTest, ControlFilterCloseWaitsForWalksUnderWay) {
  Start();
  KSFILTER closing{};
  CountingClient client;
  ASSERT_TRUE(Context().RegisterControlFilter(&closing, &client));
  std::promise<void> walkInside;
  std::promise<void> letWalkEnd;
  std::atomic<bool> walkEnded{false};
  std::atomic<bool> closeReturned{false};
  // The walk runs at DISPATCH_LEVEL and blocks inside its callback on the filter being closed.
  std::thread walker([&] {
    ScopedIrql dispatch(DISPATCH_LEVEL);
    Context().ForEachControlFilter([&](PKSFILTER filter, ControlFilterClient*) {
      EXPECT_EQ(filter, &closing);
      walkInside.set_value();
      letWalkEnd.get_future().wait();
      // The node and the filter must still be whole here.
      EXPECT_FALSE(closeReturned.load());
    });
    walkEnded = true;
  });
  walkInside.get_future().wait();
  // The close starts only once the walk is inside the callback.
  std::thread closer([&] {
    Context().UnregisterControlFilter(&closing);
    closeReturned = true;
  });
  // Once a new walk no longer sees the filter, the close has marked it and waits for the walk.
  client.running = true;
  while (Context().IsAnyAsioClientRunning()) std::this_thread::yield();
  // Only now may the walk finish, and the check inside it confirms the close had not returned yet.
  letWalkEnd.set_value();
  walker.join();
  closer.join();
  EXPECT_TRUE(closeReturned.load());
}

}  // namespace
