/*
 * Tests that ParseEndpoint turns one endpoint of a configuration into an EndpointInfo: its
 * direction, whether it carries audio data, feedback or MIDI, its format's channels, subslot size,
 * bit resolution and rates, and its jack string indices. They also test that FindClockEntities
 * finds the clock source and selector ids. Each test builds configuration bytes with
 * DescriptorBuilder or takes them from a simulated device variant, and copies them into an
 * exact-size Configuration block. It then finds the interface through
 * USBD_ParseConfigurationDescriptorEx and passes that pointer with an endpoint index and a bcdUSB
 * value. Several tests feed in lengths and counts that overstate what the bytes hold.
 */
#include "Device/Streaming/Usb/EndpointInfo.h"

#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Usbd.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Platform::Usb;

// bmAttributes values. The low two bits 01 select isochronous transfer. Bits 3..2 = 01 add
// asynchronous synchronization, and bits 5..4 = 01 mark a feedback usage.
constexpr UCHAR IsoAsync = 0x05;
constexpr UCHAR IsoFeedbackUsage = 0x11;
constexpr UCHAR IsoPlain = 0x01;

// A configuration held in a block of exactly its size, so the sanitizer sees any read past it.
class Configuration {
 public:
  explicit Configuration(const std::vector<UCHAR>& bytes) : bytes_(new UCHAR[bytes.size()]) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  PUSB_CONFIGURATION_DESCRIPTOR Get() const { return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes_.get()); }
  PUSB_INTERFACE_DESCRIPTOR Interface(LONG number, LONG alternate) const {
    // Searches from the start of the configuration for this interface number and alternate
    // setting, ignoring class, subclass and protocol (-1). It yields null when nothing matches,
    // which the malformed-length test skips.
    return USBD_ParseConfigurationDescriptorEx(Get(), Get(), number, alternate, -1, -1, -1);
  }

 private:
  std::unique_ptr<UCHAR[]> bytes_;
};

// Alternate 0 has no endpoints. Alternate 1 carries terminal link 3, delay 1 and PCM, then 2
// channels of 2-byte subslots at 16 bits with the single rate 48000. After that comes IN endpoint
// 0x81 with the caller's attributes and the class endpoint byte 0x01.
std::vector<UCHAR> StreamingInterface(UCHAR firstAttributes, bool twoEndpoints) {
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, Audio::InterfaceClassAudio, Audio::SubclassAudioStreaming, 0)
      .Interface(0, 1, Audio::InterfaceClassAudio, Audio::SubclassAudioStreaming, 0)
      .AsGeneral1(3, 1, Audio::FormatTagPcm)
      .FormatType1(2, 2, 16, {48000})
      .AudioEndpoint(0x81, firstAttributes, 196, 1)
      .AudioEndpointGeneral1(0x01);
  // The optional OUT endpoint lets the class 1 cases tell an IN feedback endpoint from IN capture
  // data.
  if (twoEndpoints) builder.AudioEndpoint(0x02, IsoAsync, 196, 1);
  return builder.Build();
}

TEST(ParseEndpoint, FeedbackIsRecognisedByUsbVersionAndUsage) {
  struct Case {
    const char* what;
    USHORT bcdUSB;
    UCHAR attributes;
    bool twoEndpoints;
    bool feedback;
  };
  // At bcdUSB 0x0110 the expected role follows the endpoint count: two endpoints give feedback,
  // one gives data. At 0x0200 only usage 0x11 gives feedback, even when a second endpoint is
  // present.
  const Case cases[] = {
      {"class 1, two endpoints: the IN one is feedback", 0x0110, IsoPlain, true, true},
      {"class 1, one endpoint: the IN one is capture data", 0x0110, IsoAsync, false, false},
      {"USB 2.0, usage feedback", 0x0200, IsoFeedbackUsage, true, true},
      {"USB 2.0, no usage bits: capture data even beside another endpoint", 0x0200, IsoAsync, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configuration configuration(StreamingInterface(c.attributes, c.twoEndpoints));
    EndpointInfo info;
    ASSERT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(0, 1), 0, c.bcdUSB, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.In, 1u);
    EXPECT_EQ(info.Feedback, c.feedback ? 1u : 0u);
    // Feedback and AudioData are expected to exclude each other for these endpoints.
    EXPECT_EQ(info.AudioData, c.feedback ? 0u : 1u);
    EXPECT_EQ(info.TerminalLink, 3);
    EXPECT_EQ(info.Delay, 1);
    EXPECT_EQ(info.Channels, 2u);
    EXPECT_EQ(info.SubslotSize, 2u);
    EXPECT_EQ(info.RateCount, 1u);
    EXPECT_EQ(info.Rates[0], 48000u);
    EXPECT_EQ(info.ClassEndpointByte, 0x01);
  }
}

