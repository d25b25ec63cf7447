/*
 * Tests Win32 synchronisation under the fixture's virtual time. It covers thread ids, critical
 * sections (recursion, exclusion, wake-up and loud misuse), events by reset kind, timed waits and
 * Sleep against the clock, and waits on several handles. It also covers mutex ownership, failures
 * on handles that are not open, named events and their access rights, and the kernel event behind
 * a user-mode event. Timed waits run on another thread, while the test thread steps the clock
 * until they return.
 */
#include "Platform/Win32/Objects/Synchronization.h"

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using SynchronizationTest = Win32::Testing::Win32Test;
using SynchronizationDeathTest = Win32::Testing::Win32Test;

// Ticks in one millisecond: a 50 ms wait must span at least 50 * Ms ticks of virtual time.
constexpr LONGLONG Ms = Clock::TicksPerMillisecond;

std::u16string UniqueName(const char16_t* stem) {
  // Atomic because several threads may ask for names. The pid and serial keep each name unique
  // across runs and calls.
  static std::atomic<int> serial = 0;
  std::u16string name = u"Kestrel.Test.";
  name += stem;
  // The pid and serial are plain ASCII digits and dots, so widening each char gives the same text
  // as char16_t.
  for (char c : "." + std::to_string(getpid()) + "." + std::to_string(serial++)) name += static_cast<char16_t>(c);
  return name;
}

// Moves virtual time forward in 1-ms steps until the future is ready. How far past its deadline a
// waiter returns depends on when its thread runs, so tests bound waits from below only.
template <class T>
T AdvanceUntilReady(std::future<T>& result) {
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) Clock::AdvanceBy(Ms);
  // Reached only once the future is ready, so get never blocks here.
  return result.get();
}

TEST_F(SynchronizationTest, ThreadIdsAreDistinctStableMultiplesOfFour) {
  const DWORD mine = GetCurrentThreadId();
  // std::launch::async runs the lambda on a new thread, so its id must differ from this thread's
  // id.
  const DWORD other = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  EXPECT_NE(mine, other);
  for (DWORD id : {mine, other}) {
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id % 4, 0u);
  }
}

TEST_F(SynchronizationTest, CriticalSectionIsRecursiveForItsOwnerOnly) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // The probe enters from another thread and leaves at once when it succeeds, so it never leaves
  // the section held.
  auto otherCanEnter = [&] {
    return std::async(std::launch::async, [&] {
             if (!TryEnterCriticalSection(&section)) return false;
             LeaveCriticalSection(&section);
             return true;
           })
        .get();
  };
  EnterCriticalSection(&section);
  // The owner's TryEnter succeeds and raises the recursion count from 1 to 2.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  EXPECT_EQ(section.RecursionCount, 2);
  // OwningThread holds the owner's thread id widened to pointer size; it is not a real handle.
  EXPECT_EQ(section.OwningThread, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())));
  EXPECT_FALSE(otherCanEnter());
  LeaveCriticalSection(&section);
  EXPECT_FALSE(otherCanEnter()) << "one entry is still held";
  LeaveCriticalSection(&section);
  // The second leave balances both entries, and that clears the owner.
  EXPECT_EQ(section.OwningThread, nullptr);
  EXPECT_TRUE(otherCanEnter());
  DeleteCriticalSection(&section);
}

TEST_F(SynchronizationTest, CriticalSectionExcludesTwoThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;  // deliberately not atomic: only the section protects it
  constexpr int Rounds = 20000;
  auto work = [&] {
    for (int i = 0; i < Rounds; ++i) {
      EnterCriticalSection(&section);
      // The yield between the read and the write widens the race. Without exclusion, updates would
      // be lost and the counter would end below 40000.
      long seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
      LeaveCriticalSection(&section);
    }
  };
  std::thread other(work);
  work();
  other.join();
  // Two threads, each doing 20000 increments, give 40000.
  EXPECT_EQ(counter, 2 * Rounds);
  DeleteCriticalSection(&section);
}

