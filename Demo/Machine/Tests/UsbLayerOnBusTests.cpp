#include "Demo/Machine/UsbLayerOnBus.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Descriptors.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Platform::Usb;
using namespace Platform::Usb::Audio;

constexpr UCHAR StatusEndpoint = 0x85;

// An audio function whose audio control interface reports status changes on an interrupt IN
// endpoint, as many class 2 interfaces do.
DeviceDefinition DeviceWithStatusEndpoint() {
  DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .AcHeader2(0x0A)
      .ClockSource(KestrelClockSourceId, ClockInternalProgrammable, 0x07, 0)
      .Endpoint(StatusEndpoint, USB_ENDPOINT_TYPE_INTERRUPT, 6, 4);
  device.device[17] = 1;
  device.configurations = {builder.Build()};
  return device;
}

// The pipe lines of the USB layer on `definition`, its audio streaming interfaces selected.
std::vector<std::string> PipeLines(const DeviceDefinition& definition) {
  UsbLayerOnBus onBus(definition);
  EXPECT_NE(onBus.Context(), nullptr);
  if (onBus.Context() == nullptr) return {};
  UsbDevice usb(*onBus.Context());
  ULONG index = UsbLayerOnBus::LastConfigurationIndex(definition);
  EXPECT_EQ(usb.Initialize(index, StreamingSetup{}, 0, false), STATUS_SUCCESS);
  USHORT audioControl = 0;
  usb.SetStreamingSetup(FirstAudioSetup(usb.ConfigurationDescriptor(index), &audioControl));
  EXPECT_EQ(usb.SelectAllInterfaces(true), STATUS_SUCCESS);
  std::vector<std::string> lines;
  for (ULONG i = 0; i < usb.PipeCount(); ++i) lines.push_back(DescribePipe(usb, i, *usb.Pipe(i)));
  usb.Release();
  return lines;
}

using UsbLayerOnBusTest = Platform::Kernel::Testing::KernelTest;

// The parser marks a direction only on the endpoints it streams on; the line reads it from the
// address for every pipe.
TEST_F(UsbLayerOnBusTest, PipeDirectionComesFromTheEndpointAddress) {
  struct Case {
    const char* name;
    DeviceDefinition definition;
    std::vector<std::string> endpoints;  // "0xNN DIR" of each pipe, in pipe order
  };
  const Case cases[] = {
      {"Kestrel", MakeDevice(DeviceVariant::Kestrel), {"0x03 OUT", "0x84 IN ", "0x01 OUT", "0x81 IN ", "0x82 IN "}},
      {"status endpoint", DeviceWithStatusEndpoint(), {"0x85 IN "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = PipeLines(c.definition);
    ASSERT_EQ(lines.size(), c.endpoints.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(6, 8), c.endpoints[i]) << lines[i];
    }
  }
}

TEST_F(UsbLayerOnBusTest, AStatusEndpointReadsAsAnInterruptInPipeOfNoStreamingRole) {
  std::vector<std::string> lines = PipeLines(DeviceWithStatusEndpoint());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 30), "   0  0x85 IN   interrupt     ");
  EXPECT_NE(lines[0].find("0.0  other"), std::string::npos) << lines[0];
}

}  // namespace
