// Descriptors come from the device: these tests feed the parser lies and check that it refuses or
// uses only what is valid. Every configuration sits in a buffer of exactly its size, so the
// sanitizers see any read past it; the lies are placed at the end where that matters.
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

using DescriptorBadInputTest = ParserTest;

// Writes wTotalLength, bytes 2 and 3 of the configuration descriptor, little-endian: 300 gives
// 0x2C then 0x01. Only the low 16 bits of `total` are kept.
void SetTotalLength(std::vector<UCHAR>& configuration, size_t total) {
  configuration[2] = static_cast<UCHAR>(total & 0xFF);
  configuration[3] = static_cast<UCHAR>(total >> 8);
}

// Padding after the last descriptor, as real devices send it, ends the walk; the configuration is
// used with what precedes.
TEST_F(DescriptorBadInputTest, BytesAfterTheLastWholeDescriptorAreLeftAlone) {
  struct Case {
    const char* name;
    std::vector<UCHAR> trailing;
  };
  // Each tail is appended inside the raised wTotalLength. The single byte, and the lengths of 1
  // and 0, cannot begin a descriptor, so the walk stops there even though descriptor-like bytes
  // follow.
  const Case cases[] = {
      {"zeros", std::vector<UCHAR>(16, 0)},
      {"one byte", {0x09}},
      {"a length of 1 and more bytes", {1, 0xFF, 0xFF, 0xFF}},
      {"a length of 0 before something that looks like a descriptor", {0, 4, 0x24, 1, 0}},
  };
  // The unpadded Kestrel supplies the descriptor count and the channel and port numbers that every
  // padded copy must match.
  AttachedParser plain(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  ASSERT_EQ(plain.status, STATUS_SUCCESS);
  const ULONG descriptors = plain.parser.GetDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDescriptors padded = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
    padded.configuration.insert(padded.configuration.end(), c.trailing.begin(), c.trailing.end());
    // wTotalLength is raised to cover the padding, so the parser has to stop on its own rather
    // than at the declared end.
    SetTotalLength(padded.configuration, padded.configuration.size());
    AttachedParser attached(padded);
    EXPECT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_TRUE(attached.parser.IsValid());
    EXPECT_EQ(attached.parser.GetDescriptorCount(), descriptors);
    ASSERT_NE(attached.parser.GetAudioConfiguration(), nullptr);
    ASSERT_NE(attached.parser.GetMidiConfiguration(), nullptr);
    EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().NumHardwareCaptureChannels,
              plain.parser.GetAudioConfiguration()->Block().NumHardwareCaptureChannels);
    EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().NumRenderPorts,
              plain.parser.GetMidiConfiguration()->Block().NumRenderPorts);
  }
}

