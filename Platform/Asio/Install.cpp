/*
 * Checks a driver installation in full before writing anything, then registers each build that is
 * present for COM and for hosts, and last writes the driver key's values. RegisterBuild builds the
 * key paths for one view, and WriteKey makes every registry write. The first failing status passes
 * back unchanged through both to the caller, and whatever was written before it stays in place.
 */
#include "Platform/Asio/Install.h"

namespace Platform::Asio {
namespace {

bool IsDrivePath(const std::u16string& path) {
  // The path needs more than three characters, so a bare "C:\" is refused, while "C:\x.dll" or
  // "c:/x.dll" passes.
  return path.size() > 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

bool IsValid(const DriverInstallation& installation) {
  // A "\" would turn the description into a path of several keys below SOFTWARE\ASIO.
  if (installation.description.empty() || installation.description.find(u'\\') != std::u16string::npos) return false;
  if (installation.library64.empty() && installation.library32.empty()) return false;
  for (const std::u16string* library : {&installation.library64, &installation.library32}) {
    if (!library->empty() && !IsDrivePath(*library)) return false;
  }
  if (!installation.driverValues.empty() && installation.driverKey.empty()) return false;
  for (const DriverKeyValue& value : installation.driverValues) {
    // Any other view, 0 included, is refused, because each value is written with its view flag.
    if (value.view != KEY_WOW64_64KEY && value.view != KEY_WOW64_32KEY) return false;
  }
  return true;
}

// Creates root\path in `view` and sets the REG_SZ values; a null name is the default value.
LSTATUS WriteKey(HKEY root, const std::u16string& path, REGSAM view,
                 const std::vector<std::pair<const char16_t*, std::u16string>>& values) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  for (const auto& [name, text] : values) {
    // The size is in bytes and counts the terminator, so "Apartment" (9 characters) writes 20
    // bytes.
    status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    if (status != ERROR_SUCCESS) break;
  }
  // The key is closed on the failure path too, and the status returned is that of the first
  // failing call, or success when there are no values.
  RegCloseKey(key);
  return status;
}

LSTATUS RegisterBuild(const DriverInstallation& installation, const std::u16string& library, REGSAM view) {
  const std::u16string classId = Platform::FormatGuidWide(installation.classId, true);
  // The 32-bit build's COM entries are placed under Wow6432Node by their path, so the
  // HKEY_CLASSES_ROOT writes pass view 0, and only the ASIO key goes through the view flag.
  const std::u16string classes = view == KEY_WOW64_32KEY ? u"Wow6432Node\\CLSID\\" : u"CLSID\\";
  LSTATUS status = WriteKey(HKEY_CLASSES_ROOT, classes + classId, 0, {{nullptr, installation.description}});
  if (status != ERROR_SUCCESS) return status;
  status = WriteKey(HKEY_CLASSES_ROOT, classes + classId + u"\\InprocServer32", 0,
                    {{nullptr, library}, {u"ThreadingModel", u"Apartment"}});
  if (status != ERROR_SUCCESS) return status;
  return WriteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\" + installation.description, view,
                  {{u"CLSID", classId}, {u"Description", installation.description}});
}

}  // namespace

LSTATUS InstallAsioDriver(const DriverInstallation& installation) {
  // Checking comes first, so a refused installation writes nothing.
  if (!IsValid(installation)) return ERROR_INVALID_PARAMETER;
  if (!installation.library64.empty()) {
    const LSTATUS status = RegisterBuild(installation, installation.library64, KEY_WOW64_64KEY);
    if (status != ERROR_SUCCESS) return status;
  }
  if (!installation.library32.empty()) {
    const LSTATUS status = RegisterBuild(installation, installation.library32, KEY_WOW64_32KEY);
    if (status != ERROR_SUCCESS) return status;
  }
  for (const DriverKeyValue& value : installation.driverValues) {
    // Each value creates or opens the driver key again in its own view, so one name can hold
    // different text in the two views.
    const LSTATUS status =
        WriteKey(HKEY_LOCAL_MACHINE, installation.driverKey, value.view, {{value.name.c_str(), value.text}});
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace Platform::Asio
