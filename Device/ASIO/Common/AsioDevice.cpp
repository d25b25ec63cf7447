#include "Device/ASIO/Common/AsioDevice.h"

#include <thread>

namespace KestrelAsio {

AsioDevice::AsioDevice(const WCHAR* libraryPath) : library(libraryPath) {}

AsioDevice::~AsioDevice() { Close(); }

bool AsioDevice::OpenPath() {
  Close();
  // A request still in flight on the old handle closes it when it ends; it is short and synchronous.
  while (HasHandle()) std::this_thread::yield();
  const HANDLE opened = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  useCount_.store(1);
  held_.store(true);
  handle_.store(opened);
  return true;
}

void AsioDevice::Close() {
  const HANDLE handle = handle_.load();
  if (handle == INVALID_HANDLE_VALUE || !held_.exchange(false)) return;
  Drop(handle);
}

bool AsioDevice::Drop(HANDLE handle) {
  if (--useCount_ != 0) return false;
  HANDLE expected = handle;
  handle_.compare_exchange_strong(expected, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  return true;
}

bool AsioDevice::Request(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size, const ULONG* index) {
  const HANDLE handle = handle_.load();
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A count already at 0 is a handle being closed: it takes no new request.
  LONG count = useCount_.load();
  do {
    if (count <= 0) return false;
  } while (!useCount_.compare_exchange_weak(count, count + 1));
  // The slot was closed and opened again between the two reads: the count is the new handle's.
  if (handle_.load() != handle) {
    Drop(handle_.load());
    return false;
  }
  DeviceIndexedRequest request{set, id, flags, index != nullptr ? *index : 0, 0};
  const DWORD requestSize = index != nullptr ? sizeof(DeviceIndexedRequest) : sizeof(KSPROPERTY);
  DWORD returned = 0;
  const BOOL succeeded =
      DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, requestSize, data, size, &returned, nullptr);
  const bool closed = Drop(handle);
  return succeeded != FALSE && !closed;
}

}  // namespace KestrelAsio