// A length below 2 inside the configuration ends it there just as well: what precedes is used.
TEST_F(DescriptorBadInputTest, ALengthBelowTwoEndsTheConfigurationWhereItStands) {
  std::string& trace = CaptureDebugOutput();
  AttachedParser plain(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  for (DeviceVariant variant : {DeviceVariant::ZeroLengthDescriptor, DeviceVariant::OneByteDescriptor}) {
    SCOPED_TRACE(std::string(VariantName(variant)));
    // The trace is cleared for each variant, so the stop message found belongs to that parse.
    trace.clear();
    AttachedParser attached(FromDefinition(MakeDevice(variant)));
    EXPECT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_TRUE(attached.parser.IsValid());
    // The count lies between the configuration head alone and the whole Kestrel: the walk kept
    // what came before the bad length.
    EXPECT_GT(attached.parser.GetDescriptorCount(), 1u);
    EXPECT_LT(attached.parser.GetDescriptorCount(), plain.parser.GetDescriptorCount());
    EXPECT_NE(trace.find("USBDescParser: descriptor walk stops at byte "), std::string::npos) << trace;
  }
}

TEST_F(DescriptorBadInputTest, ADescriptorRunningPastTheConfigurationRefusesIt) {
  std::string& trace = CaptureDebugOutput();
  TestDescriptors headPastTheEnd = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
  // Two bytes whose length claims 9, while only 2 remain inside wTotalLength.
  headPastTheEnd.configuration.insert(headPastTheEnd.configuration.end(), {9, 0x24});
  SetTotalLength(headPastTheEnd.configuration, headPastTheEnd.configuration.size());
  const std::pair<const char*, TestDescriptors> cases[] = {
      {"OverlongDescriptor", FromDefinition(MakeDevice(DeviceVariant::OverlongDescriptor))},
      {"LengthPastTotal", FromDefinition(MakeDevice(DeviceVariant::LengthPastTotal))},
      {"a trailing head claiming 9 bytes", headPastTheEnd},
  };
  for (const auto& [name, descriptors] : cases) {
    SCOPED_TRACE(name);
    trace.clear();
    AttachedParser attached(descriptors);
    // Unlike a length below 2, a descriptor reaching past the end refuses the whole configuration.
    // The status, both flags, both configurations and the descriptor count all read as empty.
    EXPECT_EQ(attached.status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_FALSE(attached.parser.IsValid());
    EXPECT_FALSE(attached.parser.HasAudio());
    EXPECT_FALSE(attached.parser.HasMidi());
    EXPECT_EQ(attached.parser.GetAudioConfiguration(), nullptr);
    EXPECT_EQ(attached.parser.GetMidiConfiguration(), nullptr);
    EXPECT_EQ(attached.parser.GetDescriptorCount(), 0u);
    EXPECT_NE(trace.find("USBDescParser: descriptor walk stops at byte "), std::string::npos) << trace;
    EXPECT_NE(trace.find("USBDescParser: refusing a configuration whose descriptors run past byte "),
              std::string::npos);
  }
}

TEST_F(DescriptorBadInputTest, HeadsThatAreNotDescriptorsAreRefused) {
  struct Case {
    const char* name;
    size_t deviceByte;  // patched byte of the device descriptor, or 99
    UCHAR deviceValue;
    size_t configurationByte;  // patched byte of the configuration, or 99
    UCHAR configurationValue;
    size_t cut;  // bytes taken off the end of the configuration buffer
    NTSTATUS status;
  } cases[] = {
      {"device descriptor too short", 0, 12, 99, 0, 0, STATUS_DEVICE_DATA_ERROR},
      {"device descriptor of another type", 1, USB_CONFIGURATION_DESCRIPTOR_TYPE, 99, 0, 0, STATUS_DEVICE_DATA_ERROR},
      {"configuration head too short", 99, 0, 0, 8, 0, STATUS_DEVICE_DATA_ERROR},
      {"configuration of another type", 99, 0, 1, USB_INTERFACE_DESCRIPTOR_TYPE, 0, STATUS_DEVICE_DATA_ERROR},
      {"wTotalLength inside the head", 99, 0, 3, 0, 0, STATUS_DEVICE_DATA_ERROR},
      {"fewer bytes than wTotalLength", 99, 0, 99, 0, 10, STATUS_DEVICE_DATA_ERROR},
  };
  // A byte index of 99 leaves that descriptor unpatched. Configuration byte 3 stands for a
  // wTotalLength of 5, inside the 9-byte head, and is written through SetTotalLength. A cut of 10
  // leaves the buffer shorter than the wTotalLength it declares.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDescriptors descriptors = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
    if (c.deviceByte != 99) descriptors.device[c.deviceByte] = c.deviceValue;
    if (c.configurationByte == 3) SetTotalLength(descriptors.configuration, 5);
    else if (c.configurationByte != 99) descriptors.configuration[c.configurationByte] = c.configurationValue;
    descriptors.configuration.resize(descriptors.configuration.size() - c.cut);
    AttachedParser attached(descriptors);
    EXPECT_EQ(attached.status, c.status);
    EXPECT_FALSE(attached.parser.IsValid());
  }
  USBDescParser parser;
  TestDescriptors kestrel = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
  auto* configuration = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(kestrel.configuration.data());
  // Direct Attach calls: a null device or configuration descriptor is a bad parameter, while a
  // 4-byte buffer, too short for a configuration head, is bad device data.
  EXPECT_EQ(parser.Attach(nullptr, configuration, 9, nullptr, nullptr, true), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(parser.Attach(reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(kestrel.device.data()), nullptr, 0, nullptr,
                          nullptr, true),
            STATUS_INVALID_PARAMETER);
  const std::vector<UCHAR> head(kestrel.configuration.begin(), kestrel.configuration.begin() + 4);
  EXPECT_EQ(parser.Attach(reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(kestrel.device.data()),
                          reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(head.data()), 4, nullptr, nullptr,
                          true),
            STATUS_DEVICE_DATA_ERROR);
}

TEST_F(DescriptorBadInputTest, RefusedDescriptorsDropTheRecordsOfTheDeviceBefore) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  // The first accepted attach gives configuration ID 1 to both records.
  ASSERT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, 1u);
  ASSERT_EQ(attached.parser.GetMidiConfiguration()->Block().ConfigurationID, 1u);
  // The refused descriptors also clear what the Kestrel left behind: no audio configuration and an
  // empty product name.
  EXPECT_EQ(attached.Reattach(FromDefinition(MakeDevice(DeviceVariant::LengthPastTotal))), STATUS_DEVICE_DATA_ERROR);
  EXPECT_EQ(attached.parser.GetAudioConfiguration(), nullptr);
  EXPECT_EQ(std::u16string(attached.parser.GetProductName()), u"");
  ASSERT_EQ(attached.Reattach(FromDefinition(MakeDevice(DeviceVariant::Kestrel))), STATUS_SUCCESS);
  // The next accepted attach gives both records ID 2.
  EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, 2u);
  EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().ConfigurationID, 2u);
}

