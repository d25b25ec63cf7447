/*
 * Tests the configuration descriptor builder, the simulated device variants, the bounded
 * descriptor cursor and the USBD parsing and request-building routines. Descriptors are parsed
 * from heap copies of exactly their size, so under the sanitizer any walk that reads past a
 * descriptor's end fails the test. Well-formed and malformed variants alike go through the
 * parsers, and the Kestrel and full-speed variants are checked field by field against their
 * layouts. The last test builds a select-configuration request and checks its layout and its
 * single pool allocation.
 */
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/DescriptorWalk.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceLayout.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Usbd.h"

#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Platform::Usb;

// A heap copy of exactly the descriptor's bytes, so that the sanitizer sees any read past them.
struct ExactCopy {
  // The array is sized to the vector, with no slack after the last byte.
  explicit ExactCopy(const std::vector<UCHAR>& bytes) : data(new UCHAR[bytes.size()]), size(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  PUSB_CONFIGURATION_DESCRIPTOR Configuration() { return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(data.get()); }
  std::unique_ptr<UCHAR[]> data;
  size_t size;
};

TEST(DescriptorBuilder, FillsTotalsInterfaceCountsAndEndpointCounts) {
  std::vector<UCHAR> bytes = DescriptorBuilder(3)
                                 .Interface(0, 0, Audio::InterfaceClassAudio, Audio::SubclassAudioControl, 0)
                                 .AcHeader1({1})
                                 .InputTerminal1(1, Audio::TerminalLineConnector, 2, 3, 0)
                                 .Interface(1, 0, Audio::InterfaceClassAudio, Audio::SubclassAudioStreaming, 0)
                                 .Interface(1, 1, Audio::InterfaceClassAudio, Audio::SubclassAudioStreaming, 0)
                                 .Endpoint(0x81, 0x05, 200, 1)
                                 .Endpoint(0x02, 0x05, 200, 1)
                                 .Build();
  EXPECT_TRUE(IsWellFormedConfiguration(bytes.data(), bytes.size()));
  // Bytes 2 and 3 hold wTotalLength, little-endian, which must equal the whole built size.
  EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(bytes.size()));
  // Three interface descriptors but only numbers 0 and 1, and bNumInterfaces counts numbers, not
  // alternates.
  EXPECT_EQ(bytes[4], 2) << "two interface numbers";
  // Byte 5 is bConfigurationValue, the 3 given to the builder.
  EXPECT_EQ(bytes[5], 3);
  // The audio control header follows the 9-byte configuration and the 9-byte interface descriptor.
  size_t header = 9 + 9;
  // Its wTotalLength at offsets 5 and 6 is the 9-byte header for one streaming interface plus the
  // 12-byte input terminal.
  EXPECT_EQ(bytes[header + 5] | bytes[header + 6] << 8, 9 + 12) << "the header covers itself and the terminal";
  // Past the header (9), the terminal (12) and alternate setting 0 (9) comes alternate setting 1,
  // whose byte 4 is bNumEndpoints, counted from the two endpoints after it.
  size_t alternate1 = header + 9 + 12 + 9;
  EXPECT_EQ(bytes[alternate1 + 4], 2) << "bNumEndpoints of alternate setting 1";
}

TEST(DeviceVariants, WellFormednessMatchesEachVariantsPurpose) {
  for (DeviceVariant variant : AllVariants()) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    DeviceDefinition device = MakeDevice(variant);
    ASSERT_FALSE(device.configurations.empty());
    bool wellFormed = true;
    for (const auto& configuration : device.configurations) {
      // A variant counts as well formed only if every one of its configurations is.
      wellFormed &= IsWellFormedConfiguration(configuration.data(), configuration.size());
    }
    EXPECT_EQ(wellFormed, IsWellFormedVariant(variant));
    EXPECT_EQ(device.device.size(), 18u);
    // Byte 17 of the 18-byte device descriptor is bNumConfigurations.
    EXPECT_EQ(device.device[17], device.configurations.size()) << "bNumConfigurations";
    EXPECT_EQ(VariantByName(VariantName(variant)), variant);
  }
}

