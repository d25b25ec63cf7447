/*
 * Tests USBDescParser's audio and MIDI configuration records, built through AttachedParser from
 * simulated device descriptors. They cover channel counts, segments, rates, buffer sizes, channel
 * and port names, groups and spy ports, and how product tables written with the Set forwarders
 * replace those values. Records are built on request: Get calls build them, a failed allocation or
 * a dump builds nothing, and reattaching finds the same records, whose configuration IDs change
 * only where the descriptors changed. They also check that forwarders without a record answer
 * errors, and that released descriptors leave the parser answering as before its first attach.
 */
#include "Device/Streaming/Usb/USBDescParser.h"

#include "Device/Streaming/Usb/Testing/ParserTestDevice.h"
#include "Platform/Kernel/Debug.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Platform::Usb;
using namespace Platform::Usb::Audio;

using StreamerConfigurationTest = Platform::Kernel::Testing::KernelTest;

// String indexes of the Kestrel's manufacturer, product and render MIDI jack name.
constexpr size_t Manufacturer = 1;
constexpr size_t Product = 2;
constexpr size_t RenderJackName = 8;

// A null array or a null entry becomes an empty string, so a missing name compares as "".
std::vector<std::u16string> Names(PWSTR const* names, ULONGLONG count) {
  std::vector<std::u16string> texts;
  for (ULONGLONG k = 0; k < count; ++k) texts.emplace_back(names != nullptr && names[k] != nullptr ? names[k] : u"");
  return texts;
}

// The records come from the descriptors alone, without product tables.
TEST_F(StreamerConfigurationTest, KestrelRecordsComeFromItsDescriptors) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
  ASSERT_NE(audio, nullptr);
  const StreamConfigurationBlock& block = audio->Block();
  EXPECT_EQ(block.ConfigurationID, 1u);
  EXPECT_EQ(block.NumHardwareRenderChannels, 4u);
  EXPECT_EQ(Names(block.RenderChannelNames, block.RenderChannelCount), Numbered(u"Channel ", 4));
  EXPECT_EQ(block.NumHardwareCaptureChannels, 8u);
  EXPECT_EQ(Names(block.CaptureChannelNames, block.CaptureChannelCount), Numbered(u"Channel ", 8));
  ASSERT_EQ(block.RenderSegmentCount, 1u);
  EXPECT_EQ(block.RenderSegments[0].Format, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN);
  EXPECT_EQ(block.RenderSegments[0].ChannelCount, 4u);
  ASSERT_EQ(block.CaptureSegmentCount, 1u);
  EXPECT_EQ(block.CaptureSegments[0].ChannelCount, 8u);
  EXPECT_EQ(block.RateCount, 0u) << "a class 2 device's rates come from its clock";
  EXPECT_EQ(block.MaxBufferFrames, 4096u);
  EXPECT_EQ(block.MinBufferFrames, 512u);

  MidiStreamerConfiguration* midi = attached.parser.GetMidiConfiguration();
  ASSERT_NE(midi, nullptr);
  const MidiConfigurationBlock& ports = midi->Block();
  EXPECT_EQ(ports.ConfigurationID, 1u);
  EXPECT_EQ(Names(ports.RenderPortNames, ports.NumRenderPorts), std::vector<std::u16string>{u"Kestrel MIDI Out"});
  // Render port 0 is put in group 1 and given no byte rate limit.
  EXPECT_EQ(ports.RenderPortGroupIDs[0], 1);
  EXPECT_EQ(ports.RenderPortMaxBytesPerSec[0], 0u);
  // Spy ports are on by default: capture port 1 mirrors render port 0 and is named after it.
  EXPECT_EQ(ports.HasSpyPorts, 1u);
  EXPECT_EQ(Names(ports.CapturePortNames, ports.NumCapturePorts),
            (std::vector<std::u16string>{u"Kestrel MIDI In", u"Kestrel MIDI Out"}));
  // The real capture port and the spy port carry these groups from the descriptors; after the
  // product tables the real port joins group 1 while the spy keeps -201.
  EXPECT_EQ(ports.CapturePortGroupIDs[0], 100);
  EXPECT_EQ(ports.CapturePortGroupIDs[1], -201);
}