// A class 1 function whose render stream ends with `format`, the last descriptor.
std::vector<UCHAR> Class1WithFormat(const std::vector<UCHAR>& format) {
  // The format is appended raw after the general descriptor, so it forms the last bytes of the
  // buffer, and any read past its bLength leaves the buffer.
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AudioEndpoint(0x01, Iso, 196, 1)
      .AsGeneral1(1, 1, FormatTagPcm)
      .Raw(format);
  return builder.Build();
}

// Each rate becomes the 3-byte little-endian tSamFreq of a class 1 format descriptor: 44100
// (0x00AC44) gives 0x44, 0xAC, 0x00.
std::vector<UCHAR> Rates(std::initializer_list<ULONG> rates) {
  std::vector<UCHAR> bytes;
  for (ULONG rate : rates) {
    bytes.push_back(static_cast<UCHAR>(rate));
    bytes.push_back(static_cast<UCHAR>(rate >> 8));
    bytes.push_back(static_cast<UCHAR>(rate >> 16));
  }
  return bytes;
}

std::vector<UCHAR> Concatenate(std::vector<UCHAR> head, const std::vector<UCHAR>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(DescriptorBadInputTest, DiscreteRatesAreReadOnlyFromTheBytesTheFormatHolds) {
  struct Case {
    const char* name;
    std::vector<UCHAR> format;
    std::vector<ULONG> rates;
  } cases[] = {
      {"as claimed", Concatenate({14, CsInterface, AsFormatType, 1, 2, 2, 16, 2}, Rates({44100, 48000})),
       {44100, 48000}},
      {"claims 200, holds 2", Concatenate({14, CsInterface, AsFormatType, 1, 2, 2, 16, 200}, Rates({44100, 48000})),
       {44100, 48000}},
      {"claims 3, holds 2 and a byte", Concatenate({15, CsInterface, AsFormatType, 1, 2, 2, 16, 3},
                                                   Concatenate(Rates({44100, 48000}), {0x80})),
       {44100, 48000}},
      {"implausible rates left out", Concatenate({20, CsInterface, AsFormatType, 1, 2, 2, 16, 4},
                                                 Rates({999, 44100, 800000, 48000})),
       {44100, 48000}},
      {"the low rates of class 1 devices are legal",
       Concatenate({17, CsInterface, AsFormatType, 1, 2, 2, 16, 3}, Rates({5512, 6000, 1000})), {5512, 6000, 1000}},
      {"a continuous range is no list", Concatenate({14, CsInterface, AsFormatType, 1, 2, 2, 16, 0},
                                                    Rates({8000, 96000})),
       {}},
      {"type II lists from byte 9", Concatenate({12, CsInterface, AsFormatType, 2, 0x40, 0x01, 0x00, 0x06, 1},
                                                 Rates({32000})),
       {32000}},
      {"no room for a single rate", {8, CsInterface, AsFormatType, 1, 2, 2, 16, 1}, {}},
  };
  // Type II has a longer head, so its count sits at byte 8 and its single rate starts at byte 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedParser attached(KestrelAround(Class1WithFormat(c.format)));
    ASSERT_EQ(attached.status, STATUS_SUCCESS);
    std::vector<ULONG> rates;
    for (ULONG k = 0; k < attached.parser.DiscreteRateCount(0, 1); ++k) rates.push_back(attached.parser.GetDiscreteRate(0, 1, k));
    EXPECT_EQ(rates, c.rates);
    AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
    ASSERT_NE(audio, nullptr);
    // The audio record's RateCount must agree with the list read through the parser, including the
    // empty cases.
    EXPECT_EQ(audio->Block().RateCount, c.rates.size());
  }
}

