/*
 * Tests for the Win32 thread calls: creating threads running or suspended, resuming them, thread
 * ids, exit codes, termination, the recorded priority and boost settings, the calling thread's
 * pseudo handle, and failure cases. Each test hands a Probe to ProbeRoutine through the thread
 * parameter. The Probe's signals let the test know when the routine has started, and let it decide
 * when a held routine may go on. Two tests drive the shared clock. One runs a wait with
 * RunWhileAdvancing so that its timeout passes on virtual time. The other holds new threads and
 * checks that the clock does not count them as idle while they are still being created.
 */
#include "Platform/Win32/Objects/Threads.h"

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Testing/Signal.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Platform::Win32::Testing::RunWhileAdvancing;
using Platform::Win32::Testing::Signal;
using Platform::Win32::Testing::Win32Test;

// What a routine under test reports and waits for. Unless `held`, the routine runs straight
// through; a held routine waits for `release`, so the test controls exactly when it ends.
struct Probe {
  // `held` is fixed when the probe is built, so the routine never has to decide at run time
  // whether to block on `release`.
  explicit Probe(bool held = false) : held(held) {}

  const bool held;
  // Atomic because the routine writes these on the new thread while the test reads them on its own
  // thread.
  std::atomic<int> runs{0};
  std::atomic<DWORD> seenId{0};
  // Plain field: every test sets it before it creates the thread, and the routine reads it only
  // after any release.
  DWORD result = 0;
  Signal started;
  Signal release;
  Signal finished;
};

// The id and run count are stored before `started` is raised, so a test that waits on `started`
// sees both. `finished` is raised before the return, so at that point the thread may not yet be
// marked ended.
DWORD ProbeRoutine(LPVOID parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  probe->seenId = GetCurrentThreadId();
  ++probe->runs;
  probe->started.Raise();
  if (probe->held) probe->release.Wait();
  const DWORD result = probe->result;
  probe->finished.Raise();
  return result;
}

// Uses the pseudo handle on the new thread, so the change lands on that thread's record and not on
// the creator's.
DWORD RaisePriority(LPVOID) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  return 0;
}

// The thread's exit code is the wait result, which is WAIT_OBJECT_0 once the event is set.
DWORD WaitForEvent(LPVOID event) { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); }

// EXPECT and not ASSERT: a failed call is reported and the test goes on with 0.
DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

class Threads : public Win32Test {};

TEST_F(Threads, SuspendedThreadRunsOnlyAfterResume) {
  Probe probe;
  probe.result = 42;
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  EXPECT_EQ(probe.runs, 0);

  // The previous suspend count is returned: 1 from CREATE_SUSPENDED, which drops to 0 and lets the
  // routine run.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(probe.runs, 1);
  EXPECT_EQ(ExitCodeOf(thread), 42u);
  // After the thread ends the count is 0, and resuming at 0 leaves it unchanged.
  EXPECT_EQ(ResumeThread(thread), 0u) << "a running thread has no suspend count";
  CloseHandle(thread);
}

TEST_F(Threads, ThreadIdIsTheOneTheThreadSees) {
  Probe probe;
  DWORD id = 0;
  // The id is filled in while the thread is still suspended, because CreateThread waits for the
  // new thread to report it.
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  EXPECT_EQ(probe.seenId, id);
  CloseHandle(thread);
}

