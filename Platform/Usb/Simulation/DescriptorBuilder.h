// Builds the descriptor bytes of simulated devices: the device descriptor, string descriptors,
// and configuration descriptors made of standard, audio class (versions 1 and 2) and MIDI
// streaming descriptors. Build() fills in what is derived (wTotalLength, bNumInterfaces, each
// interface's bNumEndpoints and the total lengths of the audio control and MIDI streaming
// headers); malformed variants patch the built bytes afterwards.
#pragma once

#include "Platform/Base/Types.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace Platform::Usb {

std::vector<UCHAR> DeviceDescriptorBytes(USHORT bcdUSB, USHORT idVendor, USHORT idProduct, USHORT bcdDevice,
                                         UCHAR iManufacturer, UCHAR iProduct, UCHAR iSerialNumber,
                                         UCHAR numConfigurations, UCHAR deviceClass = 0xEF, UCHAR deviceSubClass = 0x02,
                                         UCHAR deviceProtocol = 0x01, UCHAR maxPacketSize0 = 64);
std::vector<UCHAR> StringDescriptorBytes(std::u16string_view text);
std::vector<UCHAR> LanguageDescriptorBytes(std::initializer_list<USHORT> languages);

class DescriptorBuilder {
 public:
  explicit DescriptorBuilder(UCHAR configurationValue, UCHAR iConfiguration = 0, UCHAR attributes = 0x80,
                             UCHAR maxPower = 250);

  DescriptorBuilder& Association(UCHAR firstInterface, UCHAR interfaceCount, UCHAR functionClass,
                                 UCHAR functionSubClass, UCHAR functionProtocol, UCHAR iFunction);
  DescriptorBuilder& Interface(UCHAR number, UCHAR alternate, UCHAR interfaceClass, UCHAR interfaceSubClass,
                               UCHAR interfaceProtocol, UCHAR iInterface = 0);
  DescriptorBuilder& Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize, UCHAR interval);
  // The 9-byte endpoint form of audio class 1 and MIDI streaming (bRefresh, bSynchAddress).
  DescriptorBuilder& AudioEndpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize, UCHAR interval,
                                   UCHAR refresh = 0, UCHAR synchAddress = 0);
  DescriptorBuilder& Raw(std::initializer_list<UCHAR> bytes);
  DescriptorBuilder& Raw(const std::vector<UCHAR>& bytes);

  // Audio class 2.
  DescriptorBuilder& AcHeader2(UCHAR category, USHORT bcdADC = 0x0200);
  DescriptorBuilder& ClockSource(UCHAR id, UCHAR attributes, UCHAR controls, UCHAR iClockSource,
                                 UCHAR associatedTerminal = 0);
  DescriptorBuilder& ClockSelector(UCHAR id, std::initializer_list<UCHAR> inputs, UCHAR controls,
                                   UCHAR iClockSelector);
  DescriptorBuilder& InputTerminal2(UCHAR id, USHORT terminalType, UCHAR clockSource, UCHAR channels,
                                    ULONG channelConfig, UCHAR iChannelNames, UCHAR iTerminal);
  DescriptorBuilder& OutputTerminal2(UCHAR id, USHORT terminalType, UCHAR source, UCHAR clockSource, UCHAR iTerminal);
  DescriptorBuilder& AsGeneral2(UCHAR terminalLink, UCHAR channels, ULONG channelConfig, UCHAR iChannelNames,
                                ULONG formats);
  DescriptorBuilder& FormatType2(UCHAR subslotSize, UCHAR bitResolution);
  DescriptorBuilder& AudioEndpointGeneral2();

  // Audio class 1. An empty rate list makes a continuous range of `rates` = {lower, upper}.
  DescriptorBuilder& AcHeader1(std::initializer_list<UCHAR> streamingInterfaces, USHORT bcdADC = 0x0100);
  DescriptorBuilder& InputTerminal1(UCHAR id, USHORT terminalType, UCHAR channels, USHORT channelConfig,
                                    UCHAR iTerminal);
  DescriptorBuilder& OutputTerminal1(UCHAR id, USHORT terminalType, UCHAR source, UCHAR iTerminal);
  DescriptorBuilder& AsGeneral1(UCHAR terminalLink, UCHAR delay, USHORT formatTag);
  DescriptorBuilder& FormatType1(UCHAR channels, UCHAR subframeSize, UCHAR bitResolution,
                                 const std::vector<ULONG>& rates, bool continuous = false);
  DescriptorBuilder& AudioEndpointGeneral1(UCHAR attributes);

  // MIDI streaming.
  DescriptorBuilder& MsHeader(USHORT bcdMSC = 0x0100);
  DescriptorBuilder& MidiInJack(UCHAR jackType, UCHAR id, UCHAR iJack);
  DescriptorBuilder& MidiOutJack(UCHAR jackType, UCHAR id, UCHAR sourceId, UCHAR sourcePin, UCHAR iJack);
  DescriptorBuilder& MsEndpoint(const std::vector<UCHAR>& jackIds);

  std::vector<UCHAR> Build() const;

 private:
  DescriptorBuilder& Append(std::initializer_list<UCHAR> bytes);
  void AppendRate(ULONG rate);

  // An audio control or MIDI streaming header, whose total length covers the class-specific
  // interface descriptors after it.
  struct ClassHeader {
    size_t offset;
    size_t totalLengthOffset;
  };

  std::vector<UCHAR> bytes_;
  std::vector<ClassHeader> classHeaders_;
};

// Offset of the `occurrence`-th descriptor (from 0) for which `match` holds, walking `bytes` as a
// configuration; the size of `bytes` when there is none. For patching built descriptors.
size_t FindDescriptorOffset(const std::vector<UCHAR>& bytes, const std::function<bool(const UCHAR*)>& match,
                            size_t occurrence = 0);

}  // namespace Platform::Usb
