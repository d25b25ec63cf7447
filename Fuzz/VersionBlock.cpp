// The program's version resource, as any bytes: copied by GetFileVersionInfoW into a buffer of
// exactly its size, walked by VerQueryValueW and read by Qv::Version with its translation choice.
// Every answered value lies inside the copy; the chosen translation is an entry of the table and
// the first of the user's language when the table has one; the version either reads or raises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Device/QvFramework/Application/Version.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/Testing/ProgramVersionResource.h"
#include "Platform/Win32/Modules/VersionInfo.h"
#include "Platform/Win32/Process/Locale.h"

namespace {

const char16_t* const Paths[] = {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\ProductName",
                                 u"StringFileInfo\\\\040704B0\\CompanyName\\"};

void CheckInside(const BYTE* copy, size_t size, const char16_t* path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(copy, path, &value, &length)) return;
  const size_t offset = static_cast<const BYTE*>(value) - copy;
  FUZZ_CHECK(offset <= size && length <= size - offset, "value at %zu of %u units or bytes outside %zu bytes", offset,
             length, size);
}

void CheckChoice(const BYTE* copy) {
  void* table = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(copy, u"\\VarFileInfo\\Translation", &table, &bytes)) return;
  const LANGID user = GetUserDefaultLangID();
  const std::optional<UINT> chosen = Qv::Version::ChooseTranslation(table, bytes, user, GetSystemDefaultLangID());
  FUZZ_CHECK(chosen.has_value() == (bytes >= 4), "choice %d for a table of %u bytes", chosen.has_value(), bytes);
  if (!chosen) return;
  FUZZ_CHECK(*chosen < bytes / 4, "entry %u chosen of %u", *chosen, bytes / 4);
  for (UINT index = 0; index < bytes / 4; ++index) {
    WORD language;
    std::memcpy(&language, static_cast<const BYTE*>(table) + 4 * index, sizeof language);
    if (PRIMARYLANGID(language) != PRIMARYLANGID(user)) continue;
    FUZZ_CHECK(*chosen == index, "entry %u chosen, the user's language is first at %u", *chosen, index);
    break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Platform::Win32::Testing::ProgramVersionResource resource(std::vector<BYTE>(data, data + size));
  WCHAR program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const DWORD copySize = GetFileVersionInfoSizeW(program, nullptr);
  FUZZ_CHECK(copySize == size, "size %u for a resource of %zu bytes", copySize, size);
  if (copySize >= 2) {
    const auto copy = std::make_unique<BYTE[]>(copySize);
    FUZZ_CHECK(GetFileVersionInfoW(program, 0, copySize, copy.get()), "no copy of %u bytes", copySize);
    for (const char16_t* path : Paths) CheckInside(copy.get(), copySize, path);
    CheckChoice(copy.get());
  }
  try {
    const Qv::Version version(nullptr);
    version.GetProductName();
    version.GetStringValue("CompanyName");
  } catch (const std::runtime_error&) {
    // A block without a translation table, or one too short to copy.
  }
  return 0;
}
