// The driver as Windows runs it on the simulated Kestrel, with the device looping its outputs back to
// its inputs: what a render client plays comes back at a capture client.
#include "Demo/Clients/StreamLoopback.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <memory>
#include <string>
#include <tuple>

namespace {

// Each test gets its own host controller, simulated device and PnP manager. SetUp plugs the device
// in, loads the driver, then adds and starts the device before turning on the loopback. TearDown
// undoes these steps in reverse order, so a test can stop at any failed assertion and still leave
// nothing behind.
class StreamLoopbackTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  // Tests default to the Kestrel variant; FourChannelPipesLoopbackTest passes FourChannelPipes
  // instead, and the variant is fixed before SetUp builds the device from it.
  explicit StreamLoopbackTest(Platform::Usb::DeviceVariant variant = Platform::Usb::DeviceVariant::Kestrel)
      : variant_(variant) {}

  void SetUp() override {
    KernelTest::SetUp();
    // The store is reset before the driver loads, so values an earlier test wrote are not read by
    // this one.
    Platform::Registry::RegistryStore::Instance().Reset();
    kestrel = std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(variant_));
    // The physical device object returned here is what AddDevice binds the driver's device to, and
    // TearDown unplugs and removes it by the same handle.
    physical = controller.Plug(kestrel);
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    // On failure AddDevice returns null, and the status explains why; the assertion below stops
    // the test there.
    device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, physical}, &status);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
    // The device model comes from the KS device context, and every test reaches the stream client
    // registry and the level meters through it.
    model = static_cast<KsDeviceContext*>(device->Context)->DeviceModel();
    ASSERT_NE(model->StreamClients(), nullptr);
    // Loopback is turned on only after the device has started, so from here on the device's
    // outputs come back on its inputs.
    kestrel->SetLoopback(true);
  }

  // Switches the device to `rate` while no client runs.
  void SelectRate(ULONG rate) {
    // The block lists the rates the current configuration offers; the rate is chosen by its index
    // in that list. For example, if Rates held 44100, 48000 and 96000, asking for 96000 stops the
    // search at index 2.
    StreamConfigurationBlock block{};
    model->StreamClients()->GetStreamConfiguration(&block);
    ULONG index = 0;
    while (index < block.RateCount && block.Rates[index] != rate) ++index;
    ASSERT_LT(index, block.RateCount) << rate << " Hz is not offered";
    // The configuration ID goes in by pointer along with the index, and SelectSampleRate returns
    // the rate now in effect, which must equal the one asked for.
    ULONG id = block.ConfigurationID;
    ASSERT_EQ(model->StreamClients()->SelectSampleRate(&id, index), rate);
  }

  // Runs the started loopback for RunMs at `rate`: after the settle every frame comes back.
  StreamLoopback::Result RunAndCompare(ULONG rate) {
    // Of the 400 ms run, the last 200 ms must be compared; the rest covers start-up and the 100 ms
    // settle.
    loopback->Run(RunMs);
    const StreamLoopback::Result result = loopback->Finish();
    EXPECT_EQ(result.Rate, rate);
    EXPECT_GE(result.Latency, 0) << "the signal never came back";
    // At least 200 ms worth of frames must be compared, for example 48000 * 200 / 1000 = 9600
    // frames at 48 kHz.
    EXPECT_GE(result.FramesCompared, static_cast<ULONGLONG>(rate) * ComparedMs / 1000);
    EXPECT_EQ(result.Mismatches, 0u) << "of " << result.FramesCompared << " frames after a latency of "
                                     << result.Latency;
    EXPECT_EQ(result.OverflowFrames, 0u);
    return result;
  }

  void TearDown() override {
    // The loopback goes first, because its destructor removes both clients from the registry and
    // the registry must still exist at that point.
    loopback.reset();
    if (device != nullptr) {
      // The device is surprise-removed and then removed, in the same order an unplug would deliver
      // them, and only if SetUp got as far as adding it.
      pnp.SurpriseRemove(device);
      pnp.RemoveDevice(device);
    }
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
    // Work queued by the removal and unload runs here, before the kernel test base checks what is
    // left.
    Platform::Kernel::RunPending();
    KernelTest::TearDown();
  }

  const Platform::Usb::DeviceVariant variant_;
  Platform::Usb::HostController controller;
  std::shared_ptr<Platform::Usb::SimulatedDevice> kestrel;
  PDEVICE_OBJECT physical = nullptr;
  Platform::Ks::PnpManager pnp;
  PKSDEVICE device = nullptr;
  KestrelDevice* model = nullptr;
  std::unique_ptr<StreamLoopback> loopback;

  static constexpr ULONG RunMs = 400;
  static constexpr ULONG ComparedMs = 200;
};