// Capture over two streaming interfaces of four channels: a segment for each pipe, so the second
// pipe's first channel (4) starts a segment of its own.
TEST_F(StreamerConfigurationTest, EachStreamOfADirectionIsASegmentOfItsOwn) {
  StreamingShape shape;
  shape.splitCapture = true;
  shape.captureChannels = 4;
  AttachedParser attached(FromDefinition(MakeStreamingDevice(shape)));
  AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
  ASSERT_NE(audio, nullptr);
  const StreamConfigurationBlock& block = audio->Block();
  EXPECT_EQ(block.NumHardwareCaptureChannels, 8u);
  // Eight capture channels from two pipes give two segments of four, not one of eight.
  ASSERT_EQ(block.CaptureSegmentCount, 2u);
  for (ULONGLONG s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(block.CaptureSegments[s].ChannelCount, 4u);
    EXPECT_EQ(block.CaptureSegments[s].Format, SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN);
  }
  ASSERT_EQ(block.RenderSegmentCount, 1u);
  EXPECT_EQ(block.RenderSegments[0].ChannelCount, 4u);
}

TEST_F(StreamerConfigurationTest, Class1DeviceGetsExactlyItsDiscreteRates) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::FullSpeedClass1)));
  AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
  ASSERT_NE(audio, nullptr);
  const StreamConfigurationBlock& block = audio->Block();
  // A class 1 device lists discrete rates in its descriptors, so the record takes exactly those
  // two.
  ASSERT_EQ(block.RateCount, 2u);
  EXPECT_EQ(block.Rates[0], 44100u);
  EXPECT_EQ(block.Rates[1], 48000u);
  EXPECT_EQ(block.RenderSegments[0].Format, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN);
  // The parser's own rate accessors agree with the record.
  EXPECT_EQ(attached.parser.GetRateCount(), 2u);
  EXPECT_EQ(attached.parser.GetRateAt(1), 48000u);
}

TEST_F(StreamerConfigurationTest, KestrelWithItsProductTablesMatchesTheProduct) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  // The product tables replace names, rates, buffer sizes and port names in the records already
  // built.
  ApplyProductTables(attached.parser);
  const StreamConfigurationBlock& block = attached.parser.GetAudioConfiguration()->Block();
  EXPECT_EQ(Names(block.CaptureChannelNames, block.CaptureChannelCount), Numbered(u"In ", 8));
  EXPECT_EQ(Names(block.RenderChannelNames, block.RenderChannelCount), Numbered(u"Out ", 4));
  ASSERT_EQ(block.RateCount, 6u);
  const ULONG rates[] = {44100, 48000, 88200, 96000, 176400, 192000};
  for (ULONG r = 0; r < 6; ++r) EXPECT_EQ(block.Rates[r], rates[r]) << "rate " << r;
  EXPECT_EQ(block.MinBufferFrames, 512u);
  // The tables lower the largest buffer from the descriptors' 4096 frames to 2048.
  EXPECT_EQ(block.MaxBufferFrames, 2048u);
  const MidiConfigurationBlock& ports = attached.parser.GetMidiConfiguration()->Block();
  EXPECT_EQ(Names(ports.RenderPortNames, ports.NumRenderPorts), std::vector<std::u16string>{u"Kestrel"});
  EXPECT_EQ(Names(ports.CapturePortNames, ports.NumCapturePorts),
            (std::vector<std::u16string>{u"Kestrel", u"Kestrel"}));
  EXPECT_EQ(ports.HasSpyPorts, 1u);
  EXPECT_EQ(ports.CapturePortGroupIDs[0], 1) << "the real capture port named like render port 0 joins its group";
  EXPECT_EQ(ports.CapturePortGroupIDs[1], -201);
}