// Owners leave while others are between finding the section held and waiting for it: none of them
// misses the owner's leaving and waits for ever. A waiter left behind is woken after the limit, so a
// failure ends the test instead of hanging it.
TEST_F(SynchronizationTest, NoWaiterMissesTheOwnerLeavingOnRealThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  constexpr int Threads = 4;
  constexpr int Rounds = 50000;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i) {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
      }
      ++finished;
    });
  }
  // The limit is real time, not virtual time, since the threads never wait on time-outs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finished < Threads && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(finished.load(), Threads) << "a waiter missed the owner's leaving";
  while (finished < Threads) Clock::NotifyAll();
  for (std::thread& thread : threads) thread.join();
  DeleteCriticalSection(&section);
}

// A watched thread that finds the section held waits on the clock: it counts as idle, and the
// owner's leaving wakes it. A test stepping virtual time can then wait for it like any waiter.
TEST_F(SynchronizationTest, AThreadWaitingForASectionIsIdleUntilTheOwnerLeaves) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<bool> registered{false};
  std::atomic<bool> entered{false};
  std::thread waiter([&] {
    // Registers this thread with the clock, so WaitForIdleThreads counts it and sees it idle once
    // it waits for the section.
    Clock::WatchedThread watched;
    registered = true;
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  while (!registered) std::this_thread::yield();
  // The limit is ten seconds, given in clock ticks.
  EXPECT_TRUE(Clock::WaitForIdleThreads(10 * Clock::TicksPerSecond)) << "the waiter is idle in its wait";
  EXPECT_FALSE(entered);
  LeaveCriticalSection(&section);
  waiter.join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&section);
}

TEST_F(SynchronizationDeathTest, LeavingASectionNotHeldFailsLoudly) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // EXPECT_DEATH runs the statement in a child process, so the section stays unheld here, and the
  // message is matched against the child's output.
  EXPECT_DEATH(LeaveCriticalSection(&section), "is not held by thread");
  EnterCriticalSection(&section);
  // Only the child dies, so this thread still holds the section and must leave it before the real
  // delete.
  EXPECT_DEATH(DeleteCriticalSection(&section), "is held by thread");
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

