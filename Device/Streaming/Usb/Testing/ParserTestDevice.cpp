/*
 * Test helpers for the descriptor parser. They build descriptor sets from simulated device
 * definitions and attach a parser to them, using a string reader that logs each index it is asked
 * for. Other helpers convert between pool strings and standard strings and build name lists.
 * ApplyProductTables writes a fixed set of product tables through the parser's setters and checks
 * each answer.
 */
#include "Device/Streaming/Usb/Testing/ParserTestDevice.h"

#include "Device/Streaming/Configuration/PortNameText.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// Keeps the simulated variant's device and string descriptors and swaps in the given configuration
// bytes.
TestDescriptors KestrelAround(std::vector<UCHAR> configuration) {
  TestDescriptors descriptors = FromDefinition(Platform::Usb::MakeDevice(Platform::Usb::DeviceVariant::Kestrel));
  descriptors.configuration = std::move(configuration);
  return descriptors;
}

TestDescriptors FromDefinition(const Platform::Usb::DeviceDefinition& definition, size_t index) {
  // at() throws for an index past the definition's configurations.
  return {definition.device, definition.configurations.at(index), definition.strings};
}

// The descriptors are moved into the member before Attach runs, so the parser is given pointers
// into the member's vectors; status keeps the outcome.
AttachedParser::AttachedParser(TestDescriptors attached, bool spyPorts) : descriptors(std::move(attached)) {
  status = Attach(spyPorts);
}

NTSTATUS AttachedParser::Reattach(TestDescriptors replacement, bool spyPorts) {
  descriptors = std::move(replacement);
  status = Attach(spyPorts);
  return status;
}

NTSTATUS AttachedParser::Attach(bool spyPorts) {
  return parser.Attach(reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(descriptors.device.data()),
                       reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(descriptors.configuration.data()),
                       static_cast<ULONG>(descriptors.configuration.size()), ReadString, this, spyPorts);
}

// Records each requested index in order, so tests can check which strings were read.
PUCHAR AttachedParser::ReadString(PVOID context, UCHAR index, PULONG returnedBytes) {
  auto* self = static_cast<AttachedParser*>(context);
  self->stringReads.push_back(index);
  return ReadTestString(self->descriptors, index, returnedBytes);
}

PUCHAR ReadTestString(const TestDescriptors& descriptors, UCHAR index, PULONG returnedBytes) {
  // An index without a string, or with an empty one, reads as a failed request (null).
  if (index >= descriptors.strings.size() || descriptors.strings[index].empty()) return nullptr;
  const std::vector<UCHAR>& answer = descriptors.strings[index];
  // The buffer is the string's own first byte plus 2, and the copy is cut to the stored bytes.
  // Example: first byte 10 with 8 stored bytes copies 8 into a 12-byte buffer, reports 8, and the
  // rest keeps the 0xCD fill.
  ULONG requested = answer[0] + 2u;
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, requested, PoolTag("MUSB")));
  if (buffer == nullptr) return nullptr;
  std::memset(buffer, 0xCD, requested);
  ULONG returned = std::min<ULONG>(requested, static_cast<ULONG>(answer.size()));
  std::memcpy(buffer, answer.data(), returned);
  *returnedBytes = returned;
  return buffer;
}

std::u16string TakeString(PWSTR text) {
  // Owning the pool string frees it on return, after its text has been copied out.
  PoolString held(text);
  return held.Text();
}

// Example: stem "In " with count 3 gives "In 1", "In 2" and "In 3".
std::vector<std::u16string> Numbered(const char16_t* stem, ULONG count) {
  std::vector<std::u16string> names;
  for (ULONG k = 1; k <= count; ++k) {
    std::u16string name = stem;
    for (char c : std::to_string(k)) name += static_cast<char16_t>(c);
    names.push_back(name);
  }
  return names;
}

// The pointers stay valid only while `names` lives and is unchanged.
std::vector<PCWSTR> Pointers(const std::vector<std::u16string>& names) {
  std::vector<PCWSTR> pointers;
  for (const auto& name : names) pointers.push_back(name.c_str());
  return pointers;
}

void ApplyProductTables(USBDescParser& parser) {
  // Builds a RANGE reply with count 6, then six subranges whose minimum equals maximum with
  // resolution 0, each written little-endian byte by byte. ExpandRateRanges therefore yields
  // exactly these six rates.
  std::vector<UCHAR> range = {6, 0};
  for (ULONG rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u}) {
    for (ULONG value : {rate, rate, 0u}) {
      for (int shift = 0; shift < 32; shift += 8) range.push_back(static_cast<UCHAR>(value >> shift));
    }
  }
  ULONG rates[MaximumRangeRates];
  ULONG count = ExpandRateRanges(range.data(), static_cast<ULONG>(range.size()), rates, MaximumRangeRates);
  // ASSERT_EQ returns from this void function on failure, so the later setters are then skipped.
  ASSERT_EQ(parser.SetRates(count, rates), STATUS_SUCCESS);
  const LONG frames[] = {46, 50, 91, 99, 180, 195};
  const LONG granularity[] = {16, 16, 16, 16, 16, 16};
  EXPECT_EQ(parser.SetMaxFramesPerRate(6, frames), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetBufferGranularity(6, granularity), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetBufferGranularity2(6, granularity), STATUS_SUCCESS);
  std::vector<std::u16string> in = Numbered(u"In ", 8);
  std::vector<std::u16string> out = Numbered(u"Out ", 4);
  // The temporary from Pointers(in) lives until the end of the full expression, so its data stays
  // valid during the call.
  EXPECT_EQ(parser.SetCaptureChannelNames(8, Pointers(in).data()), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetRenderChannelNames(4, Pointers(out).data()), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetDefault2048Word(2048), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetDefault512Word(512), STATUS_SUCCESS);
  PCWSTR product[] = {u"Kestrel"};
  EXPECT_EQ(parser.SetMidiRenderPortNames(1, product), STATUS_SUCCESS);
  EXPECT_EQ(parser.SetMidiCapturePortNames(1, product, 0, nullptr), STATUS_SUCCESS);
}
