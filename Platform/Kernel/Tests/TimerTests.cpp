/*
 * Tests timers, DPCs, work items and time queries against the virtual clock. In the default mode,
 * AdvanceTimeMs and RunPending run due work on the test thread; in threaded mode, a dispatch
 * thread and a worker thread run it. DPC routines append to a shared log, noting the clock and
 * IRQL at the moment they ran, and the tests compare that log with the expected order and times.
 * Lock-step tests check that a step of virtual time ends only once the threads it woke have
 * finished. The death tests check that queueing a work item twice, or freeing it while queued,
 * ends the process.
 */
#include "Platform/Kernel/Timer.h"

#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Kernel/WorkItem.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using TimerTest = Testing::KernelTest;

// Multiplying by this turns the millisecond figures below into clock ticks.
constexpr LONGLONG Ms = Clock::TicksPerMillisecond;

struct Tick {
  std::string name;
  LONGLONG time;
  KIRQL irql;
};

// The DPC's context is the whole record, so RecordTick finds the name and log from the context
// alone.
struct NamedDpc {
  KDPC dpc;
  KTIMER timer;
  std::string name;
  std::vector<Tick>* log;
};

// Runs as the DPC routine; the IRQL it records shows the level at which DPCs run.
void RecordTick(PKDPC, PVOID context, PVOID, PVOID) {
  auto* self = static_cast<NamedDpc*>(context);
  self->log->push_back({self->name, Clock::Now(), KeGetCurrentIrql()});
}

// Negating turns dueMs into a relative due time in ticks. periodMs goes to KeSetTimerEx unchanged,
// because the timer's period is in milliseconds.
void Arm(NamedDpc& t, std::vector<Tick>& log, std::string name, LONGLONG dueMs, LONG periodMs = 0) {
  t.name = std::move(name);
  t.log = &log;
  KeInitializeTimer(&t.timer);
  KeInitializeDpc(&t.dpc, RecordTick, &t);
  LARGE_INTEGER due;
  due.QuadPart = -dueMs * Ms;
  KeSetTimerEx(&t.timer, due, periodMs, &t.dpc);
}

TEST_F(TimerTest, TimersFireInDueOrderAtDispatchLevel) {
  std::vector<Tick> log;
  NamedDpc late, early, middle;
  Arm(late, log, "late", 30);
  Arm(early, log, "early", 10);
  Arm(middle, log, "middle", 20);
  // At 25 ms only the 10 ms and 20 ms timers are due; the 30 ms one is still inserted.
  AdvanceTimeMs(25);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].name, "early");
  EXPECT_EQ(log[0].time, 10 * Ms);
  EXPECT_EQ(log[0].irql, DISPATCH_LEVEL);
  EXPECT_EQ(log[1].name, "middle");
  EXPECT_EQ(log[1].time, 20 * Ms);
  // A notification timer stays signalled after firing; one that has not fired is not signalled.
  EXPECT_TRUE(KeReadStateTimer(&middle.timer));
  EXPECT_FALSE(KeReadStateTimer(&late.timer));
  EXPECT_TRUE(KeCancelTimer(&late.timer));
  // A cancelled timer is no longer inserted, so a second cancel answers false.
  EXPECT_FALSE(KeCancelTimer(&late.timer));
  // The cancelled timer never fires, however far time moves.
  AdvanceTimeMs(100);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(TimerTest, PeriodicTimerTicksEachPeriodUntilCancelled) {
  std::vector<Tick> log;
  NamedDpc periodic;
  Arm(periodic, log, "periodic", 5, 7);
  AdvanceTimeMs(30);
  std::vector<LONGLONG> times;
  for (const auto& tick : log) times.push_back(tick.time / Ms);
  // Each tick falls one period after the previous due time: 5, 12, 19, 26; the next, 33, lies past
  // 30 ms.
  EXPECT_EQ(times, (std::vector<LONGLONG>{5, 12, 19, 26}));
  // A periodic timer re-inserts itself on each tick, so it is still inserted when cancelled.
  EXPECT_TRUE(KeCancelTimer(&periodic.timer));
}

