#include "Platform/Kernel/Sync.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Kernel/SchedulerInternal.h"
#include "Platform/Kernel/Time.h"

#include <atomic>
#include <thread>

namespace Platform::Kernel {
namespace {

// Each thread gets its own copy of this variable, so its address identifies the thread. An
// object's address is never null, so the id is never 0, which a spin lock word uses to mean free.
thread_local const char threadIdentity = 0;

// Fails rather than spins when the caller already holds the lock, since spinning on its own id
// would never end. The acquire ordering of a successful exchange pairs with the release store in
// ReleaseSpin. That way, writes made under the lock are visible to the next holder.
void AcquireSpin(PKSPIN_LOCK spinLock, const char* caller) {
  PLATFORM_CHECK(spinLock != nullptr, "%s: null spin lock", caller);
  const ULONG_PTR self = CurrentThreadId();
  std::atomic_ref<ULONG_PTR> word(*spinLock);
  PLATFORM_CHECK(word.load(std::memory_order_relaxed) != self, "%s: spin lock %p is already held by this thread",
                 caller, static_cast<void*>(spinLock));
  for (;;) {
    ULONG_PTR expected = 0;
    // compare_exchange_weak may fail spuriously, and it overwrites expected on failure, so
    // expected is reset to 0 on each pass.
    if (word.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) return;
    std::this_thread::yield();
  }
}

// Only the holder may release. A release by another thread, or of a free lock (word 0), fails the
// check.
void ReleaseSpin(PKSPIN_LOCK spinLock, const char* caller) {
  PLATFORM_CHECK(spinLock != nullptr, "%s: null spin lock", caller);
  std::atomic_ref<ULONG_PTR> word(*spinLock);
  PLATFORM_CHECK(word.load(std::memory_order_relaxed) == CurrentThreadId(),
                 "%s: spin lock %p is not held by this thread", caller, static_cast<void*>(spinLock));
  word.store(0, std::memory_order_release);
}

void RequireDispatch(const char* caller) {
  PLATFORM_CHECK(KeGetCurrentIrql() == DISPATCH_LEVEL, "%s called at IRQL %u, needs DISPATCH_LEVEL", caller,
                 KeGetCurrentIrql());
}

// Consumes the object's signal for a satisfied wait; false when it is not signalled for this thread.
bool TryAcquire(DISPATCHER_HEADER* header) {
  switch (header->Type) {
    case EventNotificationObject:
    case TimerNotificationObject:
      // Notification objects stay signalled, so every waiter passes until someone resets them.
      return header->SignalState > 0;
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
      if (header->SignalState <= 0) return false;
      // Synchronization objects are consumed, so exactly one waiter passes per signal.
      header->SignalState = 0;
      return true;
    case MutantObject: {
      auto* mutex = reinterpret_cast<KMUTEX*>(header);
      // A free mutex has SignalState 1. Each acquisition decrements it: 1 becomes 0 on first
      // ownership, and 0 becomes -1 when the owner acquires it again. Any other thread is refused
      // while it is at or below 0.
      if (header->SignalState <= 0 && mutex->OwnerThread != reinterpret_cast<PVOID>(CurrentThreadId())) return false;
      header->SignalState -= 1;
      mutex->OwnerThread = reinterpret_cast<PVOID>(CurrentThreadId());
      return true;
    }
    default:
      Fail(__FILE__, __LINE__, "KeWaitForSingleObject: object %p is not a waitable object (type %u)",
           static_cast<void*>(header), header->Type);
  }
}

void InitializeHeader(DISPATCHER_HEADER* header, UCHAR type, LONG state) {
  header->Type = type;
  header->Reserved[0] = header->Reserved[1] = header->Reserved[2] = 0;
  header->SignalState = state;
  // Points the list head at itself, the empty-list form, so the header looks initialised even
  // though waiters are not kept there.
  header->WaitListHead.Flink = header->WaitListHead.Blink = &header->WaitListHead;
}

}  // namespace

ULONG_PTR CurrentThreadId() { return reinterpret_cast<ULONG_PTR>(&threadIdentity); }

LONGLONG DeadlineFromTimeout(const LARGE_INTEGER* timeout) {
  if (timeout == nullptr) return Clock::Infinite;
  // An absolute system time is shifted by the system time at clock zero to land on the clock's own
  // scale.
  if (timeout->QuadPart > 0) return timeout->QuadPart - SystemTimeAtClockZero();
  // A relative time-out reaching past the clock's range never ends.
  LONGLONG deadline;
  // A relative time-out is negative, so subtracting it adds the interval: at Now 1000, QuadPart
  // -500 gives deadline 1500. A zero time-out gives Now itself.
  if (__builtin_sub_overflow(Clock::Now(), timeout->QuadPart, &deadline)) return Clock::Infinite;
  return deadline;
}

void SignalObject(DISPATCHER_HEADER* header, LONG state) {
  header->SignalState = state;
  // Wakes every thread waiting on the clock, so each one rechecks its own predicate under the wait
  // lock; callers must already hold that lock.
  Clock::NotifyAll();
}

}  // namespace Platform::Kernel

