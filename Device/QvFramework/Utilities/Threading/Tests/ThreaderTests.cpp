/*
 * Tests both threaders against a worker that records what each pass sees and can be held inside a
 * pass, so a test decides exactly when each pass ends. The gated tests cover one pass per gate
 * set, sets made while busy collapsing into one pass, priority, clean shutdown, failed thread
 * creation and an overrunning pass. The retriggerable tests cover refusal while busy, start on the
 * first trigger, per-trigger priority, release of worker and argument after each item, and the
 * same failure and overrun cases. Virtual-time helpers measure how long each destruction waits.
 */
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"
#include "Device/QvFramework/Utilities/Threading/EventGatedThreader.h"
#include "Device/QvFramework/Utilities/Threading/RetriggerableThreader.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Testing/OpenHandles.h"
#include "Platform/Win32/Objects/Testing/Signal.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Objects/Threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace QvTests {
namespace {

using Platform::Win32::Testing::ReturnsWithClockStill;
using Platform::Win32::Testing::RunWhileAdvancing;
using Platform::Win32::Testing::WaitForOpenHandles;
using Platform::Win32::Testing::Signal;

constexpr LONGLONG Ms = Platform::Clock::TicksPerMillisecond;

// An argument that tells the test when it goes.
class Argument : public Qv::LRefCountedObject {
 public:
  // Raises gone, if given, from its destructor, so a test sees exactly when the last holder let
  // go.
  explicit Argument(Signal* gone = nullptr) : m_gone(gone) {}
  ~Argument() override {
    if (m_gone != nullptr) m_gone->Raise();
  }
  int value = 7;

 private:
  Signal* m_gone;
};

// Counts its passes and what it saw in them. A held worker waits in every pass until the test
// releases that pass, so the test decides when each pass ends.
class Worker : public Qv::LThreadWorker {
 public:
  // held makes every pass wait for its own ReleasePass; gone is raised when the worker is
  // destroyed.
  explicit Worker(bool held = false, Signal* gone = nullptr) : m_held(held), m_gone(gone) {}
  ~Worker() override {
    if (m_gone != nullptr) m_gone->Raise();
  }

  INT Run(const Qv::ConstRCPtr<Qv::LRefCountedObject>& argument) override {
    // Null when the argument is null or not an Argument, in which case the pass records 0 as the
    // value.
    const auto* seen = dynamic_cast<const Argument*>(argument.Get());
    BOOL boostDisabled = FALSE;
    GetThreadPriorityBoost(GetCurrentThread(), &boostDisabled);
    std::unique_lock lock(m_lock);
    lastArgument = argument.Get();
    priority = GetThreadPriority(GetCurrentThread());
    boostOff = boostDisabled != FALSE;
    // True only if OnThreadStart ran before this pass. The retriggerable threader calls its own
    // hooks, not the worker's.
    startedBeforeRun = started;
    ++m_runs;
    m_changed.notify_all();
    // Pass n waits until there have been n releases in all, so each ReleasePass ends one pass. For
    // example, once the second pass has begun, m_runs is 2 and it returns only when m_released
    // reaches 2.
    if (m_held) m_changed.wait(lock, [this] { return m_released >= m_runs; });
    // Reads the argument after the wait: it must still be alive however long the pass took.
    argumentValue = seen != nullptr ? seen->value : 0;
    ++m_returned;
    m_changed.notify_all();
    return 0;
  }

  void OnThreadStart() override { started = true; }
  void OnThreadEnd() override { ended = true; }