// A render setting without a format type descriptor, followed by a capture interface with one:
// the render stream's format search ends at the capture interface instead of borrowing its format.
TEST_F(DescriptorBadInputTest, AStreamWithoutAFormatNeverBorrowsTheNextInterfacesFormat) {
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1, 2})
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(1, 1, FormatTagPcm)
      .AudioEndpoint(0x01, Iso, 196, 1)
      .Interface(2, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(2, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(2, 1, FormatTagPcm)
      .Raw(Concatenate({11, CsInterface, AsFormatType, 1, 6, 3, 24, 1}, Rates({32000})))
      .AudioEndpoint(0x82, Iso, 196, 1);
  AttachedParser attached(KestrelAround(builder.Build()));
  ASSERT_EQ(attached.status, STATUS_SUCCESS);
  constexpr ULONG render = 0;
  constexpr ULONG capture = 1;
  // Render gets no sample format, no channels and no rates; capture keeps its own 6 channels at 24
  // bits.
  EXPECT_EQ(attached.parser.DirectionSampleFormat(0, render, 1), SAMPLE_FORMAT_INVALID);
  EXPECT_EQ(attached.parser.DirectionChannels(0, render, 1), 0u);
  EXPECT_EQ(attached.parser.DiscreteRateCount(0, 1), 0u) << "the render stream's rates are its own";
  EXPECT_EQ(attached.parser.DirectionSampleFormat(0, capture, 1), SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN);
  EXPECT_EQ(attached.parser.DirectionChannels(0, capture, 1), 6u);
}

TEST_F(DescriptorBadInputTest, ShortDescriptorsAreNotTakenForWhatTheyClaim) {
  // Each configuration ends with the short descriptor.
  DescriptorBuilder shortHeader1(1);
  // The header ends after wTotalLength, before bInCollection.
  shortHeader1.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0).Raw({7, CsInterface, AcHeader, 0, 1, 9, 0});
  DescriptorBuilder shortHeader2(1);
  // One byte short of the 9-byte class 2 header: bmControls is missing.
  shortHeader2.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .Raw({8, CsInterface, AcHeader, 0, 2, 10, 9, 0});
  DescriptorBuilder shortGeneral(1);
  // Ten bytes of a class 2 general descriptor, which takes 16.
  shortGeneral.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .AcHeader2(0x0A)
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Raw({10, CsInterface, AsGeneral, 1, 0, 1, 1, 0, 0, 0});
  DescriptorBuilder shortEndpoint(1);
  // An endpoint of 6 bytes, one short of the standard 7.
  shortEndpoint.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .AcHeader2(0x0A)
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .AsGeneral2(1, 2, 0, 0, FormatBitPcm)
      .FormatType2(2, 16)
      .Raw({6, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x01, Iso, 0x00, 0x01});
  DescriptorBuilder shortFormat(1);
  shortFormat.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AudioEndpoint(0x01, Iso, 196, 1)
      .AsGeneral1(1, 1, FormatTagPcm)
      .Raw({7, CsInterface, AsFormatType, 1, 2, 2, 16});
  DescriptorBuilder shortInterface(1);
  // An interface descriptor of 8 bytes, one short of 9; the streaming interface it claims to be is
  // not taken.
  shortInterface.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Raw({8, USB_INTERFACE_DESCRIPTOR_TYPE, 1, 0, 0, InterfaceClassAudio, SubclassAudioStreaming, 0});
  struct Case {
    const char* name;
    std::vector<UCHAR> configuration;
    bool audio;
    ULONG renderChannels;
    ULONG captureChannels;
    ULONG bitResolution;
  } cases[] = {
      {"class 1 header of 7 bytes", shortHeader1.Build(), false, 0, 0, 0},
      {"class 2 header of 8 bytes", shortHeader2.Build(), false, 0, 0, 0},
      {"class 2 general of 10 bytes", shortGeneral.Build(), true, 0, 0, 0},
      // Without an endpoint the stream counts as capture.
      {"endpoint of 6 bytes", shortEndpoint.Build(), true, 0, 2, 16},
      {"class 1 format of 7 bytes", shortFormat.Build(), true, 0, 0, 0},
      {"interface of 8 bytes", shortInterface.Build(), false, 0, 0, 0},
  };
  // A short general, format or endpoint descriptor still leaves an audio configuration, but no
  // channels or resolution come from the short descriptor itself. A short header or interface
  // leaves no audio at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedParser attached(KestrelAround(c.configuration));
    ASSERT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_EQ(attached.parser.HasAudio(), c.audio);
    EXPECT_EQ(attached.parser.DirectionChannels(0, DirectionRender, 1), c.renderChannels);
    EXPECT_EQ(attached.parser.DirectionChannels(0, DirectionCapture, 1), c.captureChannels);
    EXPECT_EQ(attached.parser.GetBitResolution(0), c.bitResolution);
    AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
    EXPECT_EQ(audio != nullptr, c.audio);
  }
}

