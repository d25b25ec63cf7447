// Folder calls of the Win32 stand-in on Windows paths (Platform/Win32/Files/Paths.h): searching a
// folder (FindFirstFileW, FindNextFileW, FindClose), creating one, and the long form of a path.
//
// Searches follow Windows: the last component of the path is a pattern of "*" and "?" matched
// without regard to case, where a name without "." also counts as ending in "." (so "*.*" finds
// every name and "*." the names without an extension); entries come sorted by their upper-case
// names, "." and ".." first in every folder but a drive root. Attributes are FILE_ATTRIBUTE_DIRECTORY
// for folders, FILE_ATTRIBUTE_ARCHIVE for files, plus FILE_ATTRIBUTE_READONLY for a file without
// the owner's write permission. A search handle lives in the process's handle table until
// FindClose. Left out: short names (cAlternateFileName stays empty), hidden and system
// attributes, FindFirstFileExW and change notifications.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Process/Error.h"

inline constexpr DWORD MAX_PATH = 260;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

// The first entry matching the pattern, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (no
// match, or a path ending in a separator), ERROR_PATH_NOT_FOUND (no such folder) or
// ERROR_INVALID_NAME. A null `data` is a caller bug and fails loudly.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data);
// The next entry, or FALSE with ERROR_NO_MORE_FILES after the last (ERROR_INVALID_HANDLE for a
// handle that is no search).
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE search);

// FALSE with ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND (a parent is missing) or
// ERROR_ACCESS_DENIED. The security attributes are not kept.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);

// There are no short names here, so the long path of an existing file or folder is the path as
// given. Answers its length when it fits in `bufferLength` units with the terminator, else the
// units needed with the terminator (the buffer untouched); 0 with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when nothing exists there. The buffer may be the input.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);
