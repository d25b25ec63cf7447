/*
 * Checks that USBDescParser, once attached to descriptor sets from the simulation builders,
 * answers correctly about audio and MIDI functions, their interfaces, formats, rates and strings.
 * A test gets its descriptors in one of two ways: from a named DeviceVariant through
 * FromDefinition(MakeDevice(...)), or from a raw configuration built here and passed through
 * KestrelAround. It then attaches them with the fixture's AttachedParser and checks what the
 * parser reports. Tests that call CaptureDebugOutput search the captured text for exact parser
 * trace lines, so the wording of those messages is part of what is checked. AttachedParser's
 * stringReads lists the string indices fetched, which lets tests check how device strings are
 * cached.
 */
#include "Device/Streaming/Usb/USBDescParser.h"

#include "Device/Streaming/Usb/Testing/ParserTestDevice.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Platform::Usb;
using namespace Platform::Usb::Audio;

using USBDescParserTest = ParserTest;

// One expected outcome per variant and configuration index. record is what GetParserRecord(0, 0)
// must return, where an interface of -1 means that direction has none. renderPorts and
// capturePorts are the expected MIDI port counts, and a nonzero sum is also what makes HasMidi
// expected.
struct VariantExpectation {
  DeviceVariant variant;
  size_t configuration;
  ULONG uacVersion;
  ULONG renderChannels;
  ULONG captureChannels;
  SampleFormat renderFormat;
  SampleFormat captureFormat;
  ULONG bitResolution;
  bool feedback;
  ParserRecord record;
  ULONG renderPorts;
  ULONG capturePorts;
};

// Every row expects exactly one audio configuration and a feedback endpoint. TooManyConfigurations
// is read at configuration 5, and TooManyJacks expects both port counts clamped to MaxMidiPorts.
// SeveralConfigurations appears twice: its configuration 0 has 2 and 2 channels and no MIDI, while
// configuration 1 matches Kestrel.
TEST_F(USBDescParserTest, AnswersWhatEachWellFormedVariantDescribes) {
  const VariantExpectation cases[] = {
      {DeviceVariant::Kestrel, 0, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24,
       true, {2, 1, 3, 1}, 1, 1},
      {DeviceVariant::FullSpeedClass1, 0, 1, 2, 2, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 24, true, {1, 1, 2, 1}, 1, 1},
      {DeviceVariant::RenderOnlyFeedback, 0, 2, 4, 0, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_INVALID, 24,
       true, {2, 1, -1, 0}, 0, 0},
      {DeviceVariant::FixedClock, 0, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24,
       true, {2, 1, 3, 1}, 1, 1},
      {DeviceVariant::NoClockSelector, 0, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24, true, {2, 1, 3, 1}, 1, 1},
      {DeviceVariant::SeveralConfigurations, 0, 2, 2, 2, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24, true, {2, 1, 3, 1}, 0, 0},
      {DeviceVariant::SeveralConfigurations, 1, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24, true, {2, 1, 3, 1}, 1, 1},
      {DeviceVariant::TooManyRates, 0, 1, 2, 2, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN,
       24, true, {1, 1, 2, 1}, 1, 1},
      {DeviceVariant::TooManyConfigurations, 5, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24, true, {2, 1, 3, 1}, 1, 1},
      {DeviceVariant::TooManyJacks, 0, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       24, true, {2, 1, 3, 1}, USBDescParser::MaxMidiPorts, USBDescParser::MaxMidiPorts},
      {DeviceVariant::TruncatedStrings, 0, 2, 4, 8, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN,
       SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 24, true, {2, 1, 3, 1}, 1, 1},
  };
  for (const auto& c : cases) {
    // SeveralConfigurations occurs in two rows, so the configuration index is added to the label
    // to tell a failing row apart.
    SCOPED_TRACE(std::string(VariantName(c.variant)) + " configuration " + std::to_string(c.configuration));
    AttachedParser attached(FromDefinition(MakeDevice(c.variant), c.configuration));
    USBDescParser& parser = attached.parser;
    // A failed ASSERT returns from the whole test body, so a row that fails to attach also skips
    // every row after it.
    ASSERT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_TRUE(parser.IsValid());
    EXPECT_TRUE(parser.HasAudio());
    EXPECT_EQ(parser.HasMidi(), c.renderPorts + c.capturePorts != 0);
    EXPECT_EQ(parser.CountConfigurations(ParserKindAudio), 1u);
    EXPECT_EQ(parser.GetUacVersion(ParserKindAudio), c.uacVersion);
    EXPECT_EQ(parser.DirectionChannels(0, DirectionRender, 1), c.renderChannels);
    EXPECT_EQ(parser.DirectionChannels(0, DirectionCapture, 1), c.captureChannels);
    EXPECT_EQ(parser.DirectionSampleFormat(0, DirectionRender, 1), c.renderFormat);
    EXPECT_EQ(parser.DirectionSampleFormat(0, DirectionCapture, 1), c.captureFormat);
    EXPECT_EQ(parser.GetBitResolution(0), c.bitResolution);
    EXPECT_EQ(parser.HasFeedbackEndpoint(0), c.feedback);
    // Rate 0 asks for audio configuration 0's own record rather than for the first configuration
    // that lists a given rate.
    ParserRecord record = parser.GetParserRecord(0, 0);
    EXPECT_EQ(record.RenderInterface, c.record.RenderInterface);
    EXPECT_EQ(record.RenderAlternateSetting, c.record.RenderAlternateSetting);
    EXPECT_EQ(record.CaptureInterface, c.record.CaptureInterface);
    EXPECT_EQ(record.CaptureAlternateSetting, c.record.CaptureAlternateSetting);
    EXPECT_EQ(parser.CountMidiPorts(0, DirectionRender), c.renderPorts);
    EXPECT_EQ(parser.CountMidiPorts(0, DirectionCapture), c.capturePorts);
  }
}

