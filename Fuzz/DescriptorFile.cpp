// Descriptor files: a device read by either reader (ParseDescriptorText, ParseDescriptorBytes) and
// saved by FormatDescriptorText is read back from the saved file as the same device.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Usb/Simulation/DescriptorFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Platform::Usb;

// Made once in LLVMFuzzerInitialize; every input writes and reads its saved file here, so each
// save replaces the one before.
std::filesystem::path folder;

// Compares element by element in order, so the same ranges in another order count as different.
bool SameRanges(const std::vector<RateRange>& a, const std::vector<RateRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].minimum != b[i].minimum || a[i].maximum != b[i].maximum || a[i].resolution != b[i].resolution) {
      return false;
    }
  }
  return true;
}

// Takes the device by value, so setting its name never touches the parsed device.
void SaveAndReadBack(DeviceDefinition device, std::string_view name) {
  // The name heads the saved file as a comment; the input's first bytes make one up.
  device.name = std::string(name);
  const std::string saved = FormatDescriptorText(device);
  const std::filesystem::path file = folder / "saved.txt";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the reader opens it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << saved;
  std::string error;
  std::optional<DeviceDefinition> read = LoadDescriptorFile(file.string(), &error);
  FUZZ_CHECK(read.has_value(), "the reader refused what the writer saved (%s):\n%s", error.c_str(), saved.c_str());
  // Reached only when the read succeeded, because a failed check aborts; the name is not among the
  // compared fields.
  FUZZ_CHECK(read->speed == device.speed && read->device == device.device &&
                 read->configurations == device.configurations && read->strings == device.strings &&
                 read->initialRate == device.initialRate && SameRanges(read->clockRanges, device.clockRanges),
             "the saved device reads back as another:\n%s", saved.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = Fuzz::MakeScratchFolder("descriptors");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An input shorter than 24 bytes gives all of it as the name, e.g. 10 bytes give a 10-byte name,
  // an empty input an empty one.
  const std::string_view name = text.substr(0, 24);
  // Both readers get the same input; each device either one accepts is checked on its own.
  if (std::optional<DeviceDefinition> device = ParseDescriptorText(text, nullptr)) SaveAndReadBack(*device, name);
  if (std::optional<DeviceDefinition> device = ParseDescriptorBytes(std::span(data, size), nullptr)) {
    SaveAndReadBack(*device, name);
  }
  return 0;
}