  void WaitForRuns(int count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_runs >= count; });
  }

  // Blocks until at least count passes have returned, so the fields those passes recorded are
  // final.
  void WaitForReturns(int count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_returned >= count; });
  }

  void ReleasePass() {
    std::lock_guard lock(m_lock);
    ++m_released;
    m_changed.notify_all();
  }

  int Runs() {
    std::lock_guard lock(m_lock);
    return m_runs;
  }

  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  bool startedBeforeRun = false;
  const Qv::LRefCountedObject* lastArgument = nullptr;
  int priority = THREAD_PRIORITY_ERROR_RETURN;
  bool boostOff = false;
  int argumentValue = 0;

 private:
  const bool m_held;
  Signal* const m_gone;
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_runs = 0;
  int m_released = 0;
  int m_returned = 0;
};

// Records its own hooks, as an owner that overrides them would.
class HookedThreader : public Qv::RetriggerableThreader {
 public:
  // Overrides only the start hook, as an owner would; the threader runs it on its thread before
  // the first work item.
  void OnThreadStart() override { hookStarted = true; }
  std::atomic<bool> hookStarted{false};
};

// Busy is cleared only after the loop has dropped its worker and argument, so an idle threader
// holds no reference to them.
void WaitUntilIdle(const Qv::RetriggerableThreader& threader) {
  while (threader.IsBusy()) std::this_thread::yield();
}

class GatedThreaderTest : public Platform::Win32::Testing::Win32Test {
 protected:
  // A fresh auto-reset gate for each test, shared by the test that sets it and the threader that
  // waits on it.
  Qv::ConstRCPtr<Qv::LEvent> gate{new Qv::LEvent};
};

TEST_F(GatedThreaderTest, EachSetOfTheGateRunsOnePassWithTheArgument) {
  Qv::RCPtr<Worker> worker(new Worker);
  Qv::ConstRCPtr<Argument> argument(new Argument);
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(
      new Qv::LEventGatedThreader(gate, worker, argument, THREAD_PRIORITY_NORMAL));
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    // After each set the test waits for that pass to return, so no set collapses into another and
    // each set gives one pass.
    gate->Set();
    worker->WaitForRuns(pass);
    worker->WaitForReturns(pass);
  }
  // Dropping the only holder destroys the threader, which stops and joins the loop; OnThreadEnd
  // has run by then.
  threader = nullptr;
  EXPECT_EQ(worker->Runs(), 3);
  EXPECT_EQ(worker->lastArgument, argument.Get());
  EXPECT_EQ(worker->argumentValue, 7);
  EXPECT_TRUE(worker->startedBeforeRun);
  EXPECT_TRUE(worker->ended);
}

TEST_F(GatedThreaderTest, SetsDuringABusyPassCollapseIntoOneMorePass) {
  Qv::RCPtr<Worker> worker(new Worker(true));
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(
      new Qv::LEventGatedThreader(gate, worker, nullptr, THREAD_PRIORITY_NORMAL));
  gate->Set();
  worker->WaitForRuns(1);
  // The auto-reset gate is already set after the first of these, so the other two change nothing
  // and only one further pass follows.
  for (int i = 0; i < 3; ++i) gate->Set();
  worker->ReleasePass();
  // Releasing the first pass lets the loop take the pending set and begin pass 2.
  worker->WaitForRuns(2);
  // m_released reaches 2, which lets pass 2 return.
  worker->ReleasePass();
  worker->WaitForReturns(2);
  threader = nullptr;
  EXPECT_EQ(worker->Runs(), 2) << "three sets while busy give one more pass, not three";
}

