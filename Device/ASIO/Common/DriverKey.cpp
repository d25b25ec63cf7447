#include "Device/ASIO/Common/DriverKey.h"

#include <mutex>

#include "Platform/Win32/Registry.h"

namespace KestrelAsio {

namespace {

constexpr DWORD ValueCapacity = 260;

std::mutex nameLock;
std::string cachedName;

bool ReadRegistryName(std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return false;
  char buffer[ValueCapacity];
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  const LSTATUS read = RegQueryValueExA(key, "DriverName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A value that fills the buffer is too long; one without its terminator is not a name.
  if (read != ERROR_SUCCESS || type != REG_SZ || size == 0 || size >= ValueCapacity || buffer[size - 1] != '\0')
    return false;
  name.assign(buffer, std::char_traits<char>::length(buffer));
  return true;
}

}  // namespace

std::string DriverNameFrom(std::string_view registryName) {
  size_t keep = std::min(registryName.size(), NameCapacity - 1 - NameSuffix.size());
  if (keep < registryName.size()) {
    while (keep > 0 && (static_cast<unsigned char>(registryName[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name(registryName.substr(0, keep));
  name += NameSuffix;
  return name;
}

std::string DriverName() {
  std::lock_guard lock(nameLock);
  if (cachedName.empty()) {
    std::string registryName;
    if (ReadRegistryName(registryName)) cachedName = DriverNameFrom(registryName);
  }
  return cachedName;
}

}  // namespace KestrelAsio
