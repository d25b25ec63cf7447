/*
 * Runs KS devices for a driver. KsInitializeDriver records the driver's device descriptor and
 * installs KsAddDevice, which creates the functional device object, attaches it to the stack,
 * wraps it in a DeviceHeader and builds the descriptor's filter factories. Every live header sits
 * in liveDevices under the process-wide recursive ObjectLock, and HeaderOf turns a KSDEVICE
 * pointer back into its header, stopping on any device not in that set. The Plug and Play and
 * power entry points in Platform::Ks forward to the driver's dispatch routines and enable or
 * disable the static factories around them. Items in a device's object bag are freed when the
 * device is deleted, which waits until no object is open on it.
 */
#include "Platform/Ks/Ks.h"

#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsInternal.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Guid.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace Platform::Ks::Internal {

// One entry of a singly linked bag; FreeBag passes Item to Free when it is set and to ExFreePool
// otherwise.
struct BagEntry {
  BagEntry* Next;
  PVOID Item;
  PFNKSFREE Free;
};

}  // namespace Platform::Ks::Internal

namespace {

using Platform::Ks::Internal::BagEntry;
using Platform::Ks::Internal::DeviceHeader;
using Platform::Ks::Internal::ObjectBag;
using Platform::Ks::Internal::ObjectLock;

// Bag entries are allocated and freed with this same tag.
constexpr ULONG BagEntryTag = PoolTag("KSbg");

// Descriptor, possibly null, of each driver that called KsInitializeDriver; KsAddDevice reads it
// and KsNullDriverUnload erases it. Both containers are guarded by ObjectLock.
std::map<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*> initializedDrivers;
std::set<DeviceHeader*> liveDevices;

// The lowest number no live device has, so a device plugged in alone is always number 0.
ULONG FreeInstanceNumber() {
  // Example: live devices numbered 0 and 2 give 1, and with none live the answer is 0. Called
  // under ObjectLock.
  for (ULONG candidate = 0;; ++candidate) {
    bool used = false;
    for (const DeviceHeader* header : liveDevices) used = used || header->Instance == candidate;
    if (!used) return candidate;
  }
}

// The driver's dispatch table (null when it gave none) of a device KS added; stops on any other.
const KSDEVICE_DISPATCH* DispatchOf(PKSDEVICE device) {
  // Called only for its check, which stops on a device not in liveDevices.
  Platform::Ks::Internal::HeaderOf(device);
  return device->Descriptor != nullptr ? device->Descriptor->Dispatch : nullptr;
}

void RequirePassive(const char* caller) { Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, caller); }

NTSTATUS CreateStaticFactories(PKSDEVICE device) {
  const KSDEVICE_DESCRIPTOR* descriptor = device->Descriptor;
  if (descriptor == nullptr) return STATUS_SUCCESS;
  for (ULONG i = 0; i < descriptor->FilterDescriptorsCount; ++i) {
    const KSFILTER_DESCRIPTOR* filter = descriptor->FilterDescriptors[i];
    // The reference string is the ReferenceGuid as FormatGuidWide formats it, or none at all,
    // passed as null, when the filter has no ReferenceGuid.
    const std::u16string reference =
        filter->ReferenceGuid != nullptr ? Platform::FormatGuidWide(*filter->ReferenceGuid, true) : u"";
    // The device mutex is held for one factory's creation and released between filters; the first
    // failure returns at once and leaves the factories already made for DeleteDevice to remove.
    KsAcquireDevice(device);
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, filter,
                                            reference.empty() ? nullptr : reference.c_str(), nullptr, 0, nullptr,
                                            nullptr, nullptr);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

// Static factories are the first descriptors-count children of the device.
void SetStaticFactoriesState(PKSDEVICE device, BOOLEAN enabled) {
  const KSDEVICE_DESCRIPTOR* descriptor = device->Descriptor;
  if (descriptor == nullptr || descriptor->FilterDescriptorsCount == 0) return;
  KsAcquireDevice(device);
  PVOID child = KsGetFirstChild(device);
  // Walks the children in order and stops at the descriptor count or when children run out, so
  // factories created later are never changed here.
  for (ULONG i = 0; i < descriptor->FilterDescriptorsCount && child != nullptr; ++i) {
    KsFilterFactorySetDeviceClassesState(static_cast<PKSFILTERFACTORY>(child), enabled);
    child = KsGetNextSibling(child);
  }
  KsReleaseDevice(device);
}

void DeleteDevice(DeviceHeader* header) {
  // Factories are the device's children: they go first, while the device (and its context in the
  // bag) is still whole. The free routines may still reach the device (its mutex, its objects), so
  // it stays known until the bag is empty.
  Platform::Ks::Internal::DeleteFactories(header);
  Platform::Ks::Internal::FreeBag(header->Bag);
  {
    std::lock_guard lock(ObjectLock());
    // Leaves liveDevices only once the bag is freed, so free routines can still pass the device to
    // HeaderOf; after this, HeaderOf stops on it.
    liveDevices.erase(header);
  }
  // The functional device object goes before the header that holds the embedded KSDEVICE.
  IoDeleteDevice(header->Device.FunctionalDeviceObject);
  delete header;
}

}  // namespace

