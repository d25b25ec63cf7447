#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Modules/Resources.h"

#include <cstring>

namespace Qv {
namespace {

using WideString = StringT<WCHAR, char>;

const WideString ResourcePrefix(u"::");

// A file opened for reading with its size, closed when it goes. The file is read through the run
// time's descriptor calls, as its byte stream reads it: no newline translation, shared with
// readers and writers.
class InputFile {
 public:
  explicit InputFile(const WideString& path) {
    if (_wsopen_s(&m_fd, path.GetCString(), _O_RDONLY | _O_BINARY, _SH_DENYNO, _S_IREAD) != 0) return;
    m_size = _lseek(m_fd, 0, SEEK_END);
    if (_lseek(m_fd, 0, SEEK_SET) != 0) m_size = -1;
  }
  ~InputFile() {
    if (m_fd != -1) _close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return m_fd != -1 && m_size >= 0; }
  ULONG Size() const { return static_cast<ULONG>(m_size); }

  // Reads exactly size bytes; false when the file gives fewer.
  bool ReadAll(void* target, ULONG size) {
    auto* bytes = static_cast<unsigned char*>(target);
    ULONG done = 0;
    while (done < size) {
      const int count = _read(m_fd, bytes + done, size - done);
      if (count <= 0) return false;
      done += static_cast<ULONG>(count);
    }
    return true;
  }

 private:
  int m_fd = -1;
  LONG m_size = -1;
};

bool FileExists(const WideString& path) { return _waccess(path.GetCString(), 0) == 0; }

// Fills out through the two branches: copy(data, size) for a resource, read(file) for a file.
template <class CopyResource, class ReadFile>
QVRESULT Load(const WideString& location, const WideString& type, CopyResource copy, ReadFile read) {
  if (location.StartsWith(ResourcePrefix)) {
    const void* data = nullptr;
    ULONG size = 0;
    if (FindResourceData(ResourceNameOf(location), type, data, size) != S_OK) return E_FAIL;
    return copy(data, size);
  }
  if (!FileExists(location)) return E_FAIL;
  InputFile file(location);
  if (!file.IsOpen()) return E_FAIL;
  return read(file);
}

// Frees the record's block and makes a new one of size bytes; false (null handle) when none can be
// had.
bool Reallocate(GlobalMemoryBlock& out, ULONG size) {
  if (out.handle != nullptr) {
    GlobalUnlock(out.handle);
    GlobalFree(out.handle);
  }
  out.handle = GlobalAlloc(GMEM_MOVEABLE, size);
  out.size = out.handle != nullptr ? size : 0;
  return out.handle != nullptr;
}

}  // namespace

WideString ResourceNameOf(const WideString& location) {
  WideString name = location.SubstringFrom(2).ToUpper();
  name.ReplaceAny(u". ", u'_');
  return name;
}

QVRESULT FindResourceData(const WideString& resourceName, const WideString& type, const void*& data, ULONG& size) {
  const HMODULE instance = GetInstanceHandle();
  HRSRC resource = FindResourceW(instance, resourceName.GetCString(), type.GetCString());
  if (resource == nullptr) return E_FAIL;
  const DWORD length = SizeofResource(instance, resource);
  if (length == 0) return E_FAIL;
  HGLOBAL loaded = LoadResource(instance, resource);
  if (loaded == nullptr) return E_FAIL;
  const void* locked = LockResource(loaded);
  if (locked == nullptr) return E_FAIL;
  data = locked;
  size = length;
  return S_OK;
}

QVRESULT LoadFileOrResource(const WideString& location, const WideString& type, std::vector<unsigned char>& out,
                            size_t maxBytes) {
  return Load(
      location, type,
      [&](const void* data, ULONG size) {
        if (size > maxBytes) return E_OUTOFMEMORY;
        out.resize(size);
        std::memcpy(out.data(), data, size);
        return S_OK;
      },
      [&](InputFile& file) {
        if (file.Size() > maxBytes) return E_OUTOFMEMORY;
        out.resize(file.Size());
        return file.ReadAll(out.data(), file.Size()) ? S_OK : E_FAIL;
      });
}

QVRESULT LoadFileOrResourceToGlobal(const WideString& location, const WideString& type, GlobalMemoryBlock& out) {
  return Load(
      location, type,
      [&](const void* data, ULONG size) {
        if (!Reallocate(out, size)) return E_FAIL;
        std::memcpy(GlobalLock(out.handle), data, size);
        GlobalUnlock(out.handle);
        return S_OK;
      },
      [&](InputFile& file) {
        if (!Reallocate(out, file.Size())) return E_FAIL;
        // A block of 0 bytes locks to null and has nothing to read.
        const bool read = file.Size() == 0 || file.ReadAll(GlobalLock(out.handle), file.Size());
        if (file.Size() > 0) GlobalUnlock(out.handle);
        return read ? S_OK : E_FAIL;
      });
}

}  // namespace Qv
