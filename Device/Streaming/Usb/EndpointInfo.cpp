/*
 * Fills an EndpointInfo by walking a configuration from one interface descriptor onward.
 * ParseEndpoint bounds each descriptor by wTotalLength and hands it to EndpointWalk::Visit, which
 * dispatches on the descriptor type. The walk takes the stream kind from interface descriptors and
 * counts endpoint descriptors until the wanted index. Along the way it reads class-specific
 * general and format descriptors into the info and gathers MIDI jack string indices in two lists.
 * After the walk, the list matching the reached endpoint's direction is copied out.
 */
#include "Device/Streaming/Usb/EndpointInfo.h"

#include "Device/Streaming/Support/LittleEndian.h"
#include "Platform/Usb/AudioCodes.h"

#include <cstring>

namespace {

using namespace Platform::Usb::Audio;

// The descriptor lengths that mark the class 2 layouts of the general and format-type descriptors.
constexpr ULONG GeneralLengthVersion2 = 16;
constexpr ULONG FormatLengthVersion2 = 6;

struct JackList {
  UCHAR Indices[EndpointMaxJacks];
  ULONG Count;

  void Append(UCHAR index) {
    // Jacks beyond EndpointMaxJacks are dropped silently.
    if (Count < EndpointMaxJacks) Indices[Count++] = index;
  }
};

// Format type I, III and the extended type I carry their channel count, sample size and rates.
bool CarriesRates(UCHAR formatType) { return formatType == 1 || formatType == 3 || formatType == 15; }

void ReadFormatType(const UCHAR* d, UCHAR length, EndpointInfo* info) {
  if (length < 4) return;
  if (length == FormatLengthVersion2 && d[3] == 1) {
    info->SubslotSize = d[4];
    info->BitResolution = d[5];
    return;
  }
  if (!CarriesRates(d[3]) || length < 8) return;
  info->Channels = d[4];
  info->SubslotSize = d[5];
  info->BitResolution = d[6];
  // A zero count means a continuous range, whose lower and upper bounds are read as two rates.
  // RateCount then stays 0.
  ULONG claimed = d[7] == 0 ? 2 : d[7];
  // The rate table has room for EndpointMaxRates; a device may claim more, or more than it sends.
  ULONG held = 0;
  // Each rate is 3 bytes from byte 8. For example, a length of 14 with d[7] = 3 holds 2 rates,
  // because 8 + 3 * 3 = 17 > 14.
  while (held < claimed && held < EndpointMaxRates && 8 + 3 * (held + 1) <= length) {
    info->Rates[held] = ReadLittleEndian24(d + 8 + 3 * held);
    held++;
  }
  info->RateCount = d[7] == 0 ? 0 : held;
}

// Stop ends the walk and keeps what was read. Fail makes ParseEndpoint return STATUS_UNSUCCESSFUL.
enum class Step { Continue, Stop, Fail };

// The state of one walk from the interface descriptor towards the wanted endpoint.
struct EndpointWalk {
  ULONG Wanted;
  USHORT bcdUSB;
  EndpointInfo* Info;
  // Starting at -1 makes the first endpoint seen index 0.
  LONG CurrentEndpoint = -1;  // index of the last endpoint descriptor seen
  UCHAR Kind = 0;
  UCHAR InterfaceEndpoints = 0;
  bool Reached = false;
  JackList InJacks{};
  JackList OutJacks{};

  Step Visit(const UCHAR* d, UCHAR length) {
    switch (d[1]) {
      case USB_INTERFACE_DESCRIPTOR_TYPE:
        return Interface(d, length);
      case USB_ENDPOINT_DESCRIPTOR_TYPE:
        return Endpoint(d, length);
      case CsInterface:
        return ClassInterface(d, length);
      case CsEndpoint:
        // Only class endpoint descriptors after the wanted endpoint, and before the walk stops,
        // are read. A later one overwrites an earlier one.
        if (Reached && length >= 4) Info->ClassEndpointByte = d[3];
        return Step::Continue;
      default:
        return Step::Continue;
    }
  }

  // The given interface, or a following one while no endpoint was counted, sets the kind.
  Step Interface(const UCHAR* d, UCHAR length) {
    // Once an endpoint has been counted, the next interface ends the walk.
    if (CurrentEndpoint >= 0 || length < sizeof(USB_INTERFACE_DESCRIPTOR)) return Step::Stop;
    InterfaceEndpoints = d[4];
    // A HID interface neither sets the kind nor fails the walk.
    if (d[5] == InterfaceClassHid) return Step::Continue;
    if (d[5] != InterfaceClassAudio && d[5] != InterfaceClassVendor) return Step::Fail;
    Kind = d[6];
    if (Kind == SubclassMidiStreaming) Info->Midi = 1;
    return Step::Continue;
  }

