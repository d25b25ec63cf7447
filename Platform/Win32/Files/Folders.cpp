/*
 * Lists, creates and checks folders on the host for wide Windows paths. FindFirstFileW reads the
 * whole folder at once and stats each entry. It keeps the entries whose upper-cased name matches
 * the upper-cased pattern and sorts them with "." and ".." first, then by upper-cased name. It
 * writes the first into the caller's record and registers the rest in a Search handle.
 * FindNextFileW hands them out in that order, so later changes to the folder are not seen.
 */
#include "Platform/Win32/Files/Folders.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Objects/Handles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

using Platform::Win32::ToHostPath;
using Platform::Win32::Win32ErrorOfErrno;

namespace {

// upperName serves both matching and sorting, while name is what the caller receives.
struct Entry {
  std::u16string name;
  std::u16string upperName;
  DWORD attributes = 0;
  ULONGLONG size = 0;
  FILETIME accessed{};
  FILETIME written{};
  FILETIME changed{};
};

// The entries of one folder matching a pattern, handed out one by one.
class Search : public Platform::Win32::KernelObject {
 public:
  explicit Search(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // The record is zeroed before the copy, and EntryOf drops names of MAX_PATH units or more, so
  // cFileName stays terminated. Creation time comes from the host's status-change time. Example: 5
  // GiB, 0x140000000, splits into high 1 and low 0x40000000.
  bool Next(WIN32_FIND_DATAW* data) {
    if (next_ >= entries_.size()) return false;
    const Entry& entry = entries_[next_++];
    *data = {};
    data->dwFileAttributes = entry.attributes;
    data->ftCreationTime = entry.changed;
    data->ftLastAccessTime = entry.accessed;
    data->ftLastWriteTime = entry.written;
    data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.size);
    std::copy(entry.name.begin(), entry.name.end(), data->cFileName);
    return true;
  }