TEST_F(SynchronizationTest, EventKeepsOrConsumesItsSignalByResetKind) {
  struct Case {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    DWORD firstWait;
    DWORD secondWait;
  } cases[] = {
      {"manual reset, set at creation", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto reset, set at creation", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual reset, not set", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"auto reset, not set", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    // Every kind then goes through the same cycle: ResetEvent makes a test time out, and SetEvent
    // makes the next test succeed.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(event));
  }
  // The clock still at 0 shows that no zero time-out waited.
  EXPECT_EQ(Clock::Now(), 0) << "tests with a zero time-out never wait";
}

TEST_F(SynchronizationTest, SetEventWakesAWaiterOnAnotherThread) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> waiting = false;
  auto result = std::async(std::launch::async, [&] {
    // SetEvent may land before the waiter reaches its wait; the auto-reset event keeps the signal
    // until a waiter takes it, so the result is the same.
    waiting = true;
    return WaitForSingleObject(event, INFINITE);
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(result.get(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the waiter consumed the auto-reset signal";
  CloseHandle(event);
}

TEST_F(SynchronizationTest, TimedWaitEndsWhenVirtualTimeReachesItsDeadline) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto result = std::async(std::launch::async, [&] {
    const LONGLONG start = Clock::Now();
    // The manual-reset event is never set, so only the deadline 50 ms on can end this wait.
    const DWORD answer = WaitForSingleObject(event, 50);
    return std::make_pair(answer, Clock::Now() - start);
  });
  // waited is measured by the waiter's own clock reads. AdvanceUntilReady may step past the
  // deadline before the waiter's thread runs, so waited is checked from below only.
  auto [answer, waited] = AdvanceUntilReady(result);
  EXPECT_EQ(answer, WAIT_TIMEOUT);
  EXPECT_GE(waited, 50 * Ms) << "never before its deadline";
  CloseHandle(event);
}

TEST_F(SynchronizationTest, SleepFollowsVirtualTime) {
  auto slept = std::async(std::launch::async, [] {
    const LONGLONG start = Clock::Now();
    Sleep(30);
    return Clock::Now() - start;
  });
  EXPECT_GE(AdvanceUntilReady(slept), 30 * Ms) << "never shorter than asked";
}

TEST_F(SynchronizationTest, WaitForAnyAnswersTheLowestSignalledIndex) {
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  struct Case {
    std::vector<int> set;
    DWORD expected;
  } cases[] = {
      {{}, WAIT_TIMEOUT},
      {{2}, WAIT_OBJECT_0 + 2},
      {{1, 2}, WAIT_OBJECT_0 + 1},
      {{0, 1, 2}, WAIT_OBJECT_0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.set));
    // A wait for any consumes only the lowest signalled index, so events left set by the previous
    // case are cleared first.
    for (HANDLE event : events) ResetEvent(event);
    for (int index : c.set) SetEvent(events[index]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), c.expected);
  }
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(SynchronizationTest, WaitForAllTakesEverySignalAtOnceOrNone) {
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {first, second};
  SetEvent(first);
  // Only the first event is set, so the wait for all times out, and the first event keeps its
  // signal.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "a failed wait for all consumes nothing";
  SetEvent(first);
  SetEvent(second);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  // The successful wait for all consumed both auto-reset signals, so a wait for any now times out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  HANDLE twice[] = {first, first};
  // Naming the same handle twice in a wait for all is refused as an invalid parameter.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(SynchronizationTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  // The mutex is created owned by this thread, so the first wait below is a second acquisition.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  auto otherTakes = [&] {
    return std::async(std::launch::async, [&] {
             const DWORD answer = WaitForSingleObject(mutex, 0);
             // A thread that took the mutex releases it before ending, since a mutex whose owner
             // ends stays owned.
             if (answer == WAIT_OBJECT_0) ReleaseMutex(mutex);
             return answer;
           })
        .get();
  };
  auto otherReleases = [&] {
    return std::async(std::launch::async, [&] {
             const BOOL released = ReleaseMutex(mutex);
             return std::make_pair(released, GetLastError());
           })
        .get();
  };
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner takes it again";
  EXPECT_EQ(otherTakes(), WAIT_TIMEOUT);
  EXPECT_EQ(otherReleases(), std::make_pair(FALSE, static_cast<DWORD>(ERROR_NOT_OWNER)));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(otherTakes(), WAIT_TIMEOUT) << "one of two acquisitions is still held";
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Both acquisitions have been released, so a third release fails because this thread no longer
  // owns the mutex.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // The mutex is now free, so the other thread takes it and gives it back.
  EXPECT_EQ(otherTakes(), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST_F(SynchronizationTest, ReleasedMutexWakesAWaitingThread) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  std::atomic<bool> waiting = false;
  auto result = std::async(std::launch::async, [&] {
    waiting = true;
    const DWORD answer = WaitForSingleObject(mutex, INFINITE);
    // The waiter releases before its thread ends, so the mutex is not left owned when the handle
    // closes.
    ReleaseMutex(mutex);
    return answer;
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(result.get(), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST_F(SynchronizationTest, CallsOnHandlesThatAreNotOpenFailWithInvalidHandle) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // Created and then closed at once, so this value no longer names an open handle.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  struct Case {
    const char* name;
    std::function<bool()> fails;
  } cases[] = {
      {"wait on null", [] { return WaitForSingleObject(nullptr, 0) == WAIT_FAILED; }},
      {"wait on a closed handle", [&] { return WaitForSingleObject(closed, INFINITE) == WAIT_FAILED; }},
      {"set null", [] { return SetEvent(nullptr) == FALSE; }},
      {"reset a closed handle", [&] { return ResetEvent(closed) == FALSE; }},
      {"set a mutex", [&] { return SetEvent(mutex) == FALSE; }},
      {"release an event", [&] { return ReleaseMutex(closed) == FALSE; }},
      {"close twice", [&] { return CloseHandle(closed) == FALSE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error is cleared first, so the check shows that the call itself set
    // ERROR_INVALID_HANDLE.
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(mutex);
}

TEST_F(SynchronizationTest, NamedEventIsOneObjectForEveryHandleOfItsName) {
  const std::u16string name = UniqueName(u"Event");
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The name is plain ASCII, so narrowing each char16_t gives the same name for the A form.
  const std::string narrow(name.begin(), name.end());
  // This call asks for auto reset and the set state. Because the name exists, both requests are
  // ignored: the event stays manual reset and unset.
  HANDLE second = CreateEventA(nullptr, FALSE, TRUE, narrow.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "opening ignores the initial state";
  SetEvent(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "opening ignores the reset kind";
  // An event's name cannot be taken by a mutex; the call answers null.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(first);
  CloseHandle(second);
  // Once both handles are closed, the same name creates a new event without ERROR_ALREADY_EXISTS.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the name went with its last handle";
  CloseHandle(fresh);
}

// A program that opens an event by name for waiting only hands a driver a handle it cannot be
// made to set through.
TEST_F(SynchronizationTest, OpenedEventHandleCarriesOnlyItsRights) {
  const std::u16string name = UniqueName(u"Rights");
  // Opening a name that no event has fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  struct Case {
    ACCESS_MASK access;
    NTSTATUS reference;
  };
  // Each reference asks for EVENT_MODIFY_STATE; a handle opened with SYNCHRONIZE alone lacks it
  // and is refused.
  const Case cases[] = {{SYNCHRONIZE, STATUS_ACCESS_DENIED},
                        {SYNCHRONIZE | EVENT_MODIFY_STATE, STATUS_SUCCESS},
                        {EVENT_ALL_ACCESS, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    HANDLE opened = OpenEventW(c.access, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    PVOID object = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(opened, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
              c.reference);
    // The object pointer is filled in only when the reference succeeds, and each one taken is
    // released.
    EXPECT_EQ(object != nullptr, NT_SUCCESS(c.reference));
    if (object != nullptr) ObDereferenceObject(object);
    // Whatever its rights, the opened handle waits on the same event; it is reset again for the
    // next case.
    SetEvent(created);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0) << "the same event";
    ResetEvent(created);
    CloseHandle(opened);
  }
  PVOID object = nullptr;
  EXPECT_EQ(ObReferenceObjectByHandle(created, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr),
            STATUS_SUCCESS) << "a created handle holds every right";
  ObDereferenceObject(object);
  CloseHandle(created);
}

TEST_F(SynchronizationTest, ClosingAHandleDuringAWaitKeepsTheObject) {
  const std::u16string name = UniqueName(u"Closed");
  HANDLE waited = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  auto result = std::async(std::launch::async, [&] { return WaitForSingleObject(waited, 1000); });
  // Two handles, the waiter's reference and this probe's own: the waiter is inside its wait.
  while (Win32::ReferenceHandle(waited).use_count() < 4) std::this_thread::yield();
  // The waiter already holds its own reference, so closing its handle leaves the event alive, and
  // setting it through the other handle of the same name wakes the waiter.
  CloseHandle(waited);
  SetEvent(other);
  // The signal comes long before the 1000 ms deadline, so the wait ends with WAIT_OBJECT_0 and not
  // WAIT_TIMEOUT.
  EXPECT_EQ(AdvanceUntilReady(result), WAIT_OBJECT_0);
  CloseHandle(other);
}

TEST_F(SynchronizationTest, KernelSideOfAnEventWakesUserModeWaiters) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The shared pointer keeps the kernel event alive apart from the handle's lifetime.
  std::shared_ptr<KEVENT> kernel = Win32::EventFromHandle(event);
  ASSERT_NE(kernel, nullptr);
  // A null handle is not an open event, so it gives a null result.
  EXPECT_EQ(Win32::EventFromHandle(nullptr), nullptr);
  auto result = std::async(std::launch::async, [&] { return WaitForSingleObject(event, INFINITE); });
  // A kernel-side set wakes the user-mode waiter, which consumes the auto-reset signal.
  KeSetEvent(kernel.get(), IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(result.get(), WAIT_OBJECT_0);
  CloseHandle(event);
  // There are no waiters after the handle closes, so this set stays in the event and its state
  // reads 1.
  KeSetEvent(kernel.get(), IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(KeReadStateEvent(kernel.get()), 1) << "the kernel's reference outlives the handle";
}

}  // namespace
