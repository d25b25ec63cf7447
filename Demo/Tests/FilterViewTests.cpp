/*
 * Tests ViewKernelStreamingFilters by comparing its whole text with an expected listing.
 * KestrelFilters builds the listing of the Kestrel's three filters for a given instance path. The
 * same listing is checked twice: on the model fixture's device, and on the driver started on the
 * simulated Kestrel, where the driver's own control filter comes first and raises the count to
 * four. FilterViewOnDeviceTest loads the driver in SetUp but leaves adding and starting the device
 * to the test.
 */
#include "Demo/FilterView.h"

#include "Device/Streaming/KernelStreaming/Tests/KsDeviceContextFixture.h"
#include "Platform/Usb/DeviceVariants.h"
#include "Platform/Usb/HostController.h"

namespace {

using namespace KsDeviceContextFixture;

// The Kestrel's two wave filters and its MIDI filter on the device whose instance path is `device`.
std::string KestrelFilters(const std::string& device) {
  // Interface paths are "\\?\" + the instance path + "#0#", then the interface class and reference
  // string; for "USB#KESTREL_REPORT" the path begins "\\?\USB#KESTREL_REPORT#0#".
  const std::string path = "\\\\?\\" + device + "#0#";
  // The filters are listed render wave filter, capture wave filter, then MIDI, and the tests
  // compare with EXPECT_EQ, so every character and the order of pins, nodes and connections must
  // match.
  return "Filter \"MultichannelO\", reference string MULTICHANNELO\n"
      "  interface AUDIO " + path + "{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\MULTICHANNELO (enabled)\n"
      "  interface RENDER " + path + "{65e8773e-8f56-11d0-a3b9-00a0c9223196}\\MULTICHANNELO (enabled)\n"
      "  pin 0: in, sink, instances 1, category AUDIO, name none\n"
      "      PCM WAVEFORMATEX: up to 4 channels, 16-32 bits, 44100-192000 Hz\n"
      "      PCM DSOUND: up to 4 channels, 16-32 bits, 44100-192000 Hz\n"
      "  pin 1: out, none, instances 0, category SPEAKER, name \"Multichannel\"\n"
      "      ANALOG NONE\n"
      "  nodes: 0 DAC\n"
      "  connection filter pin 0 -> node 0 pin 1\n"
      "  connection node 0 pin 0 -> filter pin 1\n"
      "Filter \"MultichannelI\", reference string MULTICHANNELI\n"
      "  interface AUDIO " + path + "{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\MULTICHANNELI (enabled)\n"
      "  interface CAPTURE " + path + "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\MULTICHANNELI (enabled)\n"
      "  pin 0: out, sink, instances 1, category AUDIO, name none\n"
      "      PCM WAVEFORMATEX: up to 8 channels, 16-32 bits, 44100-192000 Hz\n"
      "      PCM DSOUND: up to 8 channels, 16-32 bits, 44100-192000 Hz\n"
      "  pin 1: in, none, instances 0, category LINE_CONNECTOR, name \"Multichannel\"\n"
      "      ANALOG NONE\n"
      "  nodes: 0 ADC\n"
      "  connection filter pin 1 -> node 0 pin 1\n"
      "  connection node 0 pin 0 -> filter pin 0\n"
      "Filter \"Kestrel\", reference string KESTREL\n"
      "  interface AUDIO " + path + "{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\KESTREL (enabled)\n"
      "  interface CAPTURE " + path + "{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\KESTREL (enabled)\n"
      "  interface RENDER " + path + "{65e8773e-8f56-11d0-a3b9-00a0c9223196}\\KESTREL (enabled)\n"
      "  pin 0: in, sink, instances 4, category AUDIO, name none\n"
      "      MIDI NONE: technology PORT, channel mask 0xFFFF\n"
      "  pin 1: in, sink, instances 4, category AUDIO, name none\n"
      "      DIRECTMUSIC NONE: technology PORT, channel mask 0xFFFF\n"
      "  pin 2: out, none, instances 0, category AUDIO, name none\n"
      "      MIDI_BUS NONE\n"
      "  pin 3: in, none, instances 0, category AUDIO, name none\n"
      "      MIDI_BUS NONE\n"
      "  pin 4: out, sink, instances 4, category AUDIO, name none\n"
      "      MIDI NONE: technology PORT, channel mask 0xFFFF\n"
      "      DIRECTMUSIC NONE: technology PORT, channel mask 0xFFFF\n"
      "  nodes: 0 SYNTHESIZER 1 SYNTHESIZER\n"
      "  connection filter pin 0 -> filter pin 2\n"
      "  connection filter pin 1 -> node 0 pin 1\n"
      "  connection node 0 pin 0 -> filter pin 2\n"
      "  connection filter pin 3 -> node 1 pin 1\n"
      "  connection node 1 pin 0 -> filter pin 4\n";
}

TEST_F(KsDeviceContextTest, FilterViewShowsTheKestrelsWaveFiltersAndItsMidiFilter) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  // The fixture's PlugIn gives the device the instance path passed here, and the count line is
  // followed by exactly the three Kestrel filters.
  EXPECT_EQ(ViewKernelStreamingFilters(),
            "Kernel-streaming filters: 3\n" + KestrelFilters("USB#VID_3A0F&PID_0101&REV_0100&MI_00"));
}

TEST_F(KsDeviceContextTest, FilterViewShowsNoneOnceTheDeviceStopped) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  // Stopping the device withdraws its filters, so the view falls back to "none" rather than a
  // count.
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ViewKernelStreamingFilters(), "Kernel-streaming filters: none\n");
}

// The driver itself on the simulated Kestrel, as KestrelUsbReport runs it: what Start publishes
// comes from the device's own descriptors, not from the model's doubles.
class FilterViewOnDeviceTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    physical = controller.Plug(
        std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel)));
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
  }

  void TearDown() override {
    // The device is only added inside the test body; DeviceCount shows whether that happened
    // before RemoveDevice is called.
    if (pnp.DeviceCount() != 0) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
    // Called after the unplug and removal steps and before the base teardown, so whatever those
    // steps left for it is handled first.
    RunPending();
    KernelTest::TearDown();
  }

  Platform::Usb::HostController controller;
  PDEVICE_OBJECT physical = nullptr;
  PnpManager pnp;
  PKSDEVICE device = nullptr;
};

TEST_F(FilterViewOnDeviceTest, TheStartedDriverShowsTheKestrelsWaveFiltersAndItsMidiFilter) {
  NTSTATUS status = STATUS_SUCCESS;
  // The hardware id "USB\KESTREL_REPORT" becomes the instance path "USB#KESTREL_REPORT" that the
  // expected interface paths below use.
  device = pnp.AddDevice(DeviceDescription{{u"USB\\KESTREL_REPORT"}, physical}, &status);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  // The driver's own static control filter comes first.
  const std::string control =
      "Filter (none), reference string {56741447-A527-415F-BDB6-8538C7E05D71}\n"
      "  interface TOPOLOGY \\\\?\\USB#KESTREL_REPORT#0#{dda54a40-1e4c-11d1-a050-405705c10000}\\"
      "{56741447-A527-415F-BDB6-8538C7E05D71} (enabled)\n"
      "  pin 0: out, none, instances 0, category AUDIO, name none\n"
      "      ANALOG NONE\n"
      "  nodes: none\n";
  // Four filters: the control filter, whose listing ends with "nodes: none", followed by the three
  // filters published from the device's own descriptors.
  EXPECT_EQ(ViewKernelStreamingFilters(),
            "Kernel-streaming filters: 4\n" + control + KestrelFilters("USB#KESTREL_REPORT"));
}

}  // namespace
