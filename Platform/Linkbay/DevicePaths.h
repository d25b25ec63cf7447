// Where the device-control service leaves the control-filter path of each device it knows: the
// value "LastPath" (REG_SZ) under <driver key>\<device id>\Instances\<instance id>, in the 32-bit
// registry view. The ids are the 16-byte device and instance ids of the device-information record,
// each written as 32 upper-case hexadecimal digits, byte by byte in stored order. Drivers read it;
// the service writes it: here the simulated machine's set-up, and the library itself when a device
// returns (ArrivalRecorder.h).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules/Resources.h"

#include <string>
#include <string_view>
#include <vector>

namespace Linkbay {

inline constexpr const char* LastPathValue = "LastPath";
inline constexpr const char16_t* LastPathValueWide = u"LastPath";

// "<device id>\Instances\<instance id>" of the ids (DeviceIdSize bytes each).
inline std::string InstanceKeyPath(const BYTE* deviceId, const BYTE* instanceId) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string path;
  const auto append = [&path](const BYTE* id) {
    for (ULONG i = 0; i < DeviceIdSize; ++i) {
      path += Digits[id[i] >> 4];
      path += Digits[id[i] & 0xF];
    }
  };
  append(deviceId);
  path += "\\Instances\\";
  append(instanceId);
  return path;
}

// The keys (under HKEY_LOCAL_MACHINE) holding "LastPath" of the devices the loaded library finds,
// in its order (empty for a device it tells nothing of); false when the library does not answer
// (missing entry points, a failed search).
bool LastPathKeys(HMODULE library, std::string_view driverKey, std::vector<std::string>& keys);

// Writes "LastPath" under a key of LastPathKeys; false when the registry refuses.
bool WriteLastPath(const std::string& key, const std::string& path);

// Writes "LastPath" of the devices the loaded library finds, in its order: device i gets paths[i];
// devices beyond the paths get none. Answers how many were written, or -1 when the library does
// not answer.
LONG RecordDevicePaths(HMODULE library, std::string_view driverKey, const std::vector<std::string>& paths);

// Device `index` of the library's simulation is gone: the library reports it absent. False when
// the library does not answer.
bool RecordDeviceGone(HMODULE library, ULONG index);

// From now on the library records itself the "LastPath" of a device that returns, when its
// control filter (an interface of `category` with the reference string `reference`) arrives
// (LinkbaySimulation_RecordArrivals). False when the library does not answer or cannot hear
// arrivals in this host.
bool RecordArrivals(HMODULE library, const GUID& category, std::u16string_view reference, std::string_view driverKey);

// "LastPath" under a key of LastPathKeys; false when there is none.
bool ReadLastPath(const std::string& key, std::string& path);

}  // namespace Linkbay
