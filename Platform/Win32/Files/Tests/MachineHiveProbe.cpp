// A program started after the test's: reads HKLM\Software\KestrelHiveTest "Probe" (a DWORD) through
// the registry calls, in the Windows root of $KESTREL_WIN32_ROOT, and exits with it; 255 when it is
// not there. With the argument "reset" it resets its registry first, as test fixtures do; with
// "commit" it commits the machine hive before any registry call.
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/MachineHive.h"
#include "Platform/Win32/Files/Registry.h"

#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "reset") == 0) Platform::Registry::RegistryStore::Instance().Reset();
  if (argc == 2 && std::strcmp(argv[1], "commit") == 0 && !Platform::Win32::CommitMachineHive()) return 254;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\KestrelHiveTest", 0, KEY_READ, &key) != ERROR_SUCCESS) return 255;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS read = RegQueryValueExW(key, u"Probe", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && size == sizeof value ? static_cast<int>(value) : 255;
}