namespace Platform::Ks::Internal {

std::recursive_mutex& ObjectLock() {
  static std::recursive_mutex lock;
  return lock;
}

DeviceHeader* HeaderOf(PKSDEVICE device) {
  PLATFORM_CHECK(device != nullptr, "KS: null device");
  // The KSDEVICE is embedded in the DeviceHeader, so subtracting its offset gives the header; it
  // is returned only after liveDevices is found to hold it.
  auto* header = reinterpret_cast<DeviceHeader*>(reinterpret_cast<char*>(device) - offsetof(DeviceHeader, Device));
  std::lock_guard lock(ObjectLock());
  PLATFORM_CHECK(liveDevices.count(header) == 1, "KS: %p is not a device KS added (or it was deleted)",
                 static_cast<void*>(device));
  return header;
}

void FreeBag(ObjectBag& bag) {
  // Entries come out newest first, since KsAddItemToObjectBag pushes at the head; each is unlinked
  // before its item is freed, so a free routine never meets its own entry in the bag.
  while (bag.Head != nullptr) {
    BagEntry* entry = bag.Head;
    bag.Head = entry->Next;
    if (entry->Free != nullptr) {
      entry->Free(entry->Item);
    } else {
      ExFreePool(entry->Item);
    }
    ExFreePoolWithTag(entry, BagEntryTag);
  }
}

void DetachDevice(DeviceHeader* header) { IoDetachDevice(header->Device.NextDeviceObject); }

void DeleteDeviceWhenUnused(DeviceHeader* header) {
  {
    std::lock_guard lock(ObjectLock());
    // Removed is set and the interfaces announced again under ObjectLock, so a removal goes out
    // even while objects are still open; while any are open the device is not deleted here.
    header->Removed = true;
    AnnounceInterfaceChanges();
    if (header->OpenObjects != 0) return;
  }
  DeleteDevice(header);
}

}  // namespace Platform::Ks::Internal

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPathName,
                            const KSDEVICE_DESCRIPTOR* descriptor) {
  PLATFORM_CHECK(driverObject != nullptr && driverObject->DriverExtension != nullptr,
                 "KsInitializeDriver: null driver object or driver extension");
  UNREFERENCED_PARAMETER(registryPathName);
  RequirePassive("KsInitializeDriver");
  // A null descriptor is accepted and gives devices with no dispatch routines and no factories.
  if (descriptor != nullptr &&
      (descriptor->Version != KSDEVICE_DESCRIPTOR_VERSION ||
       (descriptor->FilterDescriptorsCount != 0 && descriptor->FilterDescriptors == nullptr))) {
    return STATUS_INVALID_PARAMETER;
  }
  {
    std::lock_guard lock(ObjectLock());
    // A second call for the same driver replaces its descriptor.
    initializedDrivers[driverObject] = descriptor;
  }
  // With KS's AddDevice and unload installed, KsAddDevice finds this descriptor and unloading
  // forgets it.
  driverObject->DriverExtension->AddDevice = KsAddDevice;
  driverObject->DriverUnload = KsNullDriverUnload;
  return STATUS_SUCCESS;
}

