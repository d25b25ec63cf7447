// The registry values that name the device-control library for the device layer, as the installer
// leaves them: its folder ("SoftwarePath") and file ("DeviceInterfaceLib") under the drivers key,
// in the calling process's registry view.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Win32/Files/MachineHive.h"
#include "Platform/Win32/Files/Registry.h"

#include <string>
#include <utility>

namespace DeviceControlTesting {

// Writes both values; false when the key cannot be made.
inline bool WriteLibraryValues(const std::u16string& folder, const std::u16string& file) {
  using Layer = LDeviceCommunicationInterfaceT<1>;
  const std::u16string path = std::u16string(Layer::DriversKey) + u"\\" + Layer::DriverSubKey;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  for (const auto& [name, text] : {std::pair{u"SoftwarePath", folder}, std::pair{u"DeviceInterfaceLib", file}}) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
  return true;
}

// Writes both values and commits the machine hive, for the programs started after in the current
// Windows root; false when either fails.
inline bool InstallLibraryValues(const std::u16string& folder, const std::u16string& file) {
  return WriteLibraryValues(folder, file) && Platform::Win32::CommitMachineHive();
}

}  // namespace DeviceControlTesting