  Step Endpoint(const UCHAR* d, UCHAR length) {
    if (length < sizeof(USB_ENDPOINT_DESCRIPTOR)) return Step::Stop;
    // Reaching an endpoint past the wanted one ends the walk.
    if (++CurrentEndpoint > static_cast<LONG>(Wanted)) return Step::Stop;
    if (CurrentEndpoint != static_cast<LONG>(Wanted)) return Step::Continue;
    Reached = true;
    if (USB_ENDPOINT_DIRECTION_OUT(d[2])) {
      Info->Out = 1;
      if (Kind == SubclassAudioStreaming) Info->AudioData = 1;
      return Step::Continue;
    }
    Info->In = 1;
    if (Kind == SubclassAudioStreaming) {
      // Class 2 marks feedback in the usage bits; in class 1 it is the second endpoint's job.
      bool feedback = bcdUSB >= 0x0200 ? (d[3] & USB_ENDPOINT_USAGE_MASK) == USB_ENDPOINT_USAGE_FEEDBACK
                                       : InterfaceEndpoints > 1;
      Info->Feedback = feedback;
      Info->AudioData = !feedback;
    }
    return Step::Continue;
  }

  Step ClassInterface(const UCHAR* d, UCHAR length) {
    if (Kind == SubclassAudioStreaming) {
      if (length >= 5 && d[2] == AsGeneral) {
        Info->TerminalLink = d[3];
        // A 16-byte general descriptor is the class 2 layout, with its channel count at byte 10.
        // Any other length is read for the delay at byte 4.
        if (length == GeneralLengthVersion2) {
          Info->Channels = d[10];
        } else {
          Info->Delay = d[4];
        }
      } else if (length >= 3 && d[2] == AsFormatType) {
        ReadFormatType(d, length, Info);
      }
      return Step::Continue;
    }
    if (Kind == SubclassMidiStreaming) {
      if (length >= 6 && d[2] == MidiInJack) InJacks.Append(d[5]);
      if (length >= 9 && d[2] == MidiOutJack) OutJacks.Append(d[8]);
      return Step::Continue;
    }
    // A class-specific interface descriptor under any kind other than audio or MIDI streaming
    // fails the walk.
    return Step::Fail;
  }
};

}  // namespace

NTSTATUS ParseEndpoint(const USB_CONFIGURATION_DESCRIPTOR* configuration,
                       const USB_INTERFACE_DESCRIPTOR* interfaceDescriptor, ULONG endpointIndex, USHORT bcdUSB,
                       EndpointInfo* info) {
  if (info == nullptr) return STATUS_INVALID_PARAMETER;
  // The info is cleared before the remaining checks, so any failure after this leaves it all zero.
  std::memset(info, 0, sizeof *info);
  if (configuration == nullptr || interfaceDescriptor == nullptr) return STATUS_INVALID_PARAMETER;
  const auto* base = reinterpret_cast<const UCHAR*>(configuration);
  const auto* start = reinterpret_cast<const UCHAR*>(interfaceDescriptor);
  ULONG total = configuration->wTotalLength;
  // The interface descriptor must start inside the configuration's wTotalLength.
  if (start < base || start >= base + total) return STATUS_INVALID_PARAMETER;

  EndpointWalk walk{endpointIndex, bcdUSB, info};
  for (ULONG offset = static_cast<ULONG>(start - base); offset + 2 <= total;) {
    const UCHAR* d = base + offset;
    UCHAR length = d[0];
    // A length below 2, or one running past wTotalLength, ends the walk with what was read so far.
    if (length < 2 || offset + length > total) break;
    offset += length;
    Step step = walk.Visit(d, length);
    if (step == Step::Fail) return STATUS_UNSUCCESSFUL;
    if (step == Step::Stop) break;
  }
  if (!walk.Reached) return STATUS_UNSUCCESSFUL;
  // An IN endpoint takes the IN jacks' indices, and every other endpoint takes the OUT jacks'.
  // Entries past Count stay zero from the clearing.
  const JackList& jacks = info->In ? walk.InJacks : walk.OutJacks;
  std::memcpy(info->JackStringIndices, jacks.Indices, jacks.Count);
  return STATUS_SUCCESS;
}
