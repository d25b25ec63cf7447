/*
 * Implements the driver's timers over a kernel timer and its DPC. Arming takes one remove-lock
 * reference, marked by armed_, and Cancel gives it back. A DpcTimer's DPC hands each tick to
 * queued work that holds a reference on a pool-allocated TickLink, not on the timer. OnWork
 * reaches the timer through that link under its spin lock and counts itself in Running, and the
 * destructor cuts the link and waits on Idle. The interval timers call back in the DPC under a
 * further remove-lock reference, or, for WorkerDpcTimer, in a work item that reads the timer
 * directly.
 */
#include "Device/Streaming/Support/DpcTimer.h"

#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Time.h"

namespace {

constexpr ULONG DpcTimerWorkTag = PoolTag("PTwk");
constexpr ULONG WorkerDpcTimerWorkTag = PoolTag("KTWI");

// The timer's DPC may still be queued after the cancel, holding the address of a timer about to be
// freed: it is taken off the queue, and at PASSIVE_LEVEL one already running is waited for.
void RetireDpc(KDPC& dpc) {
  KeRemoveQueueDpc(&dpc);
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

}  // namespace

// ---- DpcTimer ----

// What a queued tick holds instead of the timer.
struct DpcTimer::TickLink {
  DpcTimer* Timer;          // null once the timer is gone; under Lock
  volatile LONG References; // the timer's and one per queued tick
  LONG Running;             // ticks in the callback; under Lock
  KSPIN_LOCK Lock;
  KEVENT Idle;              // signalled while Running is 0
};

DpcTimer::DpcTimer(DeviceOwner& device, ULONG periodMs, TimerCallback callback, PVOID context)
    : device_(device), periodMs_(periodMs), callback_(callback), context_(context) {
  KeInitializeTimer(&timer_);
  KeInitializeDpc(&dpc_, OnDpc, this);
}

// Cancel runs first so no new expiry queues the DPC. A DPC that is already queued and holds this
// is then retired. Only after that is the link cut, so pending work finds a null Timer, and the
// timer's own reference on the link is dropped.
DpcTimer::~DpcTimer() {
  Cancel();
  RetireDpc(dpc_);
  if (link_ == nullptr) return;
  WaitForRunningTick(true);
  ReleaseLink(link_);
}

void DpcTimer::CancelAndWait() {
  Cancel();
  WaitForRunningTick(false);
}

// A tick checks the armed mark and enters the callback under the link's lock, so after this lock a
// tick either is counted as running or sees the timer disarmed.
void DpcTimer::WaitForRunningTick(bool detach) {
  if (link_ == nullptr) return;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&link_->Lock, &handle);
  if (detach) link_->Timer = nullptr;
  // Running is read under the lock but waited on after releasing it, since a wait is not allowed
  // while the spin lock is held; above passive level the method returns without waiting.
  const bool running = link_->Running != 0;
  KeReleaseInStackQueuedSpinLock(&handle);
  if (running && KeGetCurrentIrql() == PASSIVE_LEVEL) {
    KeWaitForSingleObject(&link_->Idle, Executive, KernelMode, FALSE, nullptr);
  }
}

void DpcTimer::ReleaseLink(TickLink* link) {
  // The last holder frees the link, whether that is the timer or the final queued tick.
  if (InterlockedDecrement(&link->References) == 0) ExFreePoolWithTag(link, LinkTag);
}

void DpcTimer::SetCallback(TimerCallback callback, PVOID context) {
  callback_ = callback;
  context_ = context;
}

void DpcTimer::Start(ULONG periodMs) {
  // Example: a timer constructed with 750 keeps 750 on Start(0), and Start(1000) re-arms it at
  // 1000.
  if (periodMs != 0) periodMs_ = periodMs;
  // The link is made once, on the first Start, and is kept across Cancel and re-Start; its first
  // reference is the timer's own.
  if (link_ == nullptr) {
    auto* link = static_cast<TickLink*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(TickLink), LinkTag));
    if (link == nullptr) return;
    link->Timer = this;
    link->References = 1;
    link->Running = 0;
    KeInitializeSpinLock(&link->Lock);
    // Idle starts signalled because no tick is running yet.
    KeInitializeEvent(&link->Idle, NotificationEvent, TRUE);
    link_ = link;
  }
  // Only the first Start after a Cancel takes a remove-lock reference; a re-Start of an armed
  // timer just resets the kernel timer, so one arming holds one reference.
  if (!armed_) {
    if (!device_.AcquireRemoveLock()) return;
    armed_ = 1;
  }
  LARGE_INTEGER due;
  // A negative due time is relative: 750 ms becomes -7,500,000 units of 100 ns, while the period
  // argument is in milliseconds.
  due.QuadPart = -static_cast<LONGLONG>(periodMs_) * TicksPerMs;
  KeSetTimerEx(&timer_, due, static_cast<LONG>(periodMs_), &dpc_);
}

void DpcTimer::Cancel() {
  // A repeated Cancel returns here, so the reference is released once per arming.
  if (!armed_) return;
  armed_ = 0;
  KeCancelTimer(&timer_);
  device_.ReleaseRemoveLock();
}

void DpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* self = static_cast<DpcTimer*>(context);
  // While the device is not started, the tick is dropped before any link reference is taken.
  if (!self->device_.IsStarted()) return;
  TickLink* link = self->link_;
  // The reference is taken before queuing so the link outlives the wait for the work; if queuing
  // fails, it is given back at once.
  InterlockedIncrement(&link->References);
  if (!QueueDeviceWork(self->device_, DpcTimerWorkTag, OnWork, link, {}, SkipWork)) ReleaseLink(link);
}

