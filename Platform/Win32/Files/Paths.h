// Where Windows paths live on this machine. Every file call of the stand-in takes a Windows path
// (UTF-16, "\" or "/" between components) and maps it into one host folder, the root:
//
//   "C:\Data\a.txt", "c:/Data/a.txt"  ->  <root>/C/Data/a.txt   (one folder per drive letter)
//   "\Data\a.txt"                     ->  <root>/C/Data/a.txt   (the current drive is always C:)
//   "Data\a.txt", "C:Data\a.txt"      ->  <root>/C/Data/a.txt   (the current folder is always C:\)
//
// ".." never climbs above a drive folder ("C:\..\x" is "C:\x", as Windows resolves it), so nothing
// a program writes can land outside the root. Empty and "." components are dropped, and trailing
// dots and spaces are cut from each component, as Windows normalises names. Components compare
// without regard to case: an existing file or folder is found whatever the letter case of the path,
// and a new one keeps the case it was given.
//
// Refused (EINVAL): UNC and device paths ("\\server\share", "\\.\pipe"), and names holding a
// control character or one of < > : " | ? * (a ":" only after a drive letter). The long-path
// prefix "\\?\" is accepted and dropped. Left out: reserved device names (CON, NUL, ...), short
// 8.3 names, the MAX_PATH limit and per-drive current folders.
//
// The root is SetFileSystemRoot's folder; without one it is $KESTREL_WIN32_ROOT, else the user's
// data folder ($XDG_DATA_HOME, or ~/.local/share) + "/Kestrel/Windows".
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <string_view>

namespace Platform::Win32 {

// Makes `hostFolder` (created when missing) the root of every later call. Any thread.
void SetFileSystemRoot(const std::string& hostFolder);
std::string FileSystemRoot();

// The host path of a Windows path, or false with errno set (EINVAL for a refused path) when the
// path can name no file here. A path ending in a separator keeps a trailing "/", so a plain file
// named that way is not found. The drive folder is created when missing.
bool ToHostPath(std::u16string_view windowsPath, std::string& hostPath);

// The Windows path of a host path inside the root (<root>/C/Data/a.txt gives "C:\Data\a.txt"),
// for paths other programs hand over (dropped files), since a program reaches files only through
// Windows paths. False for a host path outside the root or one that no Windows path names as it
// stands: not UTF-8, or with a component that is empty, "." or "..", holds a forbidden character or
// ends in a dot or space.
bool WindowsPathOfHostPath(const std::string& hostPath, std::u16string& windowsPath);

// The normalised Windows form of a path ("c:/a/./b\..\C" gives "C:\a\C"), or false with errno set.
bool NormalizeWindowsPath(std::u16string_view windowsPath, std::u16string& normalized);

// Whether a file or folder name may not hold the unit: a control character or one of < > : " | ? *.
bool IsForbiddenInName(char16_t unit);

// Splits a path at its last separator ("\" or "/"): the folder part keeps no separator of its own
// except for a drive root ("C:\") or "\". No separator: an empty folder and the whole path as name.
void SplitWindowsPath(std::u16string_view windowsPath, std::u16string_view& folder, std::u16string_view& name);

// errno values of the host mapped to the ones the Windows run time reports for the same failure
// (a missing folder on the way, a name too long and a loop all read as ENOENT, a folder where a
// file was expected as EACCES).
int RuntimeErrno(int hostErrno);

// The Win32 error of a failed host call (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS ...).
DWORD Win32ErrorOfErrno(int hostErrno);

}  // namespace Platform::Win32
