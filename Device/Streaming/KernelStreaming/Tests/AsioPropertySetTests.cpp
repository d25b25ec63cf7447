// The ASIO property set as a host's driver speaks it: the driver over the simulated Kestrel, the
// control filter opened by its interface, host buffers from VirtualAlloc, switch events from
// CreateEvent, every request through DeviceIoControl, as a 64-bit and as a 32-bit caller. Time is
// virtual and stepped a millisecond at a time; the host serves a switch between steps.
#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/AsioBufferClient.h"
#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/KernelStreaming/Testing/AsioTestHost.h"
#include "Device/Streaming/KernelStreaming/Tests/BadHostPointers.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Kernel;
using AsioTesting::AsioTestHost;
namespace Clock = Platform::Clock;

// Each test gets the whole driver started over a simulated device with loopback on, plus hosts
// made through Host(). TearDown destroys the hosts before stopping the driver, then requires that
// no object reference is left.
class AsioPropertySetTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    // Loopback lets the input carry back what was played, which Compare checks in the streaming
    // test.
    driver.simulated->SetLoopback(true);
  }

  void TearDown() override {
    // The hosts are cleared before Stop, so none of them outlives the driver it talks to.
    hosts.clear();
    driver.Stop();
    EXPECT_EQ(ReferencedObjectCount(), 0u);
    // Puts back the widths the parameterized test may have set, so the next test starts as a
    // 64-bit caller.
    Platform::Ks::SetThreadIs32Bit(false);
    Platform::Win32::SetProcessIs32Bit(false);
    KernelTest::TearDown();
  }

  AsioTestHost& Host() {
    // Each host is held by a unique_ptr, so the returned reference stays valid as more hosts are
    // added.
    hosts.push_back(std::make_unique<AsioTestHost>());
    return *hosts.back();
  }

  // Steps virtual time until the host has served `switches` switches (or a second has passed
  // without one).
  static void RunSwitches(AsioTestHost& host, ULONG switches) {
    // idle counts steps in a row with nothing served; any served switch resets it, so 1000 idle
    // virtual milliseconds end the loop.
    ULONG idle = 0;
    while (host.Switches().size() < switches && idle < 1000) {
      AdvanceTimeMs(1);
      idle = host.Serve() ? 0 : idle + 1;
    }
  }

  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(driver.device->Context); }
  StreamingDevice& Model() const { return *Context().DeviceModel(); }
  // Reaches the driver-side client behind a host's filter handle, so tests can raise its flags or
  // inspect it directly.
  static AsioBufferClient& ClientOf(const AsioTestHost& host) {
    return ControlFilter::FromFilter(Platform::Ks::FilterOfHandle(host.Filter()))->AsioClient();
  }

  DriverOnKestrel driver;
  std::vector<std::unique_ptr<AsioTestHost>> hosts;
};

// ---- what must work ----

class AsioStreamingTest : public AsioPropertySetTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AsioStreamingTest, ThousandSwitchesAlternateAndBringTheOutputBackBitForBit) {
  // The parameter sets both the thread and the process width: true runs the test as a 32-bit
  // caller.
  Platform::Ks::SetThreadIs32Bit(GetParam());
  Platform::Win32::SetProcessIs32Bit(GetParam());
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 1000);
  ASSERT_EQ(host.Switches().size(), 1000u);
  for (size_t i = 0; i < host.Switches().size(); ++i) {
    // Switches alternate starting with event 1, and switch i is reported at (i+1)*Frames: switch 0
    // at Frames, switch 1 at 2*Frames.
    ASSERT_EQ(host.Switches()[i].Event, i % 2 == 0 ? 1u : 0u) << "switch " << i;
    ASSERT_EQ(host.Switches()[i].Position, (i + 1) * AsioTestHost::Frames) << "switch " << i;
  }
  EXPECT_EQ(host.FailedBufferDones(), 0u);
  // Preset to all ones, so a Get that writes nothing cannot pass as zero flags.
  ULONG flags = 0xFFFFFFFF;
  ASSERT_EQ(host.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, 0u);
  const AsioTestHost::Comparison loop = host.Compare();
  // A negative latency means the played output was never found in the input.
  ASSERT_GE(loop.Latency, 0) << "the output never came back";
  // At least 900 of the 1000 switches' frames must be compared, which leaves room for the latency
  // before the output comes back.
  EXPECT_GE(loop.FramesCompared, 900u * AsioTestHost::Frames);
  EXPECT_EQ(loop.Mismatches, 0u) << "of " << loop.FramesCompared << " frames after a latency of " << loop.Latency;
  EXPECT_EQ(loop.SilentChannelsWithData, 0u) << "inputs without an output behind them stay silent";
  ASSERT_EQ(host.Set(AsioPropertyStop), ERROR_SUCCESS);
  // Preset to 1, so the zero must come from the driver.
  ULONG running = 1;
  ASSERT_EQ(host.Get(AsioPropertyRunning, &running), ERROR_SUCCESS);
  EXPECT_EQ(running, 0u);
}