TEST_F(USBDescParserTest, KestrelFunctionIsFoundThroughItsInterfaceAssociation) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  USBDescParser& parser = attached.parser;
  EXPECT_EQ(parser.CountAcInterfaces(), 1u);
  EXPECT_EQ(parser.AcVersion(0), 2u);
  const USB_INTERFACE_ASSOCIATION_DESCRIPTOR* association = parser.FindInterfaceAssociation(0);
  ASSERT_NE(association, nullptr);
  EXPECT_EQ(association->bFirstInterface, KestrelAudioControlInterface);
  // The association covers four interfaces: control, render, capture and MIDI, in that order.
  ASSERT_EQ(parser.AssociatedInterfaceCount(0), 4u);
  const UCHAR numbers[] = {KestrelAudioControlInterface, KestrelRenderInterface, KestrelCaptureInterface,
                           KestrelMidiInterface};
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(parser.AssociatedInterfaceNumber(0, i), numbers[i]) << "entry " << i;
  // An entry past the end of the association gives 255 instead of failing.
  EXPECT_EQ(parser.AssociatedInterfaceNumber(0, 4), 255);
  EXPECT_EQ(parser.CountAsInterfaces(0), 2u);
  EXPECT_EQ(parser.CountMsInterfaces(0), 1u);
  EXPECT_EQ(parser.GetAudioControlInterfaceNumber(0), KestrelAudioControlInterface);
  EXPECT_EQ(parser.GetVendorId(), KestrelVendorId);
  EXPECT_EQ(parser.GetProductId(), KestrelProductId);
  // The second alternate setting carries 16-bit samples.
  EXPECT_EQ(parser.DirectionSampleFormat(0, DirectionRender, 2), SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN);
  // The result is a descriptor index, negative when there is no feedback endpoint. GetDescriptor
  // turns it into raw bytes, and byte 2 of a standard endpoint descriptor is bEndpointAddress.
  LONG feedback = parser.FindFeedbackEndpoint(0, 1);
  ASSERT_GE(feedback, 0);
  const UCHAR* endpoint = parser.GetDescriptor(static_cast<ULONG>(feedback));
  EXPECT_EQ(endpoint[2], KestrelFeedbackEndpoint);
  // MsInterfaceIndex is signed, so it is checked to be non-negative before it is cast for
  // CountMsEndpoints.
  LONG ms = parser.MsInterfaceIndex(0, 0);
  ASSERT_GE(ms, 0);
  EXPECT_EQ(parser.CountMsEndpoints(static_cast<ULONG>(ms), DirectionRender), 1u);
  EXPECT_EQ(parser.CountMsEndpoints(static_cast<ULONG>(ms), DirectionCapture), 1u);
}

