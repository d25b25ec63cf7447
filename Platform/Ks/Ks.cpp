#include "Platform/Ks/Ks.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

#include <map>
#include <mutex>
#include <set>

namespace {

constexpr ULONG BagEntryTag = PoolTag("KSbg");

struct BagEntry {
  BagEntry* Next;
  PVOID Item;
  PFNKSFREE Free;
};

struct ObjectBag {
  PKSDEVICE Owner;  // whose mutex guards the bag
  BagEntry* Head;   // most recently added first
};

// What KS keeps per device: the KSDEVICE it hands out, the device mutex and the device's bag.
struct DeviceHeader {
  KSDEVICE Device{};
  KMUTEX Mutex{};
  ObjectBag Bag{};
};

std::mutex registryLock;
std::map<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*> initializedDrivers;
std::set<DeviceHeader*> liveDevices;

DeviceHeader* HeaderOf(PKSDEVICE device) {
  PLATFORM_CHECK(device != nullptr, "KS: null device");
  auto* header = reinterpret_cast<DeviceHeader*>(reinterpret_cast<char*>(device) - offsetof(DeviceHeader, Device));
  std::lock_guard lock(registryLock);
  PLATFORM_CHECK(liveDevices.count(header) == 1, "KS: %p is not a device KS added (or it was deleted)",
                 static_cast<void*>(device));
  return header;
}

// The driver's dispatch table (null when it gave none) of a device KS added; stops on any other.
const KSDEVICE_DISPATCH* DispatchOf(PKSDEVICE device) {
  HeaderOf(device);
  return device->Descriptor != nullptr ? device->Descriptor->Dispatch : nullptr;
}

void RequirePassive(const char* caller) { Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, caller); }

void FreeBag(ObjectBag& bag) {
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

void DeleteDevice(DeviceHeader* header) {
  // The free routines may still reach the device (its mutex, its objects), so it stays known until
  // the bag is empty.
  FreeBag(header->Bag);
  {
    std::lock_guard lock(registryLock);
    liveDevices.erase(header);
  }
  IoDetachDevice(header->Device.NextDeviceObject);
  IoDeleteDevice(header->Device.FunctionalDeviceObject);
  delete header;
}

}  // namespace

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPathName,
                            const KSDEVICE_DESCRIPTOR* descriptor) {
  PLATFORM_CHECK(driverObject != nullptr && driverObject->DriverExtension != nullptr,
                 "KsInitializeDriver: null driver object or driver extension");
  UNREFERENCED_PARAMETER(registryPathName);
  RequirePassive("KsInitializeDriver");
  if (descriptor != nullptr &&
      (descriptor->Version != KSDEVICE_DESCRIPTOR_VERSION || descriptor->FilterDescriptorsCount != 0)) {
    return STATUS_INVALID_PARAMETER;
  }
  {
    std::lock_guard lock(registryLock);
    initializedDrivers[driverObject] = descriptor;
  }
  driverObject->DriverExtension->AddDevice = KsAddDevice;
  driverObject->DriverUnload = KsNullDriverUnload;
  return STATUS_SUCCESS;
}

void KsNullDriverUnload(PDRIVER_OBJECT driverObject) {
  std::lock_guard lock(registryLock);
  initializedDrivers.erase(driverObject);
}

NTSTATUS KsAddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject) {
  PLATFORM_CHECK(physicalDeviceObject != nullptr, "KsAddDevice: null physical device object");
  RequirePassive("KsAddDevice");
  const KSDEVICE_DESCRIPTOR* descriptor = nullptr;
  {
    std::lock_guard lock(registryLock);
    auto found = initializedDrivers.find(driverObject);
    PLATFORM_CHECK(found != initializedDrivers.end(), "KsAddDevice: driver %p did not call KsInitializeDriver",
                   static_cast<void*>(driverObject));
    descriptor = found->second;
  }
  PDEVICE_OBJECT fdo = nullptr;
  NTSTATUS created = IoCreateDevice(driverObject, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
  if (!NT_SUCCESS(created)) return created;
  fdo->Flags |= DO_POWER_PAGABLE;
  auto* header = new DeviceHeader;
  // On top of whatever already sits on the physical device (a bus filter): that is where the
  // device's requests go.
  PDEVICE_OBJECT next = IoAttachDeviceToDeviceStack(fdo, physicalDeviceObject);
  KeInitializeMutex(&header->Mutex, 0);
  header->Bag = ObjectBag{&header->Device, nullptr};
  header->Device = KSDEVICE{descriptor,           &header->Bag,         nullptr,
                            fdo,                  physicalDeviceObject, next,
                            FALSE,                PowerSystemWorking,   PowerDeviceD0};
  {
    std::lock_guard lock(registryLock);
    liveDevices.insert(header);
  }
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(&header->Device);
  NTSTATUS status = dispatch != nullptr && dispatch->Add != nullptr ? dispatch->Add(&header->Device) : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) {
    DeleteDevice(header);
    return status;
  }
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT functionalDeviceObject) {
  if (functionalDeviceObject == nullptr) return nullptr;
  std::lock_guard lock(registryLock);
  // A search rather than the extension: any device object may be asked about, and only KS's own
  // may be read as KS's.
  for (DeviceHeader* header : liveDevices) {
    if (header->Device.FunctionalDeviceObject == functionalDeviceObject) return &header->Device;
  }
  return nullptr;
}

