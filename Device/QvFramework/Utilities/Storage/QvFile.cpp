/*
 * Implements the shared-descriptor file and the path helpers over the run time's low-level calls
 * and the Win32 search and folder functions. Open builds the path and stores one descriptor in a
 * reference-counted holder that copies share. Read, Write, Seek, Trunc and GetLength all go
 * through Descriptor(), and Close closes it only for the last owner. The static helpers work on
 * path text alone, apart from the status checks, which ask the file system.
 */
#include "Device/QvFramework/Utilities/Storage/QvFile.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Objects/Handles.h"

#include <algorithm>

namespace Qv {
namespace {

using String = File::String;

const String Separator(u"\\");

// Whether the path names something, and its attributes: the entry a search for the path itself
// finds, as MFC's file status finds it. A path holding wildcards names nothing.
bool FindStatus(const String& path, DWORD& attributes) {
  const WCHAR* text = path.GetCString();
  // Without this check FindFirstFileW would treat the path as a pattern and report whatever entry
  // matched first.
  if (path.IsEmpty() ||
      std::any_of(text, text + path.GetLength(), [](WCHAR unit) { return unit == u'*' || unit == u'?'; })) {
    return false;
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(text, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  // Only the first entry's attributes are used, so the search is closed at once.
  FindClose(search);
  attributes = data.dwFileAttributes;
  return true;
}

LONG LastIndexOf(const String& text, WCHAR unit) {
  const WCHAR* begin = text.GetCString();
  // Scans from the end; empty text starts at -1 and answers -1 at once.
  for (LONG at = static_cast<LONG>(text.GetLength()) - 1; at >= 0; --at) {
    if (begin[at] == unit) return at;
  }
  return -1;
}

}  // namespace

File::File() = default;

File::File(const String& folder, const String& name, ULONG flags) : m_flags(flags) { Open(folder, name, flags); }

File::~File() { Close(); }

QVRESULT File::Open(const String& folder, const String& name, ULONG flags) {
  // An open file keeps its name, path and flags.
  if (m_descriptor) return S_FALSE;
  m_name = name;
  if (!name.IsEmpty()) {
    // The folder is joined without looking at its end, unlike JoinPath: "C:\Data" and "a.ini" give
    // "C:\Data\a.ini".
    m_path = folder + Separator + name;
  } else {
    if (folder.IsEmpty()) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : invalid pathname : Qv::File::Open"));
    m_path = folder;
  }
  m_flags = flags;
  // _O_TRUNC is never set, so existing contents stay. Without FlagCreate a missing file is
  // refused; with FlagCreate and FlagExclusive an existing one is.
  int mode = _O_BINARY | ((flags & FlagReadWrite) != 0 ? _O_RDWR : _O_RDONLY);
  if ((flags & FlagCreate) != 0) mode |= _O_CREAT | ((flags & FlagExclusive) != 0 ? _O_EXCL : 0);
  int fd = -1;
  // On refusal m_descriptor stays null, but m_name, m_path and m_flags already hold the new
  // values.
  if (_wsopen_s(&fd, m_path.GetCString(), mode, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return E_FAIL;
  RCPtr<LHolder<int>> descriptor(new LHolder<int>());
  descriptor->GetValue() = fd;
  m_descriptor = descriptor;
  return S_OK;
}

QVRESULT File::Close() {
  if (!m_descriptor) return S_OK;
  // Only the last owner closes; an earlier one just lets go of its share.
  if (m_descriptor->GetRefCount() == 1) {
    _close(m_descriptor->GetValue());
    // Removal uses this copy's path and flags.
    if ((m_flags & FlagDeleteOnClose) != 0) _wunlink(m_path.GetCString());
  }
  // Dropping the pointer releases this copy's reference.
  m_descriptor = nullptr;
  return S_OK;
}

int File::Read(void* buffer, int size, int offset) {
  const int fd = Descriptor();
  // Comparing the returned position with offset catches the -1 failure as well as any other
  // position.
  if (offset != -1 && _lseek(fd, offset, SEEK_SET) != offset) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : lseek : Qv::File::Read"));
  }
  // 0 at the end of the file is a normal result, not an error.
  const int count = _read(fd, buffer, static_cast<unsigned int>(size));
  if (count == -1) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : read : Qv::File::Read"));
  return count;
}

int File::Write(const void* data, int size, int offset) {
  // The flag is checked before the descriptor, so a read-only file raises even when it is closed.
  if ((m_flags & FlagReadWrite) == 0)
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : file is read only : Qv::File::Write"));
  const int fd = Descriptor();
  if (offset != -1 && _lseek(fd, offset, SEEK_SET) != offset) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : lseek : Qv::File::Write"));
  }
  const int count = _write(fd, data, static_cast<unsigned int>(size));
  if (count == -1) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : write : Qv::File::Write"));
  return count;
}

// Unlike Read and Write, a failure comes back as -1 and raises nothing.
LONG File::Seek(int offset, int whence) { return _lseek(Descriptor(), offset, whence); }

QVRESULT File::Trunc(int size) {
  if ((m_flags & FlagReadWrite) == 0)
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : file is read only : Qv::File::Trunc"));
  if (_chsize(Descriptor(), size) == -1)
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : ftruncate : Qv::File::Trunc"));
  return S_OK;
}

LONG File::GetLength() const {
  if (!m_descriptor) return 0;
  struct _stat64i32 status;
  if (_fstat64i32(Descriptor(), &status) == -1)
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : fstat : Qv::File::GetLength"));
  return status.st_size;
}

String File::MakeValidFileName(const String& name) {
  String valid = name;
  // "a/b:c" becomes "a_b_c".
  valid.ReplaceAny(u"\\/:*?\"<>|&;,^()", u'_');
  return valid;
}

String File::GetFileName(const String& path) {
  const LONG last = std::max(LastIndexOf(path, u'\\'), LastIndexOf(path, u'/'));
  // "C:\Dir\f.txt" gives "f.txt"; "C:\Dir\" is returned whole.
  if (last < 0 || last + 1 == static_cast<LONG>(path.GetLength())) return path;
  return path.SubstringFrom(last + 1);
}

String File::GetDirectory(const String& path) {
  const LONG last = LastIndexOf(path, u'\\');
  // "C:\Dir\f.txt" gives "C:\Dir"; "a/b" is returned whole.
  return last < 0 ? path : path.Substring(0, static_cast<ULONG>(last));
}

String File::RemoveExtension(const String& path) {
  const LONG last = LastIndexOf(path, u'.');
  // "a.tar.gz" gives "a.tar"; ".ini" stays as it is because its dot is at index 0.
  return last <= 0 ? path : path.Substring(0, static_cast<ULONG>(last));
}

bool File::EndsWithSeparator(const String& path) { return path.EndsWith(Separator); }

String File::JoinPath(const String& folder, const String& name) {
  if (folder.IsEmpty()) return name;
  if (folder.EndsWith(Separator) || folder.EndsWith(String(u"/"))) return folder + name;
  return folder + Separator + name;
}

String File::GetLongPath(const String& path) {
  WCHAR buffer[MAX_PATH];
  // When the buffer is too small, the call answers the size it needs, including the terminator, so
  // a length of MAX_PATH or more means the buffer was too small.
  const DWORD length = GetLongPathNameW(path.GetCString(), buffer, MAX_PATH);
  // A missing path, or one longer than the buffer, has no long form to give.
  if (length == 0 || length >= MAX_PATH) return path;
  return String(buffer);
}

bool File::IsFile(const String& path) {
  DWORD attributes = 0;
  return FindStatus(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool File::IsDirectory(const String& path) {
  StringT<char, WCHAR> narrow = path.ToNarrow();
  const ULONG length = narrow.GetLength();
  const char* text = narrow.GetCString();
  // A drive root keeps its separator: "D:" alone names the drive's current folder.
  if (length > 0 && text[length - 1] == '\\' && !(length == 3 && text[1] == ':')) {
    // "C:\Dir\" is checked as "C:\Dir", while "C:\" is checked unchanged.
    narrow = narrow.Substring(0, length - 1);
  }
  struct _stat64i32 status;
  return _stat64i32(narrow.GetCString(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

QVRESULT File::CreateDirectoryChain(const String& path) {
  DWORD attributes = 0;
  // An existing path creates nothing: a folder answers S_FALSE, a file answers E_FAIL.
  if (FindStatus(path, attributes)) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? S_FALSE : E_FAIL;
  const WCHAR* text = path.GetCString();
  // Each prefix ending before a separator is created in turn: "C:\A\B" tries "C:" and "C:\A", and
  // the full path is made after the loop. Starting at 1 skips a leading separator, and failures
  // for prefixes that exist are ignored.
  for (ULONG at = 1; at < path.GetLength(); ++at) {
    if (text[at] == u'\\' || text[at] == u'/') CreateDirectoryW(path.Substring(0, at).GetCString(), nullptr);
  }
  CreateDirectoryW(text, nullptr);
  // Success is judged by whether the path exists afterwards, not by what CreateDirectoryW
  // returned.
  return _waccess(text, 0) == 0 ? S_OK : E_FAIL;
}

QVRESULT File::ListDirectory(const String& folder, const String& pattern, StringArrayT<WCHAR, char>& files) {
  files.RemoveAll();
  if (!IsDirectory(folder)) return E_NOTIMPL;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + Separator + pattern).GetCString(), &data);
  // A search that finds nothing, or fails to start, answers 0 files.
  if (search == INVALID_HANDLE_VALUE) return static_cast<QVRESULT>(files.GetCount());
  do {
    // Folders, including "." and "..", are skipped.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) files.Add(folder + Separator + String(data.cFileName));
  } while (FindNextFileW(search, &data));
  // The error is read before FindClose, which could replace it.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != static_cast<DWORD>(ERROR_NO_MORE_FILES)) return E_FAIL;
  return static_cast<QVRESULT>(files.GetCount());
}

}  // namespace Qv
