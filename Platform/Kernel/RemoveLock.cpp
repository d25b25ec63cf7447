/*
 * Keeps a remove lock as a reference count plus an event. IoCount starts at 1 for the owner.
 * Acquire adds one and backs out if removal has begun, release subtracts one and signals the event
 * at zero, and release-and-wait marks removal, drops the caller's acquisition and the owner's
 * reference, then waits for the count to reach zero. The lock must be initialised before any
 * acquire, and release-and-wait is called once by a holder of an acquisition.
 */
#include "Platform/Kernel/RemoveLock.h"

#include "Platform/Base/Fail.h"

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes, ULONG highWatermark,
                              ULONG removeLockSize) {
  PLATFORM_CHECK(lock != nullptr, "IoInitializeRemoveLockEx: null lock");
  PLATFORM_CHECK(removeLockSize == sizeof(IO_REMOVE_LOCK), "IoInitializeRemoveLockEx: lock size %u, expected %zu",
                 removeLockSize, sizeof(IO_REMOVE_LOCK));
  // The tag, time limit and watermark are accepted but not checked or used.
  UNREFERENCED_PARAMETER(allocateTag);
  UNREFERENCED_PARAMETER(maxLockedMinutes);
  UNREFERENCED_PARAMETER(highWatermark);
  lock->Common.Removed = FALSE;
  lock->Common.IoCount = 1;
  // The event starts unsignalled and is set only when IoCount reaches zero.
  KeInitializeEvent(&lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, PCSTR file, ULONG line, ULONG removeLockSize) {
  PLATFORM_CHECK(removeLock != nullptr, "IoAcquireRemoveLockEx: null lock");
  PLATFORM_CHECK(removeLockSize == sizeof(IO_REMOVE_LOCK), "IoAcquireRemoveLockEx: lock size %u", removeLockSize);
  UNREFERENCED_PARAMETER(tag);
  UNREFERENCED_PARAMETER(file);
  UNREFERENCED_PARAMETER(line);
  // The count goes up before Removed is read, so a concurrent release-and-wait cannot reach zero
  // while this acquirer proceeds. If removal has begun, the increment is undone, and the event is
  // set when this was the last reference, so the waiter still wakes.
  InterlockedIncrement(&removeLock->Common.IoCount);
  if (__atomic_load_n(&removeLock->Common.Removed, __ATOMIC_SEQ_CST)) {
    if (InterlockedDecrement(&removeLock->Common.IoCount) == 0) {
      KeSetEvent(&removeLock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
    }
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize) {
  PLATFORM_CHECK(removeLock != nullptr, "IoReleaseRemoveLockEx: null lock");
  PLATFORM_CHECK(removeLockSize == sizeof(IO_REMOVE_LOCK), "IoReleaseRemoveLockEx: lock size %u", removeLockSize);
  UNREFERENCED_PARAMETER(tag);
  LONG count = InterlockedDecrement(&removeLock->Common.IoCount);
  // Going below zero means more releases than acquisitions (including the owner's reference) and
  // fails loudly.
  PLATFORM_CHECK(count >= 0, "IoReleaseRemoveLockEx: lock %p released more often than acquired",
                 static_cast<void*>(removeLock));
  if (count == 0) KeSetEvent(&removeLock->Common.RemoveEvent, IO_NO_INCREMENT, FALSE);
}

void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize) {
  PLATFORM_CHECK(removeLock != nullptr, "IoReleaseRemoveLockAndWaitEx: null lock");
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoReleaseRemoveLockAndWaitEx");
  // Removed is set before any reference is dropped, so no acquisition can succeed after the count
  // starts falling.
  __atomic_store_n(&removeLock->Common.Removed, TRUE, __ATOMIC_SEQ_CST);
  // The caller's own acquisition and the owner's initial reference both go.
  IoReleaseRemoveLockEx(removeLock, tag, removeLockSize);
  IoReleaseRemoveLockEx(removeLock, tag, removeLockSize);
  // Waits with no timeout. Example: after init (1) and one acquire (2), the two releases reach 0,
  // the event is set and the wait returns at once; with another holder the count stops at 1 and
  // the wait lasts until that holder releases.
  KeWaitForSingleObject(&removeLock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}
