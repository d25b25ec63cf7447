#include "Demo/Machine/InstalledLinkbay.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/MachineHive.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Files/Registry.h"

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
  if (Platform::Win32::ToHostPath(path, host)) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
    std::filesystem::copy_file(builtLibrary, host, std::filesystem::copy_options::overwrite_existing, error);
  }
  HKEY key = nullptr;
  const std::u16string keyPath = std::u16string(LDeviceCommunicationInterfaceT<1>::DriversKey) + u"\\" +
                                 LDeviceCommunicationInterfaceT<1>::DriverSubKey;
  if (host.empty() || error ||
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
          ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot install the library into the Windows root\n");
    return false;
  }
  const std::u16string file = u"Linkbay.dll";
  for (const auto& [name, text] :
       {std::pair{u"SoftwarePath", std::u16string(LibraryFolder)}, std::pair{u"DeviceInterfaceLib", file}}) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
  // The Panel and the other programs started after read the values from the machine hive.
  if (!Platform::Win32::CommitMachineHive()) {
    std::fprintf(stderr, "cannot write the machine hive into the Windows root\n");
    return false;
  }
  std::printf("library: %s\\Linkbay.dll (from the registry)\n", Platform::ToUtf8(LibraryFolder).c_str());
  return true;
}

}  // namespace Demo
