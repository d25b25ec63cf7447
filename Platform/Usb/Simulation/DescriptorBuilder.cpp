/*
 * Produces descriptor bytes for the simulated devices: free functions give device and string
 * descriptors, and DescriptorBuilder appends a configuration's descriptors in order after a 9-byte
 * configuration head. Appending methods return the builder so calls chain, and multi-byte fields
 * go little-endian. Counts and lengths that depend on later descriptors stay 0 while appending,
 * and class headers record where their total-length field lies. Build fills them all on a copy,
 * and FindDescriptorOffset locates a descriptor in the result.
 */
#include "Platform/Usb/Simulation/DescriptorBuilder.h"

#include "Platform/Base/Fail.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/DescriptorWalk.h"
#include "Platform/Usb/Descriptors.h"

#include <set>
#include <string>

namespace Platform::Usb {

namespace {

// Split a value into its low and high bytes for little-endian fields: 0x01B2 gives 0xB2 and 0x01.
UCHAR Low(ULONG value) { return static_cast<UCHAR>(value & 0xFF); }
UCHAR High(ULONG value) { return static_cast<UCHAR>((value >> 8) & 0xFF); }

// Writes a 16-bit little-endian field at offset and offset + 1; bits above 16 are dropped, so
// callers check the range first.
void PutWord(std::vector<UCHAR>& bytes, size_t offset, size_t value) {
  bytes[offset] = Low(static_cast<ULONG>(value));
  bytes[offset + 1] = High(static_cast<ULONG>(value));
}

}  // namespace

std::vector<UCHAR> DeviceDescriptorBytes(USHORT bcdUSB, USHORT idVendor, USHORT idProduct, USHORT bcdDevice,
                                         UCHAR iManufacturer, UCHAR iProduct, UCHAR iSerialNumber,
                                         UCHAR numConfigurations, UCHAR deviceClass, UCHAR deviceSubClass,
                                         UCHAR deviceProtocol, UCHAR maxPacketSize0) {
  // Fields go in wire order: class, subclass, protocol and bMaxPacketSize0 come right after
  // bcdUSB.
  return {18,          USB_DEVICE_DESCRIPTOR_TYPE,
          Low(bcdUSB), High(bcdUSB),
          deviceClass, deviceSubClass,
          deviceProtocol, maxPacketSize0,
          Low(idVendor), High(idVendor),
          Low(idProduct), High(idProduct),
          Low(bcdDevice), High(bcdDevice),
          iManufacturer, iProduct,
          iSerialNumber, numConfigurations};
}

std::vector<UCHAR> StringDescriptorBytes(std::u16string_view text) {
  // bLength is one byte: 126 units give 2 + 252 = 254, while 127 would need 256.
  PLATFORM_CHECK(text.size() <= 126, "StringDescriptorBytes: %zu characters do not fit a descriptor", text.size());
  std::vector<UCHAR> bytes{static_cast<UCHAR>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
  // Each UTF-16 unit takes two bytes, low first; a character outside the basic plane counts as two
  // units.
  for (char16_t unit : text) {
    bytes.push_back(Low(unit));
    bytes.push_back(High(unit));
  }
  return bytes;
}

// String index 0 lists language ids where the other strings hold UTF-16 units: the same layout.
std::vector<UCHAR> LanguageDescriptorBytes(std::initializer_list<USHORT> languages) {
  // Each id becomes one UTF-16 unit: {0x0409} yields 04 03 09 04.
  return StringDescriptorBytes(std::u16string(languages.begin(), languages.end()));
}

DescriptorBuilder::DescriptorBuilder(UCHAR configurationValue, UCHAR iConfiguration, UCHAR attributes, UCHAR maxPower) {
  // wTotalLength (bytes 2-3) and bNumInterfaces (byte 4) start at 0 and are filled by Build.
  Append({9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 0, configurationValue, iConfiguration, attributes, maxPower});
}

DescriptorBuilder& DescriptorBuilder::Append(std::initializer_list<UCHAR> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

// Sample rates take three little-endian bytes: 48000 = 0x00BB80 gives 80 BB 00; bits above 23 are
// dropped.
void DescriptorBuilder::AppendRate(ULONG rate) { Append({Low(rate), High(rate), Low(rate >> 16)}); }

DescriptorBuilder& DescriptorBuilder::Association(UCHAR firstInterface, UCHAR interfaceCount, UCHAR functionClass,
                                                  UCHAR functionSubClass, UCHAR functionProtocol, UCHAR iFunction) {
  return Append({8, USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE, firstInterface, interfaceCount, functionClass,
                 functionSubClass, functionProtocol, iFunction});
}

DescriptorBuilder& DescriptorBuilder::Interface(UCHAR number, UCHAR alternate, UCHAR interfaceClass,
                                                UCHAR interfaceSubClass, UCHAR interfaceProtocol, UCHAR iInterface) {
  // bNumEndpoints (byte 4) starts at 0; Build counts the endpoints that follow this descriptor.
  return Append({9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alternate, 0, interfaceClass, interfaceSubClass,
                 interfaceProtocol, iInterface});
}

DescriptorBuilder& DescriptorBuilder::Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize, UCHAR interval) {
  return Append({7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, attributes, Low(maxPacketSize), High(maxPacketSize), interval});
}

DescriptorBuilder& DescriptorBuilder::AudioEndpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize,
                                                    UCHAR interval, UCHAR refresh, UCHAR synchAddress) {
  // The 9-byte form adds bRefresh and bSynchAddress; Build counts it like a 7-byte endpoint.
  return Append({9, USB_ENDPOINT_DESCRIPTOR_TYPE, address, attributes, Low(maxPacketSize), High(maxPacketSize), interval,
                 refresh, synchAddress});
}

DescriptorBuilder& DescriptorBuilder::Raw(std::initializer_list<UCHAR> bytes) { return Append(bytes); }

DescriptorBuilder& DescriptorBuilder::Raw(const std::vector<UCHAR>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

DescriptorBuilder& DescriptorBuilder::AcHeader2(UCHAR category, USHORT bcdADC) {
  // Version 2 keeps a category byte before the total length.
  classHeaders_.push_back({bytes_.size(), 6});
  // The total length at bytes 6-7 is filled by Build, and bmControls at byte 8 stays 0.
  return Append({9, Audio::CsInterface, Audio::AcHeader, Low(bcdADC), High(bcdADC), category, 0, 0, 0});
}

DescriptorBuilder& DescriptorBuilder::ClockSource(UCHAR id, UCHAR attributes, UCHAR controls, UCHAR iClockSource,
                                                  UCHAR associatedTerminal) {
  return Append({8, Audio::CsInterface, Audio::AcClockSource, id, attributes, controls, associatedTerminal, iClockSource});
}

DescriptorBuilder& DescriptorBuilder::ClockSelector(UCHAR id, std::initializer_list<UCHAR> inputs, UCHAR controls,
                                                    UCHAR iClockSelector) {
  // bLength is 7 plus one byte per input, so two inputs give 9; byte 4 holds the input count.
  Append({static_cast<UCHAR>(7 + inputs.size()), Audio::CsInterface, Audio::AcClockSelector, id,
          static_cast<UCHAR>(inputs.size())});
  Append(inputs);
  return Append({controls, iClockSelector});
}

DescriptorBuilder& DescriptorBuilder::InputTerminal2(UCHAR id, USHORT terminalType, UCHAR clockSource, UCHAR channels,
                                                     ULONG channelConfig, UCHAR iChannelNames, UCHAR iTerminal) {
  // bAssocTerminal (byte 6) and bmControls (bytes 14-15) are 0.
  return Append({17, Audio::CsInterface, Audio::AcInputTerminal, id, Low(terminalType), High(terminalType), 0,
                 clockSource, channels, Low(channelConfig), High(channelConfig), Low(channelConfig >> 16),
                 Low(channelConfig >> 24), iChannelNames, 0, 0, iTerminal});
}

DescriptorBuilder& DescriptorBuilder::OutputTerminal2(UCHAR id, USHORT terminalType, UCHAR source, UCHAR clockSource,
                                                      UCHAR iTerminal) {
  return Append({12, Audio::CsInterface, Audio::AcOutputTerminal, id, Low(terminalType), High(terminalType), 0, source,
                 clockSource, 0, 0, iTerminal});
}

DescriptorBuilder& DescriptorBuilder::AsGeneral2(UCHAR terminalLink, UCHAR channels, ULONG channelConfig,
                                                 UCHAR iChannelNames, ULONG formats) {
  // bmControls (byte 4) is 0 and the format type is always I.
  return Append({16, Audio::CsInterface, Audio::AsGeneral, terminalLink, 0, Audio::FormatTypeI, Low(formats),
                 High(formats), Low(formats >> 16), Low(formats >> 24), channels, Low(channelConfig),
                 High(channelConfig), Low(channelConfig >> 16), Low(channelConfig >> 24), iChannelNames});
}

DescriptorBuilder& DescriptorBuilder::FormatType2(UCHAR subslotSize, UCHAR bitResolution) {
  return Append({6, Audio::CsInterface, Audio::AsFormatType, Audio::FormatTypeI, subslotSize, bitResolution});
}

DescriptorBuilder& DescriptorBuilder::AudioEndpointGeneral2() {
  return Append({8, Audio::CsEndpoint, Audio::EpGeneral, 0, 0, 0, 0, 0});
}

DescriptorBuilder& DescriptorBuilder::AcHeader1(std::initializer_list<UCHAR> streamingInterfaces, USHORT bcdADC) {
  // Version 1 puts the total length right after bcdADC, at bytes 5-6.
  classHeaders_.push_back({bytes_.size(), 5});
  // bLength is 8 plus one byte per streaming interface, and byte 7 holds their count: two
  // interfaces give 10.
  Append({static_cast<UCHAR>(8 + streamingInterfaces.size()), Audio::CsInterface, Audio::AcHeader, Low(bcdADC),
          High(bcdADC), 0, 0, static_cast<UCHAR>(streamingInterfaces.size())});
  return Append(streamingInterfaces);
}

DescriptorBuilder& DescriptorBuilder::InputTerminal1(UCHAR id, USHORT terminalType, UCHAR channels,
                                                     USHORT channelConfig, UCHAR iTerminal) {
  // bAssocTerminal and iChannelNames are 0; the channel config is two bytes here.
  return Append({12, Audio::CsInterface, Audio::AcInputTerminal, id, Low(terminalType), High(terminalType), 0, channels,
                 Low(channelConfig), High(channelConfig), 0, iTerminal});
}

DescriptorBuilder& DescriptorBuilder::OutputTerminal1(UCHAR id, USHORT terminalType, UCHAR source, UCHAR iTerminal) {
  return Append({9, Audio::CsInterface, Audio::AcOutputTerminal, id, Low(terminalType), High(terminalType), 0, source,
                 iTerminal});
}

DescriptorBuilder& DescriptorBuilder::AsGeneral1(UCHAR terminalLink, UCHAR delay, USHORT formatTag) {
  return Append({7, Audio::CsInterface, Audio::AsGeneral, terminalLink, delay, Low(formatTag), High(formatTag)});
}

DescriptorBuilder& DescriptorBuilder::FormatType1(UCHAR channels, UCHAR subframeSize, UCHAR bitResolution,
                                                  const std::vector<ULONG>& rates, bool continuous) {
  // A continuous range writes bSamFreqType 0 and exactly two rates, low and high; otherwise
  // bSamFreqType is the rate count.
  PLATFORM_CHECK(!continuous || rates.size() == 2, "FormatType1: a continuous range needs two rates");
  // Each rate takes 3 bytes after an 8-byte head, so at most 82 rates fit the one-byte length.
  PLATFORM_CHECK(8 + 3 * rates.size() <= 255, "FormatType1: %zu rates do not fit a descriptor", rates.size());
  Append({static_cast<UCHAR>(8 + 3 * rates.size()), Audio::CsInterface, Audio::AsFormatType, Audio::FormatTypeI,
          channels, subframeSize, bitResolution, static_cast<UCHAR>(continuous ? 0 : rates.size())});
  for (ULONG rate : rates) AppendRate(rate);
  return *this;
}

DescriptorBuilder& DescriptorBuilder::AudioEndpointGeneral1(UCHAR attributes) {
  return Append({7, Audio::CsEndpoint, Audio::EpGeneral, attributes, 0, 0, 0});
}

DescriptorBuilder& DescriptorBuilder::MsHeader(USHORT bcdMSC) {
  // The MIDI streaming total length sits at bytes 5-6, after bcdMSC.
  classHeaders_.push_back({bytes_.size(), 5});
  return Append({7, Audio::CsInterface, Audio::MsHeader, Low(bcdMSC), High(bcdMSC), 0, 0});
}

DescriptorBuilder& DescriptorBuilder::MidiInJack(UCHAR jackType, UCHAR id, UCHAR iJack) {
  return Append({6, Audio::CsInterface, Audio::MidiInJack, jackType, id, iJack});
}

DescriptorBuilder& DescriptorBuilder::MidiOutJack(UCHAR jackType, UCHAR id, UCHAR sourceId, UCHAR sourcePin,
                                                  UCHAR iJack) {
  // bNrInputPins (byte 5) is always 1, so each out jack has exactly the one source given.
  return Append({9, Audio::CsInterface, Audio::MidiOutJack, jackType, id, 1, sourceId, sourcePin, iJack});
}

DescriptorBuilder& DescriptorBuilder::MsEndpoint(const std::vector<UCHAR>& jackIds) {
  // At most 251 jack ids fit after the 4-byte head.
  PLATFORM_CHECK(4 + jackIds.size() <= 255, "MsEndpoint: %zu jacks do not fit a descriptor", jackIds.size());
  Append({static_cast<UCHAR>(4 + jackIds.size()), Audio::CsEndpoint, Audio::MsGeneral,
          static_cast<UCHAR>(jackIds.size())});
  return Raw(jackIds);
}

std::vector<UCHAR> DescriptorBuilder::Build() const {
  // Works on a copy, so bytes_ keeps its zero placeholders and Build can run again after more
  // appends.
  std::vector<UCHAR> bytes = bytes_;
  PLATFORM_CHECK(bytes.size() <= 0xFFFF, "DescriptorBuilder: %zu bytes exceed wTotalLength", bytes.size());
  // wTotalLength counts every byte, the 9-byte head included.
  PutWord(bytes, 2, bytes.size());

  std::set<UCHAR> interfaces;
  // Offset 0 is the configuration head, so 0 means no interface seen yet and endpoints before the
  // first interface are not counted.
  size_t currentInterface = 0;
  for (DescriptorCursor cursor(bytes.data(), bytes.size()); cursor.Valid(); cursor.Next()) {
    if (cursor.Type() == USB_INTERFACE_DESCRIPTOR_TYPE && cursor.Length() >= 9) {
      currentInterface = cursor.Offset();
      // A set keeps distinct bInterfaceNumber values, so interfaces 0, 1 alt 0 and 1 alt 1 give 2.
      interfaces.insert(cursor.Byte(2));
    } else if (cursor.Type() == USB_ENDPOINT_DESCRIPTOR_TYPE && currentInterface != 0) {
      // Each endpoint adds 1 to bNumEndpoints of the interface descriptor it follows, so each
      // alternate setting gets its own count.
      ++bytes[currentInterface + 4];
    }
  }
  bytes[4] = static_cast<UCHAR>(interfaces.size());

  for (const ClassHeader& header : classHeaders_) {
    DescriptorCursor cursor(bytes.data(), bytes.size(), header.offset);
    size_t total = 0;
    // Sums the header and the class-specific interface descriptors right after it, stopping at
    // another type: headers 9, clock 8, terminals 17 and 12 give 46.
    for (; cursor.Valid() && cursor.Type() == Audio::CsInterface; cursor.Next()) total += cursor.Length();
    PutWord(bytes, header.offset + header.totalLengthOffset, total);
  }
  return bytes;
}

size_t FindDescriptorOffset(const std::vector<UCHAR>& bytes, const std::function<bool(const UCHAR*)>& match,
                            size_t occurrence) {
  for (DescriptorCursor cursor(bytes.data(), bytes.size()); cursor.Valid(); cursor.Next()) {
    // The post-decrement makes occurrence 0 pick the first match and 1 the second; match sees only
    // descriptors that lie whole inside bytes.
    if (match(cursor.Bytes()) && occurrence-- == 0) return cursor.Offset();
  }
  // No match yields bytes.size(), which is never the offset of a descriptor.
  return bytes.size();
}

}  // namespace Platform::Usb