// A class 2 function with one capture stream of `channels` channels named from string `names`.
std::vector<UCHAR> CaptureWithChannelNames(UCHAR channels, UCHAR names) {
  // Channel count and the first name index go into the streaming interface's general descriptor;
  // the other values only make the descriptors well formed.
  DescriptorBuilder builder(1);
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2)
      .AcHeader2(0x0A)
      .Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
      .AsGeneral2(1, channels, 0, names, FormatBitPcm)
      .FormatType2(4, 24)
      .Endpoint(0x81, USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_SYNC_ASYNCHRONOUS, 1024, 1);
  return builder.Build();
}

TEST_F(StreamerConfigurationTest, ChannelNamesComeFromTheDeviceOrTheBuiltInListByPosition) {
  struct Case {
    const char* name;
    UCHAR channels;
    UCHAR firstName;
    std::vector<std::u16string> expected;
    // Each entry is an index whose string was read, in order, so the reads show which names were
    // asked for.
    std::vector<UCHAR> reads;  // string indexes asked for
  } cases[] = {
      {"no names", 3, 0, {u"Channel 1", u"Channel 2", u"Channel 3"}, {}},
      // Index 12 has no string: that one channel falls back to its position.
      {"device names", 3, 10, {u"Left", u"Right", u"Channel 3"}, {10, 11, 12}},
      // Consecutive indexes stop at 255 instead of wrapping round to index 0 and the device's
      // other strings.
      {"names at the end of the index range", 3, 254, {u"Channel 1", u"Channel 2", u"Channel 3"}, {254, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDescriptors descriptors = KestrelAround(CaptureWithChannelNames(c.channels, c.firstName));
    // Strings are padded to 256 entries, so every index up to 255 exists and all but 10 and 11 are
    // empty.
    descriptors.strings.resize(256);
    descriptors.strings[10] = StringDescriptorBytes(u"Left");
    descriptors.strings[11] = StringDescriptorBytes(u"Right");
    AttachedParser attached(descriptors);
    // Names are read one per channel from consecutive indexes; an empty or missing string falls
    // back to "Channel n".
    const StreamConfigurationBlock& block = attached.parser.GetAudioConfiguration()->Block();
    EXPECT_EQ(Names(block.CaptureChannelNames, block.CaptureChannelCount), c.expected);
    EXPECT_EQ(attached.stringReads, c.reads);
  }
}

TEST_F(StreamerConfigurationTest, ChannelsPastTheBuiltInListHaveEmptyNames) {
  // First name index 0 means no device names, so every channel takes its name from the built-in
  // list.
  AttachedParser attached(KestrelAround(CaptureWithChannelNames(34, 0)));
  const StreamConfigurationBlock& block = attached.parser.GetAudioConfiguration()->Block();
  std::vector<std::u16string> names = Names(block.CaptureChannelNames, block.CaptureChannelCount);
  ASSERT_EQ(names.size(), 34u);
  // The built-in list ends at its 32nd name; channels past it get empty names.
  EXPECT_EQ(names[31], u"Channel 32");
  EXPECT_EQ(names[32], u"");
  EXPECT_EQ(names[33], u"");
}

struct PortNameCase {
  const char* name;
  std::u16string manufacturer;
  std::u16string product;
  std::u16string renderJack;  // empty: the jack has no readable name
  std::u16string expected;
};

TEST_F(StreamerConfigurationTest, MidiPortsAreNamedAfterTheirDevice) {
  // Rules shown by the cases: without a jack name the port is named after the product, else the
  // manufacturer, else a generic device name, plus "Port 1". A jack name is kept alone when it
  // already starts with the product name at a word boundary, ignoring case, underscores and runs
  // of blanks; otherwise the product is put in front of it.
  const PortNameCase cases[] = {
      {"no jack names, no product", u"ACME", u"", u"", u"ACME Port 1"},
      {"case, underscores and runs of blanks do not count", u"", u"acme__keys", u"ACME Keys Port", u"ACME Keys Port"},
      {"the prefix must end at a word boundary", u"", u"ACME", u"ACMEkeys", u"ACME ACMEkeys"},
      {"manufacturer and product together", u"Veloxa", u"Kestrel", u"Veloxa Kestrel (Out)", u"Veloxa Kestrel (Out)"},
      {"white space is trimmed", u"", u" Kestrel\t\t", u"  MIDI   Out ", u"Kestrel MIDI Out"},
      {"nothing named at all", u"", u"", u"", u"USB MIDI Device Port 1"},
      {"the jack name alone", u"Veloxa", u"Kestrel", u"Kestrel: Out", u"Kestrel: Out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDescriptors descriptors = FromDefinition(MakeDevice(DeviceVariant::Kestrel));
    descriptors.strings[Manufacturer] = StringDescriptorBytes(c.manufacturer);
    descriptors.strings[Product] = StringDescriptorBytes(c.product);
    // An empty jack name is written as no descriptor at all, so the string cannot be read, rather
    // than as an empty string.
    descriptors.strings[RenderJackName] = c.renderJack.empty() ? std::vector<UCHAR>{} : StringDescriptorBytes(c.renderJack);
    AttachedParser attached(descriptors);
    // The name is asked for render port 0.
    EXPECT_EQ(TakeString(attached.parser.PortName(0, DirectionRender, 0)), c.expected);
  }
}

TEST_F(StreamerConfigurationTest, SpyPortsMirrorTheRenderPortsOnlyWhenOn) {
  for (bool spy : {true, false}) {
    SCOPED_TRACE(spy ? "spy ports on" : "spy ports off");
    AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)), spy);
    const MidiConfigurationBlock& ports = attached.parser.GetMidiConfiguration()->Block();
    EXPECT_EQ(ports.NumRenderPorts, 1u);
    // The spy capture port is added only when spy ports are on, and HasSpyPorts follows it.
    EXPECT_EQ(ports.NumCapturePorts, spy ? 2u : 1u);
    EXPECT_EQ(ports.HasSpyPorts, spy ? 1u : 0u);
    if (spy) {
      EXPECT_EQ(std::u16string(ports.CapturePortNames[1]), std::u16string(ports.RenderPortNames[0]));
    }
  }
}

