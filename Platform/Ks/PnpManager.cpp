/*
 * Keeps one loaded driver and a list of plugged-in device nodes, and turns each Plug and Play or
 * power step into a KS call for a device, after first checking that the device belongs to this
 * manager. LoadDriver must come before any Add, since Add calls the driver's add-device routine,
 * and every device must be removed before UnloadDriver or destruction. A process-wide map, guarded
 * by its own lock, ties each node's physical device object to its hardware ids and instance id.
 * Through it, IoGetDeviceProperty and Internal::InstanceIdOf can answer driver code that holds
 * only the device object. Add fills an entry before calling the driver, and Forget erases it
 * before the node is freed.
 */
#include "Platform/Ks/PnpManager.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/KsInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace Platform::Ks {

// The driver object, its extension and the strings its UNICODE_STRINGs point into share one heap
// block, so those pointers stay valid until driver_ is reset.
struct PnpManager::Driver {
  DRIVER_OBJECT Object{};
  DRIVER_EXTENSION Extension{};
  std::u16string PathText;
  std::u16string NameText;
  UNICODE_STRING Path{};
};

// PhysicalDevice points either at OwnPhysicalDevice, when the description gave none, or at the
// borrowed object; SurpriseRemoved makes RemoveDevice skip its query.
struct PnpManager::Node {
  DEVICE_OBJECT OwnPhysicalDevice{};
  PDEVICE_OBJECT PhysicalDevice = nullptr;
  PKSDEVICE Device = nullptr;
  std::vector<std::u16string> HardwareIds;
  bool SurpriseRemoved = false;
};

namespace {

// What the device node of a physical device object tells: its hardware ids (a multi-string, for
// IoGetDeviceProperty) and, for a device plugged back in, its device-instance id.
struct NodeProperties {
  std::u16string HardwareIds;
  std::u16string InstanceId;
};
std::mutex propertyLock;
// Shared by every manager in the process and keyed by physical device object pointer, so the entry
// must be erased before that object is freed or reused.
std::map<PDEVICE_OBJECT, NodeProperties> nodeProperties;

// Length leaves out the terminator and MaximumLength counts it: for "ab", 4 and 6. The result
// points into `text`, so it is valid only while `text` is neither changed nor freed.
UNICODE_STRING CountedString(std::u16string& text) {
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return UNICODE_STRING{bytes, static_cast<USHORT>(bytes + sizeof(WCHAR)), text.data()};
}

// Each entry ends with a null and one more null ends the list: {u"A", u"BC"} gives "A\0BC\0\0",
// six characters; an empty list gives a single null.
std::u16string MultiString(const std::vector<std::u16string>& entries) {
  std::u16string text;
  for (const auto& entry : entries) {
    text += entry;
    text.push_back(u'\0');
  }
  text.push_back(u'\0');
  return text;
}

}  // namespace

PnpManager::PnpManager(RemovalOrder removalOrder) : removalOrder_(removalOrder) {}

PnpManager::~PnpManager() {
  PLATFORM_CHECK(nodes_.empty(), "PnpManager: %zu devices still plugged in", nodes_.size());
  if (driver_ != nullptr) UnloadDriver();
}

// The driver is built in a local and moved into driver_ only after its entry point succeeds, so on
// failure it is freed and driver_ stays null. The object and extension point at each other before
// the call, so the entry point can set AddDevice and DriverUnload through them.
NTSTATUS PnpManager::LoadDriver(PDRIVER_INITIALIZE driverEntry, std::u16string_view serviceName) {
  PLATFORM_CHECK(driver_ == nullptr, "PnpManager::LoadDriver: a driver is already loaded");
  PLATFORM_CHECK(driverEntry != nullptr, "PnpManager::LoadDriver: null entry point");
  Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "PnpManager::LoadDriver");
  auto driver = std::make_unique<Driver>();
  driver->PathText = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
  driver->PathText += serviceName;
  driver->NameText = u"\\Driver\\";
  driver->NameText += serviceName;
  driver->Path = CountedString(driver->PathText);
  driver->Object.DriverExtension = &driver->Extension;
  driver->Object.DriverName = CountedString(driver->NameText);
  driver->Extension.DriverObject = &driver->Object;
  NTSTATUS status = driverEntry(&driver->Object, &driver->Path);
  if (!NT_SUCCESS(status)) return status;
  driver_ = std::move(driver);
  return status;
}

void PnpManager::UnloadDriver() {
  PLATFORM_CHECK(driver_ != nullptr, "PnpManager::UnloadDriver: no driver loaded");
  PLATFORM_CHECK(nodes_.empty(), "PnpManager::UnloadDriver: %zu devices still plugged in", nodes_.size());
  Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "PnpManager::UnloadDriver");
  if (driver_->Object.DriverUnload != nullptr) driver_->Object.DriverUnload(&driver_->Object);
  driver_.reset();
}

PDRIVER_OBJECT PnpManager::DriverObject() const { return driver_ != nullptr ? &driver_->Object : nullptr; }