// Names the instances From32Bit for true and From64Bit for false.
INSTANTIATE_TEST_SUITE_P(CallerWidths, AsioStreamingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "From32Bit" : "From64Bit"; });

// ---- buffers, notifications and the device's answers ----

TEST_F(AsioPropertySetTest, InputTableTwiceFailsOutputTableTwiceKeepsTheFirstMapping) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  host.AllocateBuffers(AsioTestHost::Frames);
  ASSERT_EQ(host.Map(AsioPropertyMapInputBuffers, host.Table(true)), ERROR_SUCCESS);
  // After the input table, one locked MDL per half, so two per input channel.
  const size_t inputHalves = LockedMdlCount();
  EXPECT_EQ(inputHalves, 2u * AsioTestHost::Inputs);
  // A second input table is refused, while a second output table below succeeds without locking
  // anything more.
  EXPECT_EQ(host.Map(AsioPropertyMapInputBuffers, host.Table(true)), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_EQ(host.Map(AsioPropertyMapOutputBuffers, host.Table(false)), ERROR_SUCCESS);
  const size_t allHalves = LockedMdlCount();
  EXPECT_EQ(allHalves, inputHalves + 2u * AsioTestHost::Outputs);
  EXPECT_EQ(host.Map(AsioPropertyMapOutputBuffers, host.Table(false)), ERROR_SUCCESS);
  EXPECT_EQ(LockedMdlCount(), allHalves) << "the second output table maps nothing";
  EXPECT_EQ(host.Set(AsioPropertyReleaseInputBuffers), ERROR_SUCCESS);
  EXPECT_EQ(host.Set(AsioPropertyReleaseOutputBuffers), ERROR_SUCCESS);
  // Releasing both sides unlocks every half.
  EXPECT_EQ(LockedMdlCount(), 0u);
}

TEST_F(AsioPropertySetTest, UnreadStatusFlagFailsBufferDoneAndIsAnsweredOnce) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 4);
  ASSERT_EQ(host.FailedBufferDones(), 0u);
  // What the stream client reports when an output sub-buffer cannot be written.
  ClientOf(host).AddStatusFlags(CLIENT_STATUS_RENDER_FAILED);
  // While a flag is set and not yet read, BufferDone fails.
  EXPECT_EQ(host.Set(AsioPropertyBufferDone), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ULONG flags = 0;
  // The first read returns the flag raised on the client.
  ASSERT_EQ(host.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, CLIENT_STATUS_RENDER_FAILED);
  ASSERT_EQ(host.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, 0u) << "read and cleared";
}

