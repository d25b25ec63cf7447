// Kernel synchronisation: spin locks (plain and in-stack queued), events, mutexes, waits with
// time-outs on the one clock, and interlocked operations. Everything really excludes and really
// waits. Misuse a real kernel would crash on (waiting at DISPATCH_LEVEL, releasing a lock not
// held, re-acquiring a held spin lock) fails loudly. Semaphores and multiple-object waits are left
// out: no caller uses them.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Irql.h"

// ---- spin locks ----

using KSPIN_LOCK = ULONG_PTR;  // 0 when free, else an id of the holding thread
using PKSPIN_LOCK = KSPIN_LOCK*;

struct KLOCK_QUEUE_HANDLE {
  PKSPIN_LOCK Lock;
  KIRQL OldIrql;
};
using PKLOCK_QUEUE_HANDLE = KLOCK_QUEUE_HANDLE*;

void KeInitializeSpinLock(PKSPIN_LOCK spinLock);
void KeAcquireSpinLock(PKSPIN_LOCK spinLock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK spinLock, KIRQL newIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK spinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK spinLock);
void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE lockHandle);
void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK spinLock, PKLOCK_QUEUE_HANDLE lockHandle);
void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE lockHandle);

// ---- dispatcher objects ----

// The kernel's common header of waitable objects; WaitListHead keeps the kernel's size (24 bytes)
// although the stand-in keeps its waiters elsewhere.
struct DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Reserved[3];
  LONG SignalState;
  LIST_ENTRY WaitListHead;
};
static_assert(sizeof(DISPATCHER_HEADER) == 24);

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };
enum KWAIT_REASON { Executive = 0, UserRequest = 6 };
enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;
static_assert(sizeof(KEVENT) == 24);

// Recursive: the owning thread may acquire it again and must release it as often.
struct KMUTEX {
  DISPATCHER_HEADER Header;  // SignalState 1 when free, 1 - depth while owned
  PVOID OwnerThread;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

inline constexpr KPRIORITY IO_NO_INCREMENT = 0;
inline constexpr KPRIORITY EVENT_INCREMENT = 1;

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous signal state. `wait` (a kernel optimisation) is accepted and ignored.
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
void KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

void KeInitializeMutex(PRKMUTEX mutex, ULONG level);
// Fails loudly when the caller does not own the mutex.
LONG KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG KeReadStateMutex(PRKMUTEX mutex);

// Waits for an event, mutex or timer. `timeout`: null waits forever, negative is relative (100 ns),
// positive an absolute system time, zero only tests. Returns STATUS_SUCCESS or STATUS_TIMEOUT.
// A wait that can block needs IRQL at most APC_LEVEL; a zero time-out is allowed at DISPATCH_LEVEL.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
// Sleeps for a relative (negative) or until an absolute (positive) time; passive or APC level only.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval);

// ---- interlocked operations (full barriers) ----

inline LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG InterlockedOr(LONG volatile* destination, LONG value) {
  return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAnd(LONG volatile* destination, LONG value) {
  return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedIncrement64(LONG64 volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedDecrement64(LONG64 volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* addend, LONG64 value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* destination, LONG64 exchange, LONG64 comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

namespace Platform::Kernel {

// Dispatcher object types as the kernel numbers them.
inline constexpr UCHAR EventNotificationObject = 0;
inline constexpr UCHAR EventSynchronizationObject = 1;
inline constexpr UCHAR MutantObject = 2;
inline constexpr UCHAR TimerNotificationObject = 8;
inline constexpr UCHAR TimerSynchronizationObject = 9;

// An id for the calling thread, never 0.
ULONG_PTR CurrentThreadId();

// Converts a kernel time-out (null, relative negative, absolute positive) to a clock deadline.
LONGLONG DeadlineFromTimeout(const LARGE_INTEGER* timeout);

// Sets a dispatcher object's signal state and wakes its waiters; the timer code uses it.
void SignalObject(DISPATCHER_HEADER* header, LONG state);

}  // namespace Platform::Kernel

// The calling thread, as an opaque handle that is never null.
using PKTHREAD = PVOID;
inline PKTHREAD KeGetCurrentThread() { return reinterpret_cast<PKTHREAD>(Platform::Kernel::CurrentThreadId()); }