TEST_F(GatedThreaderTest, ThreadRunsAtTheGivenPriorityWithoutBoost) {
  Qv::RCPtr<Worker> worker(new Worker);
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(
      new Qv::LEventGatedThreader(gate, worker, nullptr, THREAD_PRIORITY_NORMAL));
  gate->Set();
  worker->WaitForReturns(1);
  EXPECT_EQ(worker->priority, THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(worker->boostOff);
}

TEST_F(GatedThreaderTest, DestroyingAnIdleThreaderEndsItsLoopWithoutTermination) {
  Qv::RCPtr<Worker> worker(new Worker);
  // The raw pointer only reaches the thread for the observer handle; held owns the threader.
  auto* threader = new Qv::LEventGatedThreader(gate, worker, nullptr, THREAD_PRIORITY_NORMAL);
  Qv::ConstRCPtr<Qv::LEventGatedThreader> held(threader);
  HANDLE observer = Platform::Win32::InsertHandle(Platform::Win32::ReferenceHandle(threader->GetThread().GetHandle()));
  // Destruction sets stop and then the gate, so the loop wakes at once and ends, and no virtual
  // time passes.
  EXPECT_TRUE(ReturnsWithClockStill([&] { held = nullptr; }));
  EXPECT_EQ(worker->Runs(), 0) << "the stop signal runs no pass";
  EXPECT_TRUE(worker->ended);
  DWORD exitCode = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeThread(observer, &exitCode));
  EXPECT_EQ(exitCode, 0u) << "ended by its loop, not terminated";
  CloseHandle(observer);
}

TEST_F(GatedThreaderTest, NullWorkerOnlyWaits) {
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(
      new Qv::LEventGatedThreader(gate, nullptr, nullptr, THREAD_PRIORITY_NORMAL));
  // With no worker the set wakes the loop, which runs nothing, and destruction ends it at once.
  gate->Set();
  EXPECT_TRUE(ReturnsWithClockStill([&] { threader = nullptr; }));
}

TEST_F(GatedThreaderTest, NullGateIsRefused) {
  // The null gate is refused before the Loop is built, so no thread is made; the error surfaces as
  // std::invalid_argument.
  EXPECT_THROW(Qv::LEventGatedThreader(nullptr, nullptr, nullptr, THREAD_PRIORITY_NORMAL), std::invalid_argument);
}

