/*
 * Tests the timers and deferred work on a test kernel. SetUp starts a fixture owner, AdvanceTimeMs
 * moves the clock and fires whatever falls due, and RunPending drains queued work. TickLog records
 * each callback's time in whole milliseconds and its IRQL. A removal check acquires a reference
 * and calls ReleaseRemoveLockAndWait, so a reference left behind by the code under test shows up
 * there.
 */
#include "Device/Streaming/Support/DpcTimer.h"

#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;

constexpr LONGLONG Ms = Clock::TicksPerMillisecond;

struct TickLog {
  std::vector<LONGLONG> times;
  std::vector<KIRQL> levels;

  static void Record(PVOID context) {
    auto* log = static_cast<TickLog*>(context);
    // Clock units are 100 ns; dividing by Ms logs whole milliseconds.
    log->times.push_back(Clock::Now() / Ms);
    log->levels.push_back(KeGetCurrentIrql());
  }
};

class DpcTimerTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    device.Initialize();
    device.TransitionTo(PnpState::Started);
  }

  DEVICE_OBJECT fdo{};
  // The physical and lower device objects are null because these tests send nothing down the
  // stack.
  TestKsDevice ks{&fdo, nullptr, nullptr};
  TestDeviceOwner& device = ks.context;
  TickLog log;
};

TEST_F(DpcTimerTest, StartWithZeroTicksAtTheConstructedPeriodAtPassiveLevel) {
  DpcTimer timer(device, 750, TickLog::Record, &log);
  timer.Start(0);
  AdvanceTimeMs(3000);
  // A period of 750 over 3000 ms gives four ticks, all at passive level because DpcTimer calls
  // back from a work item.
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{750, 1500, 2250, 3000}));
  EXPECT_EQ(log.levels, (std::vector<KIRQL>(4, PASSIVE_LEVEL)));
  timer.Start(1000);  // a new period replaces the old one
  AdvanceTimeMs(2000);
  // After Start(1000) at 3000 ms, the ticks fall at 4000 and 5000.
  EXPECT_EQ(log.times.back(), 5000);
  timer.Cancel();
}

// A timer destroyed while the DPC of its last expiry is still queued: the DPC must not run on the
// freed timer. The destroying callback falls due with the timer and runs first.
TEST_F(DpcTimerTest, DestroyedWithItsDpcQueuedRunsNoDpcOnTheFreedTimer) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // The callback deletes all three pointers; only the current case's is non-null, and deleting
  // null does nothing.
  DpcTimer* periodic = nullptr;
  DirectDpcTimer* direct = nullptr;
  WorkerDpcTimer* worker = nullptr;
  const Case cases[] = {
      {"DpcTimer", [&] { (periodic = new DpcTimer(device, 5, TickLog::Record, &log))->Start(0); }},
      {"DirectDpcTimer",
       [&] { (direct = new DirectDpcTimer(device, TickLog::Record, &log))->Arm(5 * Ms, true, false); }},
      {"WorkerDpcTimer",
       [&] { (worker = new WorkerDpcTimer(device, TickLog::Record, &log))->Arm(5 * Ms, false, true, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This is scheduled before c.make arms the timer, so at 5 ms it is due with the timer's expiry
    // and runs first, destroying the timer before its DPC.
    ScheduleDispatchCallback(Clock::Now() + 5 * Ms, [&] {
      delete periodic;
      delete direct;
      delete worker;
      periodic = nullptr;
      direct = nullptr;
      worker = nullptr;
    });
    c.make();
    AdvanceTimeMs(10);
    EXPECT_TRUE(log.times.empty());
  }
}

TEST_F(DpcTimerTest, CancelOnAnUnarmedTimerReleasesNothing) {
  DpcTimer timer(device, 750, TickLog::Record, &log);
  // Cancel before any Start must release nothing, and the double Cancel after one arming must
  // release only once.
  timer.Cancel();
  timer.Start(0);
  timer.Cancel();
  timer.Cancel();
  AdvanceTimeMs(2000);
  EXPECT_TRUE(log.times.empty());
  // Exactly the owner's reference remains: removal does not wait.
  ASSERT_TRUE(device.AcquireRemoveLock());
  device.ReleaseRemoveLockAndWait();
}

TEST_F(DpcTimerTest, TickWhileNotStartedDoesNothing) {
  DpcTimer timer(device, 100, TickLog::Record, &log);
  timer.Start(0);
  // The ticks at 100, 200 and 300 fall while StopPending and are dropped in OnDpc; the one at 400
  // runs once the device is Started again.
  device.TransitionTo(PnpState::StopPending);
  AdvanceTimeMs(350);
  EXPECT_TRUE(log.times.empty());
  device.TransitionTo(PnpState::Started);
  AdvanceTimeMs(100);
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{400}));
  timer.Cancel();
}

