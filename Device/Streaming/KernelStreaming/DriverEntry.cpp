/*
 * Sets up the driver. DriverEntry first copies the registry path into a static buffer, then hands
 * KS a device descriptor. That descriptor sends every Plug and Play and power dispatch to
 * KsDeviceContext and lists the control filter as the only static filter. When initialisation
 * succeeds, DriverUnload is put in front of the unload routine KS installed and calls it once.
 */
#include "Device/Streaming/KernelStreaming/DriverEntry.h"

#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include <cstring>

namespace {

// 256 WCHARs; it holds the terminated copy, or an empty string.
WCHAR registryPathCopy[RegistryPathCopyUnits];
PDRIVER_UNLOAD savedKsUnload = nullptr;

const KSDEVICE_DISPATCH deviceDispatch = {
    KsDeviceContext::DispatchAdd,
    KsDeviceContext::DispatchStart,
    KsDeviceContext::DispatchPostStart,
    KsDeviceContext::DispatchQueryStop,
    KsDeviceContext::DispatchCancelStop,
    KsDeviceContext::DispatchStop,
    KsDeviceContext::DispatchQueryRemove,
    KsDeviceContext::DispatchCancelRemove,
    KsDeviceContext::DispatchRemove,
    KsDeviceContext::DispatchQueryCapabilities,
    KsDeviceContext::DispatchSurpriseRemoval,
    KsDeviceContext::DispatchQueryPower,
    KsDeviceContext::DispatchSetPower,
    nullptr,  // QueryInterface
};

// The control filter is the one static filter; audio and MIDI factories are made at run time.
const KSFILTER_DESCRIPTOR* const staticFilters[] = {&ControlFilterDescriptor()};
// Dispatch table, one static filter descriptor with its list, the descriptor version, and flags of
// 0.
const KSDEVICE_DESCRIPTOR deviceDescriptor = {&deviceDispatch, 1, staticFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

void CopyRegistryPath(PCUNICODE_STRING registryPath) {
  // Zeroing first means a null or too-long path leaves an empty string instead of an earlier copy.
  std::memset(registryPathCopy, 0, sizeof(registryPathCopy));
  if (registryPath == nullptr || registryPath->Buffer == nullptr) return;
  if (registryPath->Length > RegistryPathCopyMaxBytes) return;
  std::memcpy(registryPathCopy, registryPath->Buffer, registryPath->Length);
  // Length is in bytes. A 254-byte path is 127 characters, so the terminator goes at index 127,
  // well inside the 256 units.
  registryPathCopy[registryPath->Length / sizeof(WCHAR)] = 0;
}

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
  CopyRegistryPath(registryPath);
  NTSTATUS status = KsInitializeDriver(driverObject, registryPath, &deviceDescriptor);
  if (NT_SUCCESS(status)) {
    // KS's unload routine is saved before being replaced. If initialisation fails, DriverUnload is
    // never installed and nothing is saved.
    savedKsUnload = driverObject->DriverUnload;
    driverObject->DriverUnload = DriverUnload;
  }
  return status;
}

void DriverUnload(PDRIVER_OBJECT driverObject) {
  // The pointer is cleared before the call, so a second DriverUnload does nothing.
  if (savedKsUnload == nullptr) return;
  PDRIVER_UNLOAD unload = savedKsUnload;
  savedKsUnload = nullptr;
  unload(driverObject);
}

PCWSTR GetRegistryPathCopy() { return registryPathCopy; }

const KSDEVICE_DESCRIPTOR& KestrelDeviceDescriptor() { return deviceDescriptor; }