TEST_F(TimerTest, SettingAnInsertedTimerRearmsItAndSaysSo) {
  std::vector<Tick> log;
  NamedDpc t;
  Arm(t, log, "t", 10);
  LARGE_INTEGER later;
  later.QuadPart = -50 * Ms;
  // True because the 10 ms timer was still inserted; it now falls due at 50 ms instead.
  EXPECT_TRUE(KeSetTimer(&t.timer, later, &t.dpc));
  AdvanceTimeMs(49);
  EXPECT_TRUE(log.empty());
  AdvanceTimeMs(1);
  ASSERT_EQ(log.size(), 1u);
  LARGE_INTEGER absolute;
  // Positive due times are absolute system time, so this is now plus 3 ms.
  KeQuerySystemTime(&absolute);
  absolute.QuadPart += 3 * Ms;
  // The one-shot timer fired at 50 ms and is no longer inserted, so KeSetTimer answers false.
  EXPECT_FALSE(KeSetTimer(&t.timer, absolute, &t.dpc));
  AdvanceTimeMs(3);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].time, 53 * Ms);
}

TEST_F(TimerTest, DpcIsQueuedOnceUntilItRuns) {
  std::vector<Tick> log;
  NamedDpc t;
  t.name = "dpc";
  t.log = &log;
  KeInitializeDpc(&t.dpc, RecordTick, &t);
  EXPECT_TRUE(KeInsertQueueDpc(&t.dpc, nullptr, nullptr));
  // The DPC is already queued, so the insert is refused and the arguments stay as they were.
  EXPECT_FALSE(KeInsertQueueDpc(&t.dpc, nullptr, nullptr));
  RunPending();
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(KeInsertQueueDpc(&t.dpc, nullptr, nullptr));
  // A DPC removed before it runs is never called, so the log keeps its single entry.
  EXPECT_TRUE(KeRemoveQueueDpc(&t.dpc));
  RunPending();
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(TimerTest, PerformanceCounterAndTickCountFollowTheClock) {
  AdvanceTimeMs(1000);
  LARGE_INTEGER frequency;
  // After 1000 ms the counter reads 10'000'000 at a 10 MHz frequency, so each tick is 100 ns.
  EXPECT_EQ(KeQueryPerformanceCounter(&frequency).QuadPart, 10'000'000);
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  EXPECT_EQ(KeQueryInterruptTime(), 10'000'000u);
  LARGE_INTEGER ticks;
  KeQueryTickCount(&ticks);
  // The tick count is the clock divided by the time increment.
  EXPECT_EQ(ticks.QuadPart, 10'000'000 / KeQueryTimeIncrement());
  // A request within the allowed range is granted as asked; releasing answers the default
  // increment.
  EXPECT_EQ(ExSetTimerResolution(10'000, TRUE), 10'000u);
  EXPECT_EQ(ExSetTimerResolution(0, FALSE), KeQueryTimeIncrement());
}

// irql starts at HIGH_LEVEL, so reading PASSIVE_LEVEL afterwards shows the work routine wrote it.
struct WorkRecord {
  std::vector<std::string>* log;
  PIO_WORKITEM item;
  std::thread::id thread;
  KIRQL irql;
};

void RecordWork(PDEVICE_OBJECT, PVOID context) {
  auto* record = static_cast<WorkRecord*>(context);
  record->log->push_back("work");
  record->thread = std::this_thread::get_id();
  record->irql = KeGetCurrentIrql();
  IoFreeWorkItem(record->item);  // the routine frees its own item, as drivers do
}

// Queues a work item from DPC level; the item runs only after this routine returns.
void QueueWorkFromDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* record = static_cast<WorkRecord*>(context);
  record->log->push_back("dpc");
  IoQueueWorkItem(record->item, RecordWork, DelayedWorkQueue, record);
}

TEST_F(TimerTest, WorkItemQueuedFromDpcRunsAfterItAtPassiveLevel) {
  DEVICE_OBJECT device{};
  std::vector<std::string> log;
  WorkRecord record{&log, IoAllocateWorkItem(&device), {}, HIGH_LEVEL};
  ASSERT_NE(record.item, nullptr);
  KDPC dpc;
  KeInitializeDpc(&dpc, QueueWorkFromDpc, &record);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  // RunPending runs the DPC and then the work item it queued, both on this thread.
  RunPending();
  EXPECT_EQ(log, (std::vector<std::string>{"dpc", "work"}));
  EXPECT_EQ(record.irql, PASSIVE_LEVEL);
  EXPECT_EQ(record.thread, std::this_thread::get_id());
}

TEST_F(TimerTest, ThreadedModeRunsWorkOnItsWorkerThread) {
  StartExecution(ExecutionMode::Threaded);
  DEVICE_OBJECT device{};
  std::vector<std::string> log;
  WorkRecord record{&log, IoAllocateWorkItem(&device), {}, HIGH_LEVEL};
  ASSERT_NE(record.item, nullptr);
  KDPC dpc;
  KeInitializeDpc(&dpc, QueueWorkFromDpc, &record);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  StopExecution();  // runs what is queued, then joins
  EXPECT_EQ(log, (std::vector<std::string>{"dpc", "work"}));
  // In threaded mode the work item runs on the worker thread, not on the test thread.
  EXPECT_NE(record.thread, std::this_thread::get_id());
  EXPECT_EQ(record.irql, PASSIVE_LEVEL);
}

// The dispatch and worker threads count as busy from the start of threaded mode, however long the
// machine takes to run them: a step of lock-step time cannot pass the work queued before they ran.
TEST_F(TimerTest, ThreadedModeThreadsAreBusyUntilTheyFirstWait) {
  DEVICE_OBJECT device{};
  std::vector<std::string> log;
  WorkRecord record{&log, IoAllocateWorkItem(&device), {}, HIGH_LEVEL};
  ASSERT_NE(record.item, nullptr);
  Clock::HoldNewThreads();
  StartExecution(ExecutionMode::Threaded);
  IoQueueWorkItem(record.item, RecordWork, DelayedWorkQueue, &record);
  // The work is queued but the kernel's threads are held and counted busy, so the wait for idle
  // must time out.
  EXPECT_FALSE(Clock::WaitForIdleThreads(50 * Ms)) << "time could move on before the kernel's threads ever ran";
  Clock::ReleaseNewThreads();
  // Once released, the threads run the work and then wait, so idleness is reached.
  EXPECT_TRUE(Clock::WaitForIdleThreads());
  EXPECT_EQ(log, (std::vector<std::string>{"work"}));
  StopExecution();
}

TEST_F(TimerTest, ThreadedModeAdvancesVirtualTimeThroughTheDispatchThread) {
  StartExecution(ExecutionMode::Threaded);
  std::vector<Tick> log;
  NamedDpc t;
  Arm(t, log, "threaded", 10, 10);
  // With a 10 ms period starting at 10 ms, ticks fall at 10, 20 and 30 ms within 35 ms.
  AdvanceTimeMs(35);
  EXPECT_TRUE(KeCancelTimer(&t.timer));
  StopExecution();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].time, 30 * Ms);
}