void KsNullDriverUnload(PDRIVER_OBJECT driverObject) {
  std::lock_guard lock(ObjectLock());
  initializedDrivers.erase(driverObject);
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) {
  PLATFORM_CHECK(physicalDeviceObject != nullptr, "KsAddDevice: null physical device object");
  RequirePassive("KsAddDevice");
  const KSDEVICE_DESCRIPTOR* descriptor = nullptr;
  {
    std::lock_guard lock(ObjectLock());
    auto found = initializedDrivers.find(driverObject);
    PLATFORM_CHECK(found != initializedDrivers.end(), "KsAddDevice: driver %p did not call KsInitializeDriver",
                   static_cast<void*>(driverObject));
    descriptor = found->second;
  }
  PDEVICE_OBJECT fdo = nullptr;
  // The extension starts with the device header, where KsFreeObjectCreateItemsByContext is given it.
  NTSTATUS created = IoCreateDevice(driverObject, sizeof(KSDEVICE_HEADER), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
  if (!NT_SUCCESS(created)) return created;
  fdo->Flags |= DO_POWER_PAGABLE;
  auto* header = new DeviceHeader;
  // On top of whatever already sits on the physical device (a bus filter): that is where the
  // device's requests go.
  PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, physicalDeviceObject);
  KeInitializeMutex(&header->Mutex, 0);
  // The bag's owner is the embedded device, the pointer from which HeaderOf recovers the header.
  header->Bag = ObjectBag{&header->Device, nullptr};
  // A new device is not started, with the system in the working state and the device in D0.
  header->Device = KSDEVICE{descriptor,           &header->Bag,         nullptr,
                            fdo,                  physicalDeviceObject, next,
                            FALSE,                PowerSystemWorking,   PowerDeviceD0};
  *static_cast<KSDEVICE_HEADER*>(fdo->DeviceExtension) = header;
  {
    std::lock_guard lock(ObjectLock());
    // Numbered and made live under the lock before the driver's Add runs, so Add can already pass
    // the device to KS routines that call HeaderOf.
    header->Instance = FreeInstanceNumber();
    liveDevices.insert(header);
  }
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(&header->Device);
  NTSTATUS status = dispatch != nullptr && dispatch->Add != nullptr ? dispatch->Add(&header->Device) : STATUS_SUCCESS;
  if (NT_SUCCESS(status)) status = CreateStaticFactories(&header->Device);
  // On failure the device leaves its stack and is deleted at once, along with any factories made
  // and any items in its bag.
  if (!NT_SUCCESS(status)) {
    Platform::Ks::Internal::DetachDevice(header);
    DeleteDevice(header);
    return status;
  }
  // Clearing DO_DEVICE_INITIALIZING last marks the device ready only once Add and every factory
  // have succeeded.
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject) {
  if (functionalDeviceObject == nullptr) return nullptr;
  std::lock_guard lock(ObjectLock());
  // A search rather than the extension: any device object may be asked about, and only KS's own
  // may be read as KS's.
  for (DeviceHeader* header : liveDevices) {
    if (header->Device.FunctionalDeviceObject == functionalDeviceObject) return &header->Device;
  }
  return nullptr;
}

void KsAcquireDevice(PKSDEVICE device) {
  RequirePassive("KsAcquireDevice");
  // A blocking wait on the header's kernel mutex, hence the PASSIVE_LEVEL check before it.
  KeWaitForSingleObject(&Platform::Ks::Internal::HeaderOf(device)->Mutex, Executive, KernelMode, FALSE, nullptr);
}

void KsReleaseDevice(PKSDEVICE device) { KeReleaseMutex(&Platform::Ks::Internal::HeaderOf(device)->Mutex, FALSE); }

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG objectBag, PVOID item, PFNKSFREE free) {
  PLATFORM_CHECK(objectBag != nullptr && item != nullptr, "KsAddItemToObjectBag: null bag or item");
  auto* bag = static_cast<ObjectBag*>(objectBag);
  DeviceHeader* header = Platform::Ks::Internal::HeaderOf(bag->Owner);
  // The current thread id is compared with each mutex's OwnerThread, so only a holder of the
  // device mutex, or of the bag's control mutex when it has one, may add.
  const PVOID self = reinterpret_cast<PVOID>(Platform::Kernel::CurrentThreadId());
  PLATFORM_CHECK(header->Mutex.OwnerThread == self || (bag->Control != nullptr && bag->Control->OwnerThread == self),
                 "KsAddItemToObjectBag: the caller holds neither the device mutex (KsAcquireDevice) nor the "
                 "filter's control mutex (KsAcquireControl)");
  // A linear walk: an item added twice stops loudly rather than being freed twice later.
  for (BagEntry* entry = bag->Head; entry != nullptr; entry = entry->Next) {
    PLATFORM_CHECK(entry->Item != item, "KsAddItemToObjectBag: item %p is already in the bag", item);
  }
  auto* entry = static_cast<BagEntry*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(BagEntry), BagEntryTag));
  if (entry == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  *entry = BagEntry{bag->Head, item, free};
  bag->Head = entry;
  return STATUS_SUCCESS;
}