void KsAcquireDevice(PKSDEVICE device) {
  RequirePassive("KsAcquireDevice");
  KeWaitForSingleObject(&HeaderOf(device)->Mutex, Executive, KernelMode, FALSE, nullptr);
}

void KsReleaseDevice(PKSDEVICE device) { KeReleaseMutex(&HeaderOf(device)->Mutex, FALSE); }

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG objectBag, PVOID item, PFNKSFREE free) {
  PLATFORM_CHECK(objectBag != nullptr && item != nullptr, "KsAddItemToObjectBag: null bag or item");
  auto* bag = static_cast<ObjectBag*>(objectBag);
  DeviceHeader* header = HeaderOf(bag->Owner);
  PLATFORM_CHECK(header->Mutex.OwnerThread == reinterpret_cast<PVOID>(Platform::Kernel::CurrentThreadId()),
                 "KsAddItemToObjectBag: the caller does not hold the device mutex (KsAcquireDevice)");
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
  CM_RESOURCE_LIST translated{0};
  CM_RESOURCE_LIST untranslated{0};
  NTSTATUS status = dispatch != nullptr && dispatch->Start != nullptr
                        ? dispatch->Start(device, nullptr, &translated, &untranslated)
                        : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  device->Started = TRUE;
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
  if (dispatch != nullptr && dispatch->SurpriseRemoval != nullptr) dispatch->SurpriseRemoval(device, nullptr);
}

void RemoveDevice(PKSDEVICE device) {
  DeviceHeader* header = HeaderOf(device);
  RequirePassive("RemoveDevice");
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch != nullptr && dispatch->Remove != nullptr) dispatch->Remove(device, nullptr);
  DeleteDevice(header);
}

NTSTATUS QueryDeviceCapabilities(PKSDEVICE device, PDEVICE_CAPABILITIES capabilities) {
  PLATFORM_CHECK(capabilities != nullptr, "QueryDeviceCapabilities: null capabilities");
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  return dispatch != nullptr && dispatch->QueryCapabilities != nullptr
             ? dispatch->QueryCapabilities(device, nullptr, capabilities)
             : STATUS_SUCCESS;
}

NTSTATUS QueryDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo, POWER_ACTION action) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch == nullptr || dispatch->QueryPower == nullptr) return STATUS_SUCCESS;
  return dispatch->QueryPower(device, nullptr, to, device->DevicePowerState, systemTo, device->SystemPowerState,
                              action);
}

void SetDevicePower(PKSDEVICE device, DEVICE_POWER_STATE to, SYSTEM_POWER_STATE systemTo) {
  const KSDEVICE_DISPATCH* dispatch = DispatchOf(device);
  if (dispatch != nullptr && dispatch->SetPower != nullptr) dispatch->SetPower(device, nullptr, to, device->DevicePowerState);
  device->DevicePowerState = to;
  device->SystemPowerState = systemTo;
}

bool IsDriverInitialized(PDRIVER_OBJECT driverObject) {
  std::lock_guard lock(registryLock);
  return initializedDrivers.count(driverObject) == 1;
}

size_t ObjectBagItemCount(PKSDEVICE device) {
  DeviceHeader* header = HeaderOf(device);
  size_t count = 0;
  for (BagEntry* entry = header->Bag.Head; entry != nullptr; entry = entry->Next) ++count;
  return count;
}

}  // namespace Platform::Ks