TEST(DeviceVariants, TheKestrelMatchesTheProduct) {
  DeviceDefinition kestrel = MakeDevice(DeviceVariant::Kestrel);
  EXPECT_EQ(kestrel.speed, UsbSpeed::High);
  ConfigurationLayout layout = ReadConfigurationLayout(kestrel.configurations[0]);
  EXPECT_TRUE(layout.audioClass2);
  ASSERT_EQ(layout.clockSources.size(), 1u);
  EXPECT_EQ(layout.clockSources[0].id, KestrelClockSourceId);
  // The low two attribute bits give the clock source type.
  EXPECT_EQ(layout.clockSources[0].attributes & 3, Audio::ClockInternalProgrammable);
  ASSERT_EQ(layout.clockSelectors.size(), 1u);
  EXPECT_EQ(layout.clockSelectors[0].inputs, std::vector<UCHAR>{KestrelClockSourceId});

  const AlternateLayout* capture = layout.Find(KestrelCaptureInterface, 1);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->format.channels, 8u);
  EXPECT_EQ(capture->format.subslotSize, 4u);
  EXPECT_EQ(capture->format.bitResolution, 24u);
  ASSERT_EQ(capture->endpoints.size(), 1u);
  EXPECT_EQ(capture->endpoints[0].address, KestrelCaptureEndpoint);
  EXPECT_EQ(capture->endpoints[0].role, EndpointRole::AudioData);

  const AlternateLayout* render = layout.Find(KestrelRenderInterface, 1);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->format.channels, 4u);
  ASSERT_EQ(render->endpoints.size(), 2u);
  // Bits 2 and 3 of the endpoint attributes give the synchronization type.
  EXPECT_EQ(render->endpoints[0].attributes & 0x0C, USB_ENDPOINT_SYNC_ASYNCHRONOUS);
  EXPECT_EQ(render->endpoints[1].role, EndpointRole::Feedback);

  const AlternateLayout* midi = layout.Find(KestrelMidiInterface, 0);
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(midi->endpoints.size(), 2u);
  EXPECT_EQ(midi->endpoints[0].role, EndpointRole::Midi);
  EXPECT_EQ(midi->endpoints[1].address, KestrelMidiInEndpoint);

  std::vector<ULONG> rates;
  // Only each range's minimum is collected, so the list names each range by its lowest rate.
  for (const RateRange& range : kestrel.clockRanges) rates.push_back(range.minimum);
  EXPECT_EQ(rates, (std::vector<ULONG>{44100, 48000, 88200, 96000, 176400, 192000}));
}

TEST(DeviceVariants, TheFullSpeedVariantNamesItsFeedbackBySynchAddress) {
  ConfigurationLayout layout = ReadConfigurationLayout(MakeDevice(DeviceVariant::FullSpeedClass1).configurations[0]);
  EXPECT_FALSE(layout.audioClass2);
  const AlternateLayout* render = layout.Find(1, 1);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->format.channels, 2u);
  EXPECT_EQ(render->format.subslotSize, 3u);
  EXPECT_EQ(render->rates, (std::vector<ULONG>{44100, 48000}));
  ASSERT_EQ(render->endpoints.size(), 2u);
  EXPECT_EQ(render->endpoints[1].role, EndpointRole::Feedback);
}

// Each descriptor begins with bLength and a type byte; the cursor counts one per step and must
// stop at a length below 2 or one that runs past the buffer.
TEST(DescriptorWalk, StopsAtBadLengthsAndNeverLeavesTheLimit) {
  struct Case {
    std::vector<UCHAR> bytes;
    size_t expectedDescriptors;
  };
  const Case cases[] = {
      {{4, 1, 0, 0, 3, 2, 0}, 2},     // 4 + 3 bytes
      {{4, 1, 0, 0, 0, 2, 9, 9}, 1},  // bLength 0 stops
      {{4, 1, 0, 0, 1, 2}, 1},        // bLength 1 stops
      {{4, 1, 0, 0, 9, 2, 0}, 1},     // runs past the end
      {{4}, 0},                       // not even a type byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ExactCopy copy(c.bytes);
    size_t count = 0;
    // The exact-size copy makes any read past the last byte visible.
    for (DescriptorCursor cursor(copy.data.get(), copy.size); cursor.Valid(); cursor.Next()) count++;
    EXPECT_EQ(count, c.expectedDescriptors);
  }
}

