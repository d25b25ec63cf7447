/*
 * Builds the descriptor sets of the simulated devices. A Layout picks the shape of one high-speed
 * audio class 2 configuration, and HighSpeedConfiguration turns it into configuration bytes
 * through DescriptorBuilder: a firmware-update interface, the association, the control interface
 * with clock and terminals, the streaming interfaces and optional MIDI. HighSpeedDevice wraps one
 * or more such configurations with the device descriptor, strings and clock ranges into a
 * DeviceDefinition. MakeDevice maps each DeviceVariant to a layout, to a separate full-speed class
 * 1 build, or to the default device edited afterwards to break its descriptors or strings. A
 * constexpr table ties each variant to its name for lookups both ways.
 */
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include "Platform/Base/Fail.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/DescriptorWalk.h"
#include "Platform/Usb/Descriptors.h"
#include "Platform/Usb/Simulation/DescriptorBuilder.h"

#include <array>

namespace Platform::Usb {

namespace {

using namespace Audio;

// String indices of the Kestrel.
constexpr UCHAR StringManufacturer = 1;
// These indices are positions in the vector KestrelStrings returns, where index 0 is the language
// descriptor, so the two must stay in the same order.
constexpr UCHAR StringProduct = 2;
constexpr UCHAR StringSerial = 3;
constexpr UCHAR StringFunction = 4;
constexpr UCHAR StringClock = 5;
constexpr UCHAR StringSelector = 6;
constexpr UCHAR StringMidiIn = 7;
constexpr UCHAR StringMidiOut = 8;
constexpr UCHAR StringFirmwareUpdate = 9;

constexpr UCHAR IsoAsynchronous = USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_SYNC_ASYNCHRONOUS;
constexpr UCHAR IsoFeedback = USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_USAGE_FEEDBACK;
constexpr UCHAR CategoryProAudio = 0x0A;

// At 192 kHz a microframe carries 24 samples; one more covers a device clock running fast. A packet
// of more than 1024 bytes is spread over up to three transactions of one microframe (bits 12-11).
constexpr USHORT HighSpeedPacketBytes(UCHAR channels, UCHAR subslot, UCHAR interval) {
  // EndpointIntervalUnits scales the 24 samples to the endpoint's period. With 8 channels, 4-byte
  // subslots and a period of 2 units, bytes = 8 * 4 * 49 = 1568.
  ULONG bytes = static_cast<ULONG>(channels) * subslot * (24 * EndpointIntervalUnits(interval) + 1);
  ULONG transactions = (bytes + 1023) / 1024;
  // Continuing the example, 1568 bytes need 2 transactions, so each carries (1568 + 1) / 2 = 784
  // bytes, and (2 - 1) << 11 sets bits 12-11, giving 784 | 2048 = 2832. The shift binds tighter
  // than the or, so no extra parentheses are needed.
  return static_cast<USHORT>((bytes + transactions - 1) / transactions | (transactions - 1) << 11);
}
// At 48 kHz a frame carries 48 samples, one more for a fast clock.
constexpr USHORT FullSpeedPacketBytes(UCHAR channels, UCHAR subslot) { return static_cast<USHORT>(channels * subslot * 49); }

// The defaults describe the built-in device: 8 capture and 4 render channels, capture, MIDI and a
// clock selector present, a programmable internal clock, and one embedded jack each way. The
// MakeDevice variants override single fields with designated initializers.
struct Layout {
  UCHAR configurationValue = 1;
  UCHAR captureChannels = 8;
  UCHAR renderChannels = 4;
  bool capture = true;
  bool midi = true;
  bool selector = true;
  UCHAR clockAttributes = ClockInternalProgrammable;
  size_t jacks = 1;  // embedded jacks each way
  UCHAR dataInterval = 1;
  bool splitCapture = false;  // capture over a second streaming interface of as many channels
  bool splitRender = false;   // render likewise; the feedback endpoint stays with the first
};

// Builds alternate 0 with no endpoint, then one alternate per entry in `formats`, each with its
// own isochronous data endpoint sized for that subslot.
void AddStreamingInterface(DescriptorBuilder& builder, UCHAR number, UCHAR terminalLink, UCHAR channels, UCHAR endpoint,
                           bool feedback, UCHAR interval) {
  builder.Interface(number, 0, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2);
  // Each pair is {subslot bytes, bit resolution}: alternate 1 carries 24-bit samples in 4-byte
  // subslots and alternate 2 carries 16-bit samples in 2-byte subslots.
  constexpr std::array<std::array<UCHAR, 2>, 2> formats{{{4, 24}, {2, 16}}};
  for (UCHAR alternate = 1; alternate <= formats.size(); ++alternate) {
    auto [subslot, bits] = formats[alternate - 1];
    builder.Interface(number, alternate, InterfaceClassAudio, SubclassAudioStreaming, ProtocolVersion2)
        .AsGeneral2(terminalLink, channels, 0, 0, FormatBitPcm)
        .FormatType2(subslot, bits)
        .Endpoint(endpoint, IsoAsynchronous, HighSpeedPacketBytes(channels, subslot, interval), interval)
        .AudioEndpointGeneral2();
    // Feedback every 1 ms (8 microframes), as 16.16 samples per microframe.
    if (feedback) builder.Endpoint(KestrelFeedbackEndpoint, IsoFeedback, 4, 4);
  }
}

// Each port i uses four jack ids starting at 1 + 4i. The embedded IN jack feeds the external OUT
// jack, and the external IN jack feeds the embedded OUT jack. With 36 ports the ids run from 1 to
// 144, which still fits the UCHAR casts.
void AddMidiInterface(DescriptorBuilder& builder, UCHAR number, size_t jacks, USHORT bulkPacket) {
  builder.Interface(number, 0, InterfaceClassAudio, SubclassMidiStreaming, 0).MsHeader();
  std::vector<UCHAR> outJacks;  // embedded IN jacks: what the host sends
  std::vector<UCHAR> inJacks;   // embedded OUT jacks: what the host receives
  for (size_t i = 0; i < jacks; ++i) {
    auto base = static_cast<UCHAR>(1 + 4 * i);
    builder.MidiInJack(JackEmbedded, base, StringMidiOut)
        .MidiInJack(JackExternal, static_cast<UCHAR>(base + 1), StringMidiIn)
        .MidiOutJack(JackEmbedded, static_cast<UCHAR>(base + 2), static_cast<UCHAR>(base + 1), 1, StringMidiIn)
        .MidiOutJack(JackExternal, static_cast<UCHAR>(base + 3), base, 1, StringMidiOut);
    // The OUT endpoint's MS descriptor lists the embedded IN jacks, and the IN endpoint's
    // descriptor lists the embedded OUT jacks, one per port in port order.
    outJacks.push_back(base);
    inJacks.push_back(static_cast<UCHAR>(base + 2));
  }
  builder.AudioEndpoint(KestrelMidiOutEndpoint, USB_ENDPOINT_TYPE_BULK, bulkPacket, 0)
      .MsEndpoint(outJacks)
      .AudioEndpoint(KestrelMidiInEndpoint, USB_ENDPOINT_TYPE_BULK, bulkPacket, 0)
      .MsEndpoint(inJacks);
}

// Interface numbers come from the header constants: 0 is firmware update, 1 is control, and 2 is
// render. Capture, second capture, second render and MIDI then take the following numbers in that
// order, each only if its flag is set.
std::vector<UCHAR> HighSpeedConfiguration(const Layout& layout) {
  DescriptorBuilder builder(layout.configurationValue, 0, 0xC0, 250);
  // Interface 0 is the firmware-update interface, so the audio function starts at interface 1.
  builder.Interface(0, 0, InterfaceClassApplication, 0x01, 0x01, StringFirmwareUpdate)
      .Raw({9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x04, 0x10, 0x01});
  // The association counts control and render (2) plus one for each optional interface. The
  // default layout gives 2 + 1 + 1 = 4, and FourChannelPipes gives 2 + 1 + 1 + 1 + 1 = 6.
  auto functionInterfaces =
      static_cast<UCHAR>(2 + (layout.capture ? 1 : 0) + (layout.splitCapture ? 1 : 0) + (layout.splitRender ? 1 : 0) +
                         (layout.midi ? 1 : 0));
  builder.Association(KestrelAudioControlInterface, functionInterfaces, InterfaceClassAudio, 0x00, ProtocolVersion2,
                      StringFunction);
  // Terminals are clocked by the selector when there is one, and otherwise straight from the clock
  // source.
  UCHAR clock = layout.selector ? KestrelClockSelectorId : KestrelClockSourceId;
  builder.Interface(KestrelAudioControlInterface, 0, InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2,
                    StringFunction)
      .AcHeader2(CategoryProAudio)
      .ClockSource(KestrelClockSourceId, layout.clockAttributes,
                   layout.clockAttributes == ClockInternalProgrammable ? 0x07 : 0x05, StringClock);
  if (layout.selector) builder.ClockSelector(KestrelClockSelectorId, {KestrelClockSourceId}, 0x03, StringSelector);
  // The render path is always present: USB streaming input terminal 0x02 feeds line output 0x06.
  // The render streaming interface links to 0x02.
  builder.InputTerminal2(0x02, TerminalUsbStreaming, clock, layout.renderChannels, 0, 0, 0)
      .OutputTerminal2(0x06, TerminalLineConnector, 0x02, clock, 0);
  if (layout.capture) {
    // The capture path runs from line input 0x01 to USB streaming output 0x05, which the capture
    // streaming interface links to.
    builder.InputTerminal2(0x01, TerminalLineConnector, clock, layout.captureChannels, 0, 0, 0)
        .OutputTerminal2(0x05, TerminalUsbStreaming, 0x01, clock, 0);
  }
  // The second capture path, 0x03 to 0x07, has as many channels as the first.
  if (layout.splitCapture) {
    builder.InputTerminal2(0x03, TerminalLineConnector, clock, layout.captureChannels, 0, 0, 0)
        .OutputTerminal2(0x07, TerminalUsbStreaming, 0x03, clock, 0);
  }
  // The second render path runs from 0x04 to 0x08, and its streaming interface links to 0x04.
  if (layout.splitRender) {
    builder.InputTerminal2(0x04, TerminalUsbStreaming, clock, layout.renderChannels, 0, 0, 0)
        .OutputTerminal2(0x08, TerminalLineConnector, 0x04, clock, 0);
  }
  // Only the render interface passes `feedback` as true, so the feedback endpoint appears in its
  // alternates and in no other interface.
  AddStreamingInterface(builder, KestrelRenderInterface, 0x02, layout.renderChannels, KestrelRenderEndpoint, true,
                        layout.dataInterval);
  // `next` starts at KestrelCaptureInterface and advances only for the interfaces actually added.
  // Without capture, the MIDI interface (if any) therefore takes that number.
  UCHAR next = KestrelCaptureInterface;
  if (layout.capture) {
    AddStreamingInterface(builder, next++, 0x05, layout.captureChannels, KestrelCaptureEndpoint, false,
                          layout.dataInterval);
  }
  if (layout.splitCapture) {
    AddStreamingInterface(builder, next++, 0x07, layout.captureChannels, KestrelSecondCaptureEndpoint, false,
                          layout.dataInterval);
  }
  if (layout.splitRender) {
    AddStreamingInterface(builder, next++, 0x04, layout.renderChannels, KestrelSecondRenderEndpoint, false,
                          layout.dataInterval);
  }
  // High-speed bulk endpoints use 512-byte packets.
  if (layout.midi) AddMidiInterface(builder, next, layout.jacks, 512);
  return builder.Build();
}

// Index 0 is the language descriptor. The rest follow the String* constants from 1 to 9.
std::vector<std::vector<UCHAR>> KestrelStrings() {
  return {LanguageDescriptorBytes({USB_LANGUAGE_ENGLISH_US}),
          StringDescriptorBytes(u"Veloxa"),
          StringDescriptorBytes(u"Kestrel"),
          StringDescriptorBytes(u"KS2-004711"),
          StringDescriptorBytes(u"Kestrel Audio"),
          StringDescriptorBytes(u"Internal Clock"),
          StringDescriptorBytes(u"Clock Selector"),
          StringDescriptorBytes(u"Kestrel MIDI In"),
          StringDescriptorBytes(u"Kestrel MIDI Out"),
          StringDescriptorBytes(u"Kestrel Firmware Update")};
}

// bNumConfigurations is the number of layouts, and configuration k is built from layouts[k]. Clock
// ranges and the starting rate are the same for every configuration.
DeviceDefinition HighSpeedDevice(std::string name, const std::vector<Layout>& layouts) {
  DeviceDefinition device;
  device.name = std::move(name);
  device.speed = UsbSpeed::High;
  device.device = DeviceDescriptorBytes(0x0200, KestrelVendorId, KestrelProductId, KestrelDeviceRelease,
                                        StringManufacturer, StringProduct, StringSerial,
                                        static_cast<UCHAR>(layouts.size()));
  for (const Layout& layout : layouts) device.configurations.push_back(HighSpeedConfiguration(layout));
  device.strings = KestrelStrings();
  device.clockRanges = KestrelRateRanges();
  device.initialRate = 48000;
  return device;
}

}  // namespace

DeviceDefinition MakeStreamingDevice(const StreamingShape& shape) {
  Layout layout;
  layout.capture = shape.capture;
  // A split capture is honoured only when capture is on, so the second capture interface never
  // exists without the first.
  layout.splitCapture = shape.capture && shape.splitCapture;
  layout.captureChannels = shape.captureChannels;
  layout.renderChannels = shape.renderChannels;
  layout.dataInterval = shape.dataInterval;
  // Turning MIDI off leaves the streaming interfaces as the last ones, so Layout::jacks has no
  // effect here.
  layout.midi = false;
  return HighSpeedDevice("Streaming", {layout});
}

namespace {

DeviceDefinition FullSpeedClass1Device(const std::vector<ULONG>& rates) {
  // This device has a single control interface numbered 0, with no firmware-update interface and
  // no association. Its streaming interfaces are 1 and 2, and MIDI is 3.
  DescriptorBuilder builder(1, 0, 0xC0, 250);
  constexpr UCHAR Attributes = IsoAsynchronous;
  builder.Interface(0, 0, InterfaceClassAudio, SubclassAudioControl, 0, StringFunction)
      .AcHeader1({1, 2, 3})
      .InputTerminal1(0x02, TerminalUsbStreaming, 2, 0x0003, 0)
      .OutputTerminal1(0x06, TerminalLineConnector, 0x02, 0)
      .InputTerminal1(0x01, TerminalLineConnector, 2, 0x0003, 0)
      .OutputTerminal1(0x05, TerminalUsbStreaming, 0x01, 0);
  // Each streaming interface has an empty alternate 0 and one stereo alternate of 24 bits in
  // 3-byte subslots, with the supported rates listed in its format descriptor.
  builder.Interface(1, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(1, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(0x02, 1, FormatTagPcm)
      .FormatType1(2, 3, 24, rates)
      .AudioEndpoint(KestrelRenderEndpoint, Attributes, FullSpeedPacketBytes(2, 3), 1, 0, KestrelFeedbackEndpoint)
      .AudioEndpointGeneral1(EndpointSamplingFrequency)
      // Feedback as 10.14 samples per frame, refreshed every 2 frames.
      .AudioEndpoint(KestrelFeedbackEndpoint, USB_ENDPOINT_TYPE_ISOCHRONOUS, 3, 1, 1, 0);
  builder.Interface(2, 0, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .Interface(2, 1, InterfaceClassAudio, SubclassAudioStreaming, 0)
      .AsGeneral1(0x05, 1, FormatTagPcm)
      .FormatType1(2, 3, 24, rates)
      .AudioEndpoint(KestrelCaptureEndpoint, Attributes, FullSpeedPacketBytes(2, 3), 1, 0, 0)
      .AudioEndpointGeneral1(EndpointSamplingFrequency);
  // Full-speed bulk endpoints use 64-byte packets, and there is one jack each way.
  AddMidiInterface(builder, 3, 1, 64);

  DeviceDefinition device;
  device.name = "FullSpeedClass1";
  device.speed = UsbSpeed::Full;
  // The product id is one above the high-speed device's, so the two can be told apart.
  device.device = DeviceDescriptorBytes(0x0110, KestrelVendorId, static_cast<USHORT>(KestrelProductId + 1),
                                        KestrelDeviceRelease, StringManufacturer, StringProduct, StringSerial, 1, 0, 0,
                                        0, 64);
  device.configurations.push_back(builder.Build());
  device.strings = KestrelStrings();
  // Each listed rate becomes its own single-rate clock range, so TooManyRates also reports twelve
  // ranges.
  for (ULONG rate : rates) device.clockRanges.push_back({rate, rate, 0});
  device.initialRate = 48000;
  return device;
}

// The offset of the `occurrence`-th class-specific interface descriptor of this length and subtype.
size_t ClassDescriptor(const std::vector<UCHAR>& bytes, UCHAR length, UCHAR subtype, size_t occurrence) {
  // The predicate compares bLength, bDescriptorType and the class-specific subtype byte.
  // Occurrences count from 0, as the use in Malformed shows: with two render alternates before it,
  // index 2 is the capture interface's descriptor.
  return FindDescriptorOffset(
      bytes, [&](const UCHAR* d) { return d[0] == length && d[1] == CsInterface && d[2] == subtype; }, occurrence);
}

// Returns the offset of the last descriptor DescriptorCursor reaches, or 0 (the configuration
// header) when the walk yields nothing beyond it.
size_t LastDescriptor(const std::vector<UCHAR>& bytes) {
  size_t last = 0;
  for (DescriptorCursor cursor(bytes.data(), bytes.size()); cursor.Valid(); cursor.Next()) last = cursor.Offset();
  return last;
}

// Each case starts from the intact default device and edits the bytes of its first configuration
// in place. Any other variant passed in comes back unchanged apart from its name.
DeviceDefinition Malformed(DeviceVariant variant) {
  DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
  device.name = std::string(VariantName(variant));
  std::vector<UCHAR>& bytes = device.configurations[0];
  switch (variant) {
    case DeviceVariant::ZeroLengthDescriptor:
      bytes[ClassDescriptor(bytes, 16, AsGeneral, 2)] = 0;  // the capture interface's general descriptor
      break;
    case DeviceVariant::OneByteDescriptor:
      bytes[ClassDescriptor(bytes, 6, AsFormatType, 0)] = 1;  // the first render format
      break;
    case DeviceVariant::OverlongDescriptor:
      // Setting bLength to 200 makes the last descriptor claim far more bytes than remain before
      // wTotalLength.
      bytes[LastDescriptor(bytes)] = 200;
      break;
    case DeviceVariant::LengthPastTotal: {
      // If the last descriptor starts at offset 300, wTotalLength becomes 303, stored
      // little-endian with the low byte at offset 2 and the high byte at offset 3.
      size_t cut = LastDescriptor(bytes) + 3;
      bytes[2] = static_cast<UCHAR>(cut & 0xFF);
      bytes[3] = static_cast<UCHAR>(cut >> 8);
      break;
    }
    default:
      break;
  }
  return device;
}

DeviceDefinition TruncatedStringsDevice() {
  DeviceDefinition device = MakeDevice(DeviceVariant::Kestrel);
  device.name = "TruncatedStrings";
  // The product string claims 40 bytes and has 10; the serial number has an odd length; the
  // function name is a bare header; the clock name claims a length of 1.
  device.strings[StringProduct].resize(10);
  device.strings[StringProduct][0] = 40;
  device.strings[StringSerial][0] = 7;
  device.strings[StringFunction] = {2, USB_STRING_DESCRIPTOR_TYPE};
  // This entry holds four bytes but claims a length of 1.
  device.strings[StringClock] = {1, USB_STRING_DESCRIPTOR_TYPE, 'K', 0};
  return device;
}

}  // namespace

std::vector<RateRange> KestrelRateRanges() {
  // Six entries, each a single rate with zero resolution.
  return {{44100, 44100, 0}, {48000, 48000, 0}, {88200, 88200, 0}, {96000, 96000, 0}, {176400, 176400, 0},
          {192000, 192000, 0}};
}

// Every variant except FullSpeedClass1 and TooManyRates derives from the high-speed layout, and
// fields not named in a designated initializer keep their Layout defaults.
DeviceDefinition MakeDevice(DeviceVariant variant) {
  switch (variant) {
    case DeviceVariant::Kestrel:
      return HighSpeedDevice("Kestrel", {Layout{}});
    case DeviceVariant::FullSpeedClass1:
      return FullSpeedClass1Device({44100, 48000});
    case DeviceVariant::RenderOnlyFeedback:
      return HighSpeedDevice("RenderOnlyFeedback", {Layout{.capture = false, .midi = false}});
    case DeviceVariant::FixedClock: {
      DeviceDefinition device =
          HighSpeedDevice("FixedClock", {Layout{.selector = false, .clockAttributes = ClockInternalFixed}});
      // The default clock list is replaced by the one rate the fixed clock supports.
      device.clockRanges = {{48000, 48000, 0}};
      return device;
    }
    case DeviceVariant::NoClockSelector:
      return HighSpeedDevice("NoClockSelector", {Layout{.selector = false}});
    case DeviceVariant::SeveralConfigurations:
      // Configuration value 1 is the stereo layout without MIDI, and value 2 is the full default
      // layout.
      return HighSpeedDevice("SeveralConfigurations",
                             {Layout{.configurationValue = 1, .captureChannels = 2, .renderChannels = 2, .midi = false},
                              Layout{.configurationValue = 2}});
    case DeviceVariant::ZeroLengthDescriptor:
    case DeviceVariant::OneByteDescriptor:
    case DeviceVariant::OverlongDescriptor:
    case DeviceVariant::LengthPastTotal:
      return Malformed(variant);
    case DeviceVariant::TooManyRates: {
      DeviceDefinition device = FullSpeedClass1Device(
          {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000, 176400});
      device.name = "TooManyRates";
      return device;
    }
    case DeviceVariant::TooManyConfigurations: {
      std::vector<Layout> layouts;
      // Six default layouts whose configuration values run from 1 to 6.
      for (UCHAR value = 1; value <= 6; ++value) layouts.push_back(Layout{.configurationValue = value});
      return HighSpeedDevice("TooManyConfigurations", layouts);
    }
    case DeviceVariant::TooManyJacks:
      return HighSpeedDevice("TooManyJacks", {Layout{.jacks = 36}});
    case DeviceVariant::TruncatedStrings:
      return TruncatedStringsDevice();
    case DeviceVariant::FourChannelPipes:
      return HighSpeedDevice("FourChannelPipes", {Layout{.captureChannels = 4,
                                                         .renderChannels = 4,
                                                         .splitCapture = true,
                                                         .splitRender = true}});
  }
  // This is reached only for a value outside the enumeration, since every named variant returns
  // above.
  Platform::Fail(__FILE__, __LINE__, "MakeDevice: unknown variant %d", static_cast<int>(variant));
}

namespace {

struct VariantNameEntry {
  DeviceVariant variant;
  std::string_view name;
};

// Lists each of the 15 variants once. VariantName, VariantByName and AllVariants all read this
// table, so a new variant needs an entry here as well as a case in MakeDevice.
constexpr std::array<VariantNameEntry, 15> VariantNames{{
    {DeviceVariant::Kestrel, "Kestrel"},
    {DeviceVariant::FullSpeedClass1, "FullSpeedClass1"},
    {DeviceVariant::RenderOnlyFeedback, "RenderOnlyFeedback"},
    {DeviceVariant::FixedClock, "FixedClock"},
    {DeviceVariant::NoClockSelector, "NoClockSelector"},
    {DeviceVariant::SeveralConfigurations, "SeveralConfigurations"},
    {DeviceVariant::ZeroLengthDescriptor, "ZeroLengthDescriptor"},
    {DeviceVariant::OneByteDescriptor, "OneByteDescriptor"},
    {DeviceVariant::OverlongDescriptor, "OverlongDescriptor"},
    {DeviceVariant::LengthPastTotal, "LengthPastTotal"},
    {DeviceVariant::TooManyRates, "TooManyRates"},
    {DeviceVariant::TooManyConfigurations, "TooManyConfigurations"},
    {DeviceVariant::TooManyJacks, "TooManyJacks"},
    {DeviceVariant::TruncatedStrings, "TruncatedStrings"},
    {DeviceVariant::FourChannelPipes, "FourChannelPipes"},
}};

}  // namespace

// Linear search; a value without an entry gets "Unknown".
std::string_view VariantName(DeviceVariant variant) {
  for (const auto& entry : VariantNames) {
    if (entry.variant == variant) return entry.name;
  }
  return "Unknown";
}

// Names must match exactly, including case; anything else yields nullopt.
std::optional<DeviceVariant> VariantByName(std::string_view name) {
  for (const auto& entry : VariantNames) {
    if (entry.name == name) return entry.variant;
  }
  return std::nullopt;
}

// Variants come back in table order.
std::vector<DeviceVariant> AllVariants() {
  std::vector<DeviceVariant> all;
  for (const auto& entry : VariantNames) all.push_back(entry.variant);
  return all;
}

// Only the four variants that Malformed edits count as not well formed. TruncatedStrings returns
// true, since its damage is limited to string descriptors.
bool IsWellFormedVariant(DeviceVariant variant) {
  switch (variant) {
    case DeviceVariant::ZeroLengthDescriptor:
    case DeviceVariant::OneByteDescriptor:
    case DeviceVariant::OverlongDescriptor:
    case DeviceVariant::LengthPastTotal:
      return false;
    default:
      return true;
  }
}

}  // namespace Platform::Usb
