/*
 * Wraps a global memory block, whose size is read once at creation, as a stream. Reads and writes
 * go through Transfer, which locks the block only for the copy and moves a 64-bit position by what
 * was copied. Seek only moves that position, which may pass the end. The stream starts with one
 * reference; with deleteOnRelease, the last Release frees the block along with the stream.
 */
#include "Platform/Com/Stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

class GlobalMemoryStream final : public IStream {
 public:
  GlobalMemoryStream(HGLOBAL memory, SIZE_T size, bool deleteOnRelease)
      : m_memory(memory), m_size(size), m_deleteOnRelease(deleteOnRelease) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  ULONG AddRef() override { return ++m_references; }

  ULONG Release() override {
    const ULONG left = --m_references;
    if (left == 0) {
      if (m_deleteOnRelease) GlobalFree(m_memory);
      delete this;
    }
    return left;
  }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    return Transfer(count, read, [buffer](BYTE* at, ULONG bytes) { std::memcpy(buffer, at, bytes); });
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    const HRESULT result = Transfer(count, &done, [buffer](BYTE* at, ULONG bytes) { std::memcpy(at, buffer, bytes); });
    if (written != nullptr) *written = done;
    if (FAILED(result)) return result;
    // A write that reaches the end copies what fits and reports that count in *written, yet fails
    // as a whole. A write at or past the end copies nothing.
    return done < count ? STG_E_MEDIUMFULL : S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(m_size);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG position = 0;
    // base + move may neither overflow nor fall before 0, and on failure m_position is untouched.
    // For example, a move of -5 from position 4 relative to the current position is refused.
    if (__builtin_add_overflow(base, move.QuadPart, &position) || position < 0) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<ULONGLONG>(position);
    if (newPosition != nullptr) newPosition->QuadPart = m_position;
    return S_OK;
  }

 private:
  // Runs `copy` on the bytes from the position on that the block holds, at most `count`.
  template <class Copy>
  HRESULT Transfer(ULONG count, ULONG* done, Copy copy) {
    // The bytes left from the position, capped at count. With m_size 10, m_position 8 and count 5
    // this is 2. At or past the end it is 0, which succeeds without locking.
    const ULONG bytes = m_position >= m_size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(count, m_size - m_position));
    if (done != nullptr) *done = bytes;
    if (bytes == 0) return S_OK;
    auto* data = static_cast<BYTE*>(GlobalLock(m_memory));
    if (data == nullptr) {
      // The count already stored is taken back, since nothing was copied.
      if (done != nullptr) *done = 0;
      return STG_E_INVALIDFUNCTION;
    }
    copy(data + m_position, bytes);
    GlobalUnlock(m_memory);
    m_position += bytes;
    return S_OK;
  }

  HGLOBAL m_memory;
  ULONGLONG m_size;
  bool m_deleteOnRelease;
  std::atomic<ULONG> m_references{1};
  ULONGLONG m_position = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  if (memory == nullptr) return E_INVALIDARG;
  // GlobalSize answers 0 both for an empty block and on failure, and clearing the last error first
  // tells the two apart. An empty block gets a stream with no bytes.
  SetLastError(ERROR_SUCCESS);
  const SIZE_T size = GlobalSize(memory);
  if (size == 0 && GetLastError() == ERROR_INVALID_HANDLE) return E_INVALIDARG;
  *stream = new (std::nothrow) GlobalMemoryStream(memory, size, deleteOnRelease != FALSE);
  return *stream == nullptr ? E_OUTOFMEMORY : S_OK;
}