 private:
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

// Example: 1 s and 500 ns past 1970 give the offset plus 10,000,005 intervals, and nanoseconds
// below 100 are dropped.
FILETIME FileTimeOf(const timespec& time) {
  // 100-ns intervals from 1601 to 1970.
  constexpr ULONGLONG UnixEpoch = 116444736000000000ull;
  const ULONGLONG value =
      UnixEpoch + static_cast<ULONGLONG>(time.tv_sec) * 10'000'000ull + static_cast<ULONGLONG>(time.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Only the last star is remembered. On a mismatch after it, the star takes one more name unit and
// matching resumes. Example: "*.TXT" against "A.B.TXT" fails on "B" after pairing the first ".",
// and succeeds once the star has taken "A.B".
bool MatchesFrom(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::u16string_view::npos;
  size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::u16string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// Both upper case. A name without "." also matches as if it ended in one, as Windows matches.
bool Matches(std::u16string_view upperPattern, const std::u16string& upperName) {
  if (MatchesFrom(upperPattern, upperName)) return true;
  return upperName.find(u'.') == std::u16string::npos && MatchesFrom(upperPattern, upperName + u".");
}

// A pattern is a name in which "?" and "*" stand for other characters.
bool IsValidPattern(std::u16string_view pattern) {
  return std::none_of(pattern.begin(), pattern.end(), [](char16_t unit) {
    return unit != u'?' && unit != u'*' && Platform::Win32::IsForbiddenInName(unit);
  });
}

// stat follows links, so a dangling link is dropped without an error. Folders get no size and
// never the read-only bit.
bool EntryOf(const std::string& folder, const std::string& name, Entry& entry) {
  struct stat info;
  if (stat((folder + "/" + name).c_str(), &info) != 0) return false;
  entry.name = Platform::ToUtf16(name);
  if (entry.name.size() >= MAX_PATH) return false;
  entry.upperName = Platform::UpperCased(entry.name);
  if (S_ISDIR(info.st_mode)) {
    entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
    entry.size = static_cast<ULONGLONG>(info.st_size);
  }
  if ((info.st_mode & S_IWUSR) == 0 && !S_ISDIR(info.st_mode)) entry.attributes |= FILE_ATTRIBUTE_READONLY;
  entry.accessed = FileTimeOf(info.st_atim);
  entry.written = FileTimeOf(info.st_mtim);
  entry.changed = FileTimeOf(info.st_ctim);
  return true;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Example: for "C:\no\a.txt" with "C:\no" missing, the error becomes ERROR_PATH_NOT_FOUND. With
// "C:\no" present it stays the mapped ENOENT. A bare name keeps the first error.
bool PathExists(std::u16string_view path, DWORD& error) {
  std::string host;
  if (!ToHostPath(path, host)) {
    error = Win32ErrorOfErrno(errno);
    return false;
  }
  struct stat info;
  if (stat(host.c_str(), &info) == 0) return true;
  error = Win32ErrorOfErrno(errno);
  if (errno == ENOENT) {
    // Windows tells a missing file from a missing folder on the way to it.
    std::u16string_view folder;
    std::u16string_view name;
    Platform::Win32::SplitWindowsPath(path, folder, name);
    std::string hostFolder;
    if (!folder.empty() && ToHostPath(folder, hostFolder) && stat(hostFolder.c_str(), &info) != 0) {
      error = ERROR_PATH_NOT_FOUND;
    }
  }
  return false;
}

}  // namespace

// A path ending in a separator leaves an empty pattern, and a bare pattern searches the working
// folder. A normalized folder three units long is a drive root such as "C:\", which lists no "."
// or "..". No handle is made when nothing matches.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data) {
  PLATFORM_CHECK(data != nullptr, "FindFirstFileW: null find data");
  if (fileName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view folder;
  std::u16string_view pattern;
  Platform::Win32::SplitWindowsPath(fileName, folder, pattern);
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  if (!IsValidPattern(pattern)) return Fail(ERROR_INVALID_NAME);
  if (folder.empty()) folder = u".";
  std::u16string normalizedFolder;
  std::string hostFolder;
  if (!Platform::Win32::NormalizeWindowsPath(folder, normalizedFolder) || !ToHostPath(folder, hostFolder)) {
    return Fail(Win32ErrorOfErrno(errno));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(hostFolder.c_str()), closedir);
  if (!directory) return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorOfErrno(errno));

  const bool driveRoot = normalizedFolder.size() == 3;
  const std::u16string upperPattern = Platform::UpperCased(pattern);
  std::vector<Entry> entries;
  while (const dirent* item = readdir(directory.get())) {
    const std::string name = item->d_name;
    if (driveRoot && (name == "." || name == "..")) continue;
    Entry entry;
    if (EntryOf(hostFolder, name, entry) && Matches(upperPattern, entry.upperName)) entries.push_back(std::move(entry));
  }
  if (entries.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    auto rank = [](const Entry& entry) { return entry.name == u"." ? 0 : entry.name == u".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.upperName < b.upperName;
  });
  // The entries are not empty here, so this Next always fills the record.
  auto search = std::make_shared<Search>(std::move(entries));
  search->Next(data);
  return Platform::Win32::InsertHandle(std::move(search));
}

// A handle of another kind gives ERROR_INVALID_HANDLE. Once the entries are used up, every later
// call answers ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) {
  PLATFORM_CHECK(data != nullptr, "FindNextFileW: null find data");
  auto object = std::dynamic_pointer_cast<Search>(Platform::Win32::ReferenceHandle(search));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->Next(data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // The type test keeps FindClose from closing a handle of another kind.
  if (!std::dynamic_pointer_cast<Search>(Platform::Win32::ReferenceHandle(search))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}

// Security attributes are ignored, and the host's umask applies to 0777. A null name and a missing
// parent both give ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes) {
  UNREFERENCED_PARAMETER(securityAttributes);
  std::string host;
  if (pathName == nullptr || !ToHostPath(pathName, host)) {
    SetLastError(pathName == nullptr ? ERROR_PATH_NOT_FOUND : Win32ErrorOfErrno(errno));
    return FALSE;
  }
  if (mkdir(host.c_str(), 0777) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// Answers the path unchanged once it exists. Example: "C:\a" has length 4. A buffer of 4 units or
// fewer, or a null one, answers 5, which counts the terminator. A buffer of 5 receives the copy
// and answers 4.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  if (shortPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string path(shortPath);
  DWORD error = ERROR_SUCCESS;
  if (!PathExists(path, error)) {
    SetLastError(error);
    return 0;
  }
  const auto length = static_cast<DWORD>(path.size());
  if (longPath == nullptr || bufferLength <= length) return length + 1;
  std::copy(path.begin(), path.end(), longPath);
  longPath[length] = u'\0';
  return length;
}
