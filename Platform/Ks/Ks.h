// Kernel streaming (ks.sys, AVStream) at device level: the device descriptor and dispatch table a
// minidriver hands to KsInitializeDriver, the KSDEVICE that KS creates for each device it adds, the
// device mutex, and object bags. KS calls the dispatch routines when the stand-in's Plug and Play
// manager (PnpManager.h) plugs, stops, removes or powers a device.
//
// Covers KsInitializeDriver, KsNullDriverUnload, KsAddDevice, KsGetDeviceForDeviceObject,
// KsAcquireDevice/KsReleaseDevice, KsAddItemToObjectBag and the static filter descriptors of a
// device descriptor. Filter factories, filters, pins and automation are KsFilter.h; cancelable
// queues of pending requests are KsIrpQueue.h.
//
// Static filters: KS makes a factory for each static filter descriptor of every device it adds
// (after the Add dispatch succeeded), registers one interface per category with the descriptor's
// ReferenceGuid as reference string (braced, upper case: "{56741447-...}"; none without a
// ReferenceGuid), enables the interfaces once Start succeeded and disables them when the device is
// stopped or surprise-removed.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Ks/DevicePnp.h"

struct KSDEVICE;
using PKSDEVICE = KSDEVICE*;
struct KSDEVICE_DESCRIPTOR;
struct KSFILTER_DESCRIPTOR;

using KSOBJECT_BAG = PVOID;
using PFNKSFREE = void (*)(PVOID data);

using PFNKSDEVICECREATE = NTSTATUS (*)(PKSDEVICE device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translatedResourceList,
                                         PCM_RESOURCE_LIST untranslatedResourceList);
using PFNKSDEVICE = NTSTATUS (*)(PKSDEVICE device);
using PFNKSDEVICEIRP = NTSTATUS (*)(PKSDEVICE device, PIRP irp);
using PFNKSDEVICEIRPVOID = void (*)(PKSDEVICE device, PIRP irp);
using PFNKSDEVICEQUERYCAPABILITIES = NTSTATUS (*)(PKSDEVICE device, PIRP irp, PDEVICE_CAPABILITIES capabilities);
using PFNKSDEVICEQUERYPOWER = NTSTATUS (*)(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo,
                                           DEVICE_POWER_STATE deviceFrom, SYSTEM_POWER_STATE systemTo,
                                           SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
using PFNKSDEVICESETPOWER = void (*)(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

struct KSDEVICE_DISPATCH {
  PFNKSDEVICECREATE Add;
  PFNKSDEVICEPNPSTART Start;
  PFNKSDEVICE PostStart;
  PFNKSDEVICEIRP QueryStop;
  PFNKSDEVICEIRPVOID CancelStop;
  PFNKSDEVICEIRPVOID Stop;
  PFNKSDEVICEIRP QueryRemove;
  PFNKSDEVICEIRPVOID CancelRemove;
  PFNKSDEVICEIRPVOID Remove;
  PFNKSDEVICEQUERYCAPABILITIES QueryCapabilities;
  PFNKSDEVICEIRPVOID SurpriseRemoval;
  PFNKSDEVICEQUERYPOWER QueryPower;
  PFNKSDEVICESETPOWER SetPower;
  PFNKSDEVICEIRP QueryInterface;
};

inline constexpr ULONG KSDEVICE_DESCRIPTOR_VERSION = 0x100;

struct KSDEVICE_DESCRIPTOR {
  const KSDEVICE_DISPATCH* Dispatch;
  ULONG FilterDescriptorsCount;
  const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
  ULONG Version;
  ULONG Flags;
};

struct KSDEVICE {
  const KSDEVICE_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;  // emptied, every item freed, when KS deletes the device
  PVOID Context;
  PDEVICE_OBJECT FunctionalDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  PDEVICE_OBJECT NextDeviceObject;
  BOOLEAN Started;  // set by KS once the Start dispatch succeeded, cleared once Stop ran
  SYSTEM_POWER_STATE SystemPowerState;
  DEVICE_POWER_STATE DevicePowerState;
};

// Keeps the descriptor (borrowed: it must outlive the driver) for the devices KsAddDevice adds, makes
// KsAddDevice the driver's add-device routine and KsNullDriverUnload its unload routine.
// STATUS_INVALID_PARAMETER for a descriptor of another version, or with a filter descriptor count
// but no list.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPathName,
                            const KSDEVICE_DESCRIPTOR* descriptor);
// The unload routine KsInitializeDriver installs: KS forgets the driver's descriptor.
void KsNullDriverUnload(PDRIVER_OBJECT driverObject);
// Creates the functional device object, attaches it to the top of `physicalDeviceObject`'s stack
// (the device it lands on is the KSDEVICE's NextDeviceObject) and calls the Add dispatch, then makes
// the factories of the static filter descriptors. When Add or a factory fails the device is
// detached and deleted again (its bag freed) and the status returned.
NTSTATUS KsAddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
// Null for a device object that is not a KS functional device object.
PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject);

// The device mutex: recursive, PASSIVE_LEVEL only. Object bags of the device are changed under it.
void KsAcquireDevice(PKSDEVICE device);
void KsReleaseDevice(PKSDEVICE device);

// Adds `item` to the bag; when the bag goes, `free` is called with it (ExFreePool when null). The
// caller holds the device mutex, or for a filter's or pin's bag the filter's control mutex.
// STATUS_INSUFFICIENT_RESOURCES when the bag's entry (pool tag "KSbg") cannot be allocated; the item
// is then not in the bag.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG objectBag, PVOID item, PFNKSFREE free);

namespace Platform::Ks {

// How KS handles the Plug and Play and power requests the stand-in's manager sends for a device it
// added. A dispatch routine the driver leaves null counts as success. Requests carry no request
// packet (the dispatch routines get a null IRP): nothing in this system reads one.
//
// Start: the Start dispatch with empty resource lists; on success KS marks the device started and
// calls PostStart at once on the same thread (Windows runs it a little later on a worker thread).
NTSTATUS StartDevice(PKSDEVICE device);
NTSTATUS QueryStopDevice(PKSDEVICE device);
void CancelStopDevice(PKSDEVICE device);
// The Stop dispatch, then the device is no longer started.
void StopDevice(PKSDEVICE device);
NTSTATUS QueryRemoveDevice(PKSDEVICE device);
void CancelRemoveDevice(PKSDEVICE device);
void SurpriseRemoveDevice(PKSDEVICE device);
// The Remove dispatch, then the functional device object leaves its stack and KS deletes the
// device: its factories go, the bag is emptied (items freed, most recently added first), the
// functional device object is deleted, `device` is gone. While filters or pins are still open the
// deletion waits for the last of them to close.
void RemoveDevice(PKSDEVICE device);
NTSTATUS QueryDeviceCapabilities(PKSDEVICE device, PDEVICE_CAPABILITIES capabilities);
NTSTATUS QueryDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo, POWER_ACTION action);
// The SetPower dispatch with the new and the old state; then KS records the new states.
void SetDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo);

// True between KsInitializeDriver and the driver's unload reaching KsNullDriverUnload.
bool IsDriverInitialized(PDRIVER_OBJECT driverObject);
// Items in a device's bag (a test's view of what the device will free when it goes).
size_t ObjectBagItemCount(PKSDEVICE device);

}  // namespace Platform::Ks
