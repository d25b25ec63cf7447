/*
 * Builds readable text of what the descriptor parser makes of one USB configuration that the USB
 * layer has read. ViewStreamerConfigurations takes the device and configuration descriptors from
 * UsbDevice and attaches a USBDescParser to them. It reports the clock entities and, for audio
 * class 2 or later, hands the parser the rates expanded from the clock's RANGE answer. It then
 * appends DescribeStreamerConfigurations, which selects each audio configuration in turn and
 * restores the earlier selection before it describes MIDI. Every line goes through Append into one
 * growing string.
 */
#include "Demo/Views/ConfigurationView.h"

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Device/Streaming/Usb/USBDescParser.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbStringReader.h"
#include "Platform/Base/Utf.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The one rate the parser gets when the RANGE answer expands to no rates, for example when the
// device refuses and the reply is empty.
constexpr ULONG RateWithoutRange = 44100;

// Each formatted piece is cut at 511 characters by vsnprintf, so a longer line is truncated and
// never overruns the buffer.
void Append(std::string& text, const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  text += line;
}

// A null name becomes an empty string, so a missing name prints as "".
std::string Utf8(PCWSTR text) { return text != nullptr ? Platform::ToUtf8(text) : std::string(); }

// Only the first inUse channels are hardware channels; the loop lists all count names and flags
// the rest, e.g. inUse 2 and count 4 marks channels 2 and 3 "(not in use)". The sample format
// comes from the first segment alone and is SAMPLE_FORMAT_INVALID when there is no segment.
void DescribeDirection(std::string& text, const char* direction, ULONGLONG inUse, ULONGLONG count,
                       PWSTR const* names, const StreamSegment* segments, ULONGLONG segmentCount) {
  if (inUse == 0) {
    Append(text, "    %s: none\n", direction);
    return;
  }
  SampleFormat format = segmentCount != 0 && segments != nullptr ? segments[0].Format : SAMPLE_FORMAT_INVALID;
  Append(text, "    %s: %llu channel(s) of %s\n", direction, inUse, SampleFormatName(format));
  for (ULONGLONG k = 0; k < count; ++k) {
    Append(text, "      %2llu \"%s\"%s\n", k, Utf8(names != nullptr ? names[k] : nullptr).c_str(),
           k < inUse ? "" : " (not in use)");
  }
}

// Every streaming interface of the direction; the parser record's first (-1 when none) stands for
// a direction without any.
void DescribeStreams(std::string& text, USBDescParser& parser, ULONG index, ULONG direction, LONG first,
                     UCHAR firstAlternateSetting) {
  // Interfaces are joined with ", "; with none found, the record's single interface is printed
  // with %d so that -1 shows as -1.
  const char* name = direction == DirectionRender ? "render" : "capture";
  StreamInterfaceSetting interfaces[USBDescParser::MaxStreamSegments];
  const ULONG count = parser.GetStreamInterfacesOf(index, direction, interfaces, USBDescParser::MaxStreamSegments);
  if (count == 0) {
    Append(text, "%s interface %d alternate setting %u", name, first, firstAlternateSetting);
    return;
  }
  for (ULONG k = 0; k < count; ++k) {
    Append(text, "%s%s interface %u alternate setting %u", k == 0 ? "" : ", ", name, interfaces[k].InterfaceNumber,
           interfaces[k].AlternateSetting);
  }
}

