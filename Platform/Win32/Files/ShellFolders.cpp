/*
 * Maps a few CSIDL folder ids to fixed Windows paths on drive C:, turns each into a host path
 * through the Windows-to-host path mapping, and copies the Windows path back to the caller. The
 * per-user folders get their account component from the password database, then from $USER, and
 * otherwise from the literal "User". Asking for the fonts folder first makes it and fills it with
 * symbolic links to the installed TrueType files. Creation and the existence check come only after
 * that, so the flags see the folder in its final state.
 */
#include "Platform/Win32/Files/ShellFolders.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::u16string AccountName() {
  std::vector<char> buffer(4096);
  passwd entry;
  passwd* found = nullptr;
  std::string name;
  // The reentrant lookup fills `entry` from the 4096-byte buffer. It returns 0 with `found` null
  // when no entry exists, so both conditions are needed before `pw_name` is read.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    name = found->pw_name;
  } else if (const char* user = std::getenv("USER"); user != nullptr) {
    name = user;
  }
  // Windows account names hold none of the characters a path component may not hold.
  if (name.empty() || name.find_first_of("\\/:*?\"<>|.") != std::string::npos) return u"User";
  return Platform::ToUtf16(name);
}

bool FolderOf(int folder, std::u16string& path) {
  switch (folder) {
    case CSIDL_COMMON_APPDATA: path = u"C:\\ProgramData"; return true;
    case CSIDL_LOCAL_APPDATA: path = u"C:\\Users\\" + AccountName() + u"\\AppData\\Local"; return true;
    case CSIDL_APPDATA: path = u"C:\\Users\\" + AccountName() + u"\\AppData\\Roaming"; return true;
    case CSIDL_PERSONAL: path = u"C:\\Users\\" + AccountName() + u"\\Documents"; return true;
    case CSIDL_FONTS: path = u"C:\\Windows\\Fonts"; return true;
    default: return false;
  }
}

// Where the set-up's font packages (fonts-dejavu-core, fonts-liberation2) put their files.
constexpr const char* kInstalledFontFolders[] = {
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/truetype/liberation2",
};

// Makes the fonts folder and links each installed TrueType file into it under its own name; links
// already there are kept. False when the folder cannot be made.
bool FillFontsFolder(const std::string& host) {
  std::error_code error;
  std::filesystem::create_directories(host, error);
  if (error) return false;
  for (const char* folder : kInstalledFontFolders) {
    // A font folder that is missing or unreadable sets `error` and yields no entries. It adds
    // nothing and does not make the call fail.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() != ".ttf") continue;
      const std::filesystem::path link = std::filesystem::path(host) / entry.path().filename();
      std::error_code ignored;
      // Only an existing link is kept. A regular file with the same name makes the link creation
      // fail silently.
      if (!std::filesystem::is_symlink(link, ignored)) std::filesystem::create_symlink(entry.path(), link, ignored);
    }
  }
  return true;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) {
  UNREFERENCED_PARAMETER(owner);
  UNREFERENCED_PARAMETER(token);
  UNREFERENCED_PARAMETER(flags);
  PLATFORM_CHECK(path != nullptr, "SHGetFolderPathW: null path buffer");
  // Emptied first, so every failing return leaves an empty string in the caller's buffer.
  path[0] = u'\0';
  std::u16string windowsPath;
  // The low byte is the id and only the two flag bits may sit above it. For example, CSIDL_APPDATA
  // | CSIDL_FLAG_CREATE = 0x801A gives id 0x1A, and the leftover 0x8000 is allowed, while 0x101A
  // answers E_INVALIDARG.
  if (!FolderOf(folder & 0xFF, windowsPath) || (folder & ~(0xFF | CSIDL_FLAG_CREATE | CSIDL_FLAG_DONT_VERIFY)) != 0) {
    return E_INVALIDARG;
  }
  std::string host;
  if (!Platform::Win32::ToHostPath(windowsPath, host)) return E_FAIL;
  // Runs on every fonts request, even without CSIDL_FLAG_CREATE, so that folder passes the check
  // below whenever it can be made.
  if ((folder & 0xFF) == CSIDL_FONTS && !FillFontsFolder(host)) return E_FAIL;
  if ((folder & CSIDL_FLAG_CREATE) != 0) {
    std::error_code ignored;
    std::filesystem::create_directories(host, ignored);
  }
  struct stat info;
  // A plain file at the path counts as missing.
  const bool exists = stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!exists && (folder & CSIDL_FLAG_DONT_VERIFY) == 0) return E_FAIL;
  // Leaves room for the terminator: at most MAX_PATH - 1 units are copied.
  if (windowsPath.size() >= MAX_PATH) return E_FAIL;
  std::copy(windowsPath.begin(), windowsPath.end(), path);
  path[windowsPath.size()] = u'\0';
  return S_OK;
}