TEST(Usbd, ParsesInterfacesByEveryFieldAndStartPosition) {
  ExactCopy copy(MakeDevice(DeviceVariant::Kestrel).configurations[0]);
  PUSB_CONFIGURATION_DESCRIPTOR configuration = copy.Configuration();
  PUSB_INTERFACE_DESCRIPTOR capture = USBD_ParseConfigurationDescriptorEx(configuration, configuration,
                                                                          KestrelCaptureInterface, 1, -1, -1, -1);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->bNumEndpoints, 1);
  PUSB_INTERFACE_DESCRIPTOR control =
      USBD_ParseConfigurationDescriptorEx(configuration, configuration, -1, -1, Audio::InterfaceClassAudio,
                                          Audio::SubclassAudioControl, Audio::ProtocolVersion2);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->bInterfaceNumber, KestrelAudioControlInterface);
  // capture + 1 starts the search just past the capture interface's alternate setting 1, where
  // there is no further match.
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(configuration, capture + 1, KestrelCaptureInterface, 1, -1, -1, -1),
            nullptr)
      << "nothing after the start position";
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(configuration, configuration, 9, 0, -1, -1, -1), nullptr);
  // The search starts at the capture interface, so the first endpoint after it is the capture
  // endpoint.
  auto* endpoint = USBD_ParseDescriptors(configuration, configuration->wTotalLength, capture, USB_ENDPOINT_DESCRIPTOR_TYPE);
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(endpoint)->bEndpointAddress, KestrelCaptureEndpoint);
}

TEST(Usbd, WalksOfMalformedConfigurationsStayInsideThem) {
  for (DeviceVariant variant : AllVariants()) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    for (const auto& bytes : MakeDevice(variant).configurations) {
      ExactCopy copy(bytes);
      PUSB_CONFIGURATION_DESCRIPTOR configuration = copy.Configuration();
      size_t found = 0;
      // Tries interface numbers 0 to 7 and alternates 0 to 2; any variant must give at least one
      // match.
      for (LONG number = 0; number < 8; ++number) {
        for (LONG alternate = 0; alternate < 3; ++alternate) {
          found += USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, alternate, -1, -1, -1) !=
                   nullptr;
        }
      }
      EXPECT_GT(found, 0u);
      // Every type from 0 to 0x2F is searched and the results dropped; these calls and
      // ReadConfigurationLayout only have to stay inside the copy.
      for (LONG type = 0; type < 0x30; ++type) USBD_ParseDescriptors(configuration, configuration->wTotalLength, configuration, type);
      ReadConfigurationLayout(bytes);
    }
  }
}

// The pool check at the end of the test needs the KernelTest fixture, which this one derives from.
class UsbdPool : public Platform::Kernel::Testing::KernelTest {};

TEST_F(UsbdPool, BuildsTheSelectConfigurationRequestForTheListedInterfaces) {
  ExactCopy copy(MakeDevice(DeviceVariant::Kestrel).configurations[0]);
  PUSB_CONFIGURATION_DESCRIPTOR configuration = copy.Configuration();
  std::vector<USBD_INTERFACE_LIST_ENTRY> list;
  // Takes alternate setting 0 of each interface number.
  for (LONG number = 0; number < configuration->bNumInterfaces; ++number) {
    list.push_back({USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, 0, -1, -1, -1), nullptr});
  }
  // The all-null entry ends the list.
  list.push_back({nullptr, nullptr});
  PURB urb = USBD_CreateConfigurationRequestEx(configuration, list.data());
  ASSERT_NE(urb, nullptr);
  EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
  EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, configuration);
  // The expected length starts where the interface array begins and grows by each filled-in
  // interface's length.
  size_t expected = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(list[i].Interface, nullptr);
    EXPECT_EQ(list[i].Interface->InterfaceNumber, i);
    EXPECT_EQ(list[i].Interface->NumberOfPipes, list[i].InterfaceDescriptor->bNumEndpoints);
    EXPECT_EQ(list[i].Interface->Length, GET_USBD_INTERFACE_SIZE(list[i].InterfaceDescriptor->bNumEndpoints));
    expected += list[i].Interface->Length;
  }
  // The request is never shorter than the fixed structure, even when the interfaces take less
  // room.
  EXPECT_EQ(urb->UrbHeader.Length, std::max(expected, sizeof(_URB_SELECT_CONFIGURATION)));
  // The whole request is one block with the "USBD" tag, freed with ExFreePool just after.
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(PoolTag("USBD")).blocks, 1u);
  ExFreePool(urb);
}

}  // namespace
