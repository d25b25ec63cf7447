// What a simulated USB device is made of: its descriptors exactly as the device answers them
// (well formed or not), its speed, and what descriptors cannot say (the sampling-frequency
// ranges its clock sources report and the rate it starts at).
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <vector>

namespace Platform::Usb {

enum class UsbSpeed { Full, High };

// One subrange of a clock source's sampling-frequency RANGE answer.
struct RateRange {
  ULONG minimum;
  ULONG maximum;
  ULONG resolution;
};

struct DeviceDefinition {
  std::string name;
  UsbSpeed speed = UsbSpeed::High;
  std::vector<UCHAR> device;                       // the device descriptor
  std::vector<std::vector<UCHAR>> configurations;  // whole configuration descriptors by index
  std::vector<std::vector<UCHAR>> strings;         // string descriptors by index; 0: the language list
  std::vector<RateRange> clockRanges;              // RANGE answer of every clock source
  ULONG initialRate = 48000;
};

}  // namespace Platform::Usb
