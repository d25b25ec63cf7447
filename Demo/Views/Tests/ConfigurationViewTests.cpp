// The demo's view of what the driver makes of a device, compared with the expected text of the
// built-in Kestrel and each of its variants (Tests/ConfigurationViews/<variant>.txt). A text that
// differs is written next to the test program as <variant>.actual.txt for comparison.
#include "Demo/Views/ConfigurationView.h"

#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Device/Streaming/Usb/Testing/ParserTestDevice.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/Simulation/DescriptorFile.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace Platform;
using namespace Platform::Usb;

// KESTREL_CONFIGURATION_VIEWS names the folder of expected texts. A missing file leaves the stream
// empty, so the test fails and writes the actual text.
std::string ExpectedText(const std::string& name) {
  std::ifstream file(std::string(KESTREL_CONFIGURATION_VIEWS) + "/" + name + ".txt");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void ExpectText(const std::string& name, const std::string& actual) {
  std::string expected = ExpectedText(name);
  if (expected == actual) return;
  // The path is relative, so the file lands in the working directory.
  std::ofstream(name + ".actual.txt") << actual;
  ADD_FAILURE() << name << ": the view differs from " << name << ".txt; it is in " << name << ".actual.txt\n"
                << actual;
}

// The driver's USB layer on a simulated device plugged into the bus, brought up on the last
// configuration it holds, as the driver selects it.
class ConfigurationViewTest : public Kernel::Testing::KernelTest {
 protected:
  void TearDown() override {
    // Guarded because View may not have run, or may have stopped before creating the USB layer.
    if (usb != nullptr) usb->Release();
    usb.reset();
    ks.reset();
    // The device object is only detached and deleted if IoCreateDevice made one.
    if (functional != nullptr) {
      IoDetachDevice(lower);
      IoDeleteDevice(functional);
    }
    // Pending kernel work runs before the simulated controller and its bus are destroyed.
    Kernel::RunPending();
    controller.reset();
    KernelTest::TearDown();
  }

  std::string View(const DeviceDefinition& definition) {
    controller = std::make_unique<HostController>(5000);
    physical = controller->Plug(std::make_shared<SimulatedDevice>(definition));
    // EXPECT rather than ASSERT, because this helper returns a string.
    EXPECT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &functional), STATUS_SUCCESS);
    lower = IoAttachDeviceToDeviceStack(functional, physical);
    ks = std::make_unique<TestKsDevice>(functional, physical, lower);
    ks->context.Initialize();
    usb = std::make_unique<UsbDevice>(ks->context);
    // Byte 17 of a standard USB device descriptor is the configuration count; a shorter descriptor
    // is taken to claim 1. The count is capped at UsbMaxConfigurations and the last held
    // configuration is picked. For example, a claim of 3 within the cap gives index 2, and a claim
    // of 0 gives index 0.
    ULONG claimed = definition.device.size() > 17 ? definition.device[17] : 1;
    ULONG held = claimed < UsbMaxConfigurations ? claimed : UsbMaxConfigurations;
    ULONG index = held != 0 ? held - 1 : 0;
    usb->Initialize(index, StreamingSetup{}, 0, false);
    return ViewStreamerConfigurations(*usb, index);
  }

  DRIVER_OBJECT driver{};
  std::unique_ptr<HostController> controller;
  PDEVICE_OBJECT physical = nullptr;
  PDEVICE_OBJECT functional = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  std::unique_ptr<TestKsDevice> ks;
  std::unique_ptr<UsbDevice> usb;
};

// One instance per device variant, each compared with the text named after that variant.
class ConfigurationViewOfVariant : public ConfigurationViewTest, public testing::WithParamInterface<DeviceVariant> {};

TEST_P(ConfigurationViewOfVariant, ShowsTheExpectedConfigurations) {
  ExpectText(std::string(VariantName(GetParam())), View(MakeDevice(GetParam())));
}

// The test names are the variant names, the same names the expected files carry.
INSTANTIATE_TEST_SUITE_P(EveryVariant, ConfigurationViewOfVariant, testing::ValuesIn(AllVariants()),
                         [](const testing::TestParamInfo<DeviceVariant>& info) {
                           return std::string(VariantName(info.param));
                         });

TEST_F(ConfigurationViewTest, DescriptorFileShowsWhatTheDeviceItRecordsShows) {
  DeviceDefinition kestrel = MakeDevice(DeviceVariant::Kestrel);
  std::string error;
  // The Kestrel is written to descriptor text and parsed back. Its view must match Kestrel.txt,
  // the same text as the Kestrel built directly.
  std::optional<DeviceDefinition> recorded = ParseDescriptorText(FormatDescriptorText(kestrel), &error);
  ASSERT_TRUE(recorded.has_value()) << error;
  ExpectText("Kestrel", View(*recorded));
}

TEST_F(ConfigurationViewTest, KestrelWithItsProductTablesShowsTheProduct) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  ApplyProductTables(attached.parser);
  // No bus is involved here: the parser gets the product tables applied and is described directly.
  ExpectText("KestrelProduct", DescribeStreamerConfigurations(attached.parser));
}

}  // namespace
