#include "Platform/Win32/Objects/Threads.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace Platform::Win32 {
namespace {

// What Windows hands out for GetCurrentThread: (HANDLE)-2.
const HANDLE CurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

std::atomic<ULONG> pendingCreationFailures{0};

// One thread. The run state is guarded by the clock's wait lock, like every waitable object, so a
// wait on the handle sees the end the moment it is marked; priority and boost are only recorded.
class ThreadObject final : public WaitableObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD suspendCount)
      : routine_(routine), parameter_(parameter), suspendCount_(suspendCount) {}

  // A record for a thread the stand-in did not create (the main thread, a std::thread), so the
  // pseudo handle works there too. It never ends as far as the stand-in knows.
  ThreadObject() = default;

  bool IsSignalledFor(DWORD) const override { return ended_; }
  void Acquire(DWORD) override {}

  // The thread's life: report the id, wait to be resumed, run the routine unless terminated first.
  void Run(std::shared_ptr<ThreadObject> self);

  // The creator waits for the id, so CreateThread can return it before the thread ever runs.
  DWORD WaitForId() {
    std::unique_lock lock(Clock::WaitLock());
    while (id_ == 0) Clock::WaitUntil(lock, Clock::Infinite);
    return id_;
  }

  DWORD Resume() {
    std::lock_guard lock(Clock::WaitLock());
    const DWORD previous = suspendCount_;
    if (previous > 0 && --suspendCount_ == 0) Clock::NotifyAll();
    return previous;
  }

  void Terminate(DWORD exitCode) {
    std::lock_guard lock(Clock::WaitLock());
    if (ended_) return;
    End(exitCode);
  }

  DWORD GetExitCode() const {
    std::lock_guard lock(Clock::WaitLock());
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  std::atomic<BOOL> boostDisabled{FALSE};

 private:
  // Clock's wait lock held.
  void End(DWORD exitCode) {
    exitCode_ = exitCode;
    ended_ = true;
    Clock::NotifyAll();
  }

  LPTHREAD_START_ROUTINE routine_ = nullptr;
  LPVOID parameter_ = nullptr;
  DWORD id_ = 0;
  DWORD suspendCount_ = 0;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The record of the calling thread, for the pseudo handle.
thread_local std::shared_ptr<ThreadObject> currentThread;

void ThreadObject::Run(std::shared_ptr<ThreadObject> self) {
  currentThread = self;
  const DWORD id = GetCurrentThreadId();
  std::unique_lock lock(Clock::WaitLock());
  id_ = id;
  Clock::NotifyAll();
  while (suspendCount_ > 0 && !ended_) Clock::WaitUntil(lock, Clock::Infinite);
  if (ended_) return;
  lock.unlock();
  const DWORD exitCode = routine_(parameter_);
  lock.lock();
  // A thread terminated while inside its routine keeps the exit code it was given.
  if (!ended_) End(exitCode);
}

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (currentThread == nullptr) currentThread = std::make_shared<ThreadObject>();
  return currentThread;
}

// The thread a handle names (the pseudo handle names the caller), or null with ERROR_INVALID_HANDLE.
std::shared_ptr<ThreadObject> ReferenceThread(HANDLE handle) {
  if (handle == CurrentThreadPseudoHandle) return CurrentThreadObject();
  auto thread = std::dynamic_pointer_cast<ThreadObject>(ReferenceHandle(handle));
  if (thread == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

bool IsKnownPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

bool TakeInjectedFailure() {
  ULONG pending = pendingCreationFailures.load();
  while (pending > 0) {
    if (pendingCreationFailures.compare_exchange_weak(pending, pending - 1)) return true;
  }
  return false;
}

}  // namespace

void FailNextThreadCreations(ULONG count) { pendingCreationFailures.store(count); }

}  // namespace Platform::Win32

using namespace Platform::Win32;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startRoutine, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (startRoutine == nullptr || (creationFlags & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (TakeInjectedFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const DWORD suspendCount = (creationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;
  auto thread = std::make_shared<ThreadObject>(startRoutine, parameter, suspendCount);
  try {
    // Watched before it runs: its creator may wait for its id below as a watched thread, and
    // time must not move on while the machine has yet to run the new one.
    Platform::Clock::StartWatchedThread([thread] { thread->Run(thread); }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const DWORD id = thread->WaitForId();
  if (threadId != nullptr) *threadId = id;
  return InsertHandle(std::move(thread));
}

DWORD ResumeThread(HANDLE thread) {
  auto object = ReferenceThread(thread);
  if (object == nullptr) return static_cast<DWORD>(-1);
  return object->Resume();
}

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle; }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto object = ReferenceThread(thread);
  if (object == nullptr) return FALSE;
  if (!IsKnownPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->priority.store(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto object = ReferenceThread(thread);
  if (object == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  return object->priority.load();
}

BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost) {
  auto object = ReferenceThread(thread);
  if (object == nullptr) return FALSE;
  object->boostDisabled.store(disablePriorityBoost != FALSE ? TRUE : FALSE);
  return TRUE;
}

BOOL GetThreadPriorityBoost(HANDLE thread, BOOL* disablePriorityBoost) {
  PLATFORM_CHECK(disablePriorityBoost != nullptr, "GetThreadPriorityBoost: null result pointer");
  auto object = ReferenceThread(thread);
  if (object == nullptr) return FALSE;
  *disablePriorityBoost = object->boostDisabled.load();
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  PLATFORM_CHECK(exitCode != nullptr, "GetExitCodeThread: null result pointer");
  auto object = ReferenceThread(thread);
  if (object == nullptr) return FALSE;
  *exitCode = object->GetExitCode();
  return TRUE;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto object = ReferenceThread(thread);
  if (object == nullptr) return FALSE;
  object->Terminate(exitCode);
  return TRUE;
}
