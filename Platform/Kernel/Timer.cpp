/*
 * Implements DPC queueing and kernel timers on top of the scheduler, making every state change
 * under the clock's wait lock. A set timer gets a scheduler entry and keeps that entry's id in
 * ScheduleId. When the entry falls due, the scheduler calls ExpireTimer, which signals the timer,
 * re-inserts it when periodic and queues its DPC with the system time as arguments. A DPC's
 * DpcData marks it as queued, so inserting, removing and expiry agree on whether it is already
 * waiting to run.
 */
#include "Platform/Kernel/Timer.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Kernel/SchedulerInternal.h"
#include "Platform/Kernel/Time.h"

using namespace Platform::Kernel;

namespace {

// Timer and DPC state shares the clock's wait lock with the scheduler, so queue and schedule
// changes stay consistent with waiting threads.
std::unique_lock<std::mutex> Lock() { return std::unique_lock(Platform::Clock::WaitLock()); }

// The caller holds the wait lock. A queued DPC points DpcData at itself as its marker; a DPC
// already queued is refused before its arguments are touched.
bool QueueDpcLocked(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
  if (dpc->DpcData != nullptr) return false;
  dpc->SystemArgument1 = systemArgument1;
  dpc->SystemArgument2 = systemArgument2;
  dpc->DpcData = dpc;
  Internal::QueueDpc(dpc);
  return true;
}

// ScheduleId 0 means not inserted. Otherwise the scheduler entry is dropped and the id cleared, so
// a second cancel answers false.
bool CancelLocked(PKTIMER timer) {
  if (timer->ScheduleId == 0) return false;
  Internal::RemoveDueEntry(timer->ScheduleId);
  timer->ScheduleId = 0;
  return true;
}

}  // namespace

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext) {
  PLATFORM_CHECK(dpc != nullptr && deferredRoutine != nullptr, "KeInitializeDpc: null DPC or routine");
  *dpc = KDPC{};
  dpc->DeferredRoutine = deferredRoutine;
  dpc->DeferredContext = deferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2) {
  PLATFORM_CHECK(dpc != nullptr, "KeInsertQueueDpc: null DPC");
  auto lock = Lock();
  return QueueDpcLocked(dpc, systemArgument1, systemArgument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
  PLATFORM_CHECK(dpc != nullptr, "KeRemoveQueueDpc: null DPC");
  auto lock = Lock();
  if (dpc->DpcData == nullptr) return FALSE;
  // The marker is cleared before removal, so the DPC counts as unqueued whatever RemoveDpc
  // answers.
  dpc->DpcData = nullptr;
  return Internal::RemoveDpc(dpc);
}

void KeFlushQueuedDpcs() {
  RequireIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
  // A marker DPC queued now runs after every DPC queued before it.
  bool reached = false;
  // The flag is set under the wait lock and waiters are notified, because the wait below reads it
  // under that lock.
  QueueDispatchCallback([&reached] {
    std::lock_guard guard(Platform::Clock::WaitLock());
    reached = true;
    Platform::Clock::NotifyAll();
  });
  auto lock = Lock();
  // Waits with no deadline until the marker callback has run.
  Internal::WaitWithPump(lock, Platform::Clock::Infinite, [&] { return reached; });
}

void KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
  PLATFORM_CHECK(timer != nullptr, "KeInitializeTimerEx: null timer");
  auto lock = Lock();
  *timer = KTIMER{};
  timer->Header.Type = type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject;
  // An empty list entry points at itself.
  timer->TimerListEntry.Flink = timer->TimerListEntry.Blink = &timer->TimerListEntry;
}

BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc) { return KeSetTimerEx(timer, dueTime, 0, dpc); }

BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc) {
  PLATFORM_CHECK(timer != nullptr, "KeSetTimerEx: null timer");
  PLATFORM_CHECK(period >= 0, "KeSetTimerEx: negative period %d", period);
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
  auto lock = Lock();
  // Cancelling first drops any earlier schedule entry, so re-arming replaces it, and records
  // whether the timer was inserted.
  const bool wasInserted = CancelLocked(timer);
  // A due time already past, such as an absolute time before now, is clamped to now and so falls
  // due at once.
  const LONGLONG due = std::max(DeadlineFromTimeout(&dueTime), Platform::Clock::Now());
  // Setting makes the timer non-signalled until it next falls due.
  timer->Header.SignalState = 0;
  timer->Dpc = dpc;
  timer->Period = period;
  timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
  timer->ScheduleId = Internal::InsertTimer(timer, due);
  return wasInserted;
}

BOOLEAN KeCancelTimer(PKTIMER timer) {
  PLATFORM_CHECK(timer != nullptr, "KeCancelTimer: null timer");
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
  auto lock = Lock();
  return CancelLocked(timer);
}

BOOLEAN KeReadStateTimer(PKTIMER timer) {
  PLATFORM_CHECK(timer != nullptr, "KeReadStateTimer: null timer");
  auto lock = Lock();
  return timer->Header.SignalState > 0;
}

namespace Platform::Kernel::Internal {

// Takes no lock of its own and uses the locked helpers. The next due time counts from the previous
// due time, not from now: a 7 ms period after 5 ms gives 12, then 19, with no drift.
void ExpireTimer(KTIMER* timer) {
  SignalObject(&timer->Header, 1);
  if (timer->Period > 0) {
    LONGLONG next = static_cast<LONGLONG>(timer->DueTime.QuadPart) + timer->Period * Clock::TicksPerMillisecond;
    timer->DueTime.QuadPart = static_cast<ULONGLONG>(next);
    timer->ScheduleId = InsertTimer(timer, next);
  }
  if (timer->Dpc != nullptr) {
    LARGE_INTEGER systemTime;
    systemTime.QuadPart = SystemTimeAtClockZero() + Clock::Now();
    // The DPC gets the system time split into its low and high 32-bit halves. If the DPC is still
    // queued from an earlier expiry, it is not queued again.
    QueueDpcLocked(timer->Dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.LowPart)),
                   reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(static_cast<ULONG>(systemTime.HighPart))));
  }
}

}  // namespace Platform::Kernel::Internal