const UNICODE_STRING& PnpManager::RegistryPath() const {
  PLATFORM_CHECK(driver_ != nullptr, "PnpManager::RegistryPath: no driver loaded");
  return driver_->Path;
}

PKSDEVICE PnpManager::AddDevice(const DeviceDescription& description, NTSTATUS* status) {
  return Add(description, std::u16string(), status);
}

// The properties entry is written before the add-device routine runs, so that routine can already
// call IoGetDeviceProperty. The KS device is looked up on whatever the routine attached above the
// physical object; a success with no KS device there also returns null, with *status left at the
// success.
PKSDEVICE PnpManager::Add(const DeviceDescription& description, std::u16string instanceId, NTSTATUS* status) {
  PLATFORM_CHECK(driver_ != nullptr && driver_->Extension.AddDevice != nullptr,
                 "PnpManager::AddDevice: no driver with an add-device routine is loaded");
  PLATFORM_CHECK(status != nullptr, "PnpManager::AddDevice: null status");
  Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "PnpManager::AddDevice");
  auto node = std::make_unique<Node>();
  node->PhysicalDevice = description.PhysicalDeviceObject != nullptr ? description.PhysicalDeviceObject
                                                                     : &node->OwnPhysicalDevice;
  node->PhysicalDevice->StackSize = std::max<CCHAR>(node->PhysicalDevice->StackSize, 1);
  {
    std::lock_guard lock(propertyLock);
    nodeProperties[node->PhysicalDevice] = NodeProperties{MultiString(description.HardwareIds), std::move(instanceId)};
  }
  *status = driver_->Extension.AddDevice(&driver_->Object, node->PhysicalDevice);
  PKSDEVICE device = NT_SUCCESS(*status) ? KsGetDeviceForDeviceObject(node->PhysicalDevice->AttachedDevice) : nullptr;
  if (device == nullptr) {
    std::lock_guard lock(propertyLock);
    nodeProperties.erase(node->PhysicalDevice);
    return nullptr;
  }
  node->Device = device;
  node->HardwareIds = description.HardwareIds;
  nodes_.push_back(std::move(node));
  return device;
}

// NodeOf is called only for its check: it fails loudly for a device this manager does not hold.
NTSTATUS PnpManager::StartDevice(PKSDEVICE device) {
  NodeOf(device);
  return Platform::Ks::StartDevice(device);
}

NTSTATUS PnpManager::PlugIn(const DeviceDescription& description, PKSDEVICE* device) {
  return AddAndStart(description, std::u16string(), device);
}

NTSTATUS PnpManager::PlugBackIn(PKSDEVICE gone, PDEVICE_OBJECT physicalDevice, PKSDEVICE* device) {
  Node& node = NodeOf(gone);
  PLATFORM_CHECK(node.SurpriseRemoved, "PnpManager::PlugBackIn: device %p was not removed", static_cast<void*>(gone));
  // Copied before RemoveDevice, which frees the node and the hardware ids it holds; since the node
  // is marked surprise-removed, that removal sends no query and cannot be refused.
  const DeviceDescription description{node.HardwareIds, physicalDevice};
  RemoveDevice(gone);
  // Shaped as Windows shapes the instance id of a device without a serial number; the count keeps
  // it apart from every instance before it.
  char instance[32];
  // The count is written in hex and incremented first: the first device plugged back in gets
  // "7&1&0&1", the tenth "7&a&0&1".
  std::snprintf(instance, sizeof(instance), "7&%lx&0&1", static_cast<unsigned long>(++instancesMade_));
  return AddAndStart(description, ToUtf16(instance), device);
}

// A failed start is undone with KS's RemoveDevice directly rather than this class's, so no
// QueryRemove or Stop is sent; the node is then forgotten and *device set to null.
NTSTATUS PnpManager::AddAndStart(const DeviceDescription& description, std::u16string instanceId, PKSDEVICE* device) {
  PLATFORM_CHECK(device != nullptr, "PnpManager::PlugIn: null device");
  NTSTATUS status = STATUS_SUCCESS;
  *device = Add(description, std::move(instanceId), &status);
  if (*device == nullptr) return status;
  status = StartDevice(*device);
  if (NT_SUCCESS(status)) return status;
  Platform::Ks::RemoveDevice(*device);
  Forget(*device);
  *device = nullptr;
  return status;
}

NTSTATUS PnpManager::QueryStop(PKSDEVICE device) {
  NodeOf(device);
  return QueryStopDevice(device);
}

void PnpManager::CancelStop(PKSDEVICE device) {
  NodeOf(device);
  CancelStopDevice(device);
}

NTSTATUS PnpManager::StopDevice(PKSDEVICE device) {
  NTSTATUS status = QueryStop(device);
  if (!NT_SUCCESS(status)) return status;
  Platform::Ks::StopDevice(device);
  return status;
}

NTSTATUS PnpManager::QueryRemove(PKSDEVICE device) {
  NodeOf(device);
  return QueryRemoveDevice(device);
}