// A work item that, like a driver's stop, waits for a completion due later.
struct WaitingWork {
  PIO_WORKITEM item;
  KTIMER timer;
  KDPC dpc;
  KEVENT done;
  // Holds STATUS_PENDING until the work item's wait returns, then that wait's result.
  NTSTATUS wait;
};

void SetDone(PKDPC, PVOID context, PVOID, PVOID) {
  KeSetEvent(&static_cast<WaitingWork*>(context)->done, IO_NO_INCREMENT, FALSE);
}

// Arms a 50 ms timer whose DPC sets done, waits up to 30 seconds for it, then frees its own item.
void WaitForTimer(PDEVICE_OBJECT, PVOID context) {
  auto* work = static_cast<WaitingWork*>(context);
  LARGE_INTEGER due{.QuadPart = -50 * Ms};
  KeSetTimer(&work->timer, due, &work->dpc);
  LARGE_INTEGER limit{.QuadPart = -30'000 * Ms};
  work->wait = KeWaitForSingleObject(&work->done, Executive, KernelMode, FALSE, &limit);
  IoFreeWorkItem(work->item);
}

TEST_F(TimerTest, StoppingThreadedModeKeepsRunningDpcsForTheWorkStillRunning) {
  // In real time the 50 ms timer falls due only after StopExecution has already begun.
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  DEVICE_OBJECT device{};
  WaitingWork work{IoAllocateWorkItem(&device), {}, {}, {}, STATUS_PENDING};
  ASSERT_NE(work.item, nullptr);
  KeInitializeTimer(&work.timer);
  KeInitializeDpc(&work.dpc, SetDone, &work);
  KeInitializeEvent(&work.done, NotificationEvent, FALSE);
  IoQueueWorkItem(work.item, WaitForTimer, DelayedWorkQueue, &work);
  // The work item is still waiting here; its wait can only succeed if DPCs keep running until that
  // work is done.
  StopExecution();
  EXPECT_EQ(work.wait, STATUS_SUCCESS) << "the timer's DPC never ran: the wait timed out";
}

// Lock-step: a thread woken by a timer's DPC has done its work before the step ends, and a call
// waiting for time gets exactly the time it waits for.
TEST_F(TimerTest, LockStepRunsWhatEachStepWokeAndMovesTimeOnlyForWaits) {
  StartExecution(ExecutionMode::Threaded);
  KEVENT tick;
  KeInitializeEvent(&tick, SynchronizationEvent, FALSE);
  struct Wake {
    KDPC dpc;
    KTIMER timer;
  } wake;
  KeInitializeTimer(&wake.timer);
  // The DPC sets the synchronization event, releasing the waiter once per tick.
  KeInitializeDpc(&wake.dpc, [](PKDPC, PVOID event, PVOID, PVOID) { KeSetEvent(static_cast<PKEVENT>(event), 0, FALSE); },
                  &tick);
  LARGE_INTEGER due{.QuadPart = -1 * Ms};
  // Fires at 1 ms and then every 1 ms.
  KeSetTimerEx(&wake.timer, due, 1, &wake.dpc);
  std::atomic<int> served{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> watching{false};
  std::thread waiter([&] {
    // Registering the waiter lets lock-step time wait for it to go idle; watching then tells the
    // test that registration is done.
    Clock::WatchedThread watched;
    watching = true;
    while (KeWaitForSingleObject(&tick, Executive, KernelMode, FALSE, nullptr) == STATUS_SUCCESS && !stop) served++;
  });
  while (!watching) std::this_thread::yield();
  // Each 1 ms step fires the timer once, and the step ends only after the woken waiter has served
  // it, so served equals the step count.
  for (int ms = 1; ms <= 200 && !HasFailure(); ++ms) {
    ASSERT_TRUE(Testing::StepMilliseconds(1));
    EXPECT_EQ(served.load(), ms);
  }
  // Stops the ticks so that the next run measures only the delay.
  KeCancelTimer(&wake.timer);
  const LONGLONG start = Clock::Now();
  EXPECT_TRUE(Testing::RunInLockStep([] {
    LARGE_INTEGER pause{.QuadPart = -30 * Ms};
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
  }));
  // Time moved only for the delay, exactly 30 ms.
  EXPECT_EQ(Clock::Now() - start, 30 * Ms);
  // Set stop before signalling, so the woken waiter sees it and leaves its loop.
  stop = true;
  KeSetEvent(&tick, 0, FALSE);
  waiter.join();
  StopExecution();
}

using TimerDeathTest = TimerTest;

TEST_F(TimerDeathTest, WorkItemMisuseFailsLoudly) {
  DEVICE_OBJECT device{};
  EXPECT_DEATH(
      {
        PIO_WORKITEM item = IoAllocateWorkItem(&device);
        IoQueueWorkItem(item, RecordWork, DelayedWorkQueue, nullptr);
        IoQueueWorkItem(item, RecordWork, DelayedWorkQueue, nullptr);
      },
      "already queued");
  // Freeing a work item while it is still queued must fail.
  EXPECT_DEATH(
      {
        PIO_WORKITEM item = IoAllocateWorkItem(&device);
        IoQueueWorkItem(item, RecordWork, DelayedWorkQueue, nullptr);
        IoFreeWorkItem(item);
      },
      "still queued");
}

}  // namespace
