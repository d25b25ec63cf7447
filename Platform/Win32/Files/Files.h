// The Windows run time's low-level file calls (the descriptor functions of io.h, sys/stat.h and
// share.h) over POSIX, on wide (UTF-16) paths mapped by Platform/Win32/Files/Paths.h.
//
// What holds as on Windows:
// - Sharing: an open names what it does (read, write) and what it lets later opens do
//   (_SH_DENYNO, _SH_DENYWR, _SH_DENYRD, _SH_DENYRW). An open that conflicts with one still open in
//   the process fails with EACCES before it changes anything (no creation, no truncation).
// - A file without the owner's write permission is read-only whoever runs the program: opening it
//   for writing, _waccess(path, 2) and _wunlink fail with EACCES. _wsopen_s creates a read-only
//   file when the permission lacks _S_IWRITE.
// - A file open in the process cannot be unlinked (EACCES), as the run time opens files without
//   delete sharing. Opening a folder fails with EACCES.
// - _stat64i32 and _wstat64i32 refuse a path ending in a separator (ENOENT) unless it names a root
//   ("C:\", "\"). Modes carry _S_IFDIR, _S_IFREG, _S_IFCHR or _S_IFIFO with the read, write and
//   execute bits copied to all three groups; sizes and positions are 32-bit, so a file beyond
//   2 GB cannot be measured or positioned past that mark (EINVAL, or EOVERFLOW from a stat).
// - Descriptors 0, 1 and 2 are the standard streams. A descriptor the run time does not know, or
//   one already closed, fails with EBADF (the run time's answer once its invalid-parameter
//   handler returns).
// - Errors are the run time's errno values: ENOENT, EACCES, EEXIST, EINVAL, EBADF, EMFILE, ENOSPC.
//
// Beside them, kernel32's MoveFileExW, the one call that replaces a file by another in one step
// (the run time's rename refuses an existing target), for writers that save through a temporary
// file.
//
// Text mode (_O_TEXT) is accepted but translates nothing: the host's line end is "\n". Left out:
// _O_TEMPORARY, _O_SHORT_LIVED, _O_SEQUENTIAL, _O_RANDOM and the other hint flags (EINVAL),
// locking, inheritance of descriptors by child processes (never inherited), and 64-bit offsets.
#pragma once

#include "Platform/Base/CrtTypes.h"
#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

// The host's stat header names its time fields by macros (st_atime is st_atim.tv_sec), which
// would rewrite the fields of the record below; it is included here once and the macros dropped,
// so the order of includes does not matter.
#include <sys/stat.h>
#undef st_atime
#undef st_mtime
#undef st_ctime

// Open flags (fcntl.h).
inline constexpr int _O_RDONLY = 0x0000;
inline constexpr int _O_WRONLY = 0x0001;
inline constexpr int _O_RDWR = 0x0002;
inline constexpr int _O_APPEND = 0x0008;
inline constexpr int _O_NOINHERIT = 0x0080;
inline constexpr int _O_CREAT = 0x0100;
inline constexpr int _O_TRUNC = 0x0200;
inline constexpr int _O_EXCL = 0x0400;
inline constexpr int _O_TEXT = 0x4000;
inline constexpr int _O_BINARY = 0x8000;

// Sharing (share.h): what other opens of the same file may do while this one is open.
inline constexpr int _SH_DENYRW = 0x10;
inline constexpr int _SH_DENYWR = 0x20;
inline constexpr int _SH_DENYRD = 0x30;
inline constexpr int _SH_DENYNO = 0x40;

// Mode bits (sys/stat.h).
inline constexpr unsigned short _S_IFMT = 0xF000;
inline constexpr unsigned short _S_IFDIR = 0x4000;
inline constexpr unsigned short _S_IFCHR = 0x2000;
inline constexpr unsigned short _S_IFIFO = 0x1000;
inline constexpr unsigned short _S_IFREG = 0x8000;
inline constexpr unsigned short _S_IREAD = 0x0100;
inline constexpr unsigned short _S_IWRITE = 0x0080;
inline constexpr unsigned short _S_IEXEC = 0x0040;

using __time64_t = int64_t;

// The 48-byte status record with 32-bit size and 64-bit times.
struct _stat64i32 {
  unsigned int st_dev;
  unsigned short st_ino;
  unsigned short st_mode;
  short st_nlink;
  short st_uid;
  short st_gid;
  unsigned int st_rdev;
  LONG st_size;
  __time64_t st_atime;
  __time64_t st_mtime;
  __time64_t st_ctime;
};
static_assert(sizeof(struct _stat64i32) == 48);

// Opens `path` with the _O_ flags and a _SH_ sharing mode; `permission` (_S_IREAD | _S_IWRITE)
// applies when _O_CREAT creates the file. *fd receives the descriptor, or -1 with the error
// returned (and set in errno). A null `fd` is a caller bug and fails loudly.
errno_t _wsopen_s(int* fd, const WCHAR* path, int openFlag, int shareFlag, int permission);

// Both answer the bytes moved (fewer for a read at the end of the file, 0 there) or -1.
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
// Moves the position (origin 0 start, 1 current, 2 end); answers the new position or -1.
LONG _lseek(int fd, LONG offset, int origin);
// Sets the file length, extending with zeros; the position is kept. 0 or -1.
int _chsize(int fd, LONG size);
int _close(int fd);
// Flushes the file's data to the disk; 0 or -1 with errno.
int _commit(int fd);

// 0 or -1 with errno.
int _wunlink(const WCHAR* path);
// mode 0 existence, 2 write, 4 read, 6 both; 0 when allowed, -1 with ENOENT or EACCES.
int _waccess(const WCHAR* path, int mode);

int _fstat64i32(int fd, struct _stat64i32* status);
// The narrow form reads its path as UTF-8, the stand-ins' code page.
int _stat64i32(const char* path, struct _stat64i32* status);
int _wstat64i32(const WCHAR* path, struct _stat64i32* status);

// Descriptor calls the console set-up needs.
int _dup2(int fdFrom, int fdTo);

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Renames a file or folder; with MOVEFILE_REPLACE_EXISTING an existing file of the new name is
// replaced in one step (a reader sees the old file or the new one, never neither), and with
// MOVEFILE_WRITE_THROUGH the change is on the disk before the call returns. FALSE with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND (nothing to move, or no folder for the new name),
// ERROR_ALREADY_EXISTS (a target without the replace flag), ERROR_ACCESS_DENIED (the target is a
// folder or read-only), ERROR_SHARING_VIOLATION (either file is open in the process, as the run
// time opens without delete sharing), ERROR_INVALID_PARAMETER (other flags, null names).
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

namespace Platform::Win32 {

// Descriptors open through these calls (the standard streams not counted); a test's teardown
// compares it with its start.
size_t OpenDescriptorCount();

// Registers a host descriptor that a caller opened itself (a console stream) as a run-time
// descriptor without sharing rules; answers it, or -1 with EBADF when it is not open.
int AdoptHostDescriptor(int hostFd);

// Whether the run time knows the descriptor (the standard streams included).
bool IsRuntimeDescriptor(int fd);

}  // namespace Platform::Win32