// A class 1 function with one MIDI streaming interface, the last interface; `jacks` and `tail`
// follow its header, whose total length is `total` (0: as built).
std::vector<UCHAR> MidiFunction(const std::vector<UCHAR>& jacks, const std::vector<UCHAR>& tail, size_t total,
                                std::vector<UCHAR> header = {7, CsInterface, MsHeader, 0x00, 0x01, 0, 0}) {
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Interface(1, 0, InterfaceClassAudio, SubclassMidiStreaming, 0)
      .Raw(header)
      .Raw(jacks)
      .Raw(tail);
  // The header, jacks and tail are appended raw, and the tail lies after the span that the
  // header's default wTotalLength covers.
  std::vector<UCHAR> bytes = builder.Build();
  // The second header of subtype 1: the audio control header comes first.
  size_t headerOffset =
      FindDescriptorOffset(bytes, [](const UCHAR* d) { return d[1] == CsInterface && d[2] == MsHeader; }, 1);
  // By default the MIDI header's wTotalLength covers the header and jacks only: 7 + 6 + 9 = 22 for
  // one IN and one OUT jack. It is written little-endian into bytes 5 and 6 of that header.
  size_t length = total != 0 ? total : header[0] + jacks.size();
  bytes[headerOffset + 5] = static_cast<UCHAR>(length & 0xFF);
  bytes[headerOffset + 6] = static_cast<UCHAR>(length >> 8);
  return bytes;
}

