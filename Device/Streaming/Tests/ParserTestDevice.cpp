/*
 * Builds descriptor sets for parser tests from device definitions and attaches a parser to them.
 * AttachedParser keeps the descriptors alive because the parser is handed raw pointers into them.
 * It answers the parser's string reads from the stored string descriptors and records every index
 * asked for in stringReads.
 */
#include "Device/Streaming/Tests/ParserTestDevice.h"

#include "Device/Streaming/PortNameText.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Usb/DeviceVariants.h"

#include <algorithm>
#include <cstring>

// Keeps the Kestrel device and string descriptors but swaps in a configuration supplied by the
// test.
TestDescriptors KestrelAround(std::vector<UCHAR> configuration) {
  TestDescriptors descriptors = FromDefinition(Platform::Usb::MakeDevice(Platform::Usb::DeviceVariant::Kestrel));
  descriptors.configuration = std::move(configuration);
  return descriptors;
}

TestDescriptors FromDefinition(const Platform::Usb::DeviceDefinition& definition, size_t index) {
  // at() throws when the definition has no configuration at `index`.
  return {definition.device, definition.configurations.at(index), definition.strings};
}

AttachedParser::AttachedParser(TestDescriptors attached, bool spyPorts) : descriptors(std::move(attached)) {
  status = Attach(spyPorts);
}

NTSTATUS AttachedParser::Reattach(TestDescriptors replacement, bool spyPorts) {
  descriptors = std::move(replacement);
  // The descriptors are replaced before attaching, because the parser reads through pointers into
  // this object's vectors.
  status = Attach(spyPorts);
  return status;
}

NTSTATUS AttachedParser::Attach(bool spyPorts) {
  return parser.Attach(reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(descriptors.device.data()),
                       reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(descriptors.configuration.data()),
                       static_cast<ULONG>(descriptors.configuration.size()), ReadString, this, spyPorts);
}

// `context` is the AttachedParser passed at Attach. An index that has no stored string, or an
// empty one, answers null.
PUCHAR AttachedParser::ReadString(PVOID context, UCHAR index, PULONG returnedBytes) {
  auto* self = static_cast<AttachedParser*>(context);
  self->stringReads.push_back(index);
  if (index >= self->descriptors.strings.size() || self->descriptors.strings[index].empty()) return nullptr;
  const std::vector<UCHAR>& answer = self->descriptors.strings[index];
  // The buffer is sized from the descriptor's own length byte plus 2. A stored descriptor shorter
  // than that is returned short, and the remaining bytes keep the fill.
  ULONG requested = answer[0] + 2u;
  // The caller owns the pool block and frees it.
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, requested, PoolTag("MUSB")));
  if (buffer == nullptr) return nullptr;
  std::memset(buffer, 0xCD, requested);
  ULONG returned = std::min<ULONG>(requested, static_cast<ULONG>(answer.size()));
  std::memcpy(buffer, answer.data(), returned);
  *returnedBytes = returned;
  return buffer;
}

std::u16string TakeString(PWSTR text) {
  // PoolString takes ownership of the pool text. The text is copied into the returned string
  // before the holder frees it.
  PoolString held(text);
  return held.Text();
}