TEST(ParseEndpoint, AnInterfaceWithoutEndpointsTakesTheNextInterfacesEndpoints) {
  Configuration configuration(StreamingInterface(IsoAsync, true));
  EndpointInfo info;
  // Index 1 taken from endpoint-less alternate 0 is expected to reach past alternate 1's
  // descriptors. It lands on the second endpoint listed after it, OUT 0x02.
  ASSERT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(0, 0), 1, 0x0200, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.Out, 1u);
  EXPECT_EQ(info.AudioData, 1u);
  // From alternate 1 only two endpoints follow, so index 2 finds none.
  EXPECT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(0, 1), 2, 0x0200, &info), STATUS_UNSUCCESSFUL)
      << "there is no third endpoint";
}

TEST(ParseEndpoint, ReadsTheKestrelsStreamsAndMidiJacks) {
  Configuration configuration(MakeDevice(DeviceVariant::Kestrel).configurations[0]);
  struct Case {
    UCHAR interfaceNumber, alternate;
    ULONG endpoint;
    ULONG channels, subslot, bits;
    bool in, audioData, feedback, midi;
    UCHAR firstJack;
  };
  // The capture alternates differ in format: 24 bits in 4-byte subslots versus 16 in 2. Render
  // endpoint 1 is the feedback IN endpoint and still reports the render format. The MIDI rows
  // carry no format, only jack names.
  const Case cases[] = {
      {KestrelCaptureInterface, 1, 0, 8, 4, 24, true, true, false, false, 0},
      {KestrelCaptureInterface, 2, 0, 8, 2, 16, true, true, false, false, 0},
      {KestrelRenderInterface, 1, 0, 4, 4, 24, false, true, false, false, 0},
      {KestrelRenderInterface, 1, 1, 4, 4, 24, true, false, true, false, 0},
      {KestrelMidiInterface, 0, 0, 0, 0, 0, false, false, false, true, 7},  // OUT: the MIDI OUT jacks' names
      {KestrelMidiInterface, 0, 1, 0, 0, 0, true, false, false, true, 8},   // IN: the MIDI IN jacks' names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.interfaceNumber) << "." << int(c.alternate) << " endpoint " << c.endpoint);
    EndpointInfo info;
    ASSERT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(c.interfaceNumber, c.alternate), c.endpoint,
                            0x0200, &info),
              STATUS_SUCCESS);
    EXPECT_EQ(info.Channels, c.channels);
    EXPECT_EQ(info.SubslotSize, c.subslot);
    EXPECT_EQ(info.BitResolution, c.bits);
    EXPECT_EQ(info.In != 0, c.in);
    EXPECT_EQ(info.AudioData != 0, c.audioData);
    EXPECT_EQ(info.Feedback != 0, c.feedback);
    EXPECT_EQ(info.Midi != 0, c.midi);
    EXPECT_EQ(info.JackStringIndices[0], c.firstJack);
  }
}