// An embedded IN jack with ID 1, and an embedded OUT jack with ID 2 whose single input pin is fed
// from jack 1. Neither names a string.
const std::vector<UCHAR> InJack = {6, CsInterface, MidiInJack, JackEmbedded, 1, 0};
const std::vector<UCHAR> OutJack = {9, CsInterface, MidiOutJack, JackEmbedded, 2, 1, 1, 1, 0};
// Bulk endpoints of 9 bytes, OUT 0x02 and IN 0x82, with 64-byte packets.
const std::vector<UCHAR> BulkOut = {9, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x02, USB_ENDPOINT_TYPE_BULK, 64, 0, 0, 0, 0};
const std::vector<UCHAR> BulkIn = {9, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x82, USB_ENDPOINT_TYPE_BULK, 64, 0, 0, 0, 0};

TEST_F(DescriptorBadInputTest, MidiPortsUseOnlyWhatTheInterfaceHolds) {
  const std::vector<UCHAR> jacks = Concatenate(InJack, OutJack);
  // Each endpoint is followed by a class-specific general descriptor naming one jack: jack 1 for
  // OUT and jack 2 for IN.
  const std::vector<UCHAR> endpoints =
      Concatenate(Concatenate(BulkOut, {5, CsEndpoint, MsGeneral, 1, 1}), Concatenate(BulkIn, {5, CsEndpoint, MsGeneral, 1, 2}));
  struct Case {
    const char* name;
    std::vector<UCHAR> configuration;
    ULONG render;
    ULONG capture;
  } cases[] = {
      {"well formed", MidiFunction(jacks, endpoints, 0), 1, 1},
      {"header total past the configuration", MidiFunction(jacks, endpoints, 0xFFFF), 1, 1},
      {"header total covering the header alone", MidiFunction(jacks, endpoints, 7), 0, 0},
      {"header total ending inside a jack", MidiFunction(jacks, endpoints, 7 + 6 + 4), 1, 0},
      {"header of another release", MidiFunction(jacks, endpoints, 0, {7, CsInterface, MsHeader, 0x00, 0x02, 0, 0}), 0, 0},
      {"header of 8 bytes", MidiFunction(jacks, endpoints, 0, {8, CsInterface, MsHeader, 0x00, 0x01, 0, 0, 0}), 0, 0},
      // The jack list ends with the descriptor, the last one of the configuration.
      {"more jacks claimed than listed", MidiFunction(jacks, Concatenate(BulkOut, {5, CsEndpoint, MsGeneral, 10, 1}), 0),
       1, 0},
      {"general descriptor too short for its count", MidiFunction(jacks, Concatenate(BulkOut, {3, CsEndpoint, MsGeneral}), 0),
       0, 0},
      {"endpoint of another kind", MidiFunction(jacks, Concatenate({9, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x02, Iso, 64, 0, 1, 0, 0},
                                                                   {5, CsEndpoint, MsGeneral, 1, 1}),
                                                0),
       0, 0},
      {"an OUT jack too short for its input pins", MidiFunction(Concatenate(InJack, {9, CsInterface, MidiOutJack,
                                                                                   JackEmbedded, 2, 2, 1, 1, 0}),
                                                                 endpoints, 0),
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Spy ports are off, so the capture count holds only real ports.
    AttachedParser attached(KestrelAround(c.configuration), false);
    ASSERT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_EQ(attached.parser.CountMidiPorts(0, DirectionRender), c.render);
    EXPECT_EQ(attached.parser.CountMidiPorts(0, DirectionCapture), c.capture);
    MidiStreamerConfiguration* midi = attached.parser.GetMidiConfiguration();
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->Block().NumRenderPorts, c.render);
    EXPECT_EQ(midi->Block().NumCapturePorts, c.capture);
  }
}