// Selecting the configuration changes the parser's current selection, which
// DescribeStreamerConfigurations restores afterwards; a configuration that cannot be selected adds
// no text at all.
void DescribeAudio(std::string& text, USBDescParser& parser, ULONG index) {
  if (parser.SelectAudioConfiguration(index) != STATUS_SUCCESS) return;
  AudioStreamerConfiguration* configuration = parser.GetAudioConfiguration();
  if (configuration == nullptr) {
    Append(text, "  Audio configuration %u: not built\n", index);
    return;
  }
  const StreamConfigurationBlock& block = configuration->Block();
  ParserRecord record = parser.GetParserRecord(index, 0);
  Append(text, "  Audio configuration %u: ConfigurationID %u, audio control interface %u\n", index,
         block.ConfigurationID, parser.GetAudioControlInterfaceNumber(index));
  Append(text, "    streams: ");
  DescribeStreams(text, parser, index, DirectionRender, record.RenderInterface, record.RenderAlternateSetting);
  Append(text, ", ");
  DescribeStreams(text, parser, index, DirectionCapture, record.CaptureInterface, record.CaptureAlternateSetting);
  Append(text, "\n");
  Append(text, "    bit resolution %u, explicit feedback endpoint: %s\n", parser.GetBitResolution(index),
         parser.HasFeedbackEndpoint(index) ? "yes" : "no");
  DescribeDirection(text, "Render", block.NumHardwareRenderChannels, block.RenderChannelCount,
                    block.RenderChannelNames, block.RenderSegments, block.RenderSegmentCount);
  DescribeDirection(text, "Capture", block.NumHardwareCaptureChannels, block.CaptureChannelCount,
                    block.CaptureChannelNames, block.CaptureSegments, block.CaptureSegmentCount);
  // " none" appears only for a zero RateCount; a non-zero count with a null Rates array prints no
  // rates.
  Append(text, "    Rates:");
  if (block.RateCount == 0) Append(text, " none");
  for (ULONG r = 0; r < block.RateCount && block.Rates != nullptr; ++r) Append(text, " %u", block.Rates[r]);
  Append(text, "\n    Buffer frames: %u to %u\n", block.MinBufferFrames, block.MaxBufferFrames);
}

// Ports at index firstSpy and above are flagged as spies, so passing count as firstSpy flags none;
// a null limits array, as for capture, omits the bytes-per-second figure.
void DescribePorts(std::string& text, const char* direction, ULONG count, PWSTR const* names, const LONG* groups,
                   const ULONG* limits, ULONG firstSpy) {
  for (ULONG p = 0; p < count; ++p) {
    Append(text, "    %s port %u \"%s\", group %d", direction, p, Utf8(names != nullptr ? names[p] : nullptr).c_str(),
           groups != nullptr ? groups[p] : 0);
    if (limits != nullptr && limits[p] != 0) Append(text, ", %u bytes/s", limits[p]);
    Append(text, p >= firstSpy ? " (spy)\n" : "\n");
  }
}

void DescribeMidi(std::string& text, USBDescParser& parser) {
  MidiStreamerConfiguration* configuration = parser.GetMidiConfiguration();
  if (configuration == nullptr) {
    Append(text, "  MIDI configuration: not built\n");
    return;
  }
  const MidiConfigurationBlock& block = configuration->Block();
  Append(text, "  MIDI configuration 0: ConfigurationID %u, %u render port(s), %u capture port(s)%s\n",
         block.ConfigurationID, block.NumRenderPorts, block.NumCapturePorts,
         block.HasSpyPorts != 0 ? " with spy ports" : "");
  DescribePorts(text, "Render", block.NumRenderPorts, block.RenderPortNames, block.RenderPortGroupIDs,
                block.RenderPortMaxBytesPerSec, block.NumRenderPorts);
  // With spy ports, the capture ports past the render count are spies: 3 render and 5 capture
  // ports give firstSpy 2, so capture ports 2, 3 and 4 are marked.
  ULONG firstSpy = block.HasSpyPorts != 0 ? block.NumCapturePorts - block.NumRenderPorts : block.NumCapturePorts;
  DescribePorts(text, "Capture", block.NumCapturePorts, block.CapturePortNames, block.CapturePortGroupIDs, nullptr,
                firstSpy);
}

// The clock source's RANGE answer, asked as the streaming engine asks it; empty when the device
// has no clock source or refuses.
std::vector<UCHAR> AskRateRanges(UsbDevice& usb) {
  // The buffer has the size the streaming engine uses; length goes in as that size and comes back
  // as the bytes answered, and the reply is shrunk to it.
  std::vector<UCHAR> reply(StreamingEngine::DeviceRateReplyBytes);
  ULONG length = static_cast<ULONG>(reply.size());
  if (!NT_SUCCESS(usb.GetRateRanges(reply.data(), &length))) return {};
  reply.resize(length);
  return reply;
}

}  // namespace