// USB MIDI 1.0 places an OUT jack's iJack after its input pins; byte 8 is iJack only for one pin.
TEST(ParseEndpoint, AnOutJacksNameFollowsItsLastInputPin) {
  using namespace Audio;
  // iJack sits at byte 6 plus two bytes per input pin. The first jack has 2 pins, so iJack is byte
  // 10 = 9. The second has 0 pins, so iJack is byte 6 = 4. The third claims 2 pins in 10 bytes,
  // leaving no byte 10.
  std::vector<UCHAR> bytes = DescriptorBuilder(1)
                                 .Interface(0, 0, InterfaceClassAudio, SubclassMidiStreaming, 0)
                                 .MsHeader()
                                 .Raw({11, CsInterface, MidiOutJack, JackEmbedded, 2, 2, 1, 1, 5, 1, 9})
                                 .Raw({7, CsInterface, MidiOutJack, JackEmbedded, 3, 0, 4})
                                 .Raw({10, CsInterface, MidiOutJack, JackEmbedded, 4, 2, 1, 1, 5, 1})
                                 .Endpoint(0x02, USB_ENDPOINT_TYPE_BULK, 64, 0)
                                 .Build();
  Configuration configuration(bytes);
  EndpointInfo info;
  ASSERT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(0, 0), 0, 0x0200, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.Midi, 1u);
  EXPECT_EQ(info.JackStringIndices[0], 9) << "two input pins";
  EXPECT_EQ(info.JackStringIndices[1], 4) << "no input pins";
  EXPECT_EQ(info.JackStringIndices[2], 0) << "a jack too short for its pins has no name";
}