TEST_F(AsioPropertySetTest, ChannelInformationNamesEachChannelWithItsGroupOrdinal) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  StreamConfigurationBlock block{};
  Model().GetAudioConfiguration(&block);
  for (bool input : {true, false}) {
    // The expected ordinals come from the model's own audio configuration, one pass for capture
    // and one for render.
    const ULONG count = static_cast<ULONG>(input ? block.CaptureChannelCount : block.RenderChannelCount);
    const LONG* codes = input ? block.CaptureGroupCodes : block.RenderGroupCodes;
    const ULONG id = input ? AsioPropertyInputChannel : AsioPropertyOutputChannel;
    ULONG ordinal = 0;
    for (ULONG c = 0; c < count; ++c) {
      SCOPED_TRACE(std::to_string(input) + " channel " + std::to_string(c));
      // The ordinal goes up each time the group code differs from the previous channel's: codes
      // 5,5,7,7,9 give ordinals 0,0,1,1,2.
      if (c > 0 && codes[c] != codes[c - 1]) ++ordinal;
      AsioChannelInformation record{};
      ASSERT_EQ(host.Get(id, &record, static_cast<LONG>(c)), ERROR_SUCCESS);
      EXPECT_EQ(record.GroupOrdinal, ordinal);
      EXPECT_NE(record.Name[0], 0);
      const std::u16string name(record.Name);
      // Names are not empty, have at most 32 characters, and the rest of the 64-character field is
      // zeros.
      EXPECT_LE(name.size(), 32u);
      for (size_t i = name.size(); i < 64; ++i) EXPECT_EQ(record.Name[i], 0) << i;
    }
    AsioChannelInformation past{};
    // The index one past the last channel is refused.
    EXPECT_EQ(host.Get(id, &past, static_cast<LONG>(count)), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
}

TEST_F(AsioPropertySetTest, LimitsLatenciesAndClockSourcesAnswerFromTheDevice) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.SetBufferSize(AsioTestHost::Frames), ERROR_SUCCESS);
  AsioBufferSizeLimits limits{};
  ASSERT_EQ(host.Get(AsioPropertyBufferSizeLimits, &limits), ERROR_SUCCESS);
  EXPECT_GT(limits.Minimum, 0u);
  EXPECT_LE(limits.Minimum, AsioTestHost::Frames);
  EXPECT_GE(limits.Maximum, AsioTestHost::Frames);
  EXPECT_EQ(limits.Preferred, AsioTestHost::Frames) << "the driver-wide default a filter without owner set";
  AsioLatencies latencies{};
  ASSERT_EQ(host.Get(AsioPropertyLatencies, &latencies), ERROR_SUCCESS);
  // Each latency is larger than one buffer of frames.
  EXPECT_GT(latencies.Input, AsioTestHost::Frames);
  EXPECT_GT(latencies.Output, AsioTestHost::Frames);
  AsioClockSourceList sources{};
  ASSERT_EQ(host.Get(AsioPropertyClockSources, &sources), ERROR_SUCCESS);
  ASSERT_EQ(sources.Count, 1u);
  EXPECT_STREQ(sources.Entries[0].Name, "Internal");
  EXPECT_EQ(sources.Entries[0].IsCurrent, 1);
  // Every id in this list is refused for both Get and Set.
  for (ULONG id : {AsioPropertyRefused}) {
    ULONG value = 0;
    EXPECT_EQ(host.Get(id, &value), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(host.Set(id, value), static_cast<DWORD>(ERROR_GEN_FAILURE));
  }
  const ULONG rate = Model().GetSampleRate();
  // CanSampleRate accepts the model's current rate and refuses 12345.
  EXPECT_EQ(host.Set(AsioPropertyCanSampleRate, rate), ERROR_SUCCESS);
  EXPECT_EQ(host.Set(AsioPropertyCanSampleRate, 12345u), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(AsioPropertySetTest, SizeTheDeviceCannotUseIsRefused) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  // A size of Frames + 1 is refused, and the refusal leaves no default behind.
  EXPECT_EQ(host.SetBufferSize(AsioTestHost::Frames + 1), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ULONG frames = 1;
  ASSERT_EQ(host.Request(DevicePropertySetId, DevicePropertyBufferSize, KSPROPERTY_TYPE_GET, &frames, sizeof(frames)),
            ERROR_SUCCESS);
  EXPECT_EQ(frames, 0u) << "no default has been set";
}

TEST_F(AsioPropertySetTest, DefaultSizeFromAFilterWithoutOwnerFlagsEveryClient) {
  // The first host's ReleaseSwitchEvents makes it its client's owner. The second host, which has
  // no owner, then sets the default size, and every client, the owner included, sees
  // DEFAULT_SIZE_CHANGED.
  AsioTestHost& first = Host();
  AsioTestHost& second = Host();
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(second.Open());
  ASSERT_EQ(first.Set(AsioPropertyReleaseSwitchEvents), ERROR_SUCCESS) << "the first becomes its client's owner";
  ASSERT_EQ(second.SetBufferSize(AsioTestHost::Frames), ERROR_SUCCESS);
  for (AsioTestHost* host : {&first, &second}) {
    ULONG flags = 0;
    ASSERT_EQ(host->Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
    EXPECT_EQ(flags, ASIO_STATUS_DEFAULT_SIZE_CHANGED);
  }
  ULONG frames = 0;
  ASSERT_EQ(first.Request(DevicePropertySetId, DevicePropertyBufferSize, KSPROPERTY_TYPE_GET, &frames, sizeof(frames)),
            ERROR_SUCCESS);
  EXPECT_EQ(frames, AsioTestHost::Frames) << "an owner without a size of its own uses the default";
  // A size set by an owner stays with its own client: the driver-wide default remains Frames and
  // the other host gets no new flag.
  ASSERT_EQ(first.SetBufferSize(2 * AsioTestHost::Frames), ERROR_SUCCESS);
  EXPECT_EQ(static_cast<KsDeviceContext*>(driver.device->Context)->DefaultAsioBufferSize(), AsioTestHost::Frames)
      << "an owner sets its own size only";
  ULONG flags = 0;
  ASSERT_EQ(second.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
  // Zero here also shows that reading the flags in the loop above cleared them.
  EXPECT_EQ(flags, 0u);
}

TEST_F(AsioPropertySetTest, NotificationPendsUntilCompletedOrTheFilterCloses) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  // The same host runs twice: first the notification is completed, then a new one pends and the
  // filter is closed under it.
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "completed" : "closed");
    std::atomic<DWORD> answer{0xFFFFFFFF};
    // The pend blocks, so it runs on its own thread; answer keeps 0xFFFFFFFF until the request
    // returns.
    std::thread waiter([&host, &answer] {
      unsigned char data[24] = {};
      answer = host.Get(AsioPropertyPendNotification, &data);
    });
    AsioBufferClient& client = ClientOf(host);
    while (!client.HasPendingNotification()) std::this_thread::yield();
    EXPECT_EQ(answer.load(), 0xFFFFFFFFu) << "still waiting";
    if (complete) {
      EXPECT_EQ(host.Set(AsioPropertyCompleteNotification), ERROR_SUCCESS);
    } else {
      host.Close();
    }
    waiter.join();
    // Completing it returns success, while closing the filter aborts it.
    EXPECT_EQ(answer.load(), complete ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
}

TEST_F(AsioPropertySetTest, TwoFiltersStreamAtOnce) {
  AsioTestHost& first = Host();
  AsioTestHost& second = Host();
  for (AsioTestHost* host : {&first, &second}) {
    ASSERT_TRUE(host->Open());
    ASSERT_EQ(host->Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
    ASSERT_EQ(host->Set(AsioPropertyStart), ERROR_SUCCESS);
  }
  // 2000 virtual milliseconds, with each host served once per step in turn.
  for (int step = 0; step < 2000; ++step) {
    AdvanceTimeMs(1);
    first.Serve();
    second.Serve();
  }
  for (AsioTestHost* host : {&first, &second}) {
    // Each host must reach at least 300 switches, and its events must alternate on their own.
    ASSERT_GE(host->Switches().size(), 300u);
    for (size_t i = 0; i < host->Switches().size(); ++i) {
      ASSERT_EQ(host->Switches()[i].Event, i % 2 == 0 ? 1u : 0u) << "switch " << i;
    }
    EXPECT_EQ(host->FailedBufferDones(), 0u);
  }
  ASSERT_EQ(first.Set(AsioPropertyStop), ERROR_SUCCESS);
  // The context counts as running while any one client still runs.
  EXPECT_TRUE(Context().IsAnyAsioClientRunning()) << "the second still runs";
  ASSERT_EQ(second.Set(AsioPropertyStop), ERROR_SUCCESS);
  EXPECT_FALSE(Context().IsAnyAsioClientRunning());
}

TEST_F(AsioPropertySetTest, UnplugMidStreamSetsTheNotificationEventAndCloseReleasesEverything) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  // A manual-reset event, so its set state stays until the single check below.
  HANDLE notification = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The handle travels as 64 bits whatever the caller's width.
  ULONGLONG handle = reinterpret_cast<ULONG_PTR>(notification);
  ASSERT_EQ(host.Request(DevicePropertySetId, DevicePropertyRegisterNotification, KSPROPERTY_TYPE_SET, &handle,
                         sizeof(handle)),
            ERROR_SUCCESS);
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 20);
  // The device leaves the bus first and PnP then reports the surprise removal; by the time that
  // returns, the registered event must be set.
  driver.controller.Unplug(driver.physical);
  driver.pnp.SurpriseRemove(driver.device);
  EXPECT_EQ(WaitForSingleObject(notification, 0), WAIT_OBJECT_0);
  // Serving the host after removal must go on without a hang, and BufferDone then fails.
  for (int step = 0; step < 100; ++step) {
    AdvanceTimeMs(1);
    host.Serve();
  }
  EXPECT_EQ(host.Set(AsioPropertyBufferDone), static_cast<DWORD>(ERROR_GEN_FAILURE));
  host.Close();
  CloseHandle(notification);
  // Closing after removal still unlocks every half and drops every reference.
  EXPECT_EQ(LockedMdlCount(), 0u);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

TEST_F(AsioPropertySetTest, ClosingWhileRunningReleasesEverything) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 10);
  ASSERT_TRUE(Context().IsAnyAsioClientRunning());
  // Closing without a Stop must stop the client itself and give everything back.
  host.Close();
  EXPECT_EQ(LockedMdlCount(), 0u);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  // The registry's running count returns to zero as well.
  EXPECT_EQ(Context().StreamClients()->GetRunningCount(), 0);
}


// ---- bad input ----

TEST_F(AsioPropertySetTest, HalvesThatAreNotTheCallersWritableMemoryStayUnmapped) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  // A half's length: Frames samples at AsioBytesPerSample bytes each.
  constexpr ULONG Bytes = AsioTestHost::Frames * AsioBytesPerSample;
  char* writable = static_cast<char*>(VirtualAlloc(nullptr, Bytes, MEM_COMMIT, PAGE_READWRITE));
  const AsioTesting::BadHostPointers bad(Bytes);
  for (const AsioTesting::BadHostPointers::Case& c : bad.Cases()) {
    SCOPED_TRACE(c.what);
    AsioBufferTable table{};
    table.BytesPerHalf = Bytes;
    table.Channels[0].Half[0] = writable;
    // The bad pointer sits at channel 1's second half, beside one good half on channel 0.
    table.Channels[1].Half[1] = c.pointer;
    EXPECT_EQ(host.Map(AsioPropertyMapInputBuffers, AsioTestHost::Encode(table)), ERROR_SUCCESS)
        << "a half that cannot be locked does not fail the table";
    // Only the good half is locked.
    EXPECT_EQ(LockedMdlCount(), 1u);
    EXPECT_EQ(host.Set(AsioPropertyReleaseInputBuffers), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  EXPECT_TRUE(bad.KernelMemoryUntouched());
  VirtualFree(writable, 0, MEM_RELEASE);
}

TEST_F(AsioPropertySetTest, RefusesBytesPerHalfTheDeviceCannotTake) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  host.AllocateBuffers(AsioTestHost::Frames);
  StreamConfigurationBlock block{};
  Model().GetAudioConfiguration(&block);
  // Each value is refused: zero; 2 and Frames*4-1, which are not multiples of 4; one frame over
  // MaxBufferFrames at 4 bytes a frame; and a value just under 4 GB.
  for (ULONG bytes : {0u, 2u, AsioTestHost::Frames * 4 - 1, 4 * block.MaxBufferFrames + 4, 0xFFFFFFFCu}) {
    SCOPED_TRACE(bytes);
    std::vector<unsigned char> table = host.Table(true);
    // Only BytesPerHalf is overwritten in the encoded native table, so its pointers stay valid.
    std::memcpy(&table[offsetof(AsioBufferTable, BytesPerHalf)], &bytes, sizeof(bytes));
    EXPECT_EQ(host.Map(AsioPropertyMapInputBuffers, table), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  std::vector<unsigned char> shortTable = host.Table(true);
  // Cut down to the length of the 32-bit layout while the caller is 64-bit.
  shortTable.resize(sizeof(AsioBufferTable32));
  EXPECT_NE(host.Map(AsioPropertyMapInputBuffers, shortTable), ERROR_SUCCESS) << "260 bytes from a 64-bit caller";
  EXPECT_EQ(LockedMdlCount(), 0u);
}

TEST_F(AsioPropertySetTest, StartIsRefusedUnlessBothSwitchEventsAreReferenced) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.SetBufferSize(AsioTestHost::Frames), ERROR_SUCCESS);
  host.AllocateBuffers(AsioTestHost::Frames);
  ASSERT_EQ(host.Map(AsioPropertyMapInputBuffers, host.Table(true)), ERROR_SUCCESS);
  ASSERT_EQ(host.Map(AsioPropertyMapOutputBuffers, host.Table(false)), ERROR_SUCCESS);
  // An auto-reset event, used as the one good handle in every case.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Case {
    const char* what;
    HANDLE first;
    HANDLE second;
  };
  // Each case pairs one handle that cannot be referenced as an event with the good one, with the
  // bad handle in either position.
  const Case cases[] = {
      {"no second event", event, nullptr},
      {"a handle that is not an event", host.Filter(), event},
      {"a handle that names nothing", reinterpret_cast<HANDLE>(0x7FFF0000), event},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Registration succeeds even when a reference fails, so the failure shows only at Start.
    ASSERT_EQ(host.RegisterHandles(c.first, c.second), ERROR_SUCCESS) << "a reference that fails is not reported";
    EXPECT_EQ(host.Set(AsioPropertyStart), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_FALSE(Context().IsAnyAsioClientRunning());
    // The one good event stays referenced until ReleaseSwitchEvents drops it.
    EXPECT_EQ(ReferencedObjectCount(), 1u);
    ASSERT_EQ(host.Set(AsioPropertyReleaseSwitchEvents), ERROR_SUCCESS);
    EXPECT_EQ(ReferencedObjectCount(), 0u);
  }
  CloseHandle(event);
}

TEST_F(AsioPropertySetTest, RequestsOutOfOrderFailClearly) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  struct Case {
    ULONG id;
    DWORD error;
  };
  // Before any buffers exist, Start, Stop and BufferDone fail, while the releases and completing a
  // notification succeed with nothing to act on.
  const Case beforeBuffers[] = {
      {AsioPropertyStart, ERROR_GEN_FAILURE},
      {AsioPropertyStop, ERROR_GEN_FAILURE},
      {AsioPropertyBufferDone, ERROR_GEN_FAILURE},
      {AsioPropertyReleaseSwitchEvents, ERROR_SUCCESS},
      {AsioPropertyReleaseInputBuffers, ERROR_SUCCESS},
      {AsioPropertyReleaseOutputBuffers, ERROR_SUCCESS},
      {AsioPropertyCompleteNotification, ERROR_SUCCESS},
  };
  for (const Case& c : beforeBuffers) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(host.Set(c.id), c.error);
  }
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  EXPECT_EQ(host.Set(AsioPropertyBufferDone), static_cast<DWORD>(ERROR_GEN_FAILURE)) << "not started";
  // Preset to nonzero, so the zero read back comes from the driver.
  AsioPosition position{1, 0};
  ASSERT_EQ(host.Get(AsioPropertyPosition, &position), ERROR_SUCCESS);
  EXPECT_EQ(position.SamplePosition, 0u);
  ASSERT_EQ(host.Set(AsioPropertyReleaseOutputBuffers), ERROR_SUCCESS);
  // Once the outputs are released, Start fails again.
  EXPECT_EQ(host.Set(AsioPropertyStart), static_cast<DWORD>(ERROR_GEN_FAILURE)) << "no stream client without outputs";
}

