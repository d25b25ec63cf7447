// The driver as Windows runs it on the simulated Kestrel, with the device looping its outputs back to
// its inputs: what a render client plays comes back at a capture client.
#include "Demo/StreamLoopback.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/DeviceVariants.h"
#include "Platform/Usb/HostController.h"

#include <memory>

namespace {

// Each test gets a freshly started Kestrel on the simulated USB controller with the driver loaded,
// and loopback switched on only after the device has started and its model has a stream-client
// registry.
class StreamLoopbackTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Reset before the driver loads and the device is added, so what the driver finds in the store
    // does not depend on an earlier test.
    Platform::Registry::RegistryStore::Instance().Reset();
    kestrel = std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel));
    physical = controller.Plug(kestrel);
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, physical}, &status);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
    model = static_cast<KsDeviceContext*>(device->Context)->DeviceModel();
    ASSERT_NE(model->StreamClients(), nullptr);
    kestrel->SetLoopback(true);
  }

  void TearDown() override {
    // The loopback goes first, while the model and client registry it was built on still exist.
    loopback.reset();
    // device stays null if SetUp stopped at an assertion before AddDevice returned; removal then
    // mirrors Plug and Play, with a surprise removal before the remove, and the driver is unloaded
    // only after the device is gone.
    if (device != nullptr) {
      pnp.SurpriseRemove(device);
      pnp.RemoveDevice(device);
    }
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
    // Drains queued kernel work started by the removal and unplug before the base fixture tears
    // the kernel down.
    Platform::Kernel::RunPending();
    KernelTest::TearDown();
  }

  Platform::Usb::HostController controller;
  std::shared_ptr<Platform::Usb::SimulatedDevice> kestrel;
  PDEVICE_OBJECT physical = nullptr;
  Platform::Ks::PnpManager pnp;
  PKSDEVICE device = nullptr;
  KestrelDevice* model = nullptr;
  std::unique_ptr<StreamLoopback> loopback;
};

TEST_F(StreamLoopbackTest, FiveSecondsOfASignalComeBackExactlyAfterAFixedLatency) {
  loopback = std::make_unique<StreamLoopback>(*model, *model->StreamClients());
  ASSERT_EQ(loopback->Start(), S_OK);
  // The run lasts 5300 ms, leaving 300 ms beyond five seconds for the signal's round trip before
  // frames can be compared.
  loopback->Run(5300);
  const StreamLoopback::Result result = loopback->Finish();
  ASSERT_GE(result.Latency, 0) << "the signal never came back";
  // Frames per second times five; for example, at 48000 Hz at least 240000 frames must have been
  // compared.
  const ULONGLONG fiveSeconds = 5ULL * result.Rate;
  EXPECT_GE(result.FramesCompared, fiveSeconds);
  EXPECT_EQ(result.Mismatches, 0u) << "of " << result.FramesCompared << " frames after a latency of " << result.Latency;
  EXPECT_EQ(result.OverflowFrames, 0u);
  EXPECT_EQ(result.OverflowReports, 0u);
  ASSERT_GE(result.InputLevels.size(), 8u);
  for (ULONG c = 0; c < 4; ++c) EXPECT_NE(result.InputLevels[c], 0u) << "input " << c << " carries the signal";
  // The device has four outputs, so only inputs 0 to 3 have a looped-back signal and inputs 4 to 7
  // must stay silent.
  for (ULONG c = 4; c < 8; ++c) EXPECT_EQ(result.InputLevels[c], 0u) << "input " << c << " has no output behind it";
  ASSERT_GE(result.OutputLevels.size(), 4u);
  for (ULONG c = 0; c < 4; ++c) EXPECT_NE(result.OutputLevels[c], 0u) << "output " << c;
  ULONG levels[StreamingDevice::MaxLevels];
  ULONG count = StreamingDevice::MaxLevels;
  // Read after Finish, every level is expected to be zero, because reading the levels clears them.
  ASSERT_EQ(model->GetInputLevels(levels, &count), STATUS_SUCCESS);
  for (ULONG c = 0; c < count; ++c) EXPECT_EQ(levels[c], 0u) << "cleared when read: " << c;
}

}  // namespace
