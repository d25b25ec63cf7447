// Devices read from descriptor files, so that tests and the demo can impersonate real hardware.
// Two forms, told apart by their content:
// - raw bytes: the device descriptor, then each configuration descriptor (wTotalLength bytes),
//   then the string descriptors in index order (the language list first);
// - hex text: the same bytes as hexadecimal pairs ("12", "0x12"), separated by blanks or commas,
//   with comments from '#' or "//" to the end of the line, and optional directive lines:
//   "speed full" or "speed high", "rate <hz>" (the rate the clock starts at) and
//   "range <min> <max> <res>" (one subrange of the clock's RANGE answer; repeatable). The lines
//   "device", "configuration" and "string" start a record that holds exactly the bytes that
//   follow, whatever their length fields say; without them the bytes are read as the raw form.
// Without directives the speed follows bcdUSB (0x0200 and up: high) and the clock answers the
// Kestrel's rates. Configurations that claim more bytes than the file holds keep what is there,
// so broken hardware can be reproduced. A device descriptor of at least its length and type (two
// bytes) is taken in either form. What FormatDescriptorText writes reads back as the same device.
#pragma once

#include "Platform/Usb/Simulation/DeviceDefinition.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Platform::Usb {

std::optional<DeviceDefinition> ParseDescriptorBytes(std::span<const UCHAR> bytes, std::string* error);
std::optional<DeviceDefinition> ParseDescriptorText(std::string_view text, std::string* error);
// Reads either form; `error` says what is wrong when the answer is empty.
std::optional<DeviceDefinition> LoadDescriptorFile(const std::string& path, std::string* error);
// The hex text form of a device, with its directives, 16 bytes per line. The device's name heads it
// as a comment, with every byte but printable ASCII written as \xNN.
std::string FormatDescriptorText(const DeviceDefinition& device);

}  // namespace Platform::Usb
