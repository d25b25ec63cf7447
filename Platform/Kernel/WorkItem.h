// System work items: queued from any level up to DISPATCH_LEVEL, run at PASSIVE_LEVEL on the
// scheduler's worker (the pump thread in pumped mode). An item can be queued again once its
// routine has started, and may be freed by its own routine.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using IO_WORKITEM_ROUTINE = void(PDEVICE_OBJECT deviceObject, PVOID context);
using PIO_WORKITEM_ROUTINE = IO_WORKITEM_ROUTINE*;

enum WORK_QUEUE_TYPE { CriticalWorkQueue, DelayedWorkQueue, HyperCriticalWorkQueue };

// Null when the pool is exhausted. The item's memory carries the pool tag "IoWk".
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject);
// Fails loudly when the item is still queued.
void IoFreeWorkItem(PIO_WORKITEM ioWorkItem);
// Fails loudly when the item is already queued.
void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context);