TEST(ParseEndpoint, RefusesInterfacesOfOtherClassesButAcceptsHid) {
  // HID is built with an interrupt IN endpoint (0x03) and storage (class 0x08) with a bulk one.
  // Only storage is expected to be refused.
  std::vector<UCHAR> hid = DescriptorBuilder(1).Interface(0, 0, Audio::InterfaceClassHid, 0, 0).Endpoint(0x83, 0x03, 8, 4).Build();
  std::vector<UCHAR> storage = DescriptorBuilder(1).Interface(0, 0, 0x08, 6, 0x50).Endpoint(0x83, 0x02, 512, 0).Build();
  Configuration hidConfiguration(hid);
  Configuration storageConfiguration(storage);
  EndpointInfo info;
  EXPECT_EQ(ParseEndpoint(hidConfiguration.Get(), hidConfiguration.Interface(0, 0), 0, 0x0200, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.In, 1u);
  EXPECT_EQ(info.AudioData, 0u);
  EXPECT_EQ(ParseEndpoint(storageConfiguration.Get(), storageConfiguration.Interface(0, 0), 0, 0x0200, &info),
            STATUS_UNSUCCESSFUL);
}

TEST(ParseEndpoint, KeepsTheFirstTenRatesAndTheFirst32Jacks) {
  Configuration rates(MakeDevice(DeviceVariant::TooManyRates).configurations[0]);
  EndpointInfo info;
  ASSERT_EQ(ParseEndpoint(rates.Get(), rates.Interface(2, 1), 0, 0x0110, &info), STATUS_SUCCESS);
  // The variant lists more rates than EndpointMaxRates. Rates[9] being 88200 shows the kept ones
  // are the first in descriptor order.
  EXPECT_EQ(info.RateCount, EndpointMaxRates);
  EXPECT_EQ(info.Rates[0], 8000u);
  EXPECT_EQ(info.Rates[9], 88200u);

  Configuration jacks(MakeDevice(DeviceVariant::TooManyJacks).configurations[0]);
  ASSERT_EQ(ParseEndpoint(jacks.Get(), jacks.Interface(KestrelMidiInterface, 0), 1, 0x0200, &info), STATUS_SUCCESS);
  // Every one of the EndpointMaxJacks entries must hold a name, so the table is filled to its end
  // rather than cut short.
  for (ULONG i = 0; i < EndpointMaxJacks; ++i) EXPECT_NE(info.JackStringIndices[i], 0) << i;
}

TEST(ParseEndpoint, AFormatClaimingMoreRatesThanItHoldsKeepsWhatItHolds) {
  std::vector<UCHAR> bytes = StreamingInterface(IsoAsync, false);
  // Finds the format type descriptor, class-specific interface 0x24 with subtype 2. Its byte 7 is
  // the rate count.
  size_t format = FindDescriptorOffset(bytes, [](const UCHAR* d) { return d[1] == 0x24 && d[2] == 2; });
  bytes[format + 7] = 9;  // claims 9 rates, holds 1
  Configuration configuration(bytes);
  EndpointInfo info;
  // Its bLength still holds one 3-byte rate, so the parser is expected to trust the length over
  // the count.
  ASSERT_EQ(ParseEndpoint(configuration.Get(), configuration.Interface(0, 1), 0, 0x0110, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.RateCount, 1u);
  EXPECT_EQ(info.Rates[0], 48000u);
}

// No expectations are checked. The test passes if every walk through these broken descriptors
// stays inside the exact-size block.
TEST(ParseEndpoint, MalformedLengthsEndTheWalkInsideTheDescriptor) {
  for (DeviceVariant variant : {DeviceVariant::ZeroLengthDescriptor, DeviceVariant::OneByteDescriptor,
                                DeviceVariant::OverlongDescriptor, DeviceVariant::LengthPastTotal}) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    std::vector<UCHAR> bytes = MakeDevice(variant).configurations[0];
    // wTotalLength is little-endian at bytes 2 and 3. Cutting the bytes to it makes the block end
    // where the configuration claims to end, unless the claim exceeds what was built.
    size_t total = bytes[2] | bytes[3] << 8;
    bytes.resize(std::min(total, bytes.size()));
    Configuration configuration(bytes);
    for (LONG number = 0; number < 6; ++number) {
      for (LONG alternate = 0; alternate < 3; ++alternate) {
        PUSB_INTERFACE_DESCRIPTOR interface = configuration.Interface(number, alternate);
        if (interface == nullptr) continue;
        for (ULONG endpoint = 0; endpoint < 3; ++endpoint) {
          EndpointInfo info;
          // The status is ignored; failing is acceptable here, and only the reads matter.
          ParseEndpoint(configuration.Get(), interface, endpoint, 0x0200, &info);
        }
      }
    }
  }
}

TEST(FindClockEntities, FindsTheFirstSourceAndSelectorAtHighSpeedOnly) {
  struct Case {
    DeviceVariant variant;
    bool highSpeed;
    ClockEntities expected;
  };
  // Each expected value is {source id, source fixed, selector id}. Full speed finds nothing even
  // on the Kestrel. FullSpeedClass1 finds nothing even when asked at high speed.
  const Case cases[] = {
      {DeviceVariant::Kestrel, true, {KestrelClockSourceId, false, KestrelClockSelectorId}},
      {DeviceVariant::Kestrel, false, {0, false, 0}},
      {DeviceVariant::FixedClock, true, {KestrelClockSourceId, true, 0}},
      {DeviceVariant::NoClockSelector, true, {KestrelClockSourceId, false, 0}},
      {DeviceVariant::FullSpeedClass1, true, {0, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(VariantName(c.variant)) + (c.highSpeed ? " high" : " full"));
    Configuration configuration(MakeDevice(c.variant).configurations[0]);
    ClockEntities entities = FindClockEntities(configuration.Get(), c.highSpeed);
    EXPECT_EQ(entities.ClockSourceId, c.expected.ClockSourceId);
    EXPECT_EQ(entities.ClockSourceFixed, c.expected.ClockSourceFixed);
    EXPECT_EQ(entities.ClockSelectorId, c.expected.ClockSelectorId);
  }
}

TEST(FindClockEntities, AnAudioControlAreaPastTheConfigurationIsIgnored) {
  std::vector<UCHAR> bytes = MakeDevice(DeviceVariant::Kestrel).configurations[0];
  // Finds the 9-byte class-specific audio control header (0x24, subtype 1). Bytes 6 and 7 hold its
  // total length, set here to 0x7FFF.
  size_t header = FindDescriptorOffset(bytes, [](const UCHAR* d) { return d[0] == 9 && d[1] == 0x24 && d[2] == 1; });
  bytes[header + 6] = 0xFF;
  bytes[header + 7] = 0x7F;
  Configuration configuration(bytes);
  ClockEntities entities = FindClockEntities(configuration.Get(), true);
  // An area that claims to run past the configuration is expected to be skipped whole, not read up
  // to the configuration's end.
  EXPECT_EQ(entities.ClockSourceId, 0);
  EXPECT_EQ(entities.ClockSelectorId, 0);
}

}  // namespace