// The Kestrel with a MIDI interface whose one render port has no capture port beside it.
std::vector<UCHAR> RenderOnlyMidi() {
  DescriptorBuilder builder(1);
  // A class 1 audio control header and one MIDI streaming interface with a single embedded IN jack
  // on a bulk OUT endpoint, which gives one render port and no real capture port.
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0)
      .AcHeader1({1})
      .Interface(1, 0, InterfaceClassAudio, SubclassMidiStreaming, 0)
      .MsHeader()
      .MidiInJack(JackEmbedded, 1, 0)
      .AudioEndpoint(0x02, USB_ENDPOINT_TYPE_BULK, 64, 0)
      .MsEndpoint({1});
  return builder.Build();
}

TEST_F(StreamerConfigurationTest, RenderOnlyMidiGetsSpyCapturePortsWhenOn) {
  for (bool spy : {true, false}) {
    SCOPED_TRACE(spy ? "spy ports on" : "spy ports off");
    AttachedParser attached(KestrelAround(RenderOnlyMidi()), spy);
    EXPECT_FALSE(attached.parser.HasAudio());
    ASSERT_TRUE(attached.parser.HasMidi());
    const MidiConfigurationBlock& ports = attached.parser.GetMidiConfiguration()->Block();
    EXPECT_EQ(ports.NumRenderPorts, 1u);
    // With no real capture port, the only capture port is the spy, and it exists only when spy
    // ports are on.
    EXPECT_EQ(ports.NumCapturePorts, spy ? 1u : 0u);
    // The jack has no name, so the port is named after the product.
    EXPECT_EQ(Names(ports.RenderPortNames, 1), std::vector<std::u16string>{u"Kestrel Port 1"});
  }
}

TEST_F(StreamerConfigurationTest, ReattachingAnUnchangedDeviceKeepsItsConfigurationIds) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
  MidiStreamerConfiguration* midi = attached.parser.GetMidiConfiguration();
  // Product tables are applied before the IDs are taken, so the reattach below must keep what they
  // wrote.
  ApplyProductTables(attached.parser);
  ULONG audioId = audio->Block().ConfigurationID;
  ULONG midiId = midi->Block().ConfigurationID;

  ASSERT_EQ(attached.Reattach(FromDefinition(MakeDevice(DeviceVariant::Kestrel))), STATUS_SUCCESS);
  // The same record object comes back, not one rebuilt from the descriptors, which is why the six
  // table rates stay.
  EXPECT_EQ(attached.parser.GetAudioConfiguration(), audio) << "the product tables written over it stay";
  EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, audioId);
  EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().ConfigurationID, midiId);
  EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().RateCount, 6u);
}