TEST_F(DpcTimerTest, ArmedTimerHoldsRemovalUntilCancelled) {
  DpcTimer timer(device, 750, TickLog::Record, &log);
  timer.Start(0);
  std::atomic<bool> removing = false;
  std::atomic<bool> removed = false;
  std::thread remover([&] {
    ASSERT_TRUE(device.AcquireRemoveLock());
    device.TransitionTo(PnpState::Removed);
    removing = true;
    device.ReleaseRemoveLockAndWait();
    removed = true;
  });
  while (!removing) std::this_thread::yield();
  // The device is Removed rather than Started, so every tick is dropped at the DPC.
  AdvanceTimeMs(1500);  // ticks come and go while removal waits, and do nothing
  EXPECT_TRUE(log.times.empty());
  EXPECT_FALSE(removed.load());
  // Cancel gives back the timer's reference, which lets the remover finish.
  timer.Cancel();
  remover.join();
  EXPECT_TRUE(removed.load());
}

TEST_F(DpcTimerTest, TickIsDroppedWhenTheWorkRecordCannotBeHad) {
  DpcTimer timer(device, 10, TickLog::Record, &log);
  timer.Start(0);
  // The tick at 10 ms fails its record allocation, and the one at 20 ms fails its work item; the
  // tick at 30 ms runs, which shows both failures gave back the link and the lock.
  FailPoolAllocations(PoolTag("PTwk"), 1);
  AdvanceTimeMs(10);
  EXPECT_TRUE(log.times.empty());
  FailPoolAllocations(PoolTag("IoWk"), 1);  // now the work item: the record must be freed again
  AdvanceTimeMs(10);
  EXPECT_TRUE(log.times.empty());
  AdvanceTimeMs(10);
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{30}));
  timer.Cancel();
}

TEST_F(DpcTimerTest, ATickQueuedWhenTheTimerIsDestroyedDoesNothing) {
  auto* timer = new DpcTimer(device, 1, TickLog::Record, &log);
  timer->Start(0);
  // Due with the timer but scheduled after it, so this DPC runs after the timer's DPC has queued
  // the tick's work and before that work runs.
  ScheduleDispatchCallback(Clock::Now() + Ms, [timer] { QueueDispatchCallback([timer] { delete timer; }); });
  AdvanceTimeMs(1);
  // The pending work now runs and finds the link cut.
  RunPending();
  EXPECT_TRUE(log.times.empty());
}

TEST_F(DpcTimerTest, DestroyingTheTimerWaitsForATickInItsCallback) {
  struct Gate {
    std::atomic<bool> entered = false;
    std::atomic<bool> release = false;
    std::atomic<bool> returned = false;
  } gate;
  // Real time and threaded execution let the callback block on one thread while the test deletes
  // the timer on another.
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  auto* timer = new DpcTimer(device, 1, [](PVOID context) {
    auto* g = static_cast<Gate*>(context);
    // Only the first tick blocks; later ticks return at once so they cannot keep the destructor
    // waiting.
    if (g->entered.exchange(true)) return;
    while (!g->release) std::this_thread::yield();
    g->returned = true;
  }, &gate);
  timer->Start(0);
  while (!gate.entered) std::this_thread::yield();
  std::thread releaser([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release = true;
  });
  // The delete blocks in WaitForRunningTick until the releaser lets the callback return, about 20
  // ms later.
  delete timer;
  EXPECT_TRUE(gate.returned.load());
  releaser.join();
  StopExecution();
}

TEST_F(DpcTimerTest, DirectTimerCallsBackAtDispatchLevel) {
  DirectDpcTimer timer(device, TickLog::Record, &log);
  AdvanceTimeMs(7);
  EXPECT_FALSE(timer.Arm(10 * Ms, true, true));
  // StartTime is the clock at the Arm call: 7 ms in 100-ns units.
  EXPECT_EQ(timer.StartTime(), 7 * Ms);
  EXPECT_TRUE(timer.Arm(1 * Ms, true, true));  // re-arming a queued timer says so
  AdvanceTimeMs(3);
  // Re-armed at 7 ms with a periodic 1 ms interval, the timer ticks at 8, 9 and 10 ms in the DPC.
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{8, 9, 10}));
  EXPECT_EQ(log.levels, (std::vector<KIRQL>(3, DISPATCH_LEVEL)));
  // NoteFired cleared the start time on the first tick.
  EXPECT_EQ(timer.StartTime(), 0);
  EXPECT_TRUE(timer.Cancel());
  EXPECT_FALSE(timer.Cancel());
}

TEST_F(DpcTimerTest, DirectOneShotStaysArmedUntilCancelled) {
  DirectDpcTimer timer(device, TickLog::Record, &log);
  timer.Arm(-5 * Ms, true, false);  // the interval's sign does not matter
  AdvanceTimeMs(20);
  // The one-shot fires once at 5 ms, and armed_ stays set, so the remove-lock reference is held
  // until Cancel.
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{5}));
  EXPECT_TRUE(timer.IsArmed());
  EXPECT_FALSE(timer.Cancel());  // fired already: nothing was queued
  EXPECT_FALSE(timer.IsArmed());
}

