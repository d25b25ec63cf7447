/*
 * Keeps a process-wide table, keyed by host descriptor, of every descriptor these calls know: the
 * standard streams open at first use, files opened by _wsopen_s, copies made by _dup2 and adopted
 * streams. Each file entry holds the file's device and inode, the access it was opened with and
 * the access it still shares. The descriptor calls answer EBADF for any number missing from the
 * table. _wsopen_s tests a new open against the entries before registering it, and _wunlink and
 * MoveFileExW refuse files that still have one. Host errno values pass through RuntimeErrno.
 */
#include "Platform/Win32/Files/Files.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>

using Platform::Win32::RuntimeErrno;
using Platform::Win32::ToHostPath;

namespace {

// LONG is 32-bit as on Windows; the host's LONG_MAX is not.
constexpr off_t LongMax = std::numeric_limits<LONG>::max();
// These bits describe both what an open does and what it shares. Two opens of one file conflict
// when either one's access has a bit the other's share lacks.
constexpr unsigned ReadAccess = 1;
constexpr unsigned WriteAccess = 2;

// What the run time knows of one descriptor. Streams (the standard ones and adopted console
// handles) follow no sharing rules.
struct Descriptor {
  // Stream entries keep device and inode at zero, and the sharing and open-file checks skip them.
  bool stream = false;
  dev_t device = 0;
  ino_t inode = 0;
  unsigned access = 0;
  // The accesses later opens may still have.
  unsigned share = ReadAccess | WriteAccess;
};

// Callers take the lock, not these methods, so a check and the change it guards can run under one
// hold.
class DescriptorTable {
 public:
  // Only the descriptors 0 to 2 that the host has open are registered. A standard descriptor
  // closed at first use stays unknown and fails with EBADF.
  DescriptorTable() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) entries_[fd] = Descriptor{.stream = true, .access = ReadAccess | WriteAccess};
    }
  }

  std::mutex& Lock() { return lock_; }

  // Callers hold the lock for the next three.
  std::optional<Descriptor> Find(int fd) const {
    auto found = entries_.find(fd);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }

  // Example: an open for reading with _SH_DENYWR has access 1 and share 1. A candidate for writing
  // has access 2, and 2 & ~1 is 2, so it conflicts. The test also runs the other way, against the
  // open's own access.
  bool ConflictsWith(const Descriptor& candidate) const {
    for (const auto& [fd, open] : entries_) {
      if (open.stream || open.device != candidate.device || open.inode != candidate.inode) continue;
      if ((candidate.access & ~open.share) != 0 || (open.access & ~candidate.share) != 0) return true;
    }
    return false;
  }

  bool IsOpen(dev_t device, ino_t inode) const {
    for (const auto& [fd, open] : entries_) {
      if (!open.stream && open.device == device && open.inode == inode) return true;
    }
    return false;
  }

  void Set(int fd, const Descriptor& descriptor) { entries_[fd] = descriptor; }
  bool Remove(int fd) { return entries_.erase(fd) != 0; }

  // Counts every key above 2, adopted streams included. A copy onto 0, 1 or 2 is not counted.
  size_t CountFiles() const {
    size_t count = 0;
    for (const auto& [fd, open] : entries_) count += fd > 2 ? 1 : 0;
    return count;
  }

 private:
  std::mutex lock_;
  std::map<int, Descriptor> entries_;
};

DescriptorTable& Table() {
  static DescriptorTable table;
  return table;
}

// _lseek converts this -1 to LONG.
int FailWith(int error) {
  errno = error;
  return -1;
}

std::optional<Descriptor> FindDescriptor(int fd) {
  std::lock_guard guard(Table().Lock());
  return Table().Find(fd);
}