using namespace Platform::Kernel;

void KeInitializeSpinLock(PKSPIN_LOCK spinLock) {
  PLATFORM_CHECK(spinLock != nullptr, "KeInitializeSpinLock: null spin lock");
  *spinLock = 0;
}

// IRQL is raised before spinning and lowered only after the word is cleared, so the holder is
// never preempted by passive-level work on this thread.
void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql) {
  KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
  AcquireSpin(spinLock, "KeAcquireSpinLock");
}

void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql) {
  ReleaseSpin(spinLock, "KeReleaseSpinLock");
  KeLowerIrql(newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock) {
  RequireDispatch("KeAcquireSpinLockAtDpcLevel");
  AcquireSpin(spinLock, "KeAcquireSpinLockAtDpcLevel");
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock) {
  RequireDispatch("KeReleaseSpinLockFromDpcLevel");
  ReleaseSpin(spinLock, "KeReleaseSpinLockFromDpcLevel");
}

void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
  PLATFORM_CHECK(lockHandle != nullptr, "KeAcquireInStackQueuedSpinLock: null lock handle");
  KeRaiseIrql(DISPATCH_LEVEL, &lockHandle->OldIrql);
  AcquireSpin(spinLock, "KeAcquireInStackQueuedSpinLock");
  lockHandle->Lock = spinLock;
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle) {
  PLATFORM_CHECK(lockHandle != nullptr, "KeReleaseInStackQueuedSpinLock: null lock handle");
  ReleaseSpin(lockHandle->Lock, "KeReleaseInStackQueuedSpinLock");
  KeLowerIrql(lockHandle->OldIrql);
}

// Nothing was raised, so OldIrql records DISPATCH_LEVEL. If this handle is released with
// KeReleaseInStackQueuedSpinLock, KeLowerIrql to DISPATCH_LEVEL leaves IRQL where it is.
void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle) {
  PLATFORM_CHECK(lockHandle != nullptr, "KeAcquireInStackQueuedSpinLockAtDpcLevel: null lock handle");
  RequireDispatch("KeAcquireInStackQueuedSpinLockAtDpcLevel");
  AcquireSpin(spinLock, "KeAcquireInStackQueuedSpinLockAtDpcLevel");
  lockHandle->Lock = spinLock;
  lockHandle->OldIrql = DISPATCH_LEVEL;
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle) {
  PLATFORM_CHECK(lockHandle != nullptr, "KeReleaseInStackQueuedSpinLockFromDpcLevel: null lock handle");
  RequireDispatch("KeReleaseInStackQueuedSpinLockFromDpcLevel");
  ReleaseSpin(lockHandle->Lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel");
}

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  PLATFORM_CHECK(event != nullptr, "KeInitializeEvent: null event");
  // The header is written under the wait lock so a thread waiting on it never sees a
  // half-initialised object.
  std::lock_guard lock(Platform::Clock::WaitLock());
  InitializeHeader(&event->Header, type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject,
                   state ? 1 : 0);
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait) {
  PLATFORM_CHECK(event != nullptr, "KeSetEvent: null event");
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
  UNREFERENCED_PARAMETER(increment);
  UNREFERENCED_PARAMETER(wait);
  std::lock_guard lock(Platform::Clock::WaitLock());
  LONG previous = event->Header.SignalState;
  SignalObject(&event->Header, 1);
  return previous;
}