TEST_F(DescriptorBadInputTest, OutJackNameFollowsItsLastInputPin) {
  // Two input pins: iJack is byte 10, after both pairs.
  const std::vector<UCHAR> outJack = {11, CsInterface, MidiOutJack, JackEmbedded, 2, 2, 1, 1, 5, 1, 9};
  // The source pairs (1, 1) and (5, 1) come before iJack 9. String 5 is planted so that reading
  // the name at byte 8, where a one-pin jack keeps it, would return "Wrong".
  const std::vector<UCHAR> endpoint = Concatenate(BulkIn, {5, CsEndpoint, MsGeneral, 1, 2});
  TestDescriptors descriptors = KestrelAround(MidiFunction(Concatenate(InJack, outJack), endpoint, 0));
  descriptors.strings[5] = StringDescriptorBytes(u"Wrong");
  descriptors.strings[9] = StringDescriptorBytes(u"Kestrel Pads");
  AttachedParser attached(descriptors);
  EXPECT_EQ(TakeString(attached.parser.MidiPortJackName(0, DirectionCapture, 0)), u"Kestrel Pads");
  // Capture has only one port, so index 1 gets an empty name.
  EXPECT_EQ(TakeString(attached.parser.MidiPortJackName(0, DirectionCapture, 1)), u"") << "no such port";
}

TEST_F(DescriptorBadInputTest, MidiPortsPerDirectionStopAtThirtyTwo) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::TooManyJacks)));
  // Spy ports are on by default in AttachedParser, so capture counts the capped real ports and the
  // spies.
  const MidiConfigurationBlock& ports = attached.parser.GetMidiConfiguration()->Block();
  EXPECT_EQ(ports.NumRenderPorts, USBDescParser::MaxMidiPorts);
  EXPECT_EQ(ports.NumCapturePorts, 2 * USBDescParser::MaxMidiPorts) << "real ports, then one spy per render port";
  // The first index past the cap names no port.
  EXPECT_EQ(TakeString(attached.parser.MidiPortJackName(0, DirectionRender, USBDescParser::MaxMidiPorts)), u"");
}

