// What a simulated device knows of its own configurations: interfaces with their alternate
// settings, endpoints and their roles, stream formats, clock entities and class-1 rates. Read with
// bounded walks from descriptors that may be malformed: a configuration is read up to its first
// bad descriptor, and fields a descriptor is too short for are left at 0.
#pragma once

#include "Platform/Base/Types.h"

#include <vector>

namespace Platform::Usb {

enum class EndpointRole { AudioData, Feedback, Midi, Other };

struct StreamFormat {
  ULONG channels = 0;
  ULONG subslotSize = 0;  // bytes per sample
  ULONG bitResolution = 0;
  ULONG BytesPerFrame() const { return channels * subslotSize; }
};

struct EndpointLayout {
  UCHAR address = 0;
  UCHAR attributes = 0;
  USHORT maxPacketSize = 0;
  UCHAR interval = 0;
  EndpointRole role = EndpointRole::Other;
};

struct AlternateLayout {
  UCHAR interfaceNumber = 0;
  UCHAR alternateSetting = 0;
  UCHAR interfaceClass = 0;
  UCHAR interfaceSubClass = 0;
  StreamFormat format;
  std::vector<ULONG> rates;  // class 1: the discrete rates of the format (a continuous range: lower, upper)
  bool continuousRates = false;
  std::vector<EndpointLayout> endpoints;
};

struct ClockSourceLayout {
  UCHAR id = 0;
  UCHAR attributes = 0;
};

struct ClockSelectorLayout {
  UCHAR id = 0;
  std::vector<UCHAR> inputs;
};

struct ConfigurationLayout {
  UCHAR value = 0;               // bConfigurationValue
  bool audioClass2 = false;      // the audio control interface is of class version 2
  std::vector<AlternateLayout> alternates;
  std::vector<ClockSourceLayout> clockSources;
  std::vector<ClockSelectorLayout> clockSelectors;

  const AlternateLayout* Find(UCHAR interfaceNumber, UCHAR alternateSetting) const;
  bool HasInterface(UCHAR interfaceNumber) const;
  const ClockSourceLayout* FindClockSource(UCHAR id) const;
  const ClockSelectorLayout* FindClockSelector(UCHAR id) const;
};

ConfigurationLayout ReadConfigurationLayout(const std::vector<UCHAR>& configuration);

}  // namespace Platform::Usb
