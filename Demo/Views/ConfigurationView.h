// What the driver makes of a device: the audio and MIDI streamer configurations the descriptor
// parser builds from the descriptors the USB layer has read, as text for the demo and its tests.
#pragma once

#include "Platform/Base/Types.h"

#include <string>

class USBDescParser;
class UsbDevice;

// The parser's configurations: for each audio configuration its streams, channels with their
// names, sample formats, rates and buffer limits; for the MIDI configuration its ports.
std::string DescribeStreamerConfigurations(USBDescParser& parser);

// Attaches a parser to configuration `configurationIndex` as the USB layer read it, gives an
// audio class 2 device the rates of its clock's RANGE as the device model does when it opens
// audio (44100 alone when the clock answers none), and describes the result with the clock.
std::string ViewStreamerConfigurations(UsbDevice& usb, ULONG configurationIndex);