TEST_F(DescriptorBadInputTest, AssociationReachingPastTheLastInterfaceNumberStopsThere) {
  DescriptorBuilder builder(1);
  // The association starts at interface 250 and claims 255 interfaces, far beyond the last
  // interface number, 255. Its numbers are the first plus the position: 250 + 4 = 254 and 250 + 5
  // = 255. Only interface 251 streams, and its 2-channel setting is found.
  builder.Association(250, 255, InterfaceClassAudio, 0, ProtocolVersion2, 0)
      .Interface(250, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .AcHeader2(0x0A)
      .Interface(251, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Interface(251, 1, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .AsGeneral2(1, 2, 0, 0, FormatBitPcm)
      .FormatType2(2, 16)
      .Endpoint(0x01, Iso, 200, 1);
  AttachedParser attached(KestrelAround(builder.Build()));
  EXPECT_EQ(attached.parser.AssociatedInterfaceCount(0), 255u);
  EXPECT_EQ(attached.parser.AssociatedInterfaceNumber(0, 4), 254);
  EXPECT_EQ(attached.parser.AssociatedInterfaceNumber(0, 5), 255);
  EXPECT_EQ(attached.parser.CountAsInterfaces(0), 1u);
  EXPECT_EQ(attached.parser.DirectionChannels(0, DirectionRender, 1), 2u);
}

TEST_F(DescriptorBadInputTest, DeviceStringsEndAtTheirReturnedLength) {
  struct Case {
    const char* name;
    std::vector<UCHAR> answer;
    std::u16string text;
  } cases[] = {
      {"as claimed", {8, USB_STRING_DESCRIPTOR_TYPE, 'A', 0, 'B', 0, 'C', 0}, u"ABC"},
      {"claims more than it returns", {40, USB_STRING_DESCRIPTOR_TYPE, 'A', 0, 'B', 0}, u"AB"},
      {"odd length", {7, USB_STRING_DESCRIPTOR_TYPE, 'A', 0, 'B', 0, 'C'}, u"AB"},
      {"a zero unit ends it", {8, USB_STRING_DESCRIPTOR_TYPE, 'A', 0, 0, 0, 'C', 0}, u"A"},
      {"header alone", {2, USB_STRING_DESCRIPTOR_TYPE}, u""},
      {"length of 1", {1, USB_STRING_DESCRIPTOR_TYPE, 'A', 0}, u""},
      {"length of 0", {0, USB_STRING_DESCRIPTOR_TYPE, 'A', 0}, u""},
      {"not a string descriptor", {6, USB_INTERFACE_DESCRIPTOR_TYPE, 'A', 0, 'B', 0}, u""},
      {"one byte returned", {8}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDescriptors descriptors = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
    // String 1 is the one the manufacturer name is read from, so replacing it changes that name.
    descriptors.strings[1] = c.answer;
    AttachedParser attached(descriptors);
    EXPECT_EQ(std::u16string(attached.parser.GetManufacturerName()), c.text);
  }
}

// Many interfaces in one configuration of the largest size: the walks stay bounded. Filler
// descriptors of 2 bytes make the configuration as many descriptors as it can hold.
std::vector<UCHAR> LargeConfiguration(bool class1) {
  DescriptorBuilder builder(1);
  if (class1) {
    // Control interfaces whose headers name 247 interfaces that do not exist.
    std::vector<UCHAR> header = {255, CsInterface, AcHeader, 0x00, 0x01, 0, 0, 247};
    header.resize(255, 200);
    for (int i = 0; i < 200; ++i) builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0).Raw(header);
  } else {
    // One control interface without an association, and 254 streaming interfaces without an
    // alternate setting 1 behind it.
    builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2).AcHeader2(0x0A);
    // Interfaces 1 to 254 each get setting 0 and setting 2 with a 2-channel general descriptor;
    // none has a setting 1.
    for (int n = 1; n < 255; ++n) {
      builder.Interface(static_cast<UCHAR>(n), 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
          .Interface(static_cast<UCHAR>(n), 2, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
          .AsGeneral2(1, 2, 0, 0, FormatBitPcm);
    }
  }
  // The 2-byte filler is appended while it still fits under 0xFFFF, so the final size is 65534 or
  // 65535, and wTotalLength is set to cover it.
  std::vector<UCHAR> bytes = builder.Build();
  while (bytes.size() + 2 <= 0xFFFF) bytes.insert(bytes.end(), {2, 0x30});
  SetTotalLength(bytes, bytes.size());
  return bytes;
}

TEST_F(DescriptorBadInputTest, LargestConfigurationsAreWalkedInBoundedTime) {
  for (bool class1 : {true, false}) {
    SCOPED_TRACE(class1 ? "class 1 headers naming missing interfaces" : "class 2 without association");
    AttachedParser attached(KestrelAround(LargeConfiguration(class1)));
    ASSERT_EQ(attached.status, STATUS_SUCCESS);
    EXPECT_GT(attached.parser.GetDescriptorCount(), 6000u);
    // The class 1 headers naming missing interfaces give no audio, while the class 2 streams do.
    EXPECT_EQ(attached.parser.HasAudio(), !class1);
    EXPECT_FALSE(attached.parser.HasMidi());
    if (class1) continue;
    EXPECT_EQ(attached.parser.AssociatedInterfaceCount(0), 255u);
    // Without an association, the function counts 255 interfaces, 0 to 254. Each of the 254
    // streams adds its 2 channels to capture, because none has an endpoint.
    EXPECT_EQ(attached.parser.DirectionChannels(0, DirectionCapture, 2), 254u * 2);
    EXPECT_NE(attached.parser.GetAudioConfiguration(), nullptr);
  }
}

}  // namespace
