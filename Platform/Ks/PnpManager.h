// The stand-in's Plug and Play and power manager: loads one driver (calls its entry point with a
// service registry path), plugs devices in, and sends them the requests Windows would, through KS
// (Ks.h), from the calling thread at PASSIVE_LEVEL unless said otherwise. A test or the demo drives
// it step by step.
//
// Where Windows allows several orders, the manager uses these:
// - Plug in: Add, then Start (with PostStart right after it). A device whose Start fails is removed
//   at once (Remove, then deleted), as Windows tears down a device that failed to start.
// - Stop (rebalance): QueryStop; when it is refused nothing more; otherwise Stop. CancelStop and
//   CancelRemove are sent only on request, after their query.
// - Removal of a started device: QueryRemove, then, by the removal order chosen at construction,
//   either Stop and then Remove (StopThenRemove, the default: KS stops a started device before
//   removing it) or Remove alone (RemoveOnly: the driver must stop its own work in Remove).
// - Surprise removal: SurpriseRemoval now; RemoveDevice later sends no QueryRemove, then Stop (by
//   the removal order, when the device is still started) and Remove.
// - Power: a move to D1-D3 is queried (QueryPower, system state sleeping 3, action sleep) and, when
//   accepted, set (SetPower); the move back to D0 is set without a query (system state working).
//   SetPower can be delivered at DISPATCH_LEVEL to exercise a driver's deferred path.
// - Plug back in: a device that was surprise-removed is removed (when that has not happened yet) and
//   the same hardware comes up as a new device instance, as Windows makes one for a device that
//   returns: its interfaces get new paths, so a client still holding the old path finds nothing.
// - Unload: only once every device is gone; the driver's unload routine is called.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/Ks.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Ks {

enum class RemovalOrder { StopThenRemove, RemoveOnly };

struct DeviceDescription {
  // The device's hardware ids, most specific first (IoGetDeviceProperty answers them).
  std::vector<std::u16string> HardwareIds;
  // The bus's physical device object for the device (borrowed); the manager makes one when null.
  PDEVICE_OBJECT PhysicalDeviceObject = nullptr;
};

class PnpManager {
 public:
  explicit PnpManager(RemovalOrder removalOrder = RemovalOrder::StopThenRemove);
  // Fails loudly when a device is still plugged in; unloads a driver that is still loaded.
  ~PnpManager();
  PnpManager(const PnpManager&) = delete;
  PnpManager& operator=(const PnpManager&) = delete;

  // Creates the driver object and calls `driverEntry` with the registry path
  // "\Registry\Machine\System\CurrentControlSet\Services\<serviceName>". On failure the driver
  // object is deleted again and the status returned.
  NTSTATUS LoadDriver(PDRIVER_INITIALIZE driverEntry, std::u16string_view serviceName);
  // Calls the driver's unload routine (when it has one) and deletes the driver object.
  void UnloadDriver();
  PDRIVER_OBJECT DriverObject() const;
  const UNICODE_STRING& RegistryPath() const;

  // Add only: null with the add-device routine's status when it failed.
  PKSDEVICE AddDevice(const DeviceDescription& description, NTSTATUS* status);
  NTSTATUS StartDevice(PKSDEVICE device);
  // Add and Start; `device` receives the device, or null when it failed (and was removed).
  NTSTATUS PlugIn(const DeviceDescription& description, PKSDEVICE* device);
  // Plugs the surprise-removed `gone` back in (see above) on `physicalDevice`, the bus's new
  // physical device object for it (null: one of the manager's own). Answers as PlugIn.
  NTSTATUS PlugBackIn(PKSDEVICE gone, PDEVICE_OBJECT physicalDevice, PKSDEVICE* device);

  NTSTATUS QueryStop(PKSDEVICE device);
  void CancelStop(PKSDEVICE device);
  // QueryStop; when accepted, Stop. Answers the query's status.
  NTSTATUS StopDevice(PKSDEVICE device);

  NTSTATUS QueryRemove(PKSDEVICE device);
  void CancelRemove(PKSDEVICE device);
  // The removal sequence above; when it is carried out the device is deleted and forgotten.
  // Answers the query's status (success after a surprise removal, which sends no query).
  NTSTATUS RemoveDevice(PKSDEVICE device);
  void SurpriseRemove(PKSDEVICE device);

  // Answers the query's status; `level` is the IRQL at which SetPower is delivered.
  NTSTATUS SetDevicePower(PKSDEVICE device, DEVICE_POWER_STATE state, KIRQL level = PASSIVE_LEVEL);
  NTSTATUS QueryCapabilities(PKSDEVICE device, PDEVICE_CAPABILITIES capabilities);

  size_t DeviceCount() const;

 private:
  struct Node;
  struct Driver;

  Node& NodeOf(PKSDEVICE device);
  void Forget(PKSDEVICE device);
  PKSDEVICE Add(const DeviceDescription& description, std::u16string instanceId, NTSTATUS* status);
  NTSTATUS AddAndStart(const DeviceDescription& description, std::u16string instanceId, PKSDEVICE* device);

  RemovalOrder removalOrder_;
  ULONG instancesMade_ = 0;  // device instances made for devices plugged back in
  std::unique_ptr<Driver> driver_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace Platform::Ks
