/*
 * Compares the whole text of ViewKernelStreamingFilters with one built from helpers for each wave
 * filter and the MIDI filter. One fixture runs on the kernel-streaming model's device context. The
 * other loads the driver's own DriverEntry and starts it on a simulated device for each variant,
 * removing each device before the next. The expected counts include the driver's static control
 * filter, which always comes first on the started driver.
 */
#include "Demo/Views/FilterView.h"

#include "Device/Streaming/KernelStreaming/Testing/KsDeviceContextFixture.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

namespace {

using namespace KsDeviceContextFixture;

// A wave filter on the device whose interface paths start with `path`: its streaming pin's ranges
// over `channels` and the product's rates, and its bridge pin.
std::string WaveFilter(const std::string& path, bool capture, const std::string& name, const std::string& reference,
                       int channels, const std::string& bridgeCategory) {
  // Both data ranges of the streaming pin share this line; for example, 4 channels gives "up to 4
  // channels, 16-32 bits, 44100-192000 Hz".
  const std::string range = "up to " + std::to_string(channels) + " channels, 16-32 bits, 44100-192000 Hz\n";
  // The capture and render class GUIDs differ only in their first group, so `role` carries that
  // group and the shared rest is appended below.
  const std::string role = capture ? "CAPTURE " + path + "{65e8773d" : "RENDER " + path + "{65e8773e";
  return "Filter \"" + name + (capture ? "I" : "O") + "\", reference string " + reference + "\n" +
         "  interface AUDIO " + path + "{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\" + reference + " (enabled)\n" +
         "  interface " + role + "-8f56-11d0-a3b9-00a0c9223196}\\" + reference + " (enabled)\n" +
         (capture ? "  pin 0: out" : "  pin 0: in") + ", sink, instances 1, category AUDIO, name none\n" +
         "      PCM WAVEFORMATEX: " + range + "      PCM DSOUND: " + range +
         (capture ? "  pin 1: in" : "  pin 1: out") + ", none, instances 0, category " + bridgeCategory + ", name \"" +
         name + "\"\n" +
         "      ANALOG NONE\n" +
         (capture ? "  nodes: 0 ADC\n"
                    "  connection filter pin 1 -> node 0 pin 1\n"
                    "  connection node 0 pin 0 -> filter pin 0\n"
                  : "  nodes: 0 DAC\n"
                    "  connection filter pin 0 -> node 0 pin 1\n"
                    "  connection node 0 pin 0 -> filter pin 1\n");
}

// The MIDI filter of the product's one port each way.
std::string KestrelMidiFilter(const std::string& path) {
  // Five pins and two synthesizer nodes. Pin 0 connects straight to pin 2, pin 1 reaches pin 2
  // through node 0, and pin 3 reaches pin 4 through node 1.
  return "Filter \"Kestrel\", reference string KESTREL\n"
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

// For example, "USB#KESTREL_REPORT" gives \\?\USB#KESTREL_REPORT#0#.
std::string InterfacePath(const std::string& device) { return "\\\\?\\" + device + "#0#"; }

// The Kestrel's two wave filters and its MIDI filter on the device whose instance path is `device`.
std::string KestrelFilters(const std::string& device) {
  const std::string path = InterfacePath(device);
  // Render comes first with 4 channels and a SPEAKER bridge, then capture with 8 channels and a
  // LINE_CONNECTOR bridge, then MIDI.
  return WaveFilter(path, false, "Multichannel", "MULTICHANNELO", 4, "SPEAKER") +
         WaveFilter(path, true, "Multichannel", "MULTICHANNELI", 8, "LINE_CONNECTOR") + KestrelMidiFilter(path);
}

TEST_F(KsDeviceContextTest, FilterViewShowsTheKestrelsWaveFiltersAndItsMidiFilter) {
  // The model's device path carries the vendor, product, revision and interface number.
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  EXPECT_EQ(ViewKernelStreamingFilters(),
            "Kernel-streaming filters: 3\n" + KestrelFilters("USB#VID_3A0F&PID_0101&REV_0100&MI_00"));
}

TEST_F(KsDeviceContextTest, FilterViewShowsNoneOnceTheDeviceStopped) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  // Once the device is stopped its interfaces are no longer enabled, so no filter is listed.
  ASSERT_EQ(pnp->StopDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ViewKernelStreamingFilters(), "Kernel-streaming filters: none\n");
}

// The driver itself on a simulated device, as KestrelUsbReport runs it: what Start publishes comes
// from the device's own descriptors and the product's tables, not from the model's doubles.
class FilterViewOnDeviceTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
  }

  void TearDown() override {
    // The loop below already removes each device it starts, so this only removes one left by a
    // failed case.
    if (pnp.DeviceCount() != 0) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    // The loop clears `physical` after its own unplug, so the simulated device is never removed
    // twice.
    if (physical != nullptr) {
      controller.Unplug(physical);
      controller.Remove(physical);
    }
    RunPending();
    KernelTest::TearDown();
  }

  NTSTATUS Start(Platform::Usb::DeviceVariant variant) {
    physical = controller.Plug(std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(variant)));
    NTSTATUS status = STATUS_SUCCESS;
    // On a failed AddDevice the status it set is returned; otherwise the result of StartDevice is
    // returned.
    device = pnp.AddDevice(DeviceDescription{{u"USB\\KESTREL_REPORT"}, physical}, &status);
    return device != nullptr ? pnp.StartDevice(device) : status;
  }

  Platform::Usb::HostController controller;
  PDEVICE_OBJECT physical = nullptr;
  PnpManager pnp;
  PKSDEVICE device = nullptr;
};