bool IsReadOnlyFile(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// Any other value is refused, which _wsopen_s turns into EINVAL.
bool ShareOf(int shareFlag, unsigned& share) {
  switch (shareFlag) {
    case _SH_DENYNO: share = ReadAccess | WriteAccess; return true;
    case _SH_DENYWR: share = ReadAccess; return true;
    case _SH_DENYRD: share = WriteAccess; return true;
    case _SH_DENYRW: share = 0; return true;
    default: return false;
  }
}

// Sockets count as FIFOs, and anything else, such as a block device, as a regular file. Example: a
// regular file with mode 0644 gives permission 0x180, copied down as 0x30 and 0x6, so the result
// is 0x81B6.
unsigned short ModeOf(const struct stat& info) {
  unsigned short mode = 0;
  if (S_ISDIR(info.st_mode)) {
    mode = _S_IFDIR;
  } else if (S_ISCHR(info.st_mode)) {
    mode = _S_IFCHR;
  } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    mode = _S_IFIFO;
  } else {
    mode = _S_IFREG;
  }
  unsigned short permission = 0;
  if ((info.st_mode & S_IRUSR) != 0) permission |= _S_IREAD;
  if ((info.st_mode & S_IWUSR) != 0) permission |= _S_IWRITE;
  if (S_ISDIR(info.st_mode) || (info.st_mode & S_IXUSR) != 0) permission |= _S_IEXEC;
  return static_cast<unsigned short>(mode | permission | (permission >> 3) | (permission >> 6));
}

// Fails with EOVERFLOW before writing anything when the size exceeds LONG. Inode, owner and group
// stay zero, the link count is 1, and times keep whole seconds.
int FillStatus(const struct stat& info, unsigned int drive, struct _stat64i32* status) {
  if (info.st_size > LongMax) return FailWith(EOVERFLOW);
  *status = {};
  status->st_dev = drive;
  status->st_rdev = drive;
  status->st_mode = ModeOf(info);
  status->st_nlink = 1;
  status->st_size = static_cast<LONG>(info.st_size);
  status->st_atime = info.st_atim.tv_sec;
  status->st_mtime = info.st_mtim.tv_sec;
  status->st_ctime = info.st_ctim.tv_sec;
  return 0;
}

bool EndsWithSeparator(std::u16string_view path) {
  return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

// The trailing separator is judged on the normalized form, where a root like "C:\" is three units
// long, but the stat uses the mapped original path. The drive is the first normalized unit minus
// 'A', so "D:\..." gives 3.
int StatWide(std::u16string_view path, struct _stat64i32* status) {
  PLATFORM_CHECK(status != nullptr, "stat: null status record");
  // Only a root may be named with a separator at its end.
  std::u16string normalized;
  if (!Platform::Win32::NormalizeWindowsPath(path, normalized)) return FailWith(errno);
  if (EndsWithSeparator(path) && normalized.size() > 3) return FailWith(ENOENT);
  std::string host;
  if (!ToHostPath(path, host)) return FailWith(errno);
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return FailWith(RuntimeErrno(errno));
  return FillStatus(info, static_cast<unsigned int>(normalized[0] - u'A'), status);
}

}  // namespace