// The USB layer frees the descriptors when the device stops: the parser answers as before its first
// attach (the descriptors are freed here too, so a read of them shows), and the next attach to the
// unchanged device finds its records and ids again.
TEST_F(StreamerConfigurationTest, ReleasedDescriptorsAreNeverReadAndTheRecordsOutliveThem) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  AudioStreamerConfiguration* audio = attached.parser.GetAudioConfiguration();
  ASSERT_NE(audio, nullptr);
  ApplyProductTables(attached.parser);
  const ULONG audioId = audio->Block().ConfigurationID;
  const ULONG midiId = attached.parser.GetMidiConfiguration()->Block().ConfigurationID;

  attached.parser.ReleaseDescriptors();
  // The test's copy of the descriptors is replaced as well, so any read after the release would
  // not find the old bytes.
  attached.descriptors = TestDescriptors{};
  EXPECT_FALSE(attached.parser.IsValid());
  EXPECT_EQ(attached.parser.GetVendorId(), 0u);
  EXPECT_EQ(attached.parser.GetProductId(), 0u);
  EXPECT_FALSE(attached.parser.HasAudio());
  EXPECT_FALSE(attached.parser.HasMidi());
  EXPECT_EQ(attached.parser.GetAudioConfiguration(), nullptr);
  // Every query answers as if nothing had been attached: zero, false, null or an empty name.
  EXPECT_EQ(attached.parser.GetAudioControlInterfaceNumber(0), 0u);
  EXPECT_EQ(attached.parser.GetUacVersion(ParserKindAudio), 0u);
  EXPECT_EQ(std::u16string(attached.parser.GetProductName()), u"");

  ASSERT_EQ(attached.Reattach(FromDefinition(MakeDevice(DeviceVariant::Kestrel))), STATUS_SUCCESS);
  // The record built before the release is found again, with the same ID.
  EXPECT_EQ(attached.parser.GetAudioConfiguration(), audio);
  EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, audioId);
  EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().ConfigurationID, midiId);
}

TEST_F(StreamerConfigurationTest, ReattachingAChangedDeviceGivesNewConfigurationIds) {
  struct Case {
    const char* name;
    DeviceVariant variant;
    size_t configuration;
    ULONG audioId;
    ULONG midiId;
  } cases[] = {
      {"fewer channels, no MIDI", DeviceVariant::SeveralConfigurations, 0, 2, 0},
      // Its MIDI ports are laid out as the Kestrel's; their names are the device model's.
      {"class 1", DeviceVariant::FullSpeedClass1, 0, 2, 1},
      {"more MIDI ports", DeviceVariant::TooManyJacks, 0, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
    ASSERT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, 1u);
    ASSERT_EQ(attached.parser.GetMidiConfiguration()->Block().ConfigurationID, 1u);
    ASSERT_EQ(attached.Reattach(FromDefinition(MakeDevice(c.variant), c.configuration)), STATUS_SUCCESS);
    EXPECT_EQ(attached.parser.GetAudioConfiguration()->Block().ConfigurationID, c.audioId);
    MidiStreamerConfiguration* midi = attached.parser.GetMidiConfiguration();
    // No MIDI record reads as ID 0.
    EXPECT_EQ(midi != nullptr ? midi->Block().ConfigurationID : 0u, c.midiId);
  }
}

