/*
 * Tests the driver's load and unload routines with the kernel test harness. They cover how much of
 * the registry path is copied, which routines DriverEntry installs on the driver object and its
 * extension, and which dispatch table the device descriptor carries. A last test runs the whole
 * plug and play sequence with a simulated Kestrel on a simulated USB host: load, add, start,
 * surprise removal, removal, unload. The fixture resets the process-wide registry store before
 * each test and links its own driver extension into its own driver object.
 */
#include "Device/Streaming/KernelStreaming/DriverEntry.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <memory>
#include <string>

namespace {

using namespace Platform::Kernel;

class DriverEntryTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Clears the process-wide registry so values written by an earlier test, such as the
    // media-category names, cannot satisfy this one.
    Platform::Registry::RegistryStore::Instance().Reset();
    // DriverEntry writes AddDevice through this pointer, which the unload test checks.
    driver.DriverExtension = &extension;
  }

  // Loads a driver object with a path of `units` characters (none when negative).
  NTSTATUS Enter(int units) {
    // The string is kept in a member because the tests compare the driver's copy with it after
    // Enter returns.
    path = std::u16string(units < 0 ? 0 : units, u'x');
    // Length and MaximumLength count bytes, two per character: 127 characters give 254 bytes and
    // 128 give 256, the sides of the 255-byte limit the tests probe.
    UNICODE_STRING counted{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    // A negative count passes a null registry path instead of an empty one.
    return DriverEntry(&driver, units < 0 ? nullptr : &counted);
  }

  DRIVER_EXTENSION extension{};
  DRIVER_OBJECT driver{};
  std::u16string path;
};

// Every case must still load successfully; only the copy differs, and a path that is not copied
// reads back as an empty string.
TEST_F(DriverEntryTest, RegistryPathsUpTo255BytesAreCopied) {
  struct Case {
    int units;
    bool copied;
  };
  // The 62-character case is exactly the length of the service path the plug and play test
  // expects.
  const Case cases[] = {{62, true}, {127, true}, {128, false}, {200, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(Enter(c.units), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(GetRegistryPathCopy()), c.copied ? path : u"");
    // Unloading between cases puts each case on a freshly loaded driver object.
    DriverUnload(&driver);
  }
}

// DriverEntry installs its own unload routine and KS's AddDevice; calling the unload routine
// through the driver object undoes the KS initialization.
TEST_F(DriverEntryTest, UnloadReachesTheRoutineKsInstalledOnce) {
  ASSERT_EQ(Enter(10), STATUS_SUCCESS);
  EXPECT_EQ(driver.DriverUnload, DriverUnload);
  EXPECT_EQ(driver.DriverExtension->AddDevice, KsAddDevice);
  EXPECT_TRUE(Platform::Ks::IsDriverInitialized(&driver));
  driver.DriverUnload(&driver);
  EXPECT_FALSE(Platform::Ks::IsDriverInitialized(&driver));
  // Nothing is left to chain to; a second call does nothing.
  driver.DriverUnload(&driver);
  EXPECT_FALSE(Platform::Ks::IsDriverInitialized(&driver));
}

// Every dispatch slot except QueryInterface must point at the matching static routine of
// KsDeviceContext, and the descriptor carries no flags.
TEST_F(DriverEntryTest, TheDeviceDescriptorForwardsEveryRequestButQueryInterface) {
  const KSDEVICE_DESCRIPTOR& descriptor = KestrelDeviceDescriptor();
  EXPECT_EQ(descriptor.Version, KSDEVICE_DESCRIPTOR_VERSION);
  EXPECT_EQ(descriptor.Flags, 0u);
  const KSDEVICE_DISPATCH& d = *descriptor.Dispatch;
  EXPECT_EQ(d.Add, KsDeviceContext::DispatchAdd);
  EXPECT_EQ(d.Start, KsDeviceContext::DispatchStart);
  EXPECT_EQ(d.PostStart, KsDeviceContext::DispatchPostStart);
  EXPECT_EQ(d.QueryStop, KsDeviceContext::DispatchQueryStop);
  EXPECT_EQ(d.CancelStop, KsDeviceContext::DispatchCancelStop);
  EXPECT_EQ(d.Stop, KsDeviceContext::DispatchStop);
  EXPECT_EQ(d.QueryRemove, KsDeviceContext::DispatchQueryRemove);
  EXPECT_EQ(d.CancelRemove, KsDeviceContext::DispatchCancelRemove);
  EXPECT_EQ(d.Remove, KsDeviceContext::DispatchRemove);
  EXPECT_EQ(d.QueryCapabilities, KsDeviceContext::DispatchQueryCapabilities);
  EXPECT_EQ(d.SurpriseRemoval, KsDeviceContext::DispatchSurpriseRemoval);
  EXPECT_EQ(d.QueryPower, KsDeviceContext::DispatchQueryPower);
  EXPECT_EQ(d.SetPower, KsDeviceContext::DispatchSetPower);
  EXPECT_EQ(d.QueryInterface, nullptr);
}

// What the driver does on the stand-in with the simulated Kestrel: the device model exists with its
// descriptor parser and streaming engine, writes the media-category names, brings the USB side up,
// hands the stream configuration to the engine's stream buffer and sets the device's clock.
TEST_F(DriverEntryTest, ThePlugAndPlayManagerRunsTheDriverFromLoadToUnload) {
  Platform::Usb::HostController controller;
  PDEVICE_OBJECT physical =
      controller.Plug(std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel)));
  Platform::Ks::PnpManager pnp;
  // The manager builds the registry path from the service name; the copy matches it because it is
  // well under 128 characters.
  ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(GetRegistryPathCopy()), u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb");
  NTSTATUS status = STATUS_SUCCESS;
  // The add reports its status through `status`; a null device means the add failed.
  PKSDEVICE device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, physical}, &status);
  ASSERT_NE(device, nullptr);
  // The KS device's Context holds the KsDeviceContext that the add created.
  auto* context = static_cast<KsDeviceContext*>(device->Context);
  EXPECT_NE(context->DeviceModel(), nullptr);
  EXPECT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  EXPECT_TRUE(context->DeviceModel()->IsStarted());
  std::shared_ptr<Platform::Usb::SimulatedDevice> kestrel = controller.DeviceOf(physical);
  // Starting selected configuration 1 on the simulated device.
  EXPECT_EQ(kestrel->Configuration(), 1) << "the engine configured the USB side";
  EXPECT_EQ(kestrel->SampleRate(), context->DeviceModel()->GetSampleRate()) << "and set the stream buffer's rate";
  // The registry dump is text, so the quoted value name is searched for in it.
  EXPECT_NE(Platform::Registry::RegistryStore::Instance()
                .Dump(u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories")
                .find("\"Multichannel\""),
            std::string::npos);
  // A surprise removal comes before the removal, and the context must have reached DeviceGone
  // before RemoveDevice runs.
  pnp.SurpriseRemove(device);
  EXPECT_EQ(context->CurrentState(), PnpState::DeviceGone);
  EXPECT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
  pnp.UnloadDriver();
  EXPECT_FALSE(Platform::Ks::IsDriverInitialized(pnp.DriverObject()));
  // The simulated device is unplugged only after the driver is gone, the reverse of the setup
  // order.
  controller.Unplug(physical);
  controller.Remove(physical);
}

}  // namespace
