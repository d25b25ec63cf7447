/*
 * Tests Thread, a wrapper around a Win32 thread. It is created suspended, and Start resumes it
 * only once. Join waits with a time-out measured on the virtual clock, and it resumes a thread
 * that was never started. Priority and boost settings reach Win32, and a failed creation leaves a
 * handle-less object that reports itself finished. Destruction joins a finished thread at once;
 * with an overrunning procedure it waits 60000 virtual ms, and the procedure keeps running on
 * memory that stays valid.
 */
#include "Device/QvFramework/Utilities/Threading/Thread.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Testing/OpenHandles.h"
#include "Platform/Win32/Objects/Testing/Signal.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Objects/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace QvTests {
namespace {

using Platform::Win32::Testing::ReturnsWithClockStill;
using Platform::Win32::Testing::RunWhileAdvancing;
using Platform::Win32::Testing::WaitForOpenHandles;
using Platform::Win32::Testing::Signal;

constexpr LONGLONG Ms = Platform::Clock::TicksPerMillisecond;

// A procedure's view of the test. A held procedure waits for `release` before it returns.
struct Work {
  // Shared between the test and DoWork; its signals let the test wait for each stage of the
  // procedure.
  explicit Work(bool held = false) : held(held) {}

  const bool held;
  std::atomic<int> runs{0};
  INT result = 0;
  Signal started;
  Signal release;
  Signal finished;
};

// Counts the run and raises started, then waits for release when held. It returns work's result,
// which becomes the thread's exit code.
INT DoWork(void* argument) {
  auto* work = static_cast<Work*>(argument);
  ++work->runs;
  work->started.Raise();
  if (work->held) work->release.Wait();
  const INT result = work->result;
  work->finished.Raise();
  return result;
}

class ThreadTest : public Platform::Win32::Testing::Win32Test {};

TEST_F(ThreadTest, NewThreadIsSuspendedAndHasNotFinished) {
  Work work;
  Qv::Thread thread(&DoWork, &work);
  ASSERT_NE(thread.GetHandle(), nullptr);
  EXPECT_FALSE(thread.HasFinished());
  // A suspended thread's handle is not signalled, and the procedure has not run.
  EXPECT_EQ(WaitForSingleObject(thread.GetHandle(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(work.runs, 0);
  EXPECT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Join(INFINITE));
}

TEST_F(ThreadTest, StartWorksOnceAndTheProcedureRunsOnce) {
  Work work;
  work.result = 17;
  Qv::Thread thread(&DoWork, &work);
  EXPECT_TRUE(thread.Start());
  // Start answers false once the thread has been resumed, and again after it has finished.
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.Join(INFINITE));
  EXPECT_FALSE(thread.Start());
  EXPECT_EQ(work.runs, 1);
  EXPECT_TRUE(thread.HasFinished());
  EXPECT_EQ(WaitForSingleObject(thread.GetHandle(), INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.GetHandle(), &exitCode));
  EXPECT_EQ(exitCode, 17u) << "the procedure's result is the exit code";
}

TEST_F(ThreadTest, ZeroJoinOnARunningProcedureAnswersAtOnce) {
  Work work(true);
  Qv::Thread thread(&DoWork, &work);
  thread.Start();
  work.started.Wait();
  // A zero join on a running procedure answers false without waiting.
  EXPECT_FALSE(thread.Join(0));
  EXPECT_FALSE(thread.HasFinished());
  work.release.Raise();
  EXPECT_TRUE(thread.Join(INFINITE));
  EXPECT_TRUE(thread.Join(0));
  EXPECT_TRUE(thread.HasFinished());
}

TEST_F(ThreadTest, JoinBeforeStartRunsTheProcedureAndWaitsForIt) {
  Work work;
  Qv::Thread thread(&DoWork, &work);
  // The join resumes the never-started thread itself, so the procedure runs once.
  EXPECT_TRUE(thread.Join(INFINITE));
  EXPECT_EQ(work.runs, 1);
  EXPECT_TRUE(thread.HasFinished());
  EXPECT_FALSE(thread.Start()) << "the join resumed it";
}

TEST_F(ThreadTest, JoinTimesOutOnVirtualTime) {
  Work work(true);
  Qv::Thread thread(&DoWork, &work);
  thread.Start();
  work.started.Wait();
  bool joined = true;
  // RunWhileAdvancing drives virtual time while the join waits and answers how many ticks passed.
  // The 1000 ms join times out only after at least 1000 virtual ms.
  const LONGLONG waited = RunWhileAdvancing([&] { joined = thread.Join(1000); });
  EXPECT_FALSE(joined);
  EXPECT_GE(waited, 1000 * Ms);
  EXPECT_FALSE(work.finished.IsRaised());
  work.release.Raise();
  EXPECT_TRUE(thread.Join(INFINITE));
}

TEST_F(ThreadTest, ThreadThatCannotBeCreatedNeverRunsAndCountsAsFinished) {
  Work work;
  // Makes the next thread creation fail, so the object holds no handle.
  Platform::Win32::FailNextThreadCreations(1);
  Qv::Thread thread(&DoWork, &work);
  EXPECT_EQ(thread.GetHandle(), nullptr);
  // With no thread it counts as finished and joined, while Start and the settings calls answer
  // false.
  EXPECT_TRUE(thread.HasFinished());
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.Join(0));
  EXPECT_FALSE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(thread.SetPriorityBoost(false));
  EXPECT_EQ(work.runs, 0);
}

TEST_F(ThreadTest, PriorityAndBoostReachTheWin32Thread) {
  Work work;
  Qv::Thread thread(&DoWork, &work);
  EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL));
  // A value Win32 rejects answers false, and the earlier level stays in place.
  EXPECT_FALSE(thread.SetPriority(7));
  EXPECT_EQ(GetThreadPriority(thread.GetHandle()), THREAD_PRIORITY_ABOVE_NORMAL);
  struct Case {
    bool enable;
    // Win32 reports whether the boost is disabled, the inverse of the enable flag.
    BOOL disabled;
  } cases[] = {{false, TRUE}, {true, FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enable);
    EXPECT_TRUE(thread.SetPriorityBoost(c.enable));
    // Starts at the opposite of the expected value, so a failed query cannot pass the check.
    BOOL disabled = !c.disabled;
    GetThreadPriorityBoost(thread.GetHandle(), &disabled);
    EXPECT_EQ(disabled, c.disabled);
  }
}