LONG KeResetEvent(PRKEVENT event) {
  PLATFORM_CHECK(event != nullptr, "KeResetEvent: null event");
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent");
  std::lock_guard lock(Platform::Clock::WaitLock());
  LONG previous = event->Header.SignalState;
  // Unsignalling cannot satisfy any waiter, so no one is woken.
  event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event) {
  PLATFORM_CHECK(event != nullptr, "KeReadStateEvent: null event");
  std::lock_guard lock(Platform::Clock::WaitLock());
  return event->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX mutex, ULONG level) {
  PLATFORM_CHECK(mutex != nullptr, "KeInitializeMutex: null mutex");
  UNREFERENCED_PARAMETER(level);
  std::lock_guard lock(Platform::Clock::WaitLock());
  InitializeHeader(&mutex->Header, MutantObject, 1);
  mutex->OwnerThread = nullptr;
}

LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait) {
  PLATFORM_CHECK(mutex != nullptr, "KeReleaseMutex: null mutex");
  UNREFERENCED_PARAMETER(wait);
  std::lock_guard lock(Platform::Clock::WaitLock());
  PLATFORM_CHECK(mutex->Header.SignalState <= 0 && mutex->OwnerThread == reinterpret_cast<PVOID>(CurrentThreadId()),
                 "KeReleaseMutex: mutex %p is not owned by this thread", static_cast<void*>(mutex));
  LONG previous = mutex->Header.SignalState;
  // Releasing the last recursive hold (SignalState 0 back to 1) clears the owner. A deeper hold,
  // for example -1 back to 0, keeps it.
  if (previous + 1 == 1) mutex->OwnerThread = nullptr;
  SignalObject(&mutex->Header, previous + 1);
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX mutex) {
  PLATFORM_CHECK(mutex != nullptr, "KeReadStateMutex: null mutex");
  std::lock_guard lock(Platform::Clock::WaitLock());
  return mutex->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout) {
  PLATFORM_CHECK(object != nullptr, "KeWaitForSingleObject: null object");
  UNREFERENCED_PARAMETER(waitReason);
  UNREFERENCED_PARAMETER(waitMode);
  UNREFERENCED_PARAMETER(alertable);
  // A zero time-out only tests the object, so it may be used at DISPATCH_LEVEL. Any other
  // time-out, or none, may block and needs APC_LEVEL or below.
  const bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
  RequireIrqlAtMost(mayBlock ? APC_LEVEL : DISPATCH_LEVEL, "KeWaitForSingleObject");
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  std::unique_lock lock(Platform::Clock::WaitLock());
  const LONGLONG deadline = DeadlineFromTimeout(timeout);
  // The first attempt comes before any pumping, so an already signalled object returns without
  // running queued work or moving virtual time.
  if (TryAcquire(header)) return STATUS_SUCCESS;
  if (!mayBlock) return STATUS_TIMEOUT;
  // WaitWithPump checks TryAcquire once more when the deadline passes, so a signal arriving at the
  // last moment still counts.
  bool satisfied = Internal::WaitWithPump(lock, deadline, [&] { return TryAcquire(header); });
  return satisfied ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval) {
  PLATFORM_CHECK(interval != nullptr, "KeDelayExecutionThread: null interval");
  UNREFERENCED_PARAMETER(waitMode);
  UNREFERENCED_PARAMETER(alertable);
  RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
  std::unique_lock lock(Platform::Clock::WaitLock());
  const LONGLONG deadline = DeadlineFromTimeout(interval);
  // The predicate never holds, so this waits exactly until the deadline. On the pump thread in
  // virtual time, the clock moves there while due work runs. The result is always STATUS_SUCCESS.
  Internal::WaitWithPump(lock, deadline, [] { return false; });
  return STATUS_SUCCESS;
}