// The table lock is held from the read-only test through registration, so no other open in the
// process can come between the sharing check and the new entry. _O_NOINHERIT, _O_TEXT and
// _O_BINARY change nothing, since every host open carries O_CLOEXEC. _O_EXCL counts only with
// _O_CREAT.
errno_t _wsopen_s(int* fd, const WCHAR* path, int openFlag, int shareFlag, int permission) {
  PLATFORM_CHECK(fd != nullptr, "_wsopen_s: null descriptor pointer");
  *fd = -1;
  auto refuse = [](int error) {
    errno = error;
    return error;
  };
  constexpr int knownFlags =
      _O_WRONLY | _O_RDWR | _O_APPEND | _O_NOINHERIT | _O_CREAT | _O_TRUNC | _O_EXCL | _O_TEXT | _O_BINARY;
  const int accessMode = openFlag & (_O_WRONLY | _O_RDWR);
  unsigned share = 0;
  if (path == nullptr || (openFlag & ~knownFlags) != 0 || accessMode == (_O_WRONLY | _O_RDWR) ||
      ((openFlag & _O_TEXT) != 0 && (openFlag & _O_BINARY) != 0) || !ShareOf(shareFlag, share)) {
    return refuse(EINVAL);
  }
  const unsigned access = accessMode == _O_RDONLY   ? ReadAccess
                          : accessMode == _O_WRONLY ? WriteAccess
                                                    : ReadAccess | WriteAccess;
  // _O_TRUNC with _O_RDONLY is refused before the file is touched.
  if ((openFlag & _O_TRUNC) != 0 && (access & WriteAccess) == 0) return refuse(EACCES);
  std::string host;
  if (!ToHostPath(path, host)) return refuse(errno);

  int hostFlags = O_CLOEXEC | (accessMode == _O_RDONLY ? O_RDONLY : accessMode == _O_WRONLY ? O_WRONLY : O_RDWR);
  if ((openFlag & _O_APPEND) != 0) hostFlags |= O_APPEND;
  if ((openFlag & _O_CREAT) != 0) hostFlags |= O_CREAT | ((openFlag & _O_EXCL) != 0 ? O_EXCL : 0);
  // 0444 leaves a created file without the write bit, so later opens for writing see it as
  // read-only. The host's umask still applies to both modes.
  const mode_t createMode = (permission & _S_IWRITE) != 0 ? 0666 : 0444;

  std::lock_guard guard(Table().Lock());
  struct stat existing;
  // Only an existing regular file is tested here, so a file this open creates is writable through
  // this descriptor whatever createMode says.
  if ((access & WriteAccess) != 0 && stat(host.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      IsReadOnlyFile(existing)) {
    return refuse(EACCES);
  }
  // Never truncate here: a sharing conflict found below must leave the file as it was.
  const int hostFd = open(host.c_str(), hostFlags, createMode);
  if (hostFd == -1) return refuse(RuntimeErrno(errno));
  struct stat info;
  Descriptor candidate{.access = access, .share = share};
  // The host lets a folder be opened for reading, so folders are refused only after the open.
  if (fstat(hostFd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(hostFd);
    return refuse(EACCES);
  }
  candidate.device = info.st_dev;
  candidate.inode = info.st_ino;
  if (Table().ConflictsWith(candidate)) {
    close(hostFd);
    return refuse(EACCES);
  }
  if ((openFlag & _O_TRUNC) != 0 && ftruncate(hostFd, 0) != 0) {
    const int error = RuntimeErrno(errno);
    close(hostFd);
    return refuse(error);
  }
  Table().Set(hostFd, candidate);
  *fd = hostFd;
  return 0;
}

// Makes one host read, so a short count is possible. Counts above INT_MAX are refused because the
// answer is an int.
int _read(int fd, void* buffer, unsigned int count) {
  if (!FindDescriptor(fd)) return FailWith(EBADF);
  if (count > INT_MAX || (buffer == nullptr && count > 0)) return FailWith(EINVAL);
  ssize_t done = read(fd, buffer, count);
  if (done < 0) return FailWith(RuntimeErrno(errno));
  return static_cast<int>(done);
}

// Loops until every byte is written and retries an interrupted write, so a short host write never
// reaches the caller.
int _write(int fd, const void* buffer, unsigned int count) {
  if (!FindDescriptor(fd)) return FailWith(EBADF);
  if (count > INT_MAX || (buffer == nullptr && count > 0)) return FailWith(EINVAL);
  const auto* bytes = static_cast<const char*>(buffer);
  unsigned int written = 0;
  while (written < count) {
    ssize_t done = write(fd, bytes + written, count - written);
    if (done < 0) {
      if (errno == EINTR) continue;
      return FailWith(RuntimeErrno(errno));
    }
    written += static_cast<unsigned int>(done);
  }
  return static_cast<int>(written);
}

// The base comes from host lseek, and the target is then set absolutely. Example: on a 100-byte
// file, _lseek(fd, -10, SEEK_END) has base 100 and target 90. A pipe reports ESPIPE, which is
// answered as EINVAL.
LONG _lseek(int fd, LONG offset, int origin) {
  if (!FindDescriptor(fd)) return FailWith(EBADF);
  off_t base = 0;
  if (origin == SEEK_CUR) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (origin == SEEK_END) {
    base = lseek(fd, 0, SEEK_END);
  } else if (origin != SEEK_SET) {
    return FailWith(EINVAL);
  }
  if (base < 0) return FailWith(errno == ESPIPE ? EINVAL : RuntimeErrno(errno));
  const off_t target = base + offset;
  // A position the 32-bit answer cannot carry is refused, never wrapped.
  if (target < 0 || target > LongMax) return FailWith(EINVAL);
  if (lseek(fd, target, SEEK_SET) < 0) return FailWith(RuntimeErrno(errno));
  return static_cast<LONG>(target);
}

int _chsize(int fd, LONG size) {
  std::optional<Descriptor> descriptor = FindDescriptor(fd);
  if (!descriptor) return FailWith(EBADF);
  if (size < 0) return FailWith(EINVAL);
  // Streams carry read-write access and pass this test.
  if ((descriptor->access & WriteAccess) == 0) return FailWith(EACCES);
  if (ftruncate(fd, size) != 0) return FailWith(RuntimeErrno(errno));
  return 0;
}

// The entry is removed under the lock, and the host descriptor is closed after the lock is
// released. An unknown number closes nothing. The host close's result is not examined.
int _close(int fd) {
  {
    std::lock_guard guard(Table().Lock());
    if (!Table().Remove(fd)) return FailWith(EBADF);
  }
  close(fd);
  return 0;
}

int _commit(int fd) {
  if (!FindDescriptor(fd)) return FailWith(EBADF);
  if (fsync(fd) != 0) return FailWith(RuntimeErrno(errno));
  return 0;
}

// lstat examines a link itself. The lock spans the open-file check and the unlink, so no open can
// register the file in between.
int _wunlink(const WCHAR* path) {
  if (path == nullptr) return FailWith(EINVAL);
  std::string host;
  if (!ToHostPath(path, host)) return FailWith(errno);
  std::lock_guard guard(Table().Lock());
  struct stat info;
  if (lstat(host.c_str(), &info) != 0) return FailWith(RuntimeErrno(errno));
  if (S_ISDIR(info.st_mode) || IsReadOnlyFile(info) || Table().IsOpen(info.st_dev, info.st_ino)) {
    return FailWith(EACCES);
  }
  if (unlink(host.c_str()) != 0) return FailWith(RuntimeErrno(errno));
  return 0;
}

// Only the write bit is tested against the file, so modes 0 and 4 succeed for any path that stat
// finds.
int _waccess(const WCHAR* path, int mode) {
  if (path == nullptr || (mode & ~6) != 0) return FailWith(EINVAL);
  std::string host;
  if (!ToHostPath(path, host)) return FailWith(errno);
  struct stat info;
  if (stat(host.c_str(), &info) != 0) return FailWith(RuntimeErrno(errno));
  if ((mode & 2) != 0 && IsReadOnlyFile(info)) return FailWith(EACCES);
  return 0;
}

int _fstat64i32(int fd, struct _stat64i32* status) {
  PLATFORM_CHECK(status != nullptr, "_fstat64i32: null status record");
  if (!FindDescriptor(fd)) return FailWith(EBADF);
  struct stat info;
  if (fstat(fd, &info) != 0) return FailWith(RuntimeErrno(errno));
  return FillStatus(info, 0, status);
}

int _stat64i32(const char* path, struct _stat64i32* status) {
  if (path == nullptr) return FailWith(EINVAL);
  return StatWide(Platform::ToUtf16(path), status);
}

int _wstat64i32(const WCHAR* path, struct _stat64i32* status) {
  if (path == nullptr) return FailWith(EINVAL);
  return StatWide(path, status);
}

// The target takes a copy of the source's entry, replacing any entry it had, and host dup2 closes
// the target first if it is open.
int _dup2(int fdFrom, int fdTo) {
  std::lock_guard guard(Table().Lock());
  std::optional<Descriptor> from = Table().Find(fdFrom);
  if (!from || fdTo < 0) return FailWith(EBADF);
  if (dup2(fdFrom, fdTo) == -1) return FailWith(RuntimeErrno(errno));
  Table().Set(fdTo, *from);
  return 0;
}

namespace {

BOOL FailMove(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The folder holding a host path, synchronised so that a rename inside it is durable.
bool SyncFolderOf(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd == -1) return false;
  const bool synced = fsync(folderFd) == 0;
  close(folderFd);
  return synced;
}

}  // namespace

// MOVEFILE_COPY_ALLOWED is accepted, but only rename is tried. lstat makes a link move or be
// replaced itself. The lock covers the checks and the rename.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  constexpr DWORD knownFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  if (existingFileName == nullptr || newFileName == nullptr || (flags & ~knownFlags) != 0) {
    return FailMove(ERROR_INVALID_PARAMETER);
  }
  std::string source;
  std::string target;
  if (!ToHostPath(existingFileName, source) || !ToHostPath(newFileName, target)) {
    return FailMove(Platform::Win32::Win32ErrorOfErrno(errno));
  }
  std::lock_guard guard(Table().Lock());
  struct stat sourceInfo;
  if (lstat(source.c_str(), &sourceInfo) != 0) {
    return FailMove(Platform::Win32::Win32ErrorOfErrno(RuntimeErrno(errno)));
  }
  if (Table().IsOpen(sourceInfo.st_dev, sourceInfo.st_ino)) return FailMove(ERROR_SHARING_VIOLATION);
  struct stat targetInfo;
  if (lstat(target.c_str(), &targetInfo) == 0) {
    // A target that is the same file as the source skips the replace checks, and rename then
    // leaves both names in place.
    const bool sameFile = targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino;
    if (!sameFile) {
      if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailMove(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(targetInfo.st_mode) || S_ISDIR(sourceInfo.st_mode) || IsReadOnlyFile(targetInfo)) {
        return FailMove(ERROR_ACCESS_DENIED);
      }
      if (Table().IsOpen(targetInfo.st_dev, targetInfo.st_ino)) return FailMove(ERROR_SHARING_VIOLATION);
    }
  } else if (errno != ENOENT) {
    return FailMove(Platform::Win32::Win32ErrorOfErrno(RuntimeErrno(errno)));
  }
  if (rename(source.c_str(), target.c_str()) != 0) {
    const int error = RuntimeErrno(errno);
    // The source was just found, so ENOENT here means the new name's folder is missing.
    return FailMove(error == ENOENT ? ERROR_PATH_NOT_FOUND : Platform::Win32::Win32ErrorOfErrno(error));
  }
  // The rename has already happened when this sync fails.
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0 && !SyncFolderOf(target)) {
    return FailMove(Platform::Win32::Win32ErrorOfErrno(RuntimeErrno(errno)));
  }
  return TRUE;
}

namespace Platform::Win32 {

size_t OpenDescriptorCount() {
  std::lock_guard guard(Table().Lock());
  return Table().CountFiles();
}

// The descriptor is registered as a stream, so the sharing, unlink and rename checks ignore it,
// and any entry already under that number is replaced.
int AdoptHostDescriptor(int hostFd) {
  if (hostFd < 0 || fcntl(hostFd, F_GETFD) == -1) return FailWith(EBADF);
  std::lock_guard guard(Table().Lock());
  Table().Set(hostFd, Descriptor{.stream = true, .access = ReadAccess | WriteAccess});
  return hostFd;
}

bool IsRuntimeDescriptor(int fd) { return FindDescriptor(fd).has_value(); }

}  // namespace Platform::Win32