// A device with fewer channels than the product's tables name is published with the channels it has:
// a stereo pair is "Line 1/2", whatever the tables call its channels.
TEST_F(FilterViewOnDeviceTest, TheStartedDriverPublishesWhatEachDeviceStreams) {
  using Platform::Usb::DeviceVariant;
  const std::string path = InterfacePath("USB#KESTREL_REPORT");
  // The counts include the control filter: the Kestrel's 4 are control, render, capture and MIDI,
  // and RenderOnlyFeedback's 2 are control and render.
  struct Case {
    DeviceVariant variant;
    int count;
    std::string filters;  // after the control filter
  };
  const Case cases[] = {
      {DeviceVariant::Kestrel, 4, KestrelFilters("USB#KESTREL_REPORT")},
      {DeviceVariant::FullSpeedClass1, 4,
       WaveFilter(path, false, "Line 1/2", "LINE12O", 2, "LINE_CONNECTOR") +
           WaveFilter(path, true, "Line 1/2", "LINE12I", 2, "LINE_CONNECTOR") + KestrelMidiFilter(path)},
      {DeviceVariant::RenderOnlyFeedback, 2, WaveFilter(path, false, "Multichannel", "MULTICHANNELO", 4, "SPEAKER")},
  };
  // The driver's own static control filter comes first.
  const std::string control =
      "Filter (none), reference string {56741447-A527-415F-BDB6-8538C7E05D71}\n"
      "  interface TOPOLOGY " + path + "{dda54a40-1e4c-11d1-a050-405705c10000}\\"
      "{56741447-A527-415F-BDB6-8538C7E05D71} (enabled)\n"
      "  pin 0: out, none, instances 0, category AUDIO, name none\n"
      "      ANALOG NONE\n"
      "  nodes: none\n";
  // Each case removes its device, unplugs it and runs pending work before the next, so each view
  // sees only one device.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VariantName(c.variant)));
    // ASSERT ends the whole test, so later cases do not run after a failed start.
    ASSERT_EQ(Start(c.variant), STATUS_SUCCESS);
    EXPECT_EQ(ViewKernelStreamingFilters(),
              "Kernel-streaming filters: " + std::to_string(c.count) + "\n" + control + c.filters);
    pnp.RemoveDevice(device);
    controller.Unplug(physical);
    controller.Remove(physical);
    physical = nullptr;
    RunPending();
  }
}

}  // namespace