// The current audio selection is remembered because DescribeAudio selects every index; restoring
// it afterwards leaves the caller's parser as it was.
std::string DescribeStreamerConfigurations(USBDescParser& parser) {
  std::string text;
  Append(text, "  Strings: manufacturer \"%s\", product \"%s\", serial number \"%s\"\n",
         Utf8(parser.GetManufacturerName()).c_str(), Utf8(parser.GetProductName()).c_str(),
         Utf8(parser.GetSerialNumber()).c_str());
  ULONG audio = parser.CountConfigurations(ParserKindAudio);
  ULONG current = parser.GetCurrentAudioConfiguration();
  Append(text, "  Audio: %u configuration(s)", audio);
  // The class version is shown only when at least one audio configuration exists.
  if (audio != 0) Append(text, ", USB Audio Class %u", parser.GetUacVersion(ParserKindAudio));
  Append(text, "\n");
  for (ULONG i = 0; i < audio; ++i) DescribeAudio(text, parser, i);
  parser.SelectAudioConfiguration(current);
  if (parser.HasMidi()) {
    Append(text, "  MIDI: USB MIDI 1.0 on an audio control interface of USB Audio Class %u\n",
           parser.GetUacVersion(ParserKindMidi));
    DescribeMidi(text, parser);
  } else {
    Append(text, "  MIDI: none\n");
  }
  return text;
}

std::string ViewStreamerConfigurations(UsbDevice& usb, ULONG configurationIndex) {
  std::string text;
  Append(text, "Streamer configurations of configuration index %u:\n", configurationIndex);
  const USB_DEVICE_DESCRIPTOR* device = usb.DeviceDescriptor();
  const USB_CONFIGURATION_DESCRIPTOR* configuration = usb.ConfigurationDescriptor(configurationIndex);
  // Without either descriptor there is nothing to attach, so the text ends here.
  if (device == nullptr || configuration == nullptr) {
    Append(text, "  none: the USB layer holds no such configuration descriptor\n");
    return text;
  }
  USBDescParser parser;
  // The parser reads the whole configuration, wTotalLength bytes, and fetches strings through
  // ReadUsbDeviceString with the device as its context.
  NTSTATUS status =
      parser.Attach(device, configuration, configuration->wTotalLength, ReadUsbDeviceString, &usb, true);
  if (!NT_SUCCESS(status)) {
    Append(text, "  none: the descriptor parser refuses the configuration (0x%08X)\n", static_cast<ULONG>(status));
    return text;
  }
  // A clock source id of 0 means the device has no clock source entity.
  if (usb.ClockSourceId() != 0) {
    Append(text, "  Clock: source 0x%02X%s, selector ", usb.ClockSourceId(),
           usb.IsClockSourceFixed() ? " (internal fixed)" : "");
    // The "none" format has no conversion, so the selector id passed after it is ignored.
    Append(text, usb.ClockSelectorId() != 0 ? "0x%02X\n" : "none\n", usb.ClockSelectorId());
  } else {
    Append(text, "  Clock: no clock source entity\n");
  }
  // Only audio class 2 and later get rates from the clock's RANGE answer.
  if (parser.HasAudio() && parser.GetUacVersion(ParserKindAudio) >= 2) {
    std::vector<UCHAR> reply = AskRateRanges(usb);
    ULONG rates[MaximumRangeRates];
    ULONG count = ExpandRateRanges(reply.data(), static_cast<ULONG>(reply.size()), rates, MaximumRangeRates);
    Append(text, "  Clock RANGE: %zu byte(s) answered, %u rate(s)\n", reply.size(), count);
    // An empty expansion falls back to 44100 alone, so the parser always receives at least one
    // rate here.
    if (count == 0) rates[count++] = RateWithoutRange;
    parser.SetRates(count, rates);
  }
  text += DescribeStreamerConfigurations(parser);
  return text;
}
