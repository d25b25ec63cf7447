// The owner link of every timer, work item and USB request of a device: the KS device with its
// remove lock, and the Plug and Play state that deferred work checks before it acts (it acts only
// while the device is Started). The device context (KernelStreaming) is the one owner in the
// driver and adds the dispatch, the device model and power; the lower folders see only this part.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/RemoveLock.h"
#include "Platform/Ks/Ks.h"

enum class PnpState : ULONG {
  Added = 0,
  Started = 1,
  StopPending = 2,
  RemovePending = 3,
  SurpriseRemoved = 4,
  Stopped = 5,
  DeviceGone = 6,
  Removed = 7,
  PoweredDown = 8,
};

class DeviceOwner {
 public:
  // Borrows the KS device.
  explicit DeviceOwner(PKSDEVICE device) : device_(device) {}
  DeviceOwner(const DeviceOwner&) = delete;
  DeviceOwner& operator=(const DeviceOwner&) = delete;

  PKSDEVICE Device() const { return device_; }
  PDEVICE_OBJECT FunctionalDeviceObject() const { return device_->FunctionalDeviceObject; }
  // The device object below this device in its stack (the bus's), to which USB requests go.
  PDEVICE_OBJECT NextDeviceObject() const { return device_->NextDeviceObject; }

  // True on success; false once removal has begun.
  bool AcquireRemoveLock();
  void ReleaseRemoveLock();
  // Marks removal, drops the caller's reference and waits until every holder has released.
  void ReleaseRemoveLockAndWait();
  // The references held now, the device's own included: what a removal would wait for.
  LONG RemoveLockReferences() const { return __atomic_load_n(&removeLock_.Common.IoCount, __ATOMIC_ACQUIRE); }

  PnpState CurrentState() const;
  PnpState SavedState() const;
  bool IsStarted() const { return CurrentState() == PnpState::Started; }
  // A transition: the current state becomes the saved state, then `state` the current one.
  void TransitionTo(PnpState state);
  // The undoing of a QueryStop: the state before it comes back, when a stop is still pending.
  void CancelStop();
  // The undoing of a QueryRemove: Started again (saved RemovePending), when a removal is pending.
  void CancelRemove();

 protected:
  // Both states Added and a fresh remove lock, as a newly added device has them.
  void InitializeOwner();

 private:
  void SetStates(PnpState saved, PnpState current);

  PKSDEVICE device_;
  IO_REMOVE_LOCK removeLock_{};
  volatile LONG savedState_ = 0;
  volatile LONG currentState_ = 0;
};