TEST_F(GatedThreaderTest, ThreadThatCannotBeCreatedRunsNoPassAndGoesAtOnce) {
  // The threader's thread creation fails, so the constructor gives the loop no thread reference
  // and nothing ever runs it.
  Platform::Win32::FailNextThreadCreations(1);
  Qv::RCPtr<Worker> worker(new Worker);
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(
      new Qv::LEventGatedThreader(gate, worker, nullptr, THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(threader.Get()->GetRefCount(), 1);
  gate->Set();
  // Joining a thread that was never created succeeds at once, so destruction clears the worker
  // without waiting.
  EXPECT_TRUE(ReturnsWithClockStill([&] { threader = nullptr; }));
  EXPECT_EQ(worker->Runs(), 0);
  EXPECT_FALSE(worker->started);
  EXPECT_EQ(worker->GetRefCount(), 1) << "the threader let its worker go";
}

// A pass still running when the threader goes must keep its worker and argument: they are released
// only when the pass returns, long after the thread was given up and terminated.
TEST_F(GatedThreaderTest, OverrunningPassKeepsItsWorkerAndArgumentAlive) {
  const size_t handles = Platform::Win32::OpenHandleCount();
  Signal workerGone;
  Signal argumentGone;
  // Held in its first pass until the test releases it; workerGone is raised when the last
  // reference goes.
  auto* worker = new Worker(true, &workerGone);
  Qv::ConstRCPtr<Qv::LEventGatedThreader> threader(new Qv::LEventGatedThreader(
      gate, Qv::RCPtr<Worker>(worker), Qv::ConstRCPtr<Argument>(new Argument(&argumentGone)), THREAD_PRIORITY_NORMAL));
  gate->Set();
  worker->WaitForRuns(1);
  // The join gives up after 60000 virtual ms. Destruction then returns without clearing the loop's
  // worker, argument and gate.
  const LONGLONG waited = RunWhileAdvancing([&] { threader = nullptr; });
  EXPECT_GE(waited, 60000 * Ms);
  // The loop thread's own reference to the Loop keeps worker and argument alive while the pass is
  // held.
  EXPECT_FALSE(workerGone.IsRaised());
  EXPECT_FALSE(argumentGone.IsRaised());
  // The pass returns and the loop sees stop and ends. Dropping its holder destroys the Loop, and
  // with it the worker and argument.
  worker->ReleasePass();
  workerGone.Wait();
  argumentGone.Wait();
  EXPECT_TRUE(WaitForOpenHandles(handles)) << "the loop and the thread free what they kept";
}

class RetriggerableThreaderTest : public Platform::Win32::Testing::Win32Test {};

TEST_F(RetriggerableThreaderTest, EachAcceptedTriggerRunsOneWorkItem) {
  Qv::RetriggerableThreader threader;
  Qv::ConstRCPtr<Argument> argument(new Argument);
  for (int item = 1; item <= 3; ++item) {
    SCOPED_TRACE(item);
    // A new worker each round; the threader is idle, so every trigger is accepted.
    Qv::RCPtr<Worker> worker(new Worker);
    EXPECT_EQ(threader.Trigger(worker, argument, THREAD_PRIORITY_NORMAL), S_OK);
    worker->WaitForReturns(1);
    WaitUntilIdle(threader);
    EXPECT_EQ(worker->Runs(), 1);
    EXPECT_EQ(worker->lastArgument, argument.Get());
    EXPECT_EQ(worker->GetRefCount(), 1) << "the loop released the worker after its run";
  }
  // The loop cleared the argument after each item, so this holder is the only one left.
  EXPECT_EQ(argument->GetRefCount(), 1);
}

TEST_F(RetriggerableThreaderTest, TriggerWhileBusyIsRefusedAndChangesNothing) {
  Qv::RetriggerableThreader threader;
  Qv::RCPtr<Worker> slow(new Worker(true));
  Qv::RCPtr<Worker> refused(new Worker);
  Qv::RCPtr<Worker> later(new Worker);
  EXPECT_EQ(threader.Trigger(slow, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  EXPECT_TRUE(threader.IsBusy());
  // Refused as soon as busy is set, even before the first item has begun to run.
  EXPECT_EQ(threader.Trigger(refused, nullptr, THREAD_PRIORITY_HIGHEST), E_FAIL);
  slow->WaitForRuns(1);
  // Still refused while the held item runs, whatever the priority; the refused worker is never
  // stored.
  EXPECT_EQ(threader.Trigger(refused, nullptr, THREAD_PRIORITY_HIGHEST), E_FAIL);
  EXPECT_EQ(refused->GetRefCount(), 1) << "a refused trigger keeps nothing";
  slow->ReleasePass();
  WaitUntilIdle(threader);
  // Once the item has returned and busy is clear, the next trigger is accepted.
  EXPECT_EQ(threader.Trigger(later, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  later->WaitForReturns(1);
  EXPECT_EQ(refused->Runs(), 0);
  EXPECT_EQ(slow->Runs(), 1);
}

TEST_F(RetriggerableThreaderTest, NullWorkerIsAcceptedAndOnlyClearsBusy) {
  Qv::RetriggerableThreader threader;
  // The loop skips Run for a null worker but still clears busy, so the next trigger is accepted.
  EXPECT_EQ(threader.Trigger(nullptr, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  WaitUntilIdle(threader);
  Qv::RCPtr<Worker> worker(new Worker);
  EXPECT_EQ(threader.Trigger(worker, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  worker->WaitForReturns(1);
}

TEST_F(RetriggerableThreaderTest, ThreadStartsOnTheFirstTrigger) {
  HookedThreader threader;
  // Constructed but never triggered: the thread is still suspended, so it has not finished and the
  // start hook has not run.
  EXPECT_FALSE(threader.GetThread().HasFinished());
  EXPECT_FALSE(threader.hookStarted);
  EXPECT_FALSE(threader.IsBusy());
}

TEST_F(RetriggerableThreaderTest, FirstTriggerStartsTheThreadAndItsHookRunsFirst) {
  HookedThreader threader;
  Qv::RCPtr<Worker> worker(new Worker);
  EXPECT_EQ(threader.Trigger(worker, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  worker->WaitForReturns(1);
  // The hook ran on the loop's thread before the work item, which has returned by now.
  EXPECT_TRUE(threader.hookStarted);
}

TEST_F(RetriggerableThreaderTest, EachTriggerSetsThePriorityAndTheBoostStaysOff) {
  Qv::RetriggerableThreader threader;
  // Trigger sets the priority before each item. The boost, turned off in the constructor, stays
  // off.
  for (int priority : {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL}) {
    SCOPED_TRACE(priority);
    Qv::RCPtr<Worker> worker(new Worker);
    EXPECT_EQ(threader.Trigger(worker, nullptr, priority), S_OK);
    worker->WaitForReturns(1);
    WaitUntilIdle(threader);
    EXPECT_EQ(worker->priority, priority);
    EXPECT_TRUE(worker->boostOff);
  }
}

TEST_F(RetriggerableThreaderTest, NeverTriggeredThreaderGoesWithoutWaiting) {
  auto threader = std::make_unique<Qv::RetriggerableThreader>();
  // Never started, so destruction skips setting the trigger and joining.
  EXPECT_TRUE(ReturnsWithClockStill([&] { threader.reset(); }));
}

TEST_F(RetriggerableThreaderTest, ThreadThatCannotBeCreatedAcceptsTriggersButRunsNothing) {
  Platform::Win32::FailNextThreadCreations(1);
  // The threader's thread creation fails. Trigger still sets busy and the trigger, but nothing
  // runs.
  Qv::RetriggerableThreader threader;
  Qv::RCPtr<Worker> worker(new Worker);
  EXPECT_EQ(threader.Trigger(worker, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
  EXPECT_TRUE(threader.IsBusy()) << "nothing will clear it";
  EXPECT_EQ(threader.Trigger(worker, nullptr, THREAD_PRIORITY_NORMAL), S_OK) << "the finished thread clears busy";
  EXPECT_EQ(worker->Runs(), 0);
}

TEST_F(RetriggerableThreaderTest, TextFormIsTheEmptyName) {
  const Qv::RetriggerableThreader threader;
  // ToString copies m_name, which the threader never sets.
  EXPECT_EQ(threader.ToString(), u"");
}

// A work item still running when the threader goes must keep its worker and argument: they are
// released only when its Run returns, long after the thread was given up and terminated.
TEST_F(RetriggerableThreaderTest, OverrunningWorkItemKeepsItsWorkerAndArgumentAlive) {
  const size_t handles = Platform::Win32::OpenHandleCount();
  Signal workerGone;
  Signal argumentGone;
  auto threader = std::make_unique<Qv::RetriggerableThreader>();
  auto* worker = new Worker(true, &workerGone);
  // The worker holds in its first pass until released; each gone signal marks its object's
  // destruction.
  EXPECT_EQ(threader->Trigger(Qv::RCPtr<Worker>(worker), Qv::ConstRCPtr<Argument>(new Argument(&argumentGone)),
                              THREAD_PRIORITY_NORMAL),
            S_OK);
  worker->WaitForRuns(1);
  // Destruction detaches the owner, then stops and wakes the loop. It gives up after 60000 virtual
  // ms without clearing worker or argument.
  const LONGLONG waited = RunWhileAdvancing([&] { threader.reset(); });
  EXPECT_GE(waited, 60000 * Ms);
  EXPECT_FALSE(workerGone.IsRaised());
  EXPECT_FALSE(argumentGone.IsRaised());
  // Run returns and the loop drops worker and argument. It then sees stop, finds no owner for the
  // end hook, and ends.
  worker->ReleasePass();
  workerGone.Wait();
  argumentGone.Wait();
  EXPECT_TRUE(WaitForOpenHandles(handles)) << "the loop and the thread free what they kept";
}

}  // namespace
}  // namespace QvTests
