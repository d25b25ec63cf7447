/*
 * Turns a configuration descriptor into a ConfigurationLayout. The walk stops at the limit
 * ConfigurationLimit returns. Each interface descriptor opens a new alternate, and the endpoint
 * and class-specific descriptors after it attach to that alternate. Audio control descriptors add
 * clock sources and selectors to the configuration, while audio streaming descriptors fill the
 * current alternate's format and rates. When an alternate ends, its endpoints get roles from their
 * types, usage bits and the synch addresses collected within it.
 */
#include "Platform/Usb/Simulation/DeviceLayout.h"

#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/DescriptorWalk.h"
#include "Platform/Usb/Descriptors.h"

#include <algorithm>

namespace Platform::Usb {

namespace {

using namespace Audio;

bool IsStreamingClass(UCHAR interfaceClass) {
  return interfaceClass == InterfaceClassAudio || interfaceClass == InterfaceClassVendor;
}

// A three-byte little-endian sampling frequency: 80 BB 00 gives 0xBB80, which is 48000.
ULONG Rate(const DescriptorCursor& cursor, size_t offset) {
  return cursor.Byte(offset) | static_cast<ULONG>(cursor.Byte(offset + 1)) << 8 |
         static_cast<ULONG>(cursor.Byte(offset + 2)) << 16;
}

void ReadFormatType(const DescriptorCursor& cursor, AlternateLayout& alternate) {
  if (cursor.Byte(3) != FormatTypeI) return;
  if (cursor.Length() == 6) {
    alternate.format.subslotSize = cursor.Byte(4);
    alternate.format.bitResolution = cursor.Byte(5);
    return;
  }
  if (cursor.Length() < 8) return;
  alternate.format.channels = cursor.Byte(4);
  alternate.format.subslotSize = cursor.Byte(5);
  alternate.format.bitResolution = cursor.Byte(6);
  UCHAR count = cursor.Byte(7);
  alternate.continuousRates = count == 0;
  size_t rates = count == 0 ? 2 : count;
  for (size_t i = 0; i < rates && 8 + 3 * i + 3 <= cursor.Length(); ++i) alternate.rates.push_back(Rate(cursor, 8 + 3 * i));
}

// A clock source keeps bytes 3 and 4 as id and attributes. A selector reads as many input ids as
// the count in byte 4 asks for, stopping at the end of the descriptor.
void ReadAudioControl(const DescriptorCursor& cursor, ConfigurationLayout& layout) {
  if (cursor.Byte(2) == AcClockSource && cursor.Length() >= 5) {
    layout.clockSources.push_back({cursor.Byte(3), cursor.Byte(4)});
  } else if (cursor.Byte(2) == AcClockSelector && cursor.Length() >= 5) {
    ClockSelectorLayout selector{cursor.Byte(3), {}};
    for (size_t i = 0; i < cursor.Byte(4) && 5 + i < cursor.Length(); ++i) selector.inputs.push_back(cursor.Byte(5 + i));
    layout.clockSelectors.push_back(selector);
  }
}

// Feedback endpoints are named by usage bits, or in class 1 by another endpoint's bSynchAddress.
void AssignRoles(AlternateLayout& alternate, const std::vector<UCHAR>& synchAddresses) {
  // Streaming admits the audio and vendor classes with the streaming subclass; MIDI needs the
  // audio class. Only bulk or interrupt endpoints of MIDI interfaces and isochronous endpoints of
  // streaming interfaces get a role; the rest keep Other.
  bool streaming = IsStreamingClass(alternate.interfaceClass) && alternate.interfaceSubClass == SubclassAudioStreaming;
  bool midi = alternate.interfaceClass == InterfaceClassAudio && alternate.interfaceSubClass == SubclassMidiStreaming;
  for (EndpointLayout& endpoint : alternate.endpoints) {
    UCHAR type = endpoint.attributes & USB_ENDPOINT_TYPE_MASK;
    if (midi && (type == USB_ENDPOINT_TYPE_BULK || type == USB_ENDPOINT_TYPE_INTERRUPT)) {
      endpoint.role = EndpointRole::Midi;
    } else if (streaming && type == USB_ENDPOINT_TYPE_ISOCHRONOUS) {
      bool feedback = (endpoint.attributes & USB_ENDPOINT_USAGE_MASK) == USB_ENDPOINT_USAGE_FEEDBACK ||
                      std::find(synchAddresses.begin(), synchAddresses.end(), endpoint.address) != synchAddresses.end();
      // An OUT endpoint marked as feedback still counts as audio data; only IN endpoints become
      // Feedback.
      endpoint.role = feedback && USB_ENDPOINT_DIRECTION_IN(endpoint.address) ? EndpointRole::Feedback
                                                                              : EndpointRole::AudioData;
    }
  }
}

}  // namespace

// Returns the first match in descriptor order; the pointer stays valid only while alternates is
// unchanged.
const AlternateLayout* ConfigurationLayout::Find(UCHAR interfaceNumber, UCHAR alternateSetting) const {
  for (const AlternateLayout& alternate : alternates) {
    if (alternate.interfaceNumber == interfaceNumber && alternate.alternateSetting == alternateSetting) return &alternate;
  }
  return nullptr;
}

// An interface counts only when it has an alternate setting 0.
bool ConfigurationLayout::HasInterface(UCHAR interfaceNumber) const { return Find(interfaceNumber, 0) != nullptr; }

const ClockSourceLayout* ConfigurationLayout::FindClockSource(UCHAR id) const {
  for (const ClockSourceLayout& source : clockSources) {
    if (source.id == id) return &source;
  }
  return nullptr;
}

const ClockSelectorLayout* ConfigurationLayout::FindClockSelector(UCHAR id) const {
  for (const ClockSelectorLayout& selector : clockSelectors) {
    if (selector.id == id) return &selector;
  }
  return nullptr;
}

ConfigurationLayout ReadConfigurationLayout(const std::vector<UCHAR>& configuration) {
  ConfigurationLayout layout;
  // With a limit of 0 the layout stays empty and byte 5 is never read.
  size_t limit = ConfigurationLimit(configuration.data(), configuration.size());
  if (limit == 0) return layout;
  layout.value = configuration[5];
  AlternateLayout* current = nullptr;
  std::vector<UCHAR> synchAddresses;
  // Roles wait until the next interface or the end of the walk, because a class 1 synch address
  // may come from an endpoint that follows the one it names. The list is then cleared, so
  // addresses never carry over between alternates.
  auto finish = [&] {
    if (current != nullptr) AssignRoles(*current, synchAddresses);
    synchAddresses.clear();
  };
  DescriptorCursor cursor(configuration.data(), limit);
  for (cursor.Next(); cursor.Valid(); cursor.Next()) {
    if (cursor.Type() == USB_INTERFACE_DESCRIPTOR_TYPE && cursor.Length() >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
      finish();
      layout.alternates.push_back({cursor.Byte(2), cursor.Byte(3), cursor.Byte(5), cursor.Byte(6), {}, {}, false, {}});
      current = &layout.alternates.back();
      if (current->interfaceClass == InterfaceClassAudio && current->interfaceSubClass == SubclassAudioControl) {
        // When several audio control interfaces appear, the last one seen decides.
        layout.audioClass2 = cursor.Byte(7) == ProtocolVersion2;
      }
    } else if (current == nullptr) {
      // Descriptors before the first interface, such as an interface association, are skipped.
      continue;
    } else if (cursor.Type() == USB_ENDPOINT_DESCRIPTOR_TYPE && cursor.Length() >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
      current->endpoints.push_back({cursor.Byte(2), cursor.Byte(3), cursor.Word(4), cursor.Byte(6), EndpointRole::Other});
      // Byte 8 of a 9-byte endpoint names its feedback endpoint; 0 means none.
      if (cursor.Length() >= 9 && cursor.Byte(8) != 0) synchAddresses.push_back(cursor.Byte(8));
    } else if (cursor.Type() == CsInterface && cursor.Length() >= 3 && current->interfaceSubClass == SubclassAudioControl) {
      ReadAudioControl(cursor, layout);
    } else if (cursor.Type() == CsInterface && cursor.Length() >= 3 && current->interfaceSubClass == SubclassAudioStreaming) {
      // Byte 10 of the 16-byte class 2 general descriptor is the channel count; the shorter class
      // 1 form leaves channels to the format type descriptor.
      if (cursor.Byte(2) == AsGeneral && cursor.Length() >= 16) current->format.channels = cursor.Byte(10);
      if (cursor.Byte(2) == AsFormatType) ReadFormatType(cursor, *current);
    }
  }
  finish();
  return layout;
}

}  // namespace Platform::Usb
