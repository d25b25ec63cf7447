// Font files in the fonts folder: the input is one font file, scanned from disk as the font
// renderer's table is built, and read again from memory. The scan registers only what the reader
// accepts, the reader's names are bounded, and a file the reader rejects registers nothing.
#include "Device/QvFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "Device/QvFramework/Renderer/FontRenderer/FontFileNames.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

const char16_t* const FontsFolder = u"C:\\Fonts";
std::filesystem::path fontFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root = Fuzz::MakeScratchFolder("fonts");
  Platform::Win32::SetFileSystemRoot(root.string());
  std::string host;
  Platform::Win32::ToHostPath(FontsFolder, host);
  std::filesystem::create_directories(host);
  fontFile = std::filesystem::path(host) / "input.ttc";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Qv::FontFileMemory bytes(data, size);
  Qv::Array<Qv::FontFaceName> names;
  const bool consistent = Qv::ReadFontFileNames(bytes, names);
  FUZZ_CHECK(consistent || names.GetCount() == 0, "a rejected file gave %u names", names.GetCount());
  for (ULONG i = 0; i < names.GetCount(); ++i) {
    const Qv::FontFaceName& name = names.GetAt(i);
    FUZZ_CHECK(!name.family.IsEmpty() && !name.style.IsEmpty(), "name %u has an empty family or style", i);
    FUZZ_CHECK(name.family.GetLength() <= Qv::MaxNameBytes && name.style.GetLength() <= Qv::MaxNameBytes,
               "name %u is %u and %u units long", i, name.family.GetLength(), name.style.GetLength());
    FUZZ_CHECK(name.faceIndex >= 0 && static_cast<ULONG>(name.faceIndex) < Qv::MaxFontsPerCollection,
               "face index %d", static_cast<int>(name.faceIndex));
  }

  std::ofstream(fontFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  Qv::LFontFileInfo::ScanFontFolder(FontsFolder);
  const ULONG families = Qv::LFontFileInfo::GetCount();
  FUZZ_CHECK(families <= names.GetCount(), "%u families from a file of %u names", families, names.GetCount());
  for (LONG id = 0; id < static_cast<LONG>(families) * 4; ++id) {
    const LONG face = Qv::LFontFileInfo::GetFaceIndex(id);
    FUZZ_CHECK(face >= 0 && static_cast<ULONG>(face) < Qv::MaxFontsPerCollection, "face id %d gives face %d",
               static_cast<int>(id), static_cast<int>(face));
  }
  Qv::LFontFileInfo::Clear();
  return 0;
}