TEST_F(StreamerConfigurationTest, ChannelNamesMayOutnumberButNeverFallShortOfTheDescriptors) {
  std::vector<std::u16string> names = Numbered(u"In ", 10);
  std::vector<PCWSTR> pointers = Pointers(names);
  struct Case {
    ULONG count;
    NTSTATUS status;
    ULONGLONG channels;
    ULONGLONG inUse;
  } cases[] = {
      {7, STATUS_INVALID_PARAMETER, 8, 8},
      {8, STATUS_SUCCESS, 8, 8},
      {10, STATUS_SUCCESS, 10, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " names");
    AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
    EXPECT_EQ(attached.parser.SetCaptureChannelNames(c.count, pointers.data()), c.status);
    const StreamConfigurationBlock& block = attached.parser.GetAudioConfiguration()->Block();
    EXPECT_EQ(block.CaptureChannelCount, c.channels);
    EXPECT_EQ(block.NumHardwareCaptureChannels, c.inUse);
  }
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  // The render side has four channels, so three names are too few.
  EXPECT_EQ(attached.parser.SetRenderChannelNames(3, pointers.data()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(attached.parser.SetRenderChannelNames(4, pointers.data()), STATUS_SUCCESS);
}

TEST_F(StreamerConfigurationTest, CapturePortNamesFollowThePortsOfTheDescriptors) {
  PCWSTR names[] = {u"A", u"B", u"C"};
  PCWSTR spyNames[] = {u"S", u"T"};
  struct Case {
    const char* name;
    bool spyPorts;
    ULONG count;
    ULONG spyCount;
    NTSTATUS status;
    std::vector<std::u16string> ports;
  } cases[] = {
      {"real names, spies named after the render ports", true, 1, 0, STATUS_SUCCESS, {u"A", u"Kestrel MIDI Out"}},
      {"names for the real and the spy ports", true, 2, 0, STATUS_SUCCESS, {u"A", u"B"}},
      {"more names than real and spy ports", true, 3, 0, STATUS_INVALID_PARAMETER, {u"Kestrel MIDI In", u"Kestrel MIDI Out"}},
      {"spy names given", true, 1, 1, STATUS_SUCCESS, {u"A", u"S"}},
      {"spy names for ports that do not exist", true, 1, 2, STATUS_INVALID_PARAMETER,
       {u"Kestrel MIDI In", u"Kestrel MIDI Out"}},
      {"no real names", true, 0, 0, STATUS_SUCCESS, {u"Kestrel MIDI Out"}},
      {"spy ports off", false, 1, 0, STATUS_SUCCESS, {u"A"}},
      {"spy ports off, a name too many", false, 2, 0, STATUS_INVALID_PARAMETER, {u"Kestrel MIDI In"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)), c.spyPorts);
    EXPECT_EQ(attached.parser.SetMidiCapturePortNames(c.count, names, c.spyCount, spyNames), c.status);
    const MidiConfigurationBlock& ports = attached.parser.GetMidiConfiguration()->Block();
    EXPECT_EQ(Names(ports.CapturePortNames, ports.NumCapturePorts), c.ports);
  }
}

TEST_F(StreamerConfigurationTest, RenderPortNamesCannotExceedTheDescriptorsPorts) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  PCWSTR names[] = {u"One", u"Two"};
  // The Kestrel has one render port, so two names are refused.
  EXPECT_EQ(attached.parser.SetMidiRenderPortNames(2, names), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(attached.parser.SetMidiRenderPortNames(1, names), STATUS_SUCCESS);
  const ULONG hidden[] = {0};
  // Hiding a render port sets its group to -1.
  EXPECT_EQ(attached.parser.HideMidiRenderPorts(1, hidden), STATUS_SUCCESS);
  EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().RenderPortGroupIDs[0], -1);
  const ULONG limit[] = {3125};
  // The limit forwarder answers the number of values taken, not a status.
  EXPECT_EQ(attached.parser.SetMidiRenderPortLimits(1, limit), 1);
  EXPECT_EQ(attached.parser.GetMidiConfiguration()->Block().RenderPortMaxBytesPerSec[0], 3125u);
}

