#include "Device/QvFramework/Utilities/Threading/RetriggerableThreader.h"

#include "Device/QvFramework/Utilities/Threading/Event.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <atomic>

namespace Qv {

// What the loop works on. It lives apart from the threader and the thread holds its own reference,
// so a work item that overruns the threader's destruction still finds its worker and argument.
//
// Worker and argument are written by Trigger only while busy is clear, and by the loop only after
// Run returned, so the two threads never write them at once; busy orders the hand-over.
class RetriggerableThreader::Loop : public LRefCountedObject {
 public:
  explicit Loop(RetriggerableThreader* owner) : m_owner(owner) {}

  // Runs a hook of the owner unless the owner has begun to go.
  void CallOwner(void (RetriggerableThreader::*hook)()) {
    FastMutexLock lock(m_ownerLock);
    if (m_owner != nullptr) (m_owner->*hook)();
  }

  // Waits for a hook in progress; no hook runs after it.
  void DetachOwner() {
    FastMutexLock lock(m_ownerLock);
    m_owner = nullptr;
  }

  Event trigger{true};
  std::atomic<bool> busy{false};
  std::atomic<bool> stop{false};
  RCPtr<LThreadWorker> worker;
  ConstRCPtr<LRefCountedObject> argument;

 private:
  FastMutex m_ownerLock;
  RetriggerableThreader* m_owner;
};

RetriggerableThreader::RetriggerableThreader() : m_loop(new Loop(this)), m_thread(&RunLoop, m_loop.Get()) {
  // The thread's reference, handed over to the loop, which drops it when it ends. A created thread
  // always runs the loop: Start or, failing that, the join at destruction resumes it.
  if (!m_thread.HasFinished()) m_loop->AddRef();
  m_thread.SetPriorityBoost(false);
}

RetriggerableThreader::~RetriggerableThreader() {
  // Overrides of the hooks are gone by now; the base's are empty, so the loop need not call them.
  m_loop->DetachOwner();
  m_loop->stop = true;
  if (m_started) {
    m_loop->trigger.Set();
    if (!m_thread.Join(Thread::OwnerJoinMilliseconds)) return;
  }
  m_loop->argument = nullptr;
  m_loop->worker = nullptr;
}

StringT<WCHAR, char> RetriggerableThreader::ToString() const { return m_name; }

QVRESULT RetriggerableThreader::Trigger(const RCPtr<LThreadWorker>& worker,
                                        const ConstRCPtr<LRefCountedObject>& argument, int priority) {
  if (m_loop->stop) return E_FAIL;
  if (m_loop->busy) {
    if (m_thread.HasFinished()) m_loop->busy = false;
    if (m_loop->busy) return E_FAIL;
  }
  if (!m_started) {
    m_started = true;
    m_thread.Start();
  }
  m_thread.SetPriority(priority);
  m_loop->worker = worker;
  m_loop->argument = argument;
  m_loop->busy = true;
  return m_loop->trigger.Set() ? S_OK : E_FAIL;
}

bool RetriggerableThreader::IsBusy() const { return m_loop->busy; }

INT RetriggerableThreader::RunLoop(void* parameter) {
  // Trades the reference handed over by the constructor for a holder that keeps the loop alive
  // until it ends.
  const RCPtr<Loop> loop(static_cast<Loop*>(parameter));
  loop->Release();
  loop->CallOwner(&RetriggerableThreader::OnThreadStart);
  while (!loop->stop) {
    loop->trigger.Wait(INFINITE);
    if (!loop->stop && loop->worker) loop->worker->Run(loop->argument);
    loop->argument = nullptr;
    loop->worker = nullptr;
    loop->busy = false;
  }
  loop->CallOwner(&RetriggerableThreader::OnThreadEnd);
  return 0;
}

}  // namespace Qv
