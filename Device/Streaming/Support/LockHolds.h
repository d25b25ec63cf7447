// Scoped holds of the driver's locks: an in-stack queued spin lock (the one way its data locks are
// taken) and a kernel mutex (PASSIVE_LEVEL; the owner may take it again).
#pragma once

#include "Platform/Kernel/Sync.h"

class QueuedSpinLockHold {
 public:
  explicit QueuedSpinLockHold(KSPIN_LOCK& lock) { KeAcquireInStackQueuedSpinLock(&lock, &handle_); }
  ~QueuedSpinLockHold() { KeReleaseInStackQueuedSpinLock(&handle_); }
  QueuedSpinLockHold(const QueuedSpinLockHold&) = delete;
  QueuedSpinLockHold& operator=(const QueuedSpinLockHold&) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_{};
};

class KernelMutexHold {
 public:
  explicit KernelMutexHold(KMUTEX& mutex) : mutex_(mutex) {
    KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
  }
  ~KernelMutexHold() { KeReleaseMutex(&mutex_, FALSE); }
  KernelMutexHold(const KernelMutexHold&) = delete;
  KernelMutexHold& operator=(const KernelMutexHold&) = delete;

 private:
  KMUTEX& mutex_;
};