// The Kestrel has one render port and one capture port (two with its spy port): a forwarder that
// copies values per port answers how many the record took.
TEST_F(StreamerConfigurationTest, PortValueForwardersAnswerHowManyValuesTheRecordTook) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  const LONG groups[3] = {4, 5, 6};
  const ULONG limits[3] = {3125, 3125, 3125};
  struct Case {
    const char* name;
    NTSTATUS answer;
    NTSTATUS expected;
  };
  // The forwarders are called while the array is built, in order, on the same parser, and each
  // answer is a count stored in an NTSTATUS field. Render groups take one of three values and
  // capture groups take two: the real port and the spy.
  const Case cases[] = {
      {"render groups, one of three", attached.parser.SetMidiRenderPortGroups(3, groups), 1},
      {"capture groups, two of three", attached.parser.SetMidiCapturePortGroups(3, groups), 2},
      {"render limits, one of one", attached.parser.SetMidiRenderPortLimits(1, limits), 1},
      {"render limits, none", attached.parser.SetMidiRenderPortLimits(0, limits), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.answer, c.expected);
  }
}

TEST_F(StreamerConfigurationTest, ForwardersWithoutARecordAnswerTheirErrors) {
  // The parser has never been attached, so it has no record for any forwarder to write to.
  USBDescParser parser;
  const ULONG rate = 48000;
  const LONG value = 16;
  PCWSTR name = u"x";
  const StreamSegment segment = {};
  const ULONG port = 0;
  struct Case {
    const char* name;
    NTSTATUS status;
    NTSTATUS expected;
  } cases[] = {
      {"SetRates", parser.SetRates(1, &rate), STATUS_INVALID_PARAMETER},
      {"SetMaxFramesPerRate", parser.SetMaxFramesPerRate(1, &value), STATUS_INVALID_PARAMETER},
      {"SetBufferGranularity", parser.SetBufferGranularity(1, &value), STATUS_INVALID_PARAMETER},
      {"SetBufferGranularity2", parser.SetBufferGranularity2(1, &value), STATUS_INVALID_PARAMETER},
      {"SetCapturePins", parser.SetCapturePins(0, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER},
      {"SetRenderPins", parser.SetRenderPins(0, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER},
      {"SetCaptureChannelNames", parser.SetCaptureChannelNames(1, &name), STATUS_INVALID_PARAMETER},
      {"SetCaptureChannelGroups", parser.SetCaptureChannelGroups(1, &value), STATUS_INVALID_PARAMETER},
      {"SetRenderChannelNames", parser.SetRenderChannelNames(1, &name), STATUS_INVALID_PARAMETER},
      {"SetRenderChannelGroups", parser.SetRenderChannelGroups(1, &value), STATUS_INVALID_PARAMETER},
      {"SetDefault512Word", parser.SetDefault512Word(512), STATUS_INVALID_PARAMETER},
      {"SetDefault2048Word", parser.SetDefault2048Word(2048), STATUS_INVALID_PARAMETER},
      {"SetDefaultFFFFWord", parser.SetDefaultFFFFWord(0xFFFF), STATUS_UNSUCCESSFUL},
      {"SetCaptureFormats", parser.SetCaptureFormats(1, &segment), STATUS_UNSUCCESSFUL},
      {"SetRenderFormats", parser.SetRenderFormats(1, &segment), STATUS_UNSUCCESSFUL},
      {"SetMidiRenderPortNames", parser.SetMidiRenderPortNames(0, nullptr), STATUS_INVALID_PARAMETER},
      {"SetMidiCapturePortNames", parser.SetMidiCapturePortNames(0, nullptr, 0, nullptr), STATUS_INVALID_PARAMETER},
      {"SetMidiRenderPortGroups", parser.SetMidiRenderPortGroups(1, &value), STATUS_INVALID_PARAMETER},
      {"SetMidiCapturePortGroups", parser.SetMidiCapturePortGroups(1, &value), STATUS_INVALID_PARAMETER},
      {"SetMidiRenderPortLimits", parser.SetMidiRenderPortLimits(1, &port), STATUS_INVALID_PARAMETER},
      {"HideMidiRenderPorts", parser.HideMidiRenderPorts(1, &port), STATUS_INVALID_PARAMETER},
      {"HideMidiCapturePorts", parser.HideMidiCapturePorts(1, &port), STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status, c.expected);
  }
  EXPECT_FALSE(parser.IsValid());
  EXPECT_EQ(parser.GetAudioConfiguration(), nullptr);
  EXPECT_EQ(parser.GetMidiConfiguration(), nullptr);
  EXPECT_EQ(parser.GetRateCount(), 0u);
  // Even without a record, a granularity query answers 32.
  EXPECT_EQ(parser.GetBufferGranularity(0), 32u);
}

TEST_F(StreamerConfigurationTest, SetRatesRefusesAnEmptyList) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  const ULONG rate = 48000;
  // An empty count or a null list is refused, and the rates stay as they were.
  EXPECT_EQ(attached.parser.SetRates(0, &rate), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(attached.parser.SetRates(1, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(attached.parser.SetRates(1, &rate), STATUS_SUCCESS);
  EXPECT_EQ(attached.parser.GetRateCount(), 1u);
  EXPECT_EQ(attached.parser.GetRateAt(0), 48000u);
}

TEST_F(StreamerConfigurationTest, RecordThatCannotBeAllocatedIsNotBuilt) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  // While allocations under this tag fail, neither record can be built, and the forwarders that
  // need one answer their no-record errors.
  Platform::Kernel::FailPoolAllocations(PoolTag("PcNw"), 4);
  EXPECT_EQ(attached.parser.GetAudioConfiguration(), nullptr);
  EXPECT_EQ(attached.parser.GetMidiConfiguration(), nullptr);
  EXPECT_EQ(attached.parser.SetDefault2048Word(2048), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(attached.parser.SetDefaultFFFFWord(0xFFFF), STATUS_UNSUCCESSFUL);
  // Once allocations succeed again, the next request builds the record.
  EXPECT_NE(attached.parser.GetAudioConfiguration(), nullptr) << "built on the next request";
}

TEST_F(StreamerConfigurationTest, GranularitiesFollowTheRates) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  // Before SetRates, the Kestrel record has no rates and the largest granularity is 0.
  EXPECT_EQ(attached.parser.GetMaxBufferGranularity(), 0u);
  const ULONG rates[] = {44100, 96000, 192000};
  ASSERT_EQ(attached.parser.SetRates(3, rates), STATUS_SUCCESS);
  // With rates up to 192000 set, the largest granularity becomes 64.
  EXPECT_EQ(attached.parser.GetMaxBufferGranularity(), 64u);
  const LONG second[] = {8, 24, 40};
  ASSERT_EQ(attached.parser.SetBufferGranularity2(3, second), STATUS_SUCCESS);
  const ULONG expected[] = {8, 24, 40, 32};
  // The second granularities cover the first three rates; index 3 is past them and answers the
  // default 32.
  for (ULONG r = 0; r < 4; ++r) EXPECT_EQ(attached.parser.GetBufferGranularity(r), expected[r]) << "rate " << r;
}

TEST_F(StreamerConfigurationTest, DumpWritesTheBuiltRecordsInTheirFrame) {
  AttachedParser attached(FromDefinition(MakeDevice(DeviceVariant::Kestrel)));
  std::string text;
  Platform::Kernel::SetDebugSink([&](std::string_view line) { text += line; });
  attached.parser.DumpConfigurations();
  // The first dump runs before any record is built, so it must not mention one.
  std::string empty = text;
  attached.parser.GetAudioConfiguration();
  attached.parser.GetMidiConfiguration();
  text.clear();
  attached.parser.DumpConfigurations();
  Platform::Kernel::SetDebugSink({});
  EXPECT_EQ(empty.find("AudioStreamerConfiguration"), std::string::npos) << "nothing is built by dumping";
  // The dump has to start with its header line, and the record fields follow, one per line.
  EXPECT_EQ(text.rfind("-----------------------------USBDescriptorsToDriverConfigs", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nAudioStreamerConfiguration: 0\nConfigurationID: 1\nNumHardwareCaptureChannels: 8\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("The Audio Control Interface number for this Configuration is: 1\n"), std::string::npos);
  EXPECT_NE(text.find("RenderPort 0 FriendlyName: Kestrel MIDI Out\n"), std::string::npos) << text;
}

}  // namespace
