// The per-device context of KestrelUsb. Kernel streaming delivers every Plug and Play and power
// request of the device to one of the Dispatch routines below, which forward here. The context
// owns the device model, keeps a small PnP state machine (a current and a saved state), the device's
// remove lock and the power transitions, and is the owner that timers and work items refer to:
// every deferred piece of work takes the remove lock and acts only while the state is Started, so
// removal waits for all of it.
//
// The context lives in the KS device's object bag and is destroyed when KS deletes the device.
//
// Removal order: Remove stops the device model first when it is still started (its timers hold the
// remove lock while armed), flushes queued DPCs, then releases the lock and waits for every other
// holder (work items, timers, USB requests).
#pragma once

#include "Device/Streaming/Support/DeviceOwner.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/RemoveLock.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Kernel/WorkItem.h"
#include "Platform/Ks/DevicePnp.h"
#include "Platform/Ks/Ks.h"

class StreamingDevice;

class KsDeviceContext : public PoolObject, public DeviceOwner {
 public:
  // Builds the device model of a context (KestrelDevice::Create in the driver); `model` stays null
  // when it cannot be had. The model is non-paged pool with tag "PcNw"; the context destroys it.
  using CreateDeviceModelRoutine = NTSTATUS (*)(DeviceOwner& context, PCWSTR registryPath,
                                                StreamingDevice** model);

  static constexpr ULONG ContextTag = PoolTag("PcNw");
  static constexpr ULONG DeviceTag = PoolTag("MaDe");
  static constexpr ULONG ShortHardwareIdUnits = 22;

  // Add: allocates the context, puts it into the device's object bag, makes it the device's Context
  // and initialises it. STATUS_INSUFFICIENT_RESOURCES without memory; the bag's failure is returned
  // after the context has been destroyed again.
  static NTSTATUS Create(PKSDEVICE device, CreateDeviceModelRoutine createModel);

  // Borrows the KS device; `createModel` may be null (no device model).
  KsDeviceContext(PKSDEVICE device, CreateDeviceModelRoutine createModel);
  // Frees the hardware ids and destroys the device model.
  ~KsDeviceContext();
  KsDeviceContext(const KsDeviceContext&) = delete;
  KsDeviceContext& operator=(const KsDeviceContext&) = delete;

  // Idle event, states and remove lock as a newly added device has them; the hardware id; the
  // device model, given the driver's registry path copy.
  void Initialize();

  NTSTATUS Start(PCM_RESOURCE_LIST translatedResources);
  NTSTATUS Stop();
  NTSTATUS SurpriseRemoval();
  NTSTATUS Remove();
  // Always STATUS_SUCCESS; a transition that cannot be queued is dropped.
  NTSTATUS SetPower(DEVICE_POWER_STATE newState, DEVICE_POWER_STATE oldState);
  void StopDeviceModel(ULONG reason);

  // The KSDEVICE_DISPATCH entries.
  static NTSTATUS DispatchAdd(PKSDEVICE device);
  static NTSTATUS DispatchStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translatedResourceList,
                                PCM_RESOURCE_LIST untranslatedResourceList);
  static NTSTATUS DispatchPostStart(PKSDEVICE device);
  static NTSTATUS DispatchQueryStop(PKSDEVICE device, PIRP irp);
  static void DispatchCancelStop(PKSDEVICE device, PIRP irp);
  static void DispatchStop(PKSDEVICE device, PIRP irp);
  static NTSTATUS DispatchQueryRemove(PKSDEVICE device, PIRP irp);
  static void DispatchCancelRemove(PKSDEVICE device, PIRP irp);
  static void DispatchRemove(PKSDEVICE device, PIRP irp);
  static NTSTATUS DispatchQueryCapabilities(PKSDEVICE device, PIRP irp, PDEVICE_CAPABILITIES capabilities);
  static void DispatchSurpriseRemoval(PKSDEVICE device, PIRP irp);
  // Every power state is accepted.
  static NTSTATUS DispatchQueryPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo,
                                     DEVICE_POWER_STATE deviceFrom, SYSTEM_POWER_STATE systemTo,
                                     SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
  static void DispatchSetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

  StreamingDevice* DeviceModel() const { return model_; }
  // The device's hardware-id list and the first 21 characters of its first id; null when unknown.
  PCWSTR HardwareId() const { return hardwareId_; }
  PCWSTR ShortHardwareId() const { return shortHardwareId_; }
  LONG PendingPowerWorkItems() const { return pendingPowerWork_; }

  // Filter Create and Close; the idle event is set while no filter is open.
  void NoteFilterOpened();
  void NoteFilterClosed();
  bool IsIdle();

 private:
  struct PowerWorkRecord;

  static KsDeviceContext* FromDevice(PKSDEVICE device);
  static void FreeFromBag(PVOID context);
  static IO_WORKITEM_ROUTINE PowerWorkRoutine;
  void ReadHardwareId();
  void RunPowerTransition(bool powerDown);

  CreateDeviceModelRoutine createModel_;
  KEVENT idleEvent_{};
  volatile LONG openFilterCount_ = 0;
  PWSTR hardwareId_ = nullptr;
  PWSTR shortHardwareId_ = nullptr;
  StreamingDevice* model_ = nullptr;
  volatile LONG pendingPowerWork_ = 0;
  KMUTEX powerMutex_{};
};
