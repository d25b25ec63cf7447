/*
 * Maps Windows paths onto host paths under one root folder, and host paths back to Windows paths.
 * Parse takes a path apart into an upper-case drive letter and cleaned components, and the public
 * conversions build on it. NormalizeWindowsPath joins the parts again. ToHostPath matches each
 * part against the host folders without regard to case, and WindowsPathOfHostPath checks its
 * answer by normalising it again. The root is shared state behind rootLock and is chosen on first
 * use unless SetFileSystemRoot set it. The errno tables at the end turn host failures into
 * run-time and Win32 error codes.
 */
#include "Platform/Win32/Files/Paths.h"

#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Process/Error.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::Win32 {
namespace {

// rootLock guards root, and an empty root means none has been chosen yet.
std::mutex rootLock;
std::string root;

std::string DefaultRoot() {
  // A set, non-empty variable wins over every other choice.
  if (const char* configured = std::getenv("KESTREL_WIN32_ROOT"); configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::string data;
  // XDG_DATA_HOME counts only when it is absolute, that is when it starts with '/'.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    data = std::string(home) + "/.local/share";
  } else {
    // With neither variable usable, the data folder falls back to the system temporary folder.
    data = std::filesystem::temp_directory_path().string();
  }
  return data + "/Kestrel/Windows";
}

std::string CurrentRoot() {
  std::lock_guard guard(rootLock);
  if (root.empty()) {
    root = DefaultRoot();
    std::error_code ignored;
    // A failure to create the folder is not reported here, and the root is kept anyway.
    std::filesystem::create_directories(root, ignored);
  }
  // A copy is returned so the caller uses it after the lock is released.
  return root;
}

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsDriveLetter(char16_t unit) { return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z'); }

// A path taken apart: its drive letter (upper case) and the components below the drive root.
struct ParsedPath {
  // Paths without a drive letter land on C.
  char16_t drive = u'C';
  std::vector<std::u16string> components;
  bool trailingSeparator = false;
};

bool Parse(std::u16string_view path, ParsedPath& parsed) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // The "\\?\" prefix is accepted only when a drive letter and colon follow it: "\\?\C:\x" goes on
  // as "C:\x", while "\\?\UNC\s\x" fails with EINVAL.
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == u'?' && IsSeparator(path[3])) {
    path.remove_prefix(4);
    if (path.size() < 2 || path[1] != u':') {
      errno = EINVAL;
      return false;
    }
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    errno = EINVAL;
    return false;
  }
  // "C:Data" takes the drive and leaves "Data", which then reads the same as "\Data" because no
  // per-drive current folder exists.
  if (path.size() >= 2 && path[1] == u':') {
    if (!IsDriveLetter(path[0])) {
      errno = EINVAL;
      return false;
    }
    parsed.drive = Platform::ToUpperWide(path[0]);
    path.remove_prefix(2);
  }
  // The flag is taken before the split because the split drops the empty component that a final
  // separator leaves behind.
  parsed.trailingSeparator = !path.empty() && IsSeparator(path.back());
  size_t start = 0;
  // The loop runs while `start <= size` so that the text after the last separator is still
  // processed; `start = end + 1` then passes the size and ends the loop.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::u16string component(path.substr(start, end - start));
    start = end + 1;
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      // ".." at the drive root removes nothing, so "C:\..\x" becomes just [x].
      if (!parsed.components.empty()) parsed.components.pop_back();
      continue;
    }
    while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.pop_back();
    if (component.empty()) continue;
    // Forbidden characters are checked after the drive prefix is removed, so a ":" is refused
    // everywhere but right after the drive letter.
    if (std::any_of(component.begin(), component.end(), IsForbiddenInName)) {
      errno = EINVAL;
      return false;
    }
    parsed.components.push_back(std::move(component));
  }
  // A bare root such as "C:\" keeps no trailing flag, so it is rebuilt as "C:\" and not "C:\\".
  if (parsed.components.empty()) parsed.trailingSeparator = false;
  return true;
}

// The name under which `component` exists in `folder`: itself when it exists as given, else the
// first entry equal to it but for letter case, else itself (a name still to be created).
std::string ResolveComponent(const std::string& folder, const std::u16string& component) {
  std::string name = Platform::ToUtf8(component);
  struct stat info;
  // The exact name is tried first with lstat, so a symbolic link counts as existing even when its
  // target does not.
  if (lstat((folder + "/" + name).c_str(), &info) == 0) return name;
  // The closedir deleter closes the directory on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.c_str()), closedir);
  if (!directory) return name;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(directory.get())) {
    if (Platform::EqualIgnoringCase(Platform::ToUtf16(entry->d_name), component)) matches.emplace_back(entry->d_name);
  }
  // A missing folder or a name with no match keeps the given case, which is also how a later
  // component below a missing one is kept as given.
  if (matches.empty()) return name;
  // Several host names may differ only in case; the choice must not depend on directory order.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

