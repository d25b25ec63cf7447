// The per-device context of KestrelUsb: the owner that timers and work items refer to. It holds
// the device's remove lock and its Plug and Play state; every deferred piece of work takes the
// lock and acts only while the state is Started, so removal waits for all of it.
#pragma once

#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/RemoveLock.h"
#include "Platform/Kernel/Sync.h"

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

class KsDeviceContext {
 public:
  // Borrows the functional device object, on which work items are allocated, and the next-lower
  // device object of its stack (the bus's device object), to which USB requests are sent.
  explicit KsDeviceContext(PDEVICE_OBJECT functionalDeviceObject, PDEVICE_OBJECT nextDeviceObject = nullptr);

  // Idle event, states and remove lock, as a newly added device has them.
  void Initialize();

  PDEVICE_OBJECT FunctionalDeviceObject() const { return functionalDeviceObject_; }
  PDEVICE_OBJECT NextDeviceObject() const { return nextDeviceObject_; }

  // True on success; false once removal has begun.
  bool AcquireRemoveLock();
  void ReleaseRemoveLock();
  // Marks removal, drops the caller's reference and waits until every holder has released.
  void ReleaseRemoveLockAndWait();

  PnpState CurrentState() const;
  PnpState SavedState() const;
  bool IsStarted() const { return CurrentState() == PnpState::Started; }
  // A transition: the current state becomes the saved state, then `state` the current one.
  void TransitionTo(PnpState state);

  // Filter Create and Close; the idle event is set while no filter is open.
  void NoteFilterOpened();
  void NoteFilterClosed();
  bool IsIdle();

 private:
  PDEVICE_OBJECT functionalDeviceObject_;
  PDEVICE_OBJECT nextDeviceObject_;
  IO_REMOVE_LOCK removeLock_{};
  volatile LONG savedState_ = 0;
  volatile LONG currentState_ = 0;
  KEVENT idleEvent_{};
  volatile LONG openFilterCount_ = 0;
};
