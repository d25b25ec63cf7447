#include "Platform/Linkbay/DevicePaths.h"

#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Registry.h"

namespace Linkbay {

namespace {

template <class Function>
Function Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool WriteLastPath(const std::string& keyPath, const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = RegSetValueExA(key, LastPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                        static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

LONG RecordDevicePaths(HMODULE library, std::string_view driverKey, const std::vector<std::string>& paths) {
  const auto findDevices = Entry<FindDevicesFunction>(library, "QDCI_FindDevices");
  const auto getDeviceInfo = Entry<GetDeviceInfoFunction>(library, "QDCI_GetDeviceInfo");
  Variant list;
  if (findDevices == nullptr || getDeviceInfo == nullptr || findDevices(nullptr, 0, &list) < 0) return -1;
  LONG written = 0;
  for (ULONG i = 0; i < list.GetArrayCount() && i < paths.size(); ++i) {
    Variant id;
    BYTE info[DeviceInfoSize] = {};
    if (list.GetArrayElement(i, id) != 0 || getDeviceInfo(&id, info, false) < 0) continue;
    const std::string key = std::string(driverKey) + "\\" + InstanceKeyPath(info, info + DeviceInfoInstanceIdOffset);
    if (WriteLastPath(key, paths[i])) ++written;
  }
  return written;
}

}  // namespace Linkbay