// A watched thread creating another waits in CreateThread for the new thread's id. All that while
// the new thread, which the machine may not have run yet, counts as busy: lock-step time does not
// move on in the middle of the creation.
TEST_F(Threads, ANewThreadIsBusyUntilItWaitsWhileItsCreatorWaitsForIt) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE thread = nullptr;
  std::atomic<bool> watching{false};
  // New threads are held so that the one being created cannot run before the idle check below.
  Platform::Clock::HoldNewThreads();
  std::thread creator([&] {
    // Makes the creator a watched thread, so its wait inside CreateThread is counted by the clock.
    Platform::Clock::WatchedThread watched;
    watching = true;
    thread = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
  });
  while (!watching) std::this_thread::yield();
  // Runs only after the creator is registered as watched; otherwise the check could pass before
  // the creation began. A false result within 50 ms means some thread stayed busy throughout.
  EXPECT_FALSE(Platform::Clock::WaitForIdleThreads(50 * Platform::Clock::TicksPerMillisecond))
      << "time could move on while a thread being created had not run";
  // Once released, the new thread reports its id, and CreateThread returns on the creator so that
  // join can finish.
  Platform::Clock::ReleaseNewThreads();
  creator.join();
  ASSERT_NE(thread, nullptr);
  // Both threads are now blocked (the creator is gone and the new thread waits on the event), so
  // the clock reports idle.
  EXPECT_TRUE(Platform::Clock::WaitForIdleThreads()) << "the new thread waits for the event";
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(event);
}

TEST_F(Threads, WaitOnARunningThreadTimesOutOnVirtualTime) {
  // A held probe never finishes by itself, so the 250 ms wait can only end by timing out.
  Probe probe(true);
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD waitResult = WAIT_FAILED;
  // Virtual time is advanced while the wait runs, so the timeout passes without a real 250 ms
  // delay. `waited` is in clock ticks.
  const LONGLONG waited = RunWhileAdvancing([&] { waitResult = WaitForSingleObject(thread, 250); });
  EXPECT_EQ(waitResult, WAIT_TIMEOUT);
  EXPECT_GE(waited, 250 * Platform::Clock::TicksPerMillisecond);
  EXPECT_EQ(ExitCodeOf(thread), STILL_ACTIVE);
  // Released before the probe goes out of scope, so the routine is not left blocked on a destroyed
  // object.
  probe.release.Raise();
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST_F(Threads, PrioritiesOfTheNormalClassAreRecordedOthersRefused) {
  Probe probe;
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  // Accepted levels become the new expected value, and refused ones leave the last accepted level
  // in place. For example, after TIME_CRITICAL (15), the value 3 is refused and the read still
  // gives 15. The last case restores NORMAL.
  struct Case {
    int priority;
    BOOL accepted;
  } cases[] = {
      {THREAD_PRIORITY_IDLE, TRUE},  {THREAD_PRIORITY_LOWEST, TRUE},  {THREAD_PRIORITY_BELOW_NORMAL, TRUE},
      {THREAD_PRIORITY_HIGHEST, TRUE}, {THREAD_PRIORITY_ABOVE_NORMAL, TRUE}, {THREAD_PRIORITY_TIME_CRITICAL, TRUE},
      {3, FALSE},  {-3, FALSE}, {16, FALSE}, {-16, FALSE},  {THREAD_PRIORITY_NORMAL, TRUE},
  };
  int expected = THREAD_PRIORITY_NORMAL;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    // Cleared first, so the check below sees only an error set by this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetThreadPriority(thread, c.priority), c.accepted);
    if (c.accepted) {
      expected = c.priority;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(GetThreadPriority(thread), expected);
  }
  // The thread was never resumed, so terminating it ensures the routine never runs against the
  // probe after this scope.
  EXPECT_TRUE(TerminateThread(thread, 0));
  CloseHandle(thread);
}

TEST_F(Threads, BoostSwitchIsRecorded) {
  Probe probe;
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  // Starts TRUE, so reading FALSE proves the call wrote the value.
  BOOL disabled = TRUE;
  EXPECT_TRUE(GetThreadPriorityBoost(thread, &disabled));
  EXPECT_FALSE(disabled) << "threads start with the boost on";
  EXPECT_TRUE(SetThreadPriorityBoost(thread, TRUE));
  EXPECT_TRUE(GetThreadPriorityBoost(thread, &disabled));
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(SetThreadPriorityBoost(thread, FALSE));
  EXPECT_TRUE(GetThreadPriorityBoost(thread, &disabled));
  EXPECT_FALSE(disabled);
  TerminateThread(thread, 0);
  CloseHandle(thread);
}

TEST_F(Threads, PseudoHandleNamesTheCallingThread) {
  HANDLE thread = CreateThread(nullptr, 0, RaisePriority, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // Read after the thread ended: the handle keeps the record alive, priority included.
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  // The test thread gets its own record on first use, at NORMAL.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL) << "the caller's own record is apart";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  // The caller's record is never marked ended, so it always reports STILL_ACTIVE.
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(thread);
}

TEST_F(Threads, TerminatingASuspendedThreadMeansItsRoutineNeverRuns) {
  Probe probe;
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(TerminateThread(thread, 7));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 7u);
  // Termination does not touch the suspend count, so resuming still returns 1, and neither the
  // exit code nor the run count changes.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(ExitCodeOf(thread), 7u);
  EXPECT_EQ(probe.runs, 0);
  CloseHandle(thread);
}

TEST_F(Threads, TerminatingARunningThreadSignalsItAndKeepsTheGivenExitCode) {
  Probe probe(true);
  probe.result = 5;
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Waiting for `started` ensures the thread is inside its routine before it is terminated.
  probe.started.Wait();
  EXPECT_TRUE(TerminateThread(thread, 0x80004005));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(thread), 0x80004005u);
  // Lets the routine run on to its own return; its result of 5 is then dropped.
  probe.release.Raise();
  probe.finished.Wait();
  EXPECT_EQ(ExitCodeOf(thread), 0x80004005u) << "the routine's own result is discarded";
  // A second termination succeeds but keeps the first exit code, not 9.
  EXPECT_TRUE(TerminateThread(thread, 9)) << "terminating an ended thread succeeds";
  EXPECT_EQ(ExitCodeOf(thread), 0x80004005u);
  CloseHandle(thread);
}

