// The simulated devices built in: the Kestrel (an audio class 2 high-speed device matching the
// product: 8 capture and 4 render channels, 44.1 to 192 kHz, clock source and selector,
// asynchronous render with explicit feedback, MIDI one port each way, strings, interface
// association) and variants of it that tests and the demo plug in: other class versions and
// speeds, other clocking, several configurations, and malformed descriptors.
#pragma once

#include "Platform/Usb/Simulation/DeviceDefinition.h"

#include <optional>
#include <string_view>
#include <vector>

namespace Platform::Usb {

inline constexpr USHORT KestrelVendorId = 0x3A0F;
inline constexpr USHORT KestrelProductId = 0x0101;
inline constexpr USHORT KestrelDeviceRelease = 0x0123;

// Entity ids and interface numbers of the Kestrel's audio function.
inline constexpr UCHAR KestrelClockSourceId = 0x29;
inline constexpr UCHAR KestrelClockSelectorId = 0x28;
inline constexpr UCHAR KestrelAudioControlInterface = 1;
inline constexpr UCHAR KestrelRenderInterface = 2;
inline constexpr UCHAR KestrelCaptureInterface = 3;
inline constexpr UCHAR KestrelMidiInterface = 4;
inline constexpr UCHAR KestrelRenderEndpoint = 0x01;
inline constexpr UCHAR KestrelFeedbackEndpoint = 0x81;
inline constexpr UCHAR KestrelCaptureEndpoint = 0x82;
inline constexpr UCHAR KestrelMidiOutEndpoint = 0x03;
inline constexpr UCHAR KestrelMidiInEndpoint = 0x84;
inline constexpr UCHAR KestrelSecondCaptureInterface = 4;
inline constexpr UCHAR KestrelSecondCaptureEndpoint = 0x85;
// The second render interface follows both capture interfaces.
inline constexpr UCHAR KestrelSecondRenderInterface = 5;
inline constexpr UCHAR KestrelSecondRenderEndpoint = 0x06;

enum class DeviceVariant {
  Kestrel,                // the built-in device
  FullSpeedClass1,        // audio class 1 at full speed, stereo both ways, explicit feedback, MIDI
  RenderOnlyFeedback,     // render with explicit feedback, nothing else
  FixedClock,             // one internal fixed clock at 48 kHz, no selector
  NoClockSelector,        // programmable clock source without a selector
  SeveralConfigurations,  // a stereo configuration, then the full one
  ZeroLengthDescriptor,   // a descriptor with bLength 0 inside the configuration
  OneByteDescriptor,      // a descriptor with bLength 1
  OverlongDescriptor,     // the last descriptor's bLength runs past wTotalLength
  LengthPastTotal,        // wTotalLength ends inside a descriptor
  TooManyRates,           // a class 1 format descriptor listing 12 rates
  TooManyConfigurations,  // 6 configurations
  TooManyJacks,           // a MIDI interface with 36 jacks each way
  TruncatedStrings,       // string descriptors shorter than their bLength, odd and tiny lengths
  FourChannelPipes,       // 8 channels each way, each direction over two streaming interfaces of 4
};

DeviceDefinition MakeDevice(DeviceVariant variant);

// The Kestrel's streaming in other shapes, without MIDI, for the transfer ring: data endpoints
// polled every 2^(dataInterval - 1) microframes (bInterval 1 to 4: 8, 4, 2 or 1 packets per frame),
// capture split over two streaming interfaces of `captureChannels` each, or no capture at all.
struct StreamingShape {
  UCHAR dataInterval = 1;
  UCHAR captureChannels = 8;
  UCHAR renderChannels = 4;
  bool splitCapture = false;
  bool capture = true;
};
DeviceDefinition MakeStreamingDevice(const StreamingShape& shape);
// The Kestrel's clock RANGE: the six rates 44100 to 192000, one subrange each.
std::vector<RateRange> KestrelRateRanges();
std::string_view VariantName(DeviceVariant variant);
std::optional<DeviceVariant> VariantByName(std::string_view name);
std::vector<DeviceVariant> AllVariants();
// The variants whose descriptors are well formed.
bool IsWellFormedVariant(DeviceVariant variant);

}  // namespace Platform::Usb