void PnpManager::CancelRemove(PKSDEVICE device) {
  NodeOf(device);
  CancelRemoveDevice(device);
}

// A refused query returns at once and leaves the device in place; a device already stopped gets no
// Stop under StopThenRemove.
NTSTATUS PnpManager::RemoveDevice(PKSDEVICE device) {
  Node& node = NodeOf(device);
  if (!node.SurpriseRemoved) {
    NTSTATUS status = QueryRemoveDevice(device);
    if (!NT_SUCCESS(status)) return status;
  }
  if (removalOrder_ == RemovalOrder::StopThenRemove && device->Started) Platform::Ks::StopDevice(device);
  Platform::Ks::RemoveDevice(device);
  Forget(device);
  return STATUS_SUCCESS;
}

// The node stays listed after this call; only RemoveDevice or PlugBackIn deletes it.
void PnpManager::SurpriseRemove(PKSDEVICE device) {
  Node& node = NodeOf(device);
  PLATFORM_CHECK(!node.SurpriseRemoved, "PnpManager::SurpriseRemove: device %p is already gone",
                 static_cast<void*>(device));
  node.SurpriseRemoved = true;
  SurpriseRemoveDevice(device);
}

NTSTATUS PnpManager::SetDevicePower(PKSDEVICE device, DEVICE_POWER_STATE state, KIRQL level) {
  NodeOf(device);
  PLATFORM_CHECK(state >= PowerDeviceD0 && state <= PowerDeviceD3, "PnpManager::SetDevicePower: state %d",
                 static_cast<int>(state));
  // D0 is set without a query and with the working system state; D1 to D3 are queried first with
  // sleeping 3, and a refusal returns before anything is set.
  const bool sleeping = state != PowerDeviceD0;
  const SYSTEM_POWER_STATE systemState = sleeping ? PowerSystemSleeping3 : PowerSystemWorking;
  if (sleeping) {
    NTSTATUS status = QueryDevicePower(device, state, systemState, PowerActionSleep);
    if (!NT_SUCCESS(status)) return status;
  }
  // The query has already run at the caller's IRQL, so only the SetPower delivery happens at
  // `level`.
  Kernel::ScopedIrql scope(level);
  Platform::Ks::SetDevicePower(device, state, systemState);
  return STATUS_SUCCESS;
}

NTSTATUS PnpManager::QueryCapabilities(PKSDEVICE device, PDEVICE_CAPABILITIES capabilities) {
  NodeOf(device);
  return QueryDeviceCapabilities(device, capabilities);
}

size_t PnpManager::DeviceCount() const { return nodes_.size(); }

// Linear search by KS device pointer; an unknown device fails loudly and never returns.
PnpManager::Node& PnpManager::NodeOf(PKSDEVICE device) {
  for (auto& node : nodes_) {
    if (node->Device == device) return *node;
  }
  Fail(__FILE__, __LINE__, "PnpManager: %p is not a device of this manager", static_cast<void*>(device));
}

// Erasing the node frees its own physical device object, so the properties entry keyed by that
// pointer is removed first.
void PnpManager::Forget(PKSDEVICE device) {
  auto found = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& node) { return node->Device == device; });
  PLATFORM_CHECK(found != nodes_.end(), "PnpManager: %p is not a device of this manager", static_cast<void*>(device));
  {
    std::lock_guard lock(propertyLock);
    nodeProperties.erase((*found)->PhysicalDevice);
  }
  nodes_.erase(found);
}

// Empty for an unknown object and for a device added for the first time, which gets no instance
// id.
std::u16string Internal::InstanceIdOf(PDEVICE_OBJECT physicalDevice) {
  std::lock_guard lock(propertyLock);
  auto found = nodeProperties.find(physicalDevice);
  return found != nodeProperties.end() ? found->second.InstanceId : std::u16string();
}

}  // namespace Platform::Ks

// Only DevicePropertyHardwareID is answered. *resultLength gets the size needed even when the
// buffer is null or too small, so a caller can ask for the size first: "A\0BC\0\0" needs 12 bytes.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty, ULONG bufferLength,
                             PVOID propertyBuffer, PULONG resultLength) {
  PLATFORM_CHECK(resultLength != nullptr, "IoGetDeviceProperty: null result length");
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceProperty");
  std::lock_guard lock(Platform::Ks::propertyLock);
  auto found = Platform::Ks::nodeProperties.find(deviceObject);
  if (found == Platform::Ks::nodeProperties.end()) return STATUS_INVALID_DEVICE_REQUEST;
  if (deviceProperty != DevicePropertyHardwareID) return STATUS_INVALID_PARAMETER;
  const std::u16string& ids = found->second.HardwareIds;
  const auto needed = static_cast<ULONG>(ids.size() * sizeof(WCHAR));
  *resultLength = needed;
  if (bufferLength < needed || propertyBuffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(propertyBuffer, ids.data(), needed);
  return STATUS_SUCCESS;
}
