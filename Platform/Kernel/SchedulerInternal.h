// What the timer, DPC, work-item and wait code of the kernel stand-in share with the scheduler.
// Every function here expects the clock's wait lock (Platform::Clock::WaitLock) to be held.
#pragma once

#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Timer.h"
#include "Platform/Kernel/WorkItem.h"

#include <mutex>

namespace Platform::Kernel::Internal {

uint64_t InsertTimer(KTIMER* timer, LONGLONG dueTime);
bool RemoveDueEntry(uint64_t id);
void QueueDpc(KDPC* dpc);
bool RemoveDpc(KDPC* dpc);
void QueueWorkItem(IO_WORKITEM* item);

// Called by the scheduler, lock held, when an inserted timer falls due: signals it, queues its
// DPC and re-inserts it when periodic.
void ExpireTimer(KTIMER* timer);

// The wait loop behind every blocking kernel call: returns true as soon as `satisfied()` does, false
// once the clock passes `deadline`. On the pump thread in pumped mode it runs due work meanwhile.
template <typename Predicate>
bool WaitWithPump(std::unique_lock<std::mutex>& lock, LONGLONG deadline, Predicate satisfied);
bool PumpWhileWaiting(std::unique_lock<std::mutex>& lock, LONGLONG deadline);

template <typename Predicate>
bool WaitWithPump(std::unique_lock<std::mutex>& lock, LONGLONG deadline, Predicate satisfied) {
  while (!satisfied()) {
    if (!PumpWhileWaiting(lock, deadline)) return satisfied();
  }
  return true;
}

}  // namespace Platform::Kernel::Internal