TEST_F(ThreadTest, DestructionJoinsAFinishedThreadWithoutTermination) {
  Work work;
  work.result = 3;
  auto thread = std::make_unique<Qv::Thread>(&DoWork, &work);
  thread->Start();
  work.finished.Wait();
  // The procedure has already finished, so destruction returns without advancing virtual time.
  EXPECT_TRUE(ReturnsWithClockStill([&] { thread.reset(); }));
  EXPECT_EQ(work.runs, 1);
}

// The procedure outlives the thread object: it is terminated after 60000 ms, and what it runs on
// stays valid until it returns (the sanitizers see any use after free).
TEST_F(ThreadTest, DestructionTerminatesAnOverrunningProcedureAndLeavesItsRecordValid) {
  // The open-handle count before the test, so the end can check that the thread's record was
  // freed.
  const size_t handles = Platform::Win32::OpenHandleCount();
  Work work(true);
  work.result = 1;
  auto thread = std::make_unique<Qv::Thread>(&DoWork, &work);
  thread->Start();
  work.started.Wait();
  // A second handle to the same thread, which the test closes itself.
  HANDLE observer = Platform::Win32::InsertHandle(Platform::Win32::ReferenceHandle(thread->GetHandle()));
  const LONGLONG waited = RunWhileAdvancing([&] { thread.reset(); });
  // Destruction waits the full 60000 virtual ms before it gives up on the held procedure.
  EXPECT_GE(waited, 60000 * Ms);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(observer, &exitCode));
  EXPECT_EQ(exitCode, 0x80004005u) << "terminated with E_FAIL";
  EXPECT_FALSE(work.finished.IsRaised()) << "the procedure is still inside its work";
  work.release.Raise();
  work.finished.Wait();
  // Closes the second handle, which the open-handle count would otherwise still include.
  CloseHandle(observer);
  EXPECT_TRUE(WaitForOpenHandles(handles)) << "the thread frees its record when it returns";
}

}  // namespace
}  // namespace QvTests
