// One slot of the driver's device table: the open handle of a device's control filter, the use
// count that decides who closes it, the device's descriptor, path and id, and the slot's binding of
// the device-control library.
//
// The handle is guarded only by the use count: 1 while the slot holds it open, plus one per
// request in flight. Whoever brings the count to 0 closes that handle, so a request in flight keeps
// its handle alive while another thread closes the slot, and a slot is opened again only once the
// old handle is gone (a request's late decrement can never close a newer handle).
#pragma once

#include <atomic>

#include "Device/ASIO/Common/DriverKey.h"
#include "Device/ASIO/Common/Qdci.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Platform/Ks/KsUser.h"

namespace KestrelAsio {

class AsioDevice {
 public:
  // The binding loads the library at `libraryPath`.
  explicit AsioDevice(const WCHAR* libraryPath);
  // Closes a handle the slot still holds.
  ~AsioDevice();
  AsioDevice(const AsioDevice&) = delete;
  AsioDevice& operator=(const AsioDevice&) = delete;

  // Opens the control filter at the device path (read and write, no sharing) once any old handle
  // is gone; the slot then holds it with a use count of 1. False when the open fails.
  bool OpenPath();
  // Lets go of the slot's own hold; the handle closes now, or when the last request in flight ends.
  void Close();
  bool HasHandle() const { return handle_.load() != INVALID_HANDLE_VALUE; }

  // One property request on the slot's handle, synchronously. Not sent when the slot has no handle;
  // false when not sent, refused, or when the slot was closed meanwhile (this request then closes the
  // handle). `index` sends the 32-byte request of the indexed ids.
  bool Request(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size, const ULONG* index = nullptr);
  bool Get(const GUID& set, ULONG id, void* data, ULONG size, const ULONG* index = nullptr) {
    return Request(set, id, KSPROPERTY_TYPE_GET, data, size, index);
  }
  bool Set(const GUID& set, ULONG id, void* data, ULONG size) {
    return Request(set, id, KSPROPERTY_TYPE_SET, data, size);
  }
  // A SET whose data the kernel does not read: a u32 1.
  bool Set(const GUID& set, ULONG id) {
    ULONG one = 1;
    return Set(set, id, &one, sizeof(one));
  }

  // 1 while the device is in use.
  std::atomic<LONG> open{0};
  DeviceDescriptor descriptor{};
  // The control filter's interface path, from "LastPath".
  char path[PathCapacity] = {};
  QDCI::VariantBase deviceId;
  QDCI::LinkbayInterface library;
  // Set once QDCI_ConnectDevice took the slot's device; the slot disconnects it before it goes.
  bool connected = false;

 private:
  // Drops one hold of `handle`; the last closes it, empties the slot and answers true.
  bool Drop(HANDLE handle);

  std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
  std::atomic<LONG> useCount_{0};
  // Whether the slot's own hold (the 1 of an open slot) is still in the count.
  std::atomic<bool> held_{false};
};

}  // namespace KestrelAsio