// ---- mended faults ----

// A restart must go through the registry's count, or device streaming never stops again.
TEST_F(AsioPropertySetTest, RestartRequestActsOnHalfOneAndStopStillEndsStreaming) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 4);
  // A restart request is raised on the client mid-stream; the 20 switches that follow must still
  // arrive.
  ClientOf(host).AddStatusFlags(ASIO_STATUS_RESTART_REQUEST);
  RunSwitches(host, 20);
  EXPECT_EQ(host.FailedBufferDones(), 0u) << "the request is never stored as a flag";
  // The registry still counts exactly one running client after the restart, and zero after Stop.
  EXPECT_EQ(Context().StreamClients()->GetRunningCount(), 1);
  ASSERT_EQ(host.Set(AsioPropertyStop), ERROR_SUCCESS);
  EXPECT_EQ(Context().StreamClients()->GetRunningCount(), 0);
  ULONG streaming = 1;
  ASSERT_EQ(host.Request(DevicePropertySetId, DevicePropertyStreaming, KSPROPERTY_TYPE_GET, &streaming,
                         sizeof(streaming)),
            ERROR_SUCCESS);
  EXPECT_EQ(streaming, 0u);
}

TEST_F(AsioPropertySetTest, ConfigurationChangeWhileRunningRestartsWithFlag0x20) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 4);
  // The registry's configuration is changed to a new id and then back to the first one; each
  // change must raise the flag while the client keeps running.
  StreamClientRegistry& registry = *Context().StreamClients();
  StreamConfigurationBlock block{};
  registry.GetStreamConfiguration(&block);
  StreamConfigurationBlock changed = block;
  changed.ConfigurationID += 100;
  for (const StreamConfigurationBlock* next : {&changed, &block}) {
    SCOPED_TRACE(next->ConfigurationID);
    registry.ApplyStreamConfiguration(*next);
    // Pending work runs before the flags are read.
    RunPending();
    ULONG flags = 0;
    ASSERT_EQ(host.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
    EXPECT_EQ(flags, ASIO_STATUS_FORMAT_CHANGED);
    EXPECT_TRUE(ClientOf(host).IsRunning());
  }
  const size_t before = host.Switches().size();
  // Ten more switches must follow both changes.
  RunSwitches(host, static_cast<ULONG>(before) + 10);
  EXPECT_EQ(host.Switches().size(), before + 10) << "streaming goes on after the restart";
}

