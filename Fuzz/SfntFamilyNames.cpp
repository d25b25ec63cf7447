// Font files in the GDI+ stand-in's fonts folder: the input is one file, whose naming table is
// read for its family names before fontconfig is handed the file. A refused file gives no names;
// an accepted one gives names that fit in its naming table.
#include "Fuzz/FuzzCheck.h"
#include "Platform/GdiPlus/SfntFamilyNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GdiPlusFonts::SfntByteReader read = [data, size](uint64_t offset, size_t length, std::vector<uint8_t>& out) {
    if (offset > size || length > size - offset) return false;
    out.assign(data + offset, data + offset + length);
    return true;
  };
  std::vector<std::string> families;
  const bool accepted = GdiPlusFonts::ReadSfntFamilyNames(read, families);
  FUZZ_CHECK(accepted || families.empty(), "a refused file gave %zu names", families.size());
  size_t bytes = 0;
  for (const std::string& family : families) bytes += family.size();
  // UTF-16 grows by at most half again in UTF-8.
  FUZZ_CHECK(bytes <= GdiPlusFonts::MaxNameTableBytes * 3 / 2, "%zu bytes of names", bytes);
  return 0;
}
