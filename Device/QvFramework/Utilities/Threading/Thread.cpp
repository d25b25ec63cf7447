#include "Device/QvFramework/Utilities/Threading/Thread.h"

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Threading/Event.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Platform/Base/Status.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"

#include <atomic>

namespace Qv {
namespace {

using Completion = LWrapper<TrafficLight, LRefCountedObject>;

// Start word bits.
constexpr LONG Resumed = 1;
constexpr LONG NotStarted = 2;
// The start word of a thread that could not be created: not started and never resumed.
constexpr LONG CreationFailed = NotStarted;

}  // namespace

// Shared by the Thread object and its running thread; the last of the two to let go frees it, so
// a procedure that outlives a failed join never reaches freed memory.
struct Thread::State {
  State(Procedure procedure, void* argument) : procedure(procedure), argument(argument) {}

  HANDLE handle = nullptr;
  DWORD threadId = 0;
  const Procedure procedure;
  void* const argument;
  // Guards the start word and the start, join and finish tests.
  FastMutex lock;
  // 0 created and suspended; 1 started; 2 creation failed; 3 resumed by a join before any start.
  std::atomic<LONG> startWord{0};
  // Set by the thread just before it calls the procedure; never cleared.
  std::atomic<BYTE> running{0};
  // Set while the procedure is not running, reset while it runs.
  RCPtr<Completion> completion;
  std::atomic<LONG> owners{1};

  bool IsCreationFailed() const { return startWord.load() == CreationFailed; }

  void LetGo() {
    if (owners.fetch_sub(1) == 1) delete this;
  }

  static DWORD StartRoutine(LPVOID parameter);
};

DWORD Thread::State::StartRoutine(LPVOID parameter) {
  auto* state = static_cast<State*>(parameter);
  const RCPtr<Completion> completion = state->completion;
  completion->Reset();
  state->running.exchange(1);
  state->running.notify_all();
  DWORD exitCode = 0;
  if (!state->IsCreationFailed()) exitCode = static_cast<DWORD>(state->procedure(state->argument));
  completion->Set();
  state->LetGo();
  return exitCode;
}

Thread::Thread(Procedure procedure, void* argument) : m_state(new State(procedure, argument)) {
  // The thread's share is counted before it exists; it cannot run before it is resumed.
  m_state->owners = 2;
  m_state->handle = CreateThread(nullptr, 0, &State::StartRoutine, m_state, CREATE_SUSPENDED, &m_state->threadId);
  if (m_state->handle == nullptr) {
    m_state->owners = 1;
    m_state->startWord = CreationFailed;
  }
  m_state->completion = new Completion();
  m_state->completion->Set();
}

Thread::~Thread() {
  if (Join(OwnerJoinMilliseconds)) {
    // Past its procedure the thread only lets go of its references; waiting for that makes the
    // thread gone, with everything it held, once its owner is.
    if (m_state->handle != nullptr) WaitForSingleObject(m_state->handle, INFINITE);
  } else {
    TerminateThread(m_state->handle, static_cast<DWORD>(E_FAIL));
  }
  if (m_state->handle != nullptr) CloseHandle(m_state->handle);
  m_state->LetGo();
}

bool Thread::Start() {
  FastMutexLock lock(m_state->lock);
  if (m_state->startWord.load() != 0) return false;
  m_state->startWord = Resumed;
  ResumeThread(m_state->handle);
  return true;
}

bool Thread::Join(DWORD milliseconds) {
  {
    FastMutexLock lock(m_state->lock);
    if (m_state->running.load() != 0) {
      if (m_state->completion->IsSet()) return true;
    } else if (m_state->IsCreationFailed()) {
      return true;
    }
  }
  FastMutexLock lock(m_state->lock);
  if ((m_state->startWord.load() & Resumed) == 0) {
    m_state->startWord = Resumed | NotStarted;
    ResumeThread(m_state->handle);
  }
  // A resumed thread sets running first thing; waiting on the flag itself needs no polling and
  // does not depend on a clock that a test may hold still.
  m_state->running.wait(0);
  return m_state->completion->Wait(milliseconds) == WAIT_OBJECT_0;
}

bool Thread::HasFinished() {
  FastMutexLock lock(m_state->lock);
  if (m_state->running.load() != 0) return m_state->completion->IsSet();
  return m_state->IsCreationFailed();
}

bool Thread::SetPriority(int priority) { return SetThreadPriority(m_state->handle, priority) != FALSE; }

bool Thread::SetPriorityBoost(bool enable) {
  return SetThreadPriorityBoost(m_state->handle, enable ? FALSE : TRUE) != FALSE;
}

HANDLE Thread::GetHandle() const { return m_state->handle; }

}  // namespace Qv