// 5300 ms leaves 5 seconds of comparison after start-up and the settle.
TEST_F(StreamLoopbackTest, FiveSecondsOfASignalComeBackExactlyAfterAFixedLatency) {
  loopback = std::make_unique<StreamLoopback>(*model, *model->StreamClients());
  ASSERT_EQ(loopback->Start(), S_OK);
  loopback->Run(5300);
  const StreamLoopback::Result result = loopback->Finish();
  ASSERT_GE(result.Latency, 0) << "the signal never came back";
  // Five seconds of frames at the configured rate, for example 240000 at 48 kHz.
  const ULONGLONG fiveSeconds = 5ULL * result.Rate;
  EXPECT_GE(result.FramesCompared, fiveSeconds);
  EXPECT_EQ(result.Mismatches, 0u) << "of " << result.FramesCompared << " frames after a latency of " << result.Latency;
  EXPECT_EQ(result.OverflowFrames, 0u);
  EXPECT_EQ(result.OverflowReports, 0u);
  ASSERT_GE(result.InputLevels.size(), 8u);
  // Only inputs 0 to 3 have a played output looped back behind them, so inputs 4 to 7 read zero.
  for (ULONG c = 0; c < 4; ++c) EXPECT_NE(result.InputLevels[c], 0u) << "input " << c << " carries the signal";
  for (ULONG c = 4; c < 8; ++c) EXPECT_EQ(result.InputLevels[c], 0u) << "input " << c << " has no output behind it";
  ASSERT_GE(result.OutputLevels.size(), 4u);
  for (ULONG c = 0; c < 4; ++c) EXPECT_NE(result.OutputLevels[c], 0u) << "output " << c;
  // Finish has already read the input levels, so reading them again here must show every level
  // cleared.
  ULONG levels[StreamingDevice::MaxLevels];
  ULONG count = StreamingDevice::MaxLevels;
  ASSERT_EQ(model->GetInputLevels(levels, &count), STATUS_SUCCESS);
  for (ULONG c = 0; c < count; ++c) EXPECT_EQ(levels[c], 0u) << "cleared when read: " << c;
}

// A capture transfer the host fails restarts the device's streaming: the capture client is told of
// the discontinuity, the render client starts again at the read point, and after settling again
// every frame comes back.
TEST_F(StreamLoopbackTest, AfterARestartTheLoopSettlesAgainAndEveryFrameComesBack) {
  loopback = std::make_unique<StreamLoopback>(*model, *model->StreamClients());
  ASSERT_EQ(loopback->Start(), S_OK);
  loopback->Run(300);
  // Finish returns a snapshot without stopping the loopback, and its counts keep adding up across
  // later Run calls, so the frames compared after the restart are the difference between the two
  // snapshots.
  const ULONGLONG comparedBefore = loopback->Finish().FramesCompared;
  ASSERT_GT(comparedBefore, 0u);
  constexpr ULONG PacketsPerTransfer = 8;
  // Failing eight isochronous-in requests on the capture endpoint fails one transfer, and that
  // restarts the device's streaming.
  kestrel->AddFault({.kind = Platform::Usb::RequestKind::IsochronousIn,
                     .endpoint = Platform::Usb::KestrelCaptureEndpoint,
                     .action = Platform::Usb::FaultAction::Fail,
                     .status = USBD_STATUS_XACT_ERROR,
                     .times = PacketsPerTransfer});
  loopback->Run(500);
  const StreamLoopback::Result result = loopback->Finish();
  EXPECT_EQ(result.Discontinuities, 1u);
  // At least a fifth of a second of frames must match after the restart, for example 9600 at 48
  // kHz; the loop must settle again within the 500 ms run.
  EXPECT_GE(result.FramesCompared - comparedBefore, static_cast<ULONGLONG>(result.Rate) / 5)
      << "the signal came back after the restart";
  EXPECT_EQ(result.Mismatches, 0u) << "of " << result.FramesCompared << " frames after a latency of " << result.Latency;
}