TEST_F(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Probe probe(true);
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Closing only drops the handle. The routine still finishes, and the probe must outlive it,
  // hence the wait below.
  EXPECT_TRUE(CloseHandle(thread));
  probe.release.Raise();
  probe.finished.Wait();
  EXPECT_EQ(probe.runs, 1);
}

TEST_F(Threads, BadCallsFailWithTheirWin32Errors) {
  Probe probe;
  struct Case {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD flags;
  } cases[] = {{"null routine", nullptr, 0}, {"unknown flag", ProbeRoutine, 0x1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateThread(nullptr, 0, c.routine, &probe, c.flags, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  HANDLE notAThread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An event handle is a valid handle but not a thread, and a null handle names nothing; both fail
  // the same way.
  for (HANDLE bad : {notAThread, static_cast<HANDLE>(nullptr)}) {
    SCOPED_TRACE(bad == nullptr ? "null handle" : "event handle");
    DWORD code = 0;
    EXPECT_EQ(ResumeThread(bad), static_cast<DWORD>(-1));
    EXPECT_EQ(GetThreadPriority(bad), THREAD_PRIORITY_ERROR_RETURN);
    EXPECT_FALSE(SetThreadPriority(bad, THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(GetExitCodeThread(bad, &code));
    EXPECT_FALSE(TerminateThread(bad, 0));
    // Only the error left by the last call, TerminateThread, is checked.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(notAThread);
  // None of the refused creations ran the routine.
  EXPECT_EQ(probe.runs, 0);
}

TEST_F(Threads, InjectedCreationFailureGivesNullWithNotEnoughMemory) {
  Probe probe;
  // One failure is queued; the counter is decremented by the creation that consumes it.
  Platform::Win32::FailNextThreadCreations(1);
  EXPECT_EQ(CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  HANDLE thread = CreateThread(nullptr, 0, ProbeRoutine, &probe, 0, nullptr);
  ASSERT_NE(thread, nullptr) << "only the next creation fails";
  // Waiting keeps the probe alive until the routine has run.
  WaitForSingleObject(thread, INFINITE);
  EXPECT_EQ(probe.runs, 1);
  CloseHandle(thread);
}

}  // namespace