// For TruncatedStrings, a string descriptor is a 2-byte header followed by UTF-16 units. The 10
// returned bytes of the product give 4 units, "Kest". The 7 bytes of the serial give 2 whole
// units, "KS", and the odd byte left over is dropped.
TEST_F(USBDescParserTest, DeviceStringsAreReadOnceAndEndAtWhatTheDeviceReturned) {
  struct Case {
    DeviceVariant variant;
    std::u16string manufacturer, product, serial;
  } cases[] = {
      {DeviceVariant::Kestrel, u"Veloxa", u"Kestrel", u"KS2-004711"},
      // The product claims 40 bytes and returns 10; the serial number has an odd length of 7.
      {DeviceVariant::TruncatedStrings, u"Veloxa", u"Kest", u"KS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(VariantName(c.variant)));
    AttachedParser attached(FromDefinition(MakeDevice(c.variant)));
    EXPECT_EQ(std::u16string(attached.parser.GetManufacturerName()), c.manufacturer);
    EXPECT_EQ(std::u16string(attached.parser.GetProductName()), c.product);
    EXPECT_EQ(std::u16string(attached.parser.GetSerialNumber()), c.serial);
    // This repeated call must be answered from the cache, otherwise stringReads would show a
    // second read of index 2.
    attached.parser.GetProductName();
    // Indices 1, 2 and 3 are fetched once each, in the order the getters were first called.
    EXPECT_EQ(attached.stringReads, (std::vector<UCHAR>{1, 2, 3}));
  }
}

TEST_F(USBDescParserTest, StringsWithoutAnIndexOrADescriptorAreEmpty) {
  // A default-constructed parser has no descriptors and still returns an empty string.
  USBDescParser detached;
  EXPECT_EQ(std::u16string(detached.GetProductName()), u"");
  TestDescriptors descriptors = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
  // Byte 15 of a standard device descriptor is iProduct, and 0 means the device has no product
  // string.
  descriptors.device[15] = 0;  // iProduct
  // Index 1 is still requested but returns nothing, which is how the manufacturer name ends up
  // empty.
  descriptors.strings[1].clear();
  AttachedParser attached(descriptors);
  EXPECT_EQ(std::u16string(attached.parser.GetProductName()), u"");
  EXPECT_EQ(std::u16string(attached.parser.GetManufacturerName()), u"");
  EXPECT_EQ(attached.stringReads, (std::vector<UCHAR>{1})) << "index 0 is never read";
}

// A class 1 function whose header names interface 0 (before the header) and a missing interface 7.
std::vector<UCHAR> Class1WithMisplacedCollection() {
  // Streaming interface 0 comes before control interface 1, whose header lists interfaces 0 and 7,
  // and 7 does not exist. The usable interfaces follow the header: interface 2 streams PCM at
  // alternate setting 1, and interface 3 is MIDI with one embedded IN jack on bulk endpoint 0x02.
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({0, 7})
      .Interface(2, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(2, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(1, 1, FormatTagPcm)
      .FormatType1(2, 2, 16, {48000})
      .AudioEndpoint(0x01, Iso, 196, 1)
      .Interface(3, 0, InterfaceClassAudio, SubclassMidiStreaming, 0)
      .MsHeader()
      .MidiInJack(JackEmbedded, 1, 0)
      .AudioEndpoint(0x02, USB_ENDPOINT_TYPE_BULK, 64, 0)
      .MsEndpoint({1});
  return builder.Build();
}

// Interface 0 is rejected because it comes before the header, and interface 7 is missing. Both
// entries are replaced by the interfaces that follow the header, 2 and 3, so one streaming and one
// MIDI interface remain.
TEST_F(USBDescParserTest, Class1CollectionNamingEarlierInterfacesFallsBackToTheFollowingOnes) {
  std::string& trace = CaptureDebugOutput();
  AttachedParser attached(KestrelAround(Class1WithMisplacedCollection()));
  USBDescParser& parser = attached.parser;
  ASSERT_EQ(parser.AssociatedInterfaceCount(0), 2u);
  EXPECT_EQ(parser.AssociatedInterfaceNumber(0, 0), 2);
  EXPECT_EQ(parser.AssociatedInterfaceNumber(0, 1), 3);
  EXPECT_EQ(parser.CountAsInterfaces(0), 1u);
  EXPECT_EQ(parser.CountMsInterfaces(0), 1u);
  EXPECT_EQ(parser.DirectionChannels(0, DirectionRender, 1), 2u);
  EXPECT_EQ(parser.CountMidiPorts(0, DirectionRender), 1u);
  // Each trace line is matched in full, including its trailing newline, so any change to the
  // parser's wording breaks this check.
  EXPECT_NE(trace.find("USBDescParser: rejecting UAC1 baInterfaceNr association for AC index=0 associatedIndex=0 "
                       "interfaceNum=0 because it does not follow the AC header\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("USBDescParser: using fallback associated interface for AC index=0 associatedIndex=1 -> "
                       "interfaceNum=3 class=INTERFACE_CLASS_MIDI_STREAMING\n"),
            std::string::npos)
      << trace;
}

// A class 2 function without an association: the control interface, two render interfaces of
// widths 2 and 6, an interface that has no alternate setting 1, then a HID interface.
std::vector<UCHAR> Class2WithoutAssociation() {
  // Interfaces 1 and 2 stream at alternate setting 1 with widths 2 and 6. Interface 3 has
  // alternate settings 0 and 2 only. Interface 4 is HID and belongs to no audio function.
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2).AcHeader2(0x0A);
  UCHAR widths[] = {2, 6};
  for (UCHAR n = 1; n <= 2; ++n) {
    builder.Interface(n, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
        .Interface(n, 1, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
        .AsGeneral2(1, widths[n - 1], 0, 0, FormatBitPcm)
        .FormatType2(3, 24)
        .Endpoint(n, Iso, 200, 1);
  }
  builder.Interface(3, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Interface(3, 2, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .AsGeneral2(1, 2, 0, 0, FormatBitPcm)
      .FormatType2(2, 16)
      .Endpoint(0x03, Iso, 200, 1)
      .Interface(4, 0, InterfaceClassHid, 0, 0);
  return builder.Build();
}

// With no association, the list runs from the control interface through the streaming interfaces 0
// to 3 and stops before HID interface 4. Only interfaces 1 to 3 count as streaming.
TEST_F(USBDescParserTest, Class2WithoutAssociationCountsItsControlInterfaceButNeverStreamsFromIt) {
  AttachedParser attached(KestrelAround(Class2WithoutAssociation()));
  USBDescParser& parser = attached.parser;
  EXPECT_EQ(parser.FindInterfaceAssociation(0), nullptr);
  ASSERT_EQ(parser.AssociatedInterfaceCount(0), 4u);
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(parser.AssociatedInterfaceNumber(0, i), i) << "entry " << i;
  EXPECT_EQ(parser.CountAsInterfaces(0), 3u);
}

// Two streams are active at alternate setting 1. The channel count is the first stream's width
// times the stream count, 2 × 2 = 4, not the sum 2 + 6 = 8.
TEST_F(USBDescParserTest, RenderChannelsAreTheFirstStreamsWidthTimesTheStreams) {
  AttachedParser attached(KestrelAround(Class2WithoutAssociation()));
  EXPECT_EQ(attached.parser.CountDirection(0, DirectionRender, 1), 2u);
  EXPECT_EQ(attached.parser.DirectionChannels(0, DirectionRender, 1), 4u);
}

// Interface 3's endpoint 0x03 has bit 7 clear, so it is OUT, yet the stream is reported as capture
// because it has no alternate setting 1.
TEST_F(USBDescParserTest, StreamWithoutAlternateSettingOneCountsAsCapture) {
  AttachedParser attached(KestrelAround(Class2WithoutAssociation()));
  USBDescParser& parser = attached.parser;
  // At alternate setting 2 only interface 3 streams; its OUT endpoint does not matter.
  EXPECT_EQ(parser.CountDirection(0, DirectionCapture, 2), 1u);
  EXPECT_EQ(parser.CountDirection(0, DirectionRender, 2), 0u);
  // The returned reference is a descriptor index, which GetHostStreamDirection takes directly.
  LONG reference = parser.AsReference(0, 2, 2);
  ASSERT_GE(reference, 0);
  EXPECT_EQ(parser.GetHostStreamDirection(static_cast<ULONG>(reference)), DirectionCapture);
}

// Interfaces 1 and 2 have no alternate setting 2, so their reference is invalid. The value
// 4294967295 is -1 read as a ULONG, and the trace names streaming index 0 as the first one
// skipped.
TEST_F(USBDescParserTest, DirectionQueriesTraceInvalidReferences) {
  std::string& trace = CaptureDebugOutput();
  AttachedParser attached(KestrelAround(Class2WithoutAssociation()));
  USBDescParser& parser = attached.parser;
  EXPECT_EQ(parser.CountDirection(0, DirectionRender, 2), 0u);
  EXPECT_NE(trace.find("USBDescParser: skipping invalid audio streaming descriptor index=4294967295 for AC index=0 "
                       "streamingIndex=0 alt=2 while counting direction\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(parser.FindDirection(0, DirectionRender, 2), -1);
  EXPECT_NE(trace.find("while finding direction\n"), std::string::npos);
  // The descriptor count is one past the last valid index, so passing it makes
  // GetHostStreamDirection return 0 and trace the bad index.
  ULONG count = parser.GetDescriptorCount();
  EXPECT_EQ(parser.GetHostStreamDirection(count), 0u);
  EXPECT_NE(trace.find("USBDescParser: GetHostStreamDirection received invalid descriptorIndex=" +
                       std::to_string(count) + " descriptorCount=" + std::to_string(count) + "\n"),
            std::string::npos);
}

// The walk indexes descriptors in order: 0 is the configuration, 1 is interface 0, 2 is its class
// 2 header, 3 and 4 are interface 1 at alternate settings 0 and 1, and 5 and 6 are its general and
// format descriptors.
TEST_F(USBDescParserTest, DescriptorWalkIndexesFromTheConfigurationDescriptor) {
  AttachedParser attached(KestrelAround(Class2WithoutAssociation()));
  USBDescParser& parser = attached.parser;
  ASSERT_NE(parser.GetDescriptor(0), nullptr);
  EXPECT_EQ(parser.GetDescriptor(0)[1], USB_CONFIGURATION_DESCRIPTOR_TYPE);
  EXPECT_EQ(parser.GetDescriptor(1)[1], USB_INTERFACE_DESCRIPTOR_TYPE);
  EXPECT_EQ(parser.GetDescriptor(parser.GetDescriptorCount()), nullptr);
  EXPECT_EQ(parser.FindDescriptor(0, CsInterface, AcHeader), 2);
  EXPECT_EQ(parser.FindInterfaceDescriptor(1, 1), 4);
  // Interface 3 has no alternate setting 1, only settings 0 and 2.
  EXPECT_EQ(parser.FindInterfaceDescriptor(3, 1), -1);
  EXPECT_EQ(parser.GetInterface(9, 0), nullptr);
  // Descriptor 6, the format descriptor, belongs to the interface descriptor at index 4. The
  // configuration descriptor at index 0 comes before any interface, so it has no containing
  // interface.
  EXPECT_EQ(parser.ContainingInterface(6), 4);
  EXPECT_EQ(parser.ContainingInterface(0), -1);
  // The eight interface descriptors are 0/0, 1/0, 1/1, 2/0, 2/1, 3/0, 3/2 and 4/0.
  EXPECT_EQ(parser.CountInterfaceDescriptors(), 8u);
  EXPECT_EQ(USBDescParser::ClassWord(nullptr), 0xFFFF);
  // The audio control interface has class 1 and subclass 1, which gives 0x0101. A null interface
  // gives 0xFFFF.
  EXPECT_EQ(USBDescParser::ClassWord(parser.GetInterface(0, 0)), 0x0101);
}

// Two class 1 functions in one configuration, each with its own discrete rates; the second has
// `secondSettings` streaming alternate settings (audio configuration i streams at alternate setting
// i + 1 when it has two).
std::vector<UCHAR> TwoClass1Functions(UCHAR secondSettings = 2) {
  // The first function pairs control interface 0 with streaming interface 1 at 16 bits and 44100
  // or 48000 Hz. The second pairs control interface 2 with streaming interface 3 at 24 bits and
  // 88200 or 96000 Hz.
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(1, 1, FormatTagPcm)
      .FormatType1(2, 2, 16, {44100, 48000})
      .AudioEndpoint(0x01, Iso, 196, 1)
      .Interface(2, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({3})
      .Interface(3, 0, InterfaceClassAudio, SubclassAudioStreaming, 0);
  // With the default of two, alternate setting 2 duplicates setting 1, so configuration 1's record
  // lands on setting 2.
  for (UCHAR alternate = 1; alternate <= secondSettings; ++alternate) {
    builder.Interface(3, alternate, InterfaceClassAudio, SubclassAudioStreaming, 0)
        .AsGeneral1(1, 1, FormatTagPcm)
        .FormatType1(2, 3, 24, {88200, 96000})
        .AudioEndpoint(0x02, Iso, 588, 1);
  }
  return builder.Build();
}

// The rates are listed in configuration order, so index 4 is past the end and gives 0.
// SupportsRate checks only the named configuration's own rates, which is why 96000 fails for
// configuration 0. Ordinal 2 is -1 because there are only two configurations.
TEST_F(USBDescParserTest, SeveralClass1ConfigurationsConcatenateTheirRates) {
  AttachedParser attached(KestrelAround(TwoClass1Functions()));
  USBDescParser& parser = attached.parser;
  ASSERT_EQ(parser.CountConfigurations(ParserKindAudio), 2u);
  EXPECT_EQ(parser.ConfigurationAcOrdinal(ParserKindAudio, 1), 1);
  EXPECT_EQ(parser.ConfigurationAcOrdinal(ParserKindAudio, 2), -1);
  const ULONG expected[] = {44100, 48000, 88200, 96000};
  ASSERT_EQ(parser.GetRateCount(), 4u);
  for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(parser.GetRateAt(i), expected[i]) << "rate " << i;
  EXPECT_EQ(parser.GetRateAt(4), 0u);
  EXPECT_TRUE(parser.SupportsRate(1, 96000));
  EXPECT_FALSE(parser.SupportsRate(0, 96000));
}

// A nonzero rate ignores the index and takes the first configuration that lists it, so index 0
// with 96000 gives interface 3. A rate nobody lists, or an index past the count, gives interface
// -1 with setting 0. Capture is always -1 because neither function captures.
TEST_F(USBDescParserTest, ParserRecordForARateTakesTheFirstConfigurationListingIt) {
  AttachedParser attached(KestrelAround(TwoClass1Functions()));
  struct Case {
    ULONG index;
    ULONG rate;
    ParserRecord record;
  } cases[] = {
      {0, 0, {1, 1, -1, 0}},
      {1, 0, {3, 2, -1, 0}},
      {0, 96000, {3, 2, -1, 0}},
      {1, 48000, {1, 1, -1, 0}},
      {0, 32000, {-1, 0, -1, 0}},
      {2, 0, {-1, 0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " rate " << c.rate);
    ParserRecord record = attached.parser.GetParserRecord(c.index, c.rate);
    EXPECT_EQ(record.RenderInterface, c.record.RenderInterface);
    EXPECT_EQ(record.RenderAlternateSetting, c.record.RenderAlternateSetting);
    EXPECT_EQ(record.CaptureInterface, c.record.CaptureInterface);
    EXPECT_EQ(record.CaptureAlternateSetting, c.record.CaptureAlternateSetting);
  }
}

// Each audio configuration is an audio function of its own: its bit resolution is read at alternate
// setting 1, which the second function has without having a setting 2.
TEST_F(USBDescParserTest, BitResolutionIsReadAtAlternateSettingOneOfEachConfiguration) {
  // With one streaming setting per function, reading at alternate setting 1 gives 16 bits for the
  // first function and 24 for the second.
  AttachedParser attached(KestrelAround(TwoClass1Functions(1)));
  ASSERT_EQ(attached.parser.CountConfigurations(ParserKindAudio), 2u);
  EXPECT_EQ(attached.parser.GetBitResolution(0), 16u);
  EXPECT_EQ(attached.parser.GetBitResolution(1), 24u);
  EXPECT_EQ(attached.parser.GetBitResolution(2), 0u) << "no such configuration";
}

// The manufacturer, product and serial strings are read once and kept across a re-attach, as after
// a power-up, until the parser goes.
TEST_F(USBDescParserTest, DeviceStringsAreKeptAcrossAReattach) {
  // The manufacturer is never asked for, so index 1 is never read.
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  EXPECT_EQ(std::u16string(attached.parser.GetProductName()), u"Kestrel");
  EXPECT_EQ(std::u16string(attached.parser.GetSerialNumber()), u"KS2-004711");
  // Re-attaching the same device must not fetch the strings again. That is why stringReads still
  // holds only the first reads of 2 and 3.
  ASSERT_EQ(attached.Reattach(FromDefinition(MakeDevice(DeviceVariant::Kestrel))), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(attached.parser.GetProductName()), u"Kestrel");
  EXPECT_EQ(std::u16string(attached.parser.GetSerialNumber()), u"KS2-004711");
  EXPECT_EQ(attached.stringReads, (std::vector<UCHAR>{2, 3})) << "nothing is read again";
}

// With two audio configurations, index 1 is the last valid one. A refused selection leaves the
// current configuration unchanged.
TEST_F(USBDescParserTest, SelectAudioConfigurationRefusesAnIndexPastTheCount) {
  AttachedParser attached(KestrelAround(TwoClass1Functions()));
  EXPECT_EQ(attached.parser.SelectAudioConfiguration(1), STATUS_SUCCESS);
  EXPECT_EQ(attached.parser.GetCurrentAudioConfiguration(), 1u);
  EXPECT_EQ(attached.parser.SelectAudioConfiguration(2), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(attached.parser.GetCurrentAudioConfiguration(), 1u);
}

TEST_F(USBDescParserTest, SampleFormatFollowsTheClassVersionsFields) {
  // In the class 1 general descriptor, bytes 5 and 6 hold wFormatTag: 1 is PCM and 3 is IEEE
  // float. In the class 2 descriptor, bytes 6 to 9 hold bmFormats, where bit 0 is PCM and bit 2 is
  // IEEE float.
  const UCHAR general1Pcm[] = {7, CsInterface, AsGeneral, 1, 1, 0x01, 0x00};
  const UCHAR general1Float[] = {7, CsInterface, AsGeneral, 1, 1, 0x03, 0x00};
  const UCHAR general2Pcm[] = {16, CsInterface, AsGeneral, 1, 0, 1, 0x01, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  const UCHAR general2Float[] = {16, CsInterface, AsGeneral, 1, 0, 1, 0x04, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    ULONG version;
    const UCHAR* general;
    std::vector<UCHAR> format;
    SampleFormat expected;
  } cases[] = {
      {"1 PCM 2 bytes", 1, general1Pcm, {8, CsInterface, AsFormatType, 1, 2, 2, 16, 0}, SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN},
      {"1 PCM 3 bytes", 1, general1Pcm, {8, CsInterface, AsFormatType, 1, 2, 3, 24, 0}, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN},
      {"1 PCM 4 bytes", 1, general1Pcm, {8, CsInterface, AsFormatType, 1, 2, 4, 24, 0}, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
      {"1 PCM 1 byte", 1, general1Pcm, {8, CsInterface, AsFormatType, 1, 2, 1, 8, 0}, SAMPLE_FORMAT_INVALID},
      {"1 float", 1, general1Float, {8, CsInterface, AsFormatType, 1, 2, 4, 32, 0}, SAMPLE_FORMAT_FLOAT},
      {"1 float 24 bits", 1, general1Float, {8, CsInterface, AsFormatType, 1, 2, 4, 24, 0}, SAMPLE_FORMAT_INVALID},
      {"1 type II", 1, general1Pcm, {9, CsInterface, AsFormatType, 2, 0, 1, 0, 4, 0}, SAMPLE_FORMAT_INVALID},
      {"1 format too short", 1, general1Pcm, {7, CsInterface, AsFormatType, 1, 2, 3, 24}, SAMPLE_FORMAT_INVALID},
      {"2 PCM 3 bytes", 2, general2Pcm, {6, CsInterface, AsFormatType, 1, 3, 24}, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN},
      {"2 PCM 4 bytes", 3, general2Pcm, {6, CsInterface, AsFormatType, 1, 4, 24}, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN},
      {"2 float", 2, general2Float, {6, CsInterface, AsFormatType, 1, 4, 32}, SAMPLE_FORMAT_FLOAT},
      {"2 float 16 bits", 2, general2Float, {6, CsInterface, AsFormatType, 1, 2, 16}, SAMPLE_FORMAT_INVALID},
      {"2 format too short", 2, general2Pcm, {5, CsInterface, AsFormatType, 1, 4}, SAMPLE_FORMAT_INVALID},
      {"2 with a version 1 general", 2, general1Pcm, {6, CsInterface, AsFormatType, 1, 4, 24}, SAMPLE_FORMAT_INVALID},
      {"no general", 2, nullptr, {6, CsInterface, AsFormatType, 1, 4, 24}, SAMPLE_FORMAT_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(USBDescParser::GetSampleFormat(c.version, c.general, c.format.data()), c.expected);
  }
  // A missing format descriptor is also invalid, even when the general descriptor is well formed.
  EXPECT_EQ(USBDescParser::GetSampleFormat(2, general2Pcm, nullptr), SAMPLE_FORMAT_INVALID);
}

}  // namespace