TEST(AsioBufferClientAlone, LatenciesWithoutADeviceAreZeros) {
  // A client built with a null device: its latencies read as zeros, and Start and BufferDone fail.
  AsioBufferClient client(nullptr);
  // Preset to a pattern, so zeros show that the call wrote them.
  AsioLatencies latencies{0xA5A5A5A5, 0xA5A5A5A5};
  EXPECT_EQ(client.GetLatencies(&latencies), STATUS_SUCCESS);
  EXPECT_EQ(latencies.Input, 0u);
  EXPECT_EQ(latencies.Output, 0u);
  EXPECT_EQ(client.Start(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(client.BufferDone(), STATUS_UNSUCCESSFUL);
}


// ---- real threads ----

// The driver on the kernel stand-in's own threads and the real clock: USB completions and the
// stream client's callbacks on the dispatch thread, work items on the worker, requests on the
// test's threads.
class AsioThreadedTest : public AsioPropertySetTest {
 protected:
  void SetUp() override {
    AsioPropertySetTest::SetUp();
    // Execution is stopped before the clock moves to real time, then restarted on threads.
    StopExecution();
    Clock::UseRealTime();
    StartExecution(ExecutionMode::Threaded);
    // Clears the record of unmapped views, so TearDown's WritesAfterUnmap counts only this test.
    ForgetUnmappedViews();
  }

  void TearDown() override {
    hosts.clear();
    // Checked after the hosts are gone and before execution stops.
    EXPECT_EQ(WritesAfterUnmap(), 0u) << "a completion wrote into a half after it was let go";
    StopExecution();
    // Virtual time resumes from the current real time before pumped execution starts again.
    Clock::UseVirtualTime(Clock::Now());
    StartExecution(ExecutionMode::Pumped);
    AsioPropertySetTest::TearDown();
  }

  // Converts clock ticks to milliseconds.
  static LONGLONG NowMs() { return Clock::Now() / Clock::TicksPerMillisecond; }
};

// A host thread waits for the switches and sends buffer-done while completions run; another
// thread asks for the position, the running state and the limits all the while. Counted, not
// timed: a loaded machine takes longer over the same switches; the limit only ends a hang.
TEST_F(AsioThreadedTest, TwoHundredSwitchesWithBufferDoneFromTheHostsThread) {
  constexpr size_t Switches = 200;
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  std::atomic<bool> done{false};
  std::thread asker([&host, &done] {
    while (!done.load()) {
      AsioPosition position{};
      ULONG running = 0;
      AsioBufferSizeLimits limits{};
      EXPECT_EQ(host.Get(AsioPropertyPosition, &position), ERROR_SUCCESS);
      EXPECT_EQ(host.Get(AsioPropertyRunning, &running), ERROR_SUCCESS);
      EXPECT_EQ(host.Get(AsioPropertyBufferSizeLimits, &limits), ERROR_SUCCESS);
      // Neither thread spins: on a loaded machine that would starve the completions it waits for.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const LONGLONG limit = NowMs() + 200'000;
  while (host.Switches().size() < Switches && NowMs() < limit) {
    // Sleeps only when nothing was served, so a switch that is waiting is served at once.
    if (!host.Serve()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done = true;
  asker.join();
  ASSERT_EQ(host.Set(AsioPropertyStop), ERROR_SUCCESS);
  EXPECT_GE(host.Switches().size(), Switches);
  // A host that falls behind meets both events set and serves them at one position; a device-side
  // restart request starts the count again from the first sub-buffer.
  for (size_t i = 1; i < host.Switches().size(); ++i) {
    const ULONGLONG position = host.Switches()[i].Position;
    EXPECT_TRUE(position >= host.Switches()[i - 1].Position || position <= 2 * AsioTestHost::Frames)
        << "switch " << i << " at " << position << " after " << host.Switches()[i - 1].Position;
  }
  host.Close();
  EXPECT_EQ(LockedMdlCount(), 0u);
}

// Ids 6, 7 and 8 while the stream runs: the stream client goes before the halves and the events.
TEST_F(AsioThreadedTest, ReleasingWhileRunningNeverWritesIntoReleasedHalves) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.SetBufferSize(AsioTestHost::Frames), ERROR_SUCCESS);
  host.AllocateBuffers(AsioTestHost::Frames);
  // Twenty rounds of map, start, about 30 ms of streaming, then release. The events are registered
  // once in round 0 and kept across rounds.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(host.Map(AsioPropertyMapInputBuffers, host.Table(true)), ERROR_SUCCESS);
    ASSERT_EQ(host.Map(AsioPropertyMapOutputBuffers, host.Table(false)), ERROR_SUCCESS);
    if (round == 0) {
      ASSERT_EQ(host.RegisterEvents(), ERROR_SUCCESS);
    }
    ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
    const LONGLONG until = NowMs() + 30;
    while (NowMs() < until) {
      host.Serve();
      std::this_thread::yield();
    }
    // Even rounds release the inputs first and odd rounds the outputs first, so both orders are
    // covered.
    const ULONG first = round % 2 == 0 ? AsioPropertyReleaseInputBuffers : AsioPropertyReleaseOutputBuffers;
    const ULONG second = round % 2 == 0 ? AsioPropertyReleaseOutputBuffers : AsioPropertyReleaseInputBuffers;
    ASSERT_EQ(host.Set(first), ERROR_SUCCESS);
    // Releasing either side alone already stops the client.
    EXPECT_FALSE(ClientOf(host).IsRunning());
    ASSERT_EQ(host.Set(second), ERROR_SUCCESS);
    // After both releases, no half is left locked.
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  ASSERT_EQ(host.Set(AsioPropertyReleaseSwitchEvents), ERROR_SUCCESS);
  // Dropping the events releases the last references.
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

// Requests of one filter from several threads of its process, in any order, while it streams.
TEST_F(AsioThreadedTest, RequestsFromManyThreadsAtOnceKeepTheClientWhole) {
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  const std::vector<unsigned char> inputs = host.Table(true);
  const std::vector<unsigned char> outputs = host.Table(false);
  const HANDLE events[2] = {host.Event(0), host.Event(1)};
  std::vector<std::thread> threads;
  for (ULONG t = 0; t < 4; ++t) {
    threads.emplace_back([&host, &inputs, &outputs, &events, t] {
      // Each thread runs its own linear congruential generator with a different seed; bits from 16
      // up pick one of ten requests.
      ULONG state = t * 7 + 1;
      const LONGLONG end = NowMs() + 2000;
      while (NowMs() < end) {
        state = state * 1103515245 + 12345;
        switch ((state >> 16) % 10) {
          case 0: host.Map(AsioPropertyMapInputBuffers, inputs); break;
          case 1: host.Map(AsioPropertyMapOutputBuffers, outputs); break;
          case 2: host.RegisterHandles(events[0], events[1]); break;
          case 3: host.Set(AsioPropertyReleaseSwitchEvents); break;
          case 4: host.Set(AsioPropertyReleaseInputBuffers); break;
          case 5: host.Set(AsioPropertyReleaseOutputBuffers); break;
          case 6: host.Set(AsioPropertyStart); break;
          case 7: host.Set(AsioPropertyStop); break;
          case 8: host.Set(AsioPropertyBufferDone); break;
          // Results are ignored, because only the state left at the end is checked.
          default: host.SetBufferSize(AsioTestHost::Frames); break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // After all threads have joined, Close must give back whatever the random order left mapped or
  // referenced.
  host.Close();
  EXPECT_EQ(LockedMdlCount(), 0u);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}


}  // namespace
