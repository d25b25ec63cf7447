// The host program's stand-in calls the library makes to hear Kestrels arrive: the configuration
// manager's notifications and the registry. The library links none of the stand-ins (they keep
// process-wide state), so it binds these weakly to the host's copy when it loads: in a host that
// exports them (the ASIO hosts) they are there, in any other each address is null and the library
// hears nothing. Include this before anything that calls them.
#pragma once

#include "Platform/Ks/ConfigManager.h"
#include "Platform/Win32/Files/Registry.h"

[[gnu::weak]] CONFIGRET CM_Register_Notification(PCM_NOTIFY_FILTER filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                                                 PHCMNOTIFICATION notifyContext);
[[gnu::weak]] CONFIGRET CM_Unregister_Notification(HCMNOTIFICATION notifyContext);
[[gnu::weak]] LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                      REGSAM desired, const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result,
                                      LPDWORD disposition);
[[gnu::weak]] LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD dataSize);
[[gnu::weak]] LSTATUS RegCloseKey(HKEY key);

namespace Linkbay {

// Whether the host gave the library every call above.
inline bool HostCallsBound() {
  return &CM_Register_Notification != nullptr && &CM_Unregister_Notification != nullptr &&
         &RegCreateKeyExW != nullptr && &RegSetValueExW != nullptr && &RegCloseKey != nullptr;
}

}  // namespace Linkbay