// Every rate the Kestrel runs at, with buffers from the smallest a pin uses to the block's largest:
// after the settle every frame comes back, however far ahead the render client writes.
class StreamLoopbackAtRateTest : public StreamLoopbackTest,
                                 public ::testing::WithParamInterface<std::tuple<ULONG, ULONG>> {};

TEST_P(StreamLoopbackAtRateTest, EveryFrameComesBackAfterTheSettle) {
  const auto [rate, bufferFrames] = GetParam();
  // The rate is selected before the loopback exists, because SelectSampleRate is meant to be
  // called while no client runs.
  SelectRate(rate);
  loopback = std::make_unique<StreamLoopback>(*model, *model->StreamClients(), bufferFrames);
  ASSERT_EQ(loopback->Start(), S_OK);
  const StreamLoopback::Result result = RunAndCompare(rate);
}

// Every combination of the six rates and four buffer sizes gives 24 tests, each named like
// 48000Hz512Frames.
INSTANTIATE_TEST_SUITE_P(RatesAndBufferSizes, StreamLoopbackAtRateTest,
                         ::testing::Combine(::testing::Values(44100u, 48000u, 88200u, 96000u, 176400u, 192000u),
                                            ::testing::Values(256u, 512u, 1024u, 2048u)),
                         [](const ::testing::TestParamInfo<std::tuple<ULONG, ULONG>>& info) {
                           return std::to_string(std::get<0>(info.param)) + "Hz" +
                                  std::to_string(std::get<1>(info.param)) + "Frames";
                         });

// Each direction spread over two streaming interfaces of four channels: every output comes back on
// the input of its number, through both pipes of each direction, bit for bit.
class FourChannelPipesLoopbackTest : public StreamLoopbackTest, public ::testing::WithParamInterface<ULONG> {
 protected:
  FourChannelPipesLoopbackTest() : StreamLoopbackTest(Platform::Usb::DeviceVariant::FourChannelPipes) {}
};

TEST_P(FourChannelPipesLoopbackTest, EveryChannelOfEveryPipeComesBackOnItsOwnInput) {
  const ULONG rate = GetParam();
  SelectRate(rate);
  StreamConfigurationBlock block{};
  model->StreamClients()->GetStreamConfiguration(&block);
  // This variant's block must report eight channels in each direction, split over two segments,
  // before the loop is run.
  ASSERT_EQ(block.RenderChannelCount, 8u);
  ASSERT_EQ(block.CaptureChannelCount, 8u);
  ASSERT_EQ(block.RenderSegmentCount, 2u);
  ASSERT_EQ(block.CaptureSegmentCount, 2u);
  loopback = std::make_unique<StreamLoopback>(*model, *model->StreamClients());
  ASSERT_EQ(loopback->Start(), S_OK);
  const StreamLoopback::Result result = RunAndCompare(rate);
  ASSERT_GE(result.InputLevels.size(), 8u);
  ASSERT_GE(result.OutputLevels.size(), 8u);
  for (ULONG c = 0; c < 8; ++c) {
    EXPECT_NE(result.InputLevels[c], 0u) << "input " << c;
    EXPECT_NE(result.OutputLevels[c], 0u) << "output " << c;
  }
  // Each of the two render endpoints must have received frames, which shows both output pipes
  // carried audio.
  for (const UCHAR endpoint : {Platform::Usb::KestrelRenderEndpoint, Platform::Usb::KestrelSecondRenderEndpoint}) {
    EXPECT_GT(kestrel->ReceivedAudio(endpoint).frames, 0u) << "endpoint " << int(endpoint);
  }
}

// Each case is named after its rate, for example 96000Hz.
INSTANTIATE_TEST_SUITE_P(Rates, FourChannelPipesLoopbackTest, ::testing::Values(44100u, 48000u, 96000u, 192000u),
                         [](const ::testing::TestParamInfo<ULONG>& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace
