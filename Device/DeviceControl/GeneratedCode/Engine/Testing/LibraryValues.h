// The registry values an installer leaves, in the calling process's registry view: the device-control
// library's folder ("SoftwarePath") and file ("DeviceInterfaceLib") under the drivers key, which
// the device layer reads, and the product's code and version, which the Panel shows.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Win32/Files/MachineHive.h"
#include "Platform/Win32/Files/Registry.h"

#include <string>

namespace DeviceControlTesting {

// Writes one text value, making the key; false when the key cannot be made.
inline bool WriteText(const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS written = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

// Writes both library values; false when the key cannot be made.
inline bool WriteLibraryValues(const std::u16string& folder, const std::u16string& file) {
  using Layer = LDeviceCommunicationInterfaceT<1>;
  const std::u16string path = std::u16string(Layer::DriversKey) + u"\\" + Layer::DriverSubKey;
  return WriteText(path, u"SoftwarePath", folder) && WriteText(path, u"DeviceInterfaceLib", file);
}

// The installed package as the installer records it: its product code under the drivers key, and
// the version under the product's uninstall key, which the Panel shows.
inline constexpr const char16_t* InstalledProductCode = u"{6C1E2B7A-93D4-4F0B-8A5E-2D71C4F9B036}";
inline constexpr const char16_t* InstalledDisplayVersion = u"1.0.0";
inline constexpr const char16_t* UninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Writes "ProductCode" and the product's "DisplayVersion"; false when either fails.
inline bool WriteProductValues() {
  using Layer = LDeviceCommunicationInterfaceT<1>;
  return WriteText(std::u16string(Layer::DriversKey) + u"\\" + Layer::DriverSubKey, u"ProductCode",
                   InstalledProductCode) &&
         WriteText(std::u16string(UninstallKey) + u"\\" + InstalledProductCode, u"DisplayVersion",
                   InstalledDisplayVersion);
}

// Writes the library's and the product's values and commits the machine hive, for the programs
// started after in the current Windows root; false when any fails.
inline bool InstallLibraryValues(const std::u16string& folder, const std::u16string& file) {
  return WriteLibraryValues(folder, file) && WriteProductValues() && Platform::Win32::CommitMachineHive();
}

}  // namespace DeviceControlTesting