bool IsForbiddenInName(char16_t unit) {
  // Every control unit below 0x20 is forbidden.
  if (unit < 0x20) return true;
  switch (unit) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*': return true;
    default: return false;
  }
}

void SetFileSystemRoot(const std::string& hostFolder) {
  std::error_code ignored;
  // The folder is created outside the lock, and only the assignment is guarded.
  std::filesystem::create_directories(hostFolder, ignored);
  std::lock_guard guard(rootLock);
  root = hostFolder;
}

std::string FileSystemRoot() { return CurrentRoot(); }

bool NormalizeWindowsPath(std::u16string_view windowsPath, std::u16string& normalized) {
  ParsedPath parsed;
  if (!Parse(windowsPath, parsed)) return false;
  normalized.assign(1, parsed.drive);
  normalized += u":\\";
  for (size_t i = 0; i < parsed.components.size(); ++i) {
    if (i > 0) normalized += u'\\';
    normalized += parsed.components[i];
  }
  if (parsed.trailingSeparator) normalized += u'\\';
  return true;
}

bool ToHostPath(std::u16string_view windowsPath, std::string& hostPath) {
  ParsedPath parsed;
  if (!Parse(windowsPath, parsed)) return false;
  // The drive is an ASCII upper-case letter, so narrowing it to char is exact: "c:/Data" starts
  // from "<root>/C".
  std::string host = CurrentRoot() + "/" + static_cast<char>(parsed.drive);
  // A drive exists as soon as anything names it.
  mkdir(host.c_str(), 0777);
  for (const std::u16string& component : parsed.components) {
    // Each component is resolved inside the host path built so far, so the case-insensitive match
    // applies at every level.
    std::string resolved = ResolveComponent(host, component);
    host += '/';
    host += resolved;
  }
  // A trailing "/" makes host calls fail on a plain file that the path names as a folder.
  if (parsed.trailingSeparator) host += "/";
  hostPath = std::move(host);
  return true;
}

bool WindowsPathOfHostPath(const std::string& hostPath, std::u16string& windowsPath) {
  std::string rootFolder = CurrentRoot();
  while (rootFolder.size() > 1 && rootFolder.back() == '/') rootFolder.pop_back();
  // "<root>/" and an upper-case drive letter, then the end or "/".
  const size_t drive = rootFolder.size() + 1;
  // The path must be the root, a "/", and one upper-case letter. With root "/r", "/r/C/Data" has
  // its drive at index 3.
  if (hostPath.size() <= drive || hostPath.compare(0, rootFolder.size(), rootFolder) != 0 ||
      hostPath[rootFolder.size()] != '/' || hostPath[drive] < 'A' || hostPath[drive] > 'Z') {
    return false;
  }
  // Drive folders are one letter, so "/r/CD" is refused.
  if (hostPath.size() > drive + 1 && hostPath[drive + 1] != '/') return false;
  const std::string below = hostPath.substr(drive + 1);
  const std::u16string components = Platform::ToUtf16(below);
  // A round trip that changes the bytes means the path was not valid UTF-8.
  if (Platform::ToUtf8(components) != below) return false;
  std::u16string candidate(1, static_cast<char16_t>(hostPath[drive]));
  candidate += u":\\";
  // Starting at 1 skips the leading "/" of `below`. For "/r/C/Data/a.txt" the candidate becomes
  // "C:\Data\a.txt".
  for (size_t i = below.empty() ? 0 : 1; i < components.size(); ++i) {
    candidate += components[i] == u'/' ? u'\\' : components[i];
  }
  // Whatever normalising would change (dot components, empty ones, trailing dots) names another file.
  std::u16string normalized;
  // With "/r/C/a/./b" the candidate "C:\a\.\b" normalises to "C:\a\b", which differs, so it is
  // refused. A forbidden character makes Parse fail and is refused the same way.
  if (!NormalizeWindowsPath(candidate, normalized) || normalized != candidate) return false;
  windowsPath = std::move(candidate);
  return true;
}

void SplitWindowsPath(std::u16string_view windowsPath, std::u16string_view& folder, std::u16string_view& name) {
  size_t last = windowsPath.find_last_of(u"\\/");
  if (last == std::u16string_view::npos) {
    folder = {};
    name = windowsPath;
    return;
  }
  name = windowsPath.substr(last + 1);
  // Keep the separator of a root: "C:\x" has the folder "C:\", "\x" the folder "\".
  bool root = last == 0 || (last == 2 && windowsPath[1] == u':');
  folder = windowsPath.substr(0, root ? last + 1 : last);
}

int RuntimeErrno(int hostErrno) {
  switch (hostErrno) {
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ENOENT;
    case EISDIR:
    case EPERM:
    case EROFS:
    case ETXTBSY: return EACCES;
    // Codes not listed above pass through unchanged.
    default: return hostErrno;
  }
}

DWORD Win32ErrorOfErrno(int hostErrno) {
  switch (hostErrno) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_NAME;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // Any errno not listed above becomes ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace Platform::Win32
