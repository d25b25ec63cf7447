/*
 * Runs ViewControlFilter against one Kestrel started under KestrelUsb in a simulated kernel. SetUp
 * resets the registry, plugs the device, loads the driver, then adds and starts the device;
 * TearDown undoes these steps in reverse order. The tests check the view's lines, check that a
 * 32-bit thread gets the same text, and check what the view says once the control filter is gone.
 */
#include "Demo/ControlFilterView.h"

#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/DeviceVariants.h"
#include "Platform/Usb/HostController.h"

#include <memory>
#include <string>

namespace {

class ControlFilterViewTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    physical = controller.Plug(
        std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel)));
    // The driver must be loaded before AddDevice, which hands the new device to it.
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\KESTREL_REPORT"}, physical}, &status);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  }

  void TearDown() override {
    // A test may switch the thread to 32-bit; clearing the flag here keeps it from carrying into
    // the next test.
    Platform::Ks::SetThreadIs32Bit(false);
    // The device is null when SetUp stopped before AddDevice returned one.
    if (device != nullptr) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
    KernelTest::TearDown();
  }

  Platform::Usb::HostController controller;
  PDEVICE_OBJECT physical = nullptr;
  Platform::Ks::PnpManager pnp;
  PKSDEVICE device = nullptr;
};

TEST_F(ControlFilterViewTest, ShowsTheKestrelsAnswersAlikeToBothWidths) {
  const std::string text = ViewControlFilter();
  const char* const lines[] = {
      "descriptor: 8 inputs, 4 outputs, product 0x0101, name \"Kestrel\"\n",
      "  input groups: line line line line line line line line\n",
      "version: 7 0 0 3507 0 ",
      "clock selection: 0 1 0\n",
      "rate state: configuration 1, 6 rates, current index 0, locked index -1\n",
      "  rate 5: 192000 Hz (configuration 1)\n",
      "device flag (17): ",
      "engine flag (18): ",
      "value (20): 0\n",
      "status block: 0 bytes set\n",
      "input levels:",
      "matrix rows 0-3, columns 0-3:",
  };
  for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // The same answers must reach a 32-bit caller, so the whole text is compared rather than single
  // lines.
  Platform::Ks::SetThreadIs32Bit(true);
  EXPECT_EQ(ViewControlFilter(), text);
}

TEST_F(ControlFilterViewTest, SaysSoWithoutAControlFilter) {
  // Surprise removal takes the control filter away while the device object stays, and TearDown
  // still removes the device.
  pnp.SurpriseRemove(device);
  EXPECT_EQ(ViewControlFilter(), "Control filter: none\n");
}

}  // namespace
