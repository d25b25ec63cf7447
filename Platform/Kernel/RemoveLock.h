// Remove locks: a count of the I/O in flight on a device. Acquire fails with STATUS_DELETE_PENDING
// once removal has begun; release-and-wait marks removal, drops the caller's reference and waits
// until every other holder has released.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

struct IO_REMOVE_LOCK_COMMON_BLOCK {
  BOOLEAN Removed;
  BOOLEAN Reserved[3];
  LONG IoCount;  // starts at 1: the owner's own reference
  KEVENT RemoveEvent;
};

struct IO_REMOVE_LOCK {
  IO_REMOVE_LOCK_COMMON_BLOCK Common;
};
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;
static_assert(sizeof(IO_REMOVE_LOCK) == 32, "callers pass the lock's size, 32 bytes");

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes, ULONG highWatermark,
                              ULONG removeLockSize);
NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, PCSTR file, ULONG line, ULONG removeLockSize);
// Fails loudly when released more often than acquired.
void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize);
void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK removeLock, PVOID tag, ULONG removeLockSize);

#define IoInitializeRemoveLock(Lock, AllocateTag, MaxLockedMinutes, HighWatermark) \
  IoInitializeRemoveLockEx(Lock, AllocateTag, MaxLockedMinutes, HighWatermark, sizeof(IO_REMOVE_LOCK))
#define IoAcquireRemoveLock(RemoveLock, Tag) \
  IoAcquireRemoveLockEx(RemoveLock, Tag, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLock(RemoveLock, Tag) IoReleaseRemoveLockEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
#define IoReleaseRemoveLockAndWait(RemoveLock, Tag) \
  IoReleaseRemoveLockAndWaitEx(RemoveLock, Tag, sizeof(IO_REMOVE_LOCK))