void DpcTimer::SkipWork(DeviceWorkRecord& record) { ReleaseLink(static_cast<TickLink*>(record.Owner)); }

void DpcTimer::OnWork(DeviceWorkRecord& record) {
  auto* link = static_cast<TickLink*>(record.Owner);
  TimerCallback callback = nullptr;
  PVOID context = nullptr;
  KLOCK_QUEUE_HANDLE handle;
  KeAcquireInStackQueuedSpinLock(&link->Lock, &handle);
  DpcTimer* self = link->Timer;
  // A null Timer means the timer is gone, and a cleared armed_ means Cancel came first; either way
  // the tick only releases its reference.
  if (self != nullptr && self->armed_ && self->callback_ != nullptr) {
    callback = self->callback_;
    context = self->context_;
    // The first running tick clears Idle; later ones only add to the count.
    if (link->Running++ == 0) KeClearEvent(&link->Idle);
  }
  KeReleaseInStackQueuedSpinLock(&handle);
  if (callback != nullptr) {
    // The callback runs outside the spin lock, on the work item's thread.
    callback(context);
    KeAcquireInStackQueuedSpinLock(&link->Lock, &handle);
    // The last tick to leave signals Idle, which frees a destructor or CancelAndWait blocked in
    // WaitForRunningTick.
    if (--link->Running == 0) KeSetEvent(&link->Idle, 0, FALSE);
    KeReleaseInStackQueuedSpinLock(&handle);
  }
  ReleaseLink(link);
}

// ---- IntervalDpcTimer ----

IntervalDpcTimer::IntervalDpcTimer(DeviceOwner& device, PKDEFERRED_ROUTINE onDpc, TimerCallback callback,
                                   PVOID context)
    : device_(device), callback_(callback), context_(context) {
  KeInitializeTimer(&timer_);
  KeInitializeDpc(&dpc_, onDpc, this);
}

IntervalDpcTimer::~IntervalDpcTimer() {
  Cancel();
  RetireDpc(dpc_);
}

bool IntervalDpcTimer::ArmInterval(LONGLONG interval, bool relative, bool periodic) {
  startTime_ = PerformanceCounter100ns();
  // Example: -5 ms and 5 ms both store 50,000.
  interval_ = interval < 0 ? -interval : interval;
  if (!armed_) {
    if (!device_.AcquireRemoveLock()) return false;
    armed_ = 1;
  }
  LARGE_INTEGER due;
  // A relative due time is passed negative; an absolute one is passed as given.
  due.QuadPart = relative ? -interval_ : interval_;
  // The period is converted to milliseconds: 20,000 units give 2, and an interval under 1 ms gives
  // period 0, which makes the timer a one-shot.
  if (periodic) return KeSetTimerEx(&timer_, due, static_cast<LONG>(interval_ / TicksPerMs), &dpc_) != FALSE;
  return KeSetTimer(&timer_, due, &dpc_) != FALSE;
}

bool IntervalDpcTimer::Cancel() {
  // StartTime reads 0 after any Cancel, even on a timer that was not armed.
  startTime_ = 0;
  if (!armed_) return false;
  armed_ = 0;
  // KeCancelTimer answers false once a one-shot has fired, although armed_ and its reference were
  // still held.
  bool wasQueued = KeCancelTimer(&timer_) != FALSE;
  device_.ReleaseRemoveLock();
  return wasQueued;
}

void IntervalDpcTimer::CallUnderRemoveLock() {
  // A reference separate from the armed one covers the callback, and it is refused once removal
  // has begun.
  if (!device_.IsStarted() || !device_.AcquireRemoveLock()) return;
  if (callback_ != nullptr) callback_(context_);
  device_.ReleaseRemoveLock();
}

// ---- DirectDpcTimer ----

DirectDpcTimer::DirectDpcTimer(DeviceOwner& device, TimerCallback callback, PVOID context)
    : IntervalDpcTimer(device, OnDpc, callback, context) {}

void DirectDpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  // context is the IntervalDpcTimer pointer given to KeInitializeDpc, so it is cast to the base
  // first and then down to the derived class.
  auto* self = static_cast<DirectDpcTimer*>(static_cast<IntervalDpcTimer*>(context));
  self->NoteFired();
  self->CallUnderRemoveLock();
}

// ---- WorkerDpcTimer ----

WorkerDpcTimer::WorkerDpcTimer(DeviceOwner& device, TimerCallback callback, PVOID context)
    : IntervalDpcTimer(device, OnDpc, callback, context) {}

bool WorkerDpcTimer::Arm(LONGLONG interval, bool runInDpc, bool relative, bool periodic) {
  // This is stored before arming so the next DPC reads the new choice.
  runInDpc_ = runInDpc;
  return ArmInterval(interval, relative, periodic);
}

void WorkerDpcTimer::OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* self = static_cast<WorkerDpcTimer*>(static_cast<IntervalDpcTimer*>(context));
  self->NoteFired();
  if (self->runInDpc_) {
    self->CallUnderRemoveLock();
    return;
  }
  // The timer itself is the work's owner, so OnWork reads its fields directly.
  if (self->device_.IsStarted()) QueueDeviceWork(self->device_, WorkerDpcTimerWorkTag, OnWork, self);
}

void WorkerDpcTimer::OnWork(DeviceWorkRecord& record) {
  auto* self = static_cast<WorkerDpcTimer*>(record.Owner);
  // armed_ is checked so work that runs after Cancel does not call back.
  if (self->armed_ && self->callback_ != nullptr) self->callback_(self->context_);
}
