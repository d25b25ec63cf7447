/*
 * Reads the driver's settings under the local machine key and derives the driver's name and the
 * paths of its device library and control panel. Each result is cached in a file-level string
 * guarded by one mutex. An empty cache counts as not yet found, so a failed read is tried again on
 * the next call.
 */
#include "Device/ASIO/Common/DriverKey.h"

#include <mutex>

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Files/Registry.h"

namespace KestrelAsio {

namespace {

std::mutex cacheLock;
std::string cachedName;
std::u16string cachedLibraryPath;
std::string cachedControlPanelPath;

// The folder of this library's own module, with its trailing separator; empty when unknown.
std::string OwnFolder() {
  HMODULE self = nullptr;
  // Passing this function's own address names the module that holds it, not the host executable.
  // Because the reference count is unchanged, nothing needs freeing.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&OwnFolder), &self)) {
    return {};
  }
  char path[PathCapacity];
  const DWORD length = GetModuleFileNameA(self, path, PathCapacity);
  // A length equal to the capacity means the name was truncated.
  if (length == 0 || length >= PathCapacity) return {};
  std::string folder(path, length);
  const size_t separator = folder.rfind('\\');
  return separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
}

// "SoftwarePath" + "\" + the value `fileValue`, both in `view`, when both read and form an absolute
// drive path that fits PathCapacity with its terminator.
bool SoftwareFilePath(REGSAM view, const char* fileValue, std::string& path) {
  std::string folder;
  std::string file;
  if (!ReadRegistryText(DriverKeyPath, view, "SoftwarePath", folder) ||
      !ReadRegistryText(DriverKeyPath, view, fileValue, file)) {
    return false;
  }
  path = folder + "\\" + file;
  // Both values come from the same registry view. A relative or oversized result is refused.
  return path.size() < PathCapacity && IsAbsoluteDrivePath(path);
}

}  // namespace

bool ReadRegistryText(const char* keyPath, REGSAM view, const char* valueName, std::string& text) {
  HKEY key = nullptr;
  // The view flag picks the 32-bit or 64-bit registry view of the key.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  char buffer[PathCapacity];
  DWORD type = 0;
  DWORD size = sizeof(buffer);
  const LSTATUS read = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A value that fills the buffer is too long; one without its terminator is not a text.
  if (read != ERROR_SUCCESS || type != REG_SZ || size == 0 || size >= PathCapacity || buffer[size - 1] != '\0')
    return false;
  // size counts the bytes including the terminator. The text ends at the first NUL, so an embedded
  // NUL cuts it short.
  text.assign(buffer, std::char_traits<char>::length(buffer));
  return true;
}

std::string DriverNameFrom(std::string_view registryName) {
  // Leaves room for the suffix and a terminator within NameCapacity.
  size_t keep = std::min(registryName.size(), NameCapacity - 1 - NameSuffix.size());
  if (keep < registryName.size()) {
    while (keep > 0 && (static_cast<unsigned char>(registryName[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name(registryName.substr(0, keep));
  name += NameSuffix;
  return name;
}

std::string DriverName() {
  std::lock_guard lock(cacheLock);
  if (cachedName.empty()) {
    std::string registryName;
    if (ReadRegistryText(DriverKeyPath, KEY_WOW64_32KEY, "DriverName", registryName))
      cachedName = DriverNameFrom(registryName);
  }
  return cachedName;
}

bool IsAbsoluteDrivePath(std::string_view path) {
  // Needs a drive letter, a colon, a separator and at least one more character, as in C:\x.
  if (path.size() < 4 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  const char drive = static_cast<char>(path[0] | 0x20);
  return drive >= 'a' && drive <= 'z';
}

std::u16string LibraryPath() {
  std::lock_guard lock(cacheLock);
  if (!cachedLibraryPath.empty()) return cachedLibraryPath;
  std::string path;
  if (SoftwareFilePath(KEY_WOW64_64KEY, "DeviceInterfaceLib", path)) {
    cachedLibraryPath = Platform::ToUtf16(path);
    return cachedLibraryPath;
  }
  // This fallback beside the module is built again on each call and is never cached.
  return Platform::ToUtf16(OwnFolder() + "Linkbay.dll");
}

std::string ControlPanelPath() {
  std::lock_guard lock(cacheLock);
  if (!cachedControlPanelPath.empty()) return cachedControlPanelPath;
  std::string path;
  if (SoftwareFilePath(KEY_WOW64_32KEY, "ControlPanelApp", path)) cachedControlPanelPath = path;
  return cachedControlPanelPath;
}

}  // namespace KestrelAsio
