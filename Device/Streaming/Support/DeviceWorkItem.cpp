/*
 * Runs a routine later on a system worker thread. QueueDeviceWork takes a remove-lock reference,
 * fills a pool record with the routine, its owner and four argument words, and queues an I/O work
 * item on the delayed work queue. RunDeviceWork calls the routine only if the device is still
 * started, then drops the reference and frees the item and the record.
 */
#include "Device/Streaming/Support/DeviceWorkItem.h"

#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/WorkItem.h"

namespace {

void RunDeviceWork(PDEVICE_OBJECT, PVOID context) {
  auto* record = static_cast<DeviceWorkRecord*>(context);
  DeviceOwner& device = *record->Device;
  if (device.IsStarted()) record->Routine(*record);
  device.ReleaseRemoveLock();
  IoFreeWorkItem(record->WorkItem);
  // The record is freed last, with the tag it was allocated under, because the lines before it
  // still read the record.
  ExFreePoolWithTag(record, record->Tag);
}

}  // namespace

bool QueueDeviceWork(DeviceOwner& device, ULONG tag, DeviceWorkRoutine routine, PVOID owner,
                     const DeviceWorkArguments& arguments) {
  if (!device.AcquireRemoveLock()) return false;
  auto* record = static_cast<DeviceWorkRecord*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DeviceWorkRecord), tag));
  PIO_WORKITEM item = record != nullptr ? IoAllocateWorkItem(device.FunctionalDeviceObject()) : nullptr;
  if (item == nullptr) {
    if (record != nullptr) ExFreePoolWithTag(record, tag);
    device.ReleaseRemoveLock();
    return false;
  }
  *record = DeviceWorkRecord{item, &device, tag, routine, owner, {}};
  for (int i = 0; i < 4; ++i) record->Arguments[i] = arguments.Words[i];
  IoQueueWorkItem(item, RunDeviceWork, DelayedWorkQueue, record);
  return true;
}