TEST_F(DpcTimerTest, ArmIsRefusedOnceRemovalHasBegun) {
  ASSERT_TRUE(device.AcquireRemoveLock());
  device.ReleaseRemoveLockAndWait();
  DirectDpcTimer timer(device, TickLog::Record, &log);
  EXPECT_FALSE(timer.Arm(Ms, true, true));
  EXPECT_FALSE(timer.IsArmed());
  DpcTimer periodic(device, 10, TickLog::Record, &log);
  periodic.Start(0);
  // Start allocates the link but returns before arming when the remove lock is refused.
  EXPECT_FALSE(periodic.IsArmed());
}

TEST_F(DpcTimerTest, WorkerTimerRunsWhereItWasArmedToRun) {
  WorkerDpcTimer timer(device, TickLog::Record, &log);
  // Armed to run in the DPC, the tick at 2 ms runs at DISPATCH_LEVEL; re-armed with runInDpc
  // false, the tick at 4 ms goes through a work item at PASSIVE_LEVEL.
  timer.Arm(2 * Ms, true, true, true);
  AdvanceTimeMs(2);
  timer.Arm(2 * Ms, false, true, true);
  AdvanceTimeMs(2);
  EXPECT_EQ(log.times, (std::vector<LONGLONG>{2, 4}));
  EXPECT_EQ(log.levels, (std::vector<KIRQL>{DISPATCH_LEVEL, PASSIVE_LEVEL}));
  timer.Cancel();
}

struct CountingOwner {
  int runs = 0;
  int skips = 0;
  static void Run(DeviceWorkRecord& record) {
    // The routine adds Arguments[1], so the count shows that the argument words reached the
    // record.
    static_cast<CountingOwner*>(record.Owner)->runs += static_cast<int>(record.Arguments[1]);
  }
  static void Skip(DeviceWorkRecord& record) { ++static_cast<CountingOwner*>(record.Owner)->skips; }
};

TEST_F(DpcTimerTest, DeviceWorkRunsOnlyWhileStartedAndAlwaysReleases) {
  CountingOwner owner;
  DeviceWorkArguments arguments;
  arguments.Words[1] = 3;
  ASSERT_TRUE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments));
  RunPending();
  EXPECT_EQ(owner.runs, 3);
  ASSERT_TRUE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments));
  // The queued work runs after this transition and finds the device not started, so runs stays at
  // 3.
  device.TransitionTo(PnpState::Stopped);
  RunPending();
  EXPECT_EQ(owner.runs, 3);
  // The record allocation fails, so QueueDeviceWork answers false after giving back the lock.
  FailPoolAllocations(PoolTag("MaDe"), 1);
  EXPECT_FALSE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments));
  // Every path gave its reference back: removal does not wait.
  ASSERT_TRUE(device.AcquireRemoveLock());
  device.ReleaseRemoveLockAndWait();
  // Removal has begun, so the remove lock is refused and nothing is queued.
  EXPECT_FALSE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments));
}

TEST_F(DpcTimerTest, DeviceWorkSkippedWhileNotStartedRunsItsSkippedRoutineInstead) {
  CountingOwner owner;
  DeviceWorkArguments arguments;
  arguments.Words[1] = 1;
  ASSERT_TRUE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments, CountingOwner::Skip));
  RunPending();
  EXPECT_EQ(owner.runs, 1);
  EXPECT_EQ(owner.skips, 0);
  ASSERT_TRUE(QueueDeviceWork(device, PoolTag("MaDe"), CountingOwner::Run, &owner, arguments, CountingOwner::Skip));
  device.TransitionTo(PnpState::PoweredDown);
  RunPending();
  EXPECT_EQ(owner.runs, 1);
  EXPECT_EQ(owner.skips, 1);
}

TEST_F(DpcTimerTest, DelayMillisecondsSleepsOnlyAtPassiveLevel) {
  DelayMilliseconds(25);
  // At passive level, the 25 ms sleep moves the clock by exactly that.
  EXPECT_EQ(Clock::Now(), 25 * Ms);
  {
    ScopedIrql atDispatch(DISPATCH_LEVEL);
    DelayMilliseconds(25);
  }
  // At DISPATCH_LEVEL, DelayMilliseconds returns without waiting, so the clock is unchanged.
  EXPECT_EQ(Clock::Now(), 25 * Ms);
}

TEST_F(DpcTimerTest, SignalEventIfSetSkipsAMissingEvent) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // Null is ignored, and the real event ends signalled, which reads as state 1.
  SignalEventIfSet(nullptr);
  SignalEventIfSet(&event);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
}

}  // namespace
