/*
 * Copies a built library into a fixed Windows program folder mapped onto the host file system,
 * then names that folder and file in the machine registry hive. InstallAndLoadLinkbay runs the
 * install first and loads the library only from the installed path.
 */
#include "Demo/Machine/InstalledLinkbay.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace Demo {

namespace {

constexpr const char16_t* LibraryFolder = u"C:\\Program Files\\Orvanta\\Kestrel";

}  // namespace

bool InstallLinkbay(const char* builtLibrary) {
  std::string host;
  const std::u16string path = std::u16string(LibraryFolder) + u"\\Linkbay.dll";
  std::error_code error;
  // If the path cannot be mapped, `host` stays empty, and the check below reports the failure.
  if (Platform::Win32::ToHostPath(path, host)) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
    std::filesystem::copy_file(builtLibrary, host, std::filesystem::copy_options::overwrite_existing, error);
  }
  // `error` holds the last filesystem call's outcome, so a failed copy stops the install here.
  if (host.empty() || error) {
    std::fprintf(stderr, "cannot install the library into the Windows root\n");
    return false;
  }
  // The Panel and the other programs started after read the values from the machine hive.
  if (!DeviceControlTesting::InstallLibraryValues(LibraryFolder, u"Linkbay.dll")) {
    std::fprintf(stderr, "cannot name the library in the machine hive of the Windows root\n");
    return false;
  }
  std::printf("library: %s\\Linkbay.dll (from the registry)\n", Platform::ToUtf8(LibraryFolder).c_str());
  return true;
}

HMODULE InstallAndLoadLinkbay(const char* builtLibrary) {
  if (!InstallLinkbay(builtLibrary)) return nullptr;
  // Loaded through its Windows path, the same one written to the registry.
  const HMODULE library = LoadLibraryW((std::u16string(LibraryFolder) + u"\\Linkbay.dll").c_str());
  if (library == nullptr) std::fprintf(stderr, "cannot load the installed library\n");
  return library;
}

}  // namespace Demo