namespace Platform::Ks {

NTSTATUS StartDevice(PKSDEVICE device) {
  RequirePassive("StartDevice");
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  // Empty resource lists with Count 0, since a USB function is given no hardware resources; the
  // second argument to Start is null.
  CM_RESOURCE_LIST translated{0};
  CM_RESOURCE_LIST untranslated{0};
  NTSTATUS status = dispatch != nullptr && dispatch->Start != nullptr
                        ? dispatch->Start(device, nullptr, &translated, &untranslated)
                        : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  // Started is set and the factories enabled only after the driver's Start succeeds; PostStart
  // runs last.
  device->Started = TRUE;
  SetStaticFactoriesState(device, TRUE);
  if (dispatch != nullptr && dispatch->PostStart != nullptr) dispatch->PostStart(device);
  return status;
}

NTSTATUS QueryStopDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  return dispatch != nullptr && dispatch->QueryStop != nullptr ? dispatch->QueryStop(device, nullptr)
                                                               : STATUS_SUCCESS;
}

void CancelStopDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch != nullptr && dispatch->CancelStop != nullptr) dispatch->CancelStop(device, nullptr);
}

void StopDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  // Factories are disabled before the driver's Stop runs, the reverse of StartDevice's order.
  SetStaticFactoriesState(device, FALSE);
  if (dispatch != nullptr && dispatch->Stop != nullptr) dispatch->Stop(device, nullptr);
  device->Started = FALSE;
}

NTSTATUS QueryRemoveDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  return dispatch != nullptr && dispatch->QueryRemove != nullptr ? dispatch->QueryRemove(device, nullptr)
                                                                 : STATUS_SUCCESS;
}

void CancelRemoveDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch != nullptr && dispatch->CancelRemove != nullptr) dispatch->CancelRemove(device, nullptr);
}

void SurpriseRemoveDevice(PKSDEVICE device) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  // Only the interfaces and the driver's handler are involved; Started and the device itself stay
  // until RemoveDevice.
  SetStaticFactoriesState(device, FALSE);
  if (dispatch != nullptr && dispatch->SurpriseRemoval != nullptr) dispatch->SurpriseRemoval(device, nullptr);
}

void RemoveDevice(PKSDEVICE device) {
  DeviceHeader* header = Internal::HeaderOf(device);
  RequirePassive("RemoveDevice");
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch != nullptr && dispatch->Remove != nullptr) dispatch->Remove(device, nullptr);
  // The device leaves its stack now, whatever is still open on it: the bus deletes what lies below.
  Internal::DetachDevice(header);
  Internal::DeleteDeviceWhenUnused(header);
}

NTSTATUS QueryDeviceCapabilities(PKSDEVICE device, PDEVICE_CAPABILITIES capabilities) {
  PLATFORM_CHECK(capabilities != nullptr, "QueryDeviceCapabilities: null capabilities");
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  // Without a QueryCapabilities routine, capabilities are left as the caller filled them.
  return dispatch != nullptr && dispatch->QueryCapabilities != nullptr
             ? dispatch->QueryCapabilities(device, nullptr, capabilities)
             : STATUS_SUCCESS;
}

NTSTATUS QueryDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo, POWER_ACTION action) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch == nullptr || dispatch->QueryPower == nullptr) return STATUS_SUCCESS;
  // The driver is given both the target and the current states; nothing recorded changes here,
  // whatever it answers.
  return dispatch->QueryPower(device, nullptr, to, device->DevicePowerState, systemTo, device->SystemPowerState,
                              action);
}

void SetDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  // SetPower is told the old device state; both recorded states change afterwards in every case.
  if (dispatch != nullptr && dispatch->SetPower != nullptr) dispatch->SetPower(device, nullptr, to, device->DevicePowerState);
  device->DevicePowerState = to;
  device->SystemPowerState = systemTo;
}

bool IsDriverInitialized(PDRIVER_OBJECT driverObject) {
  std::lock_guard lock(ObjectLock());
  return initializedDrivers.count(driverObject) == 1;
}

size_t ObjectBagItemCount(PKSDEVICE device) {
  DeviceHeader* header = Internal::HeaderOf(device);
  size_t count = 0;
  // Counts by following Next from the head, one per item added and not yet freed.
  for (BagEntry* entry = header->Bag.Head; entry != nullptr; entry = entry->Next) ++count;
  return count;
}

}  // namespace Platform::Ks
