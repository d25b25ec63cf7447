// The driver's one pattern for work that must run at passive level but is asked for above it
// (timer DPCs, power transitions, factory builds, pin-format events): take the device's remove
// lock, allocate a work record and a work item, queue it on the delayed work queue. The routine
// runs only while the device is still started, then releases the lock and frees both.
#pragma once

#include "Device/Streaming/Support/DeviceOwner.h"
#include "Platform/Kernel/WorkItem.h"

struct DeviceWorkRecord;
using DeviceWorkRoutine = void (*)(DeviceWorkRecord& record);

struct DeviceWorkRecord {
  PIO_WORKITEM WorkItem;
  DeviceOwner* Device;
  ULONG Tag;
  DeviceWorkRoutine Routine;
  PVOID Owner;
  ULONG_PTR Arguments[4];
};

struct DeviceWorkArguments {
  ULONG_PTR Words[4] = {};
};

// False when the request was dropped: removal has begun, or the record or the work item could not
// be had (the lock is then released at once). `tag` names the caller's kind of work.
bool QueueDeviceWork(DeviceOwner& device, ULONG tag, DeviceWorkRoutine routine, PVOID owner,
                     const DeviceWorkArguments& arguments = {});
