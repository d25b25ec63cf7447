// The installer's step for an ASIO driver: the registration that lets hosts find it and COM load
// it, and the values the driver reads from its own key.
//
// For each build that is installed (64-bit, 32-bit or both) it writes
// - the COM registration: HKEY_CLASSES_ROOT\CLSID\{class id} (32-bit build:
//   HKEY_CLASSES_ROOT\Wow6432Node\CLSID\{class id}) with the description as default value and
//   InprocServer32 holding the library's path and ThreadingModel "Apartment";
// - the ASIO registration: HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\<description> in that build's view,
//   with "CLSID" (the class id in braces) and "Description";
// and then the driver key's values, each in the view it names.
#pragma once

#include <string>
#include <vector>

#include "Platform/Base/Guid.h"
#include "Platform/Win32/Files/Registry.h"

namespace Platform::Asio {

// A REG_SZ value of the driver's own key, in one registry view (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY).
struct DriverKeyValue {
  REGSAM view;
  std::u16string name;
  std::u16string text;
};

struct DriverInstallation {
  CLSID classId;
  // The name hosts list the driver by: the ASIO key's name, so it holds no "\".
  std::u16string description;
  // Windows paths of the builds ("C:\..."), empty for a build that is not installed.
  std::u16string library64;
  std::u16string library32;
  // The driver's key below HKEY_LOCAL_MACHINE, e.g. "Software\Maker\Audio\Drivers\{...}".
  std::u16string driverKey;
  std::vector<DriverKeyValue> driverValues;
};

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER (nothing written) for an empty description or one
// holding "\", no build, a library path that is not an absolute drive path, a value of another
// view, or values without a driver key; else the first registry call's failure.
LSTATUS InstallAsioDriver(const DriverInstallation& installation);

}  // namespace Platform::Asio
