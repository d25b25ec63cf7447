/*
 * Reads and writes the registry's "LastPath" records and drives the loaded library through entry
 * points looked up by name. LastPathKeys asks the library for its device list and builds each
 * device's key from the ids in its information record. RecordDevicePaths pairs those keys with the
 * given paths by position and writes each one through WriteLastPath. RecordDeviceGone and
 * RecordArrivals forward to the library's simulation controls, and ReadLastPath reads a value
 * back. Every registry access uses the 32-bit view.
 */
#include "Platform/Linkbay/DevicePaths.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Modules/Modules.h"

namespace Linkbay {

namespace {

// Null when the library exports no such name; the cast passes through a plain function-pointer
// type before reaching the wanted signature.
template <class Function>
Function Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

}  // namespace

bool WriteLastPath(const std::string& keyPath, const std::string& path) {
  HKEY key = nullptr;
  // Creates the key, and any missing parents, if it is not there yet.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size includes the terminating null, so "abc" writes 4 bytes.
  const LSTATUS status = RegSetValueExA(key, LastPathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                        static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool LastPathKeys(HMODULE library, std::string_view driverKey, std::vector<std::string>& keys) {
  const auto findDevices = Entry<FindDevicesFunction>(library, "QDCI_FindDevices");
  const auto getDeviceInfo = Entry<GetDeviceInfoFunction>(library, "QDCI_GetDeviceInfo");
  Variant list;
  // Cleared before any check, so a caller that gets false sees no keys.
  keys.clear();
  if (findDevices == nullptr || getDeviceInfo == nullptr || findDevices(nullptr, 0, &list) < 0) return false;
  for (ULONG i = 0; i < list.GetArrayCount(); ++i) {
    Variant id;
    BYTE info[DeviceInfoSize] = {};
    // A device whose id or information cannot be read gets an empty key, which keeps keys[i]
    // aligned with device i of the library's list.
    const bool known = list.GetArrayElement(i, id) == 0 && getDeviceInfo(&id, info, false) >= 0;
    keys.push_back(known ? std::string(driverKey) + "\\" + InstanceKeyPath(info, info + DeviceInfoInstanceIdOffset)
                         : std::string());
  }
  return true;
}

LONG RecordDevicePaths(HMODULE library, std::string_view driverKey, const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  if (!LastPathKeys(library, driverKey, keys)) return -1;
  LONG written = 0;
  // Stops at the shorter list, so 3 keys and 2 paths write at most 2. Empty keys are skipped, and
  // failed writes are not counted.
  for (size_t i = 0; i < keys.size() && i < paths.size(); ++i) {
    if (!keys[i].empty() && WriteLastPath(keys[i], paths[i])) ++written;
  }
  return written;
}

bool RecordDeviceGone(HMODULE library, ULONG index) {
  const auto plug = Entry<PlugFunction>(library, "LinkbaySimulation_Plug");
  // Calls the library's Plug with false, which reports the device absent.
  return plug != nullptr && plug(index, false) >= 0;
}

bool RecordArrivals(HMODULE library, const GUID& category, std::u16string_view reference, std::string_view driverKey) {
  const auto record = Entry<RecordArrivalsFunction>(library, "LinkbaySimulation_RecordArrivals");
  const std::u16string wideReference(reference);
  // The library's export takes UTF-16 strings, so the narrow key is converted here and both
  // strings live until the call returns.
  const std::u16string wideKey = Platform::ToUtf16(driverKey);
  return record != nullptr && record(&category, wideReference.c_str(), wideKey.c_str()) >= 0;
}

bool ReadLastPath(const std::string& keyPath, std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  // The first query asks only for the size in bytes, terminator included; the buffer is sized to
  // it and the second query fills it.
  LSTATUS status = RegQueryValueExA(key, LastPathValue, nullptr, nullptr, nullptr, &size);
  std::string text(size, '\0');
  if (status == ERROR_SUCCESS) {
    status = RegQueryValueExA(key, LastPathValue, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  // Assigning from c_str stops at the first null, which drops the terminator the size counted.
  path.assign(text.c_str());
  return true;
}

}  // namespace Linkbay
