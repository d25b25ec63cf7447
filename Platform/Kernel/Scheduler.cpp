#include "Platform/Kernel/Scheduler.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/SchedulerInternal.h"

#include <deque>
#include <map>
#include <thread>
#include <unordered_map>

// Work item record; its layout is private to the stand-in.
struct IO_WORKITEM {
  PDEVICE_OBJECT DeviceObject;
  PIO_WORKITEM_ROUTINE Routine;
  PVOID Context;
  bool Queued;
};

namespace Platform::Kernel {
namespace {

using DueKey = std::pair<LONGLONG, uint64_t>;  // due time, then order of scheduling
// A kernel object or a stand-in callback (USB completions, frame events); exactly one is set.
struct DueAction {
  KTIMER* timer = nullptr;
  std::function<void()> callback;
};
struct DpcAction {
  KDPC* dpc = nullptr;
  std::function<void()> callback;
};

struct SchedulerState {
  std::map<DueKey, DueAction> due;
  std::unordered_map<uint64_t, DueKey> dueById;
  std::deque<DpcAction> dpcs;
  std::deque<IO_WORKITEM*> work;
  uint64_t nextId = 1;
  ExecutionMode mode = ExecutionMode::Pumped;
  std::thread::id pumpThread = std::this_thread::get_id();
  std::thread dispatchThread;
  std::thread workerThread;
  bool stopping = false;
  bool workerDone = false;  // the worker thread has ended (stopping)
  int runningDpcs = 0;
  int runningWork = 0;
  int pumpWorkDepth = 0;  // work items the pump thread is inside
};

SchedulerState& State() {
  static SchedulerState* state = new SchedulerState;  // threads may still touch it at exit
  return *state;
}

std::unique_lock<std::mutex> Lock() { return std::unique_lock(Clock::WaitLock()); }

bool HasDueNow(const SchedulerState& s) { return !s.due.empty() && s.due.begin()->first.first <= Clock::Now(); }

LONGLONG NextDueTime(const SchedulerState& s) {
  return s.due.empty() ? Clock::Infinite : s.due.begin()->first.first;
}

// Moves the earliest due entry to the DPC queue (a timer expires, which may queue its DPC).
void ExpireFirstDue(SchedulerState& s) {
  auto node = s.due.extract(s.due.begin());
  s.dueById.erase(node.key().second);
  DueAction& action = node.mapped();
  if (action.timer != nullptr) {
    action.timer->ScheduleId = 0;
    Internal::ExpireTimer(action.timer);
  } else {
    s.dpcs.push_back(DpcAction{nullptr, std::move(action.callback)});
  }
  Clock::NotifyAll();
}

void RunDpc(std::unique_lock<std::mutex>& lock, SchedulerState& s) {
  DpcAction action = std::move(s.dpcs.front());
  s.dpcs.pop_front();
  ++s.runningDpcs;
  KDPC* dpc = action.dpc;
  PKDEFERRED_ROUTINE routine = nullptr;
  PVOID context = nullptr, argument1 = nullptr, argument2 = nullptr;
  if (dpc != nullptr) {
    dpc->DpcData = nullptr;  // the routine may queue it again
    routine = dpc->DeferredRoutine;
    context = dpc->DeferredContext;
    argument1 = dpc->SystemArgument1;
    argument2 = dpc->SystemArgument2;
  }
  lock.unlock();
  {
    ScopedIrql atDispatch(DISPATCH_LEVEL);
    if (dpc != nullptr) {
      routine(dpc, context, argument1, argument2);
    } else {
      action.callback();
    }
  }
  lock.lock();
  --s.runningDpcs;
  Clock::NotifyAll();
}

void RunWorkItem(std::unique_lock<std::mutex>& lock, SchedulerState& s, bool onPump) {
  IO_WORKITEM* item = s.work.front();
  s.work.pop_front();
  item->Queued = false;  // the routine may queue it again or free it
  PDEVICE_OBJECT device = item->DeviceObject;
  PIO_WORKITEM_ROUTINE routine = item->Routine;
  PVOID context = item->Context;
  ++s.runningWork;
  if (onPump) ++s.pumpWorkDepth;
  lock.unlock();
  {
    ScopedIrql atPassive(PASSIVE_LEVEL);
    routine(device, context);
  }
  lock.lock();
  if (onPump) --s.pumpWorkDepth;
  --s.runningWork;
  Clock::NotifyAll();
}

// One step of the pump: a due event, else a DPC, else (when allowed) a work item.
bool RunOne(std::unique_lock<std::mutex>& lock, SchedulerState& s) {
  if (HasDueNow(s)) {
    ExpireFirstDue(s);
    return true;
  }
  if (!s.dpcs.empty()) {
    RunDpc(lock, s);
    return true;
  }
  // A work item waiting on the pump thread runs no other work item: on a real system that one
  // would run on another worker thread, and running it nested would let it into locks the waiting
  // item holds.
  if (!s.work.empty() && s.pumpWorkDepth == 0) {
    RunWorkItem(lock, s, true);
    return true;
  }
  return false;
}

void RequirePumpThread(const SchedulerState& s, const char* caller) {
  PLATFORM_CHECK(s.mode == ExecutionMode::Pumped, "%s needs pumped execution", caller);
  PLATFORM_CHECK(s.pumpThread == std::this_thread::get_id(), "%s called off the pump thread", caller);
  RequireIrqlAtMost(PASSIVE_LEVEL, caller);
}

void DispatchThreadMain() {
  SchedulerState& s = State();
  auto lock = Lock();
  for (;;) {
    if (HasDueNow(s)) {
      ExpireFirstDue(s);
    } else if (!s.dpcs.empty()) {
      RunDpc(lock, s);
    } else if (s.stopping && (s.workerDone || (s.work.empty() && s.runningWork == 0))) {
      // A work item still queued or running may wait for a timer or a completion due later: as on
      // a real system, DPCs go on until the worker is done. Work queued after the worker ended
      // is left for the pump.
      return;
    } else {
      Clock::WaitUntil(lock, NextDueTime(s));
    }
  }
}

void WorkerThreadMain() {
  SchedulerState& s = State();
  auto lock = Lock();
  for (;;) {
    if (!s.work.empty()) {
      RunWorkItem(lock, s, false);
    } else if (s.stopping && s.dpcs.empty() && s.runningDpcs == 0) {  // DPCs still running may queue more work
      s.workerDone = true;
      Clock::NotifyAll();
      return;
    } else {
      Clock::WaitUntil(lock, Clock::Infinite);
    }
  }
}

// Threaded mode: waits until the dispatch thread has expired everything due and run every DPC.
void WaitForDispatchThread(std::unique_lock<std::mutex>& lock, SchedulerState& s) {
  while (HasDueNow(s) || !s.dpcs.empty() || s.runningDpcs > 0) Clock::WaitUntil(lock, Clock::Infinite);
}

}  // namespace

void StartExecution(ExecutionMode mode) {
  StopExecution();
  SchedulerState& s = State();
  {
    auto lock = Lock();
    s.mode = mode;
    s.pumpThread = std::this_thread::get_id();
    s.stopping = false;
    s.workerDone = false;
  }
  if (mode == ExecutionMode::Threaded) {
    // Watched from the start: a step of virtual time must not pass work queued before the machine
    // first ran these threads.
    s.dispatchThread = Clock::StartWatchedThread(DispatchThreadMain);
    s.workerThread = Clock::StartWatchedThread(WorkerThreadMain);
  }
}

void StopExecution() {
  SchedulerState& s = State();
  auto lock = Lock();
  if (s.mode == ExecutionMode::Threaded) {
    s.stopping = true;
    Clock::NotifyAll();
    lock.unlock();
    s.dispatchThread.join();
    s.workerThread.join();
    lock.lock();
    s.stopping = false;
  }
  s.mode = ExecutionMode::Pumped;
  s.pumpThread = std::this_thread::get_id();
}

ExecutionMode CurrentExecutionMode() {
  auto lock = Lock();
  return State().mode;
}

void QueueDispatchCallback(std::function<void()> callback) {
  PLATFORM_CHECK(callback != nullptr, "QueueDispatchCallback: empty callback");
  auto lock = Lock();
  State().dpcs.push_back(DpcAction{nullptr, std::move(callback)});
  Clock::NotifyAll();
}

uint64_t ScheduleDispatchCallback(LONGLONG dueTime, std::function<void()> callback) {
  PLATFORM_CHECK(callback != nullptr, "ScheduleDispatchCallback: empty callback");
  SchedulerState& s = State();
  auto lock = Lock();
  uint64_t id = s.nextId++;
  DueKey key{dueTime, id};
  s.due.emplace(key, DueAction{nullptr, std::move(callback)});
  s.dueById.emplace(id, key);
  Clock::NotifyAll();
  return id;
}

bool CancelScheduledCallback(uint64_t id) {
  auto lock = Lock();
  return Internal::RemoveDueEntry(id);
}

void RunPending() {
  SchedulerState& s = State();
  auto lock = Lock();
  RequirePumpThread(s, "RunPending");
  while (RunOne(lock, s)) {
  }
}

void AdvanceTime(LONGLONG ticks) {
  PLATFORM_CHECK(ticks >= 0, "AdvanceTime: negative step %lld", static_cast<long long>(ticks));
  PLATFORM_CHECK(Clock::IsVirtual(), "AdvanceTime needs virtual time");
  SchedulerState& s = State();
  auto lock = Lock();
  const bool pumped = s.mode == ExecutionMode::Pumped;
  if (pumped) RequirePumpThread(s, "AdvanceTime");
  const LONGLONG target = Clock::Now() + ticks;
  for (;;) {
    if (pumped) {
      while (RunOne(lock, s)) {
      }
    } else {
      WaitForDispatchThread(lock, s);
    }
    LONGLONG next = std::min(NextDueTime(s), target);
    if (next <= Clock::Now()) {
      if (Clock::Now() >= target && !HasDueNow(s)) return;
      continue;
    }
    lock.unlock();
    Clock::AdvanceTo(next);
    lock.lock();
  }
}

bool IsIdle() {
  auto lock = Lock();
  const SchedulerState& s = State();
  return !HasDueNow(s) && s.dpcs.empty() && s.work.empty() && s.runningDpcs == 0 && s.runningWork == 0;
}

size_t ScheduledEventCount() {
  auto lock = Lock();
  return State().due.size();
}

namespace Internal {

uint64_t InsertTimer(KTIMER* timer, LONGLONG dueTime) {
  SchedulerState& s = State();
  uint64_t id = s.nextId++;
  DueKey key{dueTime, id};
  s.due.emplace(key, DueAction{timer, {}});
  s.dueById.emplace(id, key);
  Clock::NotifyAll();
  return id;
}

bool RemoveDueEntry(uint64_t id) {
  SchedulerState& s = State();
  auto it = s.dueById.find(id);
  if (it == s.dueById.end()) return false;
  s.due.erase(it->second);
  s.dueById.erase(it);
  return true;
}

void QueueDpc(KDPC* dpc) {
  State().dpcs.push_back(DpcAction{dpc, {}});
  Clock::NotifyAll();
}

bool RemoveDpc(KDPC* dpc) {
  SchedulerState& s = State();
  for (auto it = s.dpcs.begin(); it != s.dpcs.end(); ++it) {
    if (it->dpc == dpc) {
      s.dpcs.erase(it);
      return true;
    }
  }
  return false;
}

void QueueWorkItem(IO_WORKITEM* item) {
  State().work.push_back(item);
  Clock::NotifyAll();
}

bool PumpWhileWaiting(std::unique_lock<std::mutex>& lock, LONGLONG deadline) {
  SchedulerState& s = State();
  if (Clock::Now() >= deadline) return false;
  const bool pumping = s.mode == ExecutionMode::Pumped && s.pumpThread == std::this_thread::get_id();
  if (!pumping) {
    Clock::WaitUntil(lock, deadline);
    return Clock::Now() < deadline;
  }
  if (RunOne(lock, s)) return true;
  const LONGLONG next = NextDueTime(s);
  if (!Clock::IsVirtual()) {
    Clock::WaitUntil(lock, std::min(next, deadline));
    return Clock::Now() < deadline || HasDueNow(s);
  }
  if (next <= deadline && next != Clock::Infinite) {
    lock.unlock();
    Clock::AdvanceTo(next);
    lock.lock();
    return true;
  }
  if (deadline != Clock::Infinite) {
    lock.unlock();
    Clock::AdvanceTo(deadline);
    lock.lock();
    return false;
  }
  PLATFORM_CHECK(s.work.empty() || s.pumpWorkDepth == 0,
                 "a work item waits forever for other work items on the pump thread: use threaded execution");
  Clock::WaitUntil(lock, Clock::Infinite);  // only another thread can end this wait
  return true;
}

}  // namespace Internal
}  // namespace Platform::Kernel

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject) {
  PLATFORM_CHECK(deviceObject != nullptr, "IoAllocateWorkItem: null device object");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
  auto* item = static_cast<IO_WORKITEM*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(IO_WORKITEM), PoolTag("IoWk")));
  if (item == nullptr) return nullptr;
  *item = IO_WORKITEM{deviceObject, nullptr, nullptr, false};
  return item;
}

void IoFreeWorkItem(PIO_WORKITEM ioWorkItem) {
  PLATFORM_CHECK(ioWorkItem != nullptr, "IoFreeWorkItem: null work item");
  {
    auto lock = Platform::Kernel::Lock();
    PLATFORM_CHECK(!ioWorkItem->Queued, "IoFreeWorkItem: work item %p is still queued", static_cast<void*>(ioWorkItem));
  }
  ExFreePoolWithTag(ioWorkItem, PoolTag("IoWk"));
}

void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context) {
  PLATFORM_CHECK(ioWorkItem != nullptr && workerRoutine != nullptr, "IoQueueWorkItem: null work item or routine");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
  UNREFERENCED_PARAMETER(queueType);  // one worker serves every queue
  auto lock = Platform::Kernel::Lock();
  PLATFORM_CHECK(!ioWorkItem->Queued, "IoQueueWorkItem: work item %p is already queued", static_cast<void*>(ioWorkItem));
  ioWorkItem->Routine = workerRoutine;
  ioWorkItem->Context = context;
  ioWorkItem->Queued = true;
  Platform::Kernel::Internal::QueueWorkItem(ioWorkItem);
}
