// A small non-recursive lock for short critical sections on hot paths: one atomically exchanged
// word and an auto-reset event. Taking a free lock is one exchange and never enters the kernel;
// only contention waits on the event. There is no spinning before sleeping and no fairness: a
// thread that arrives can take the lock before a woken waiter.
//
// The state word: 0 free; 1 held and nobody waiting; 2 held and a thread may be waiting. A thread
// that ever had to wait leaves the state at 2, so the unlock after it sets the event even when
// nobody waits any more; the next waiter then finds the event set, retries, and either takes the
// lock or waits again.
#pragma once

#include "Device/QvFramework/Utilities/Threading/Event.h"
#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"

#include <atomic>

namespace Qv {

class FastMutex {
 public:
  FastMutex();
  // Must be unlocked.
  ~FastMutex();
  FastMutex(const FastMutex&) = delete;
  FastMutex& operator=(const FastMutex&) = delete;

  // For diagnostics: the state word and the event waiters sleep on.
  LONG GetState() const { return m_state.load(); }
  Event& GetWaitEvent() { return m_event; }

 private:
  friend class ScopedLock<FastMutex>;

  // Not recursive: the holder must not lock again. The uncontended paths are inline, since the
  // queues and pools take this lock once per item; waiting and waking are not.
  void Lock() {
    if (m_state.exchange(1, std::memory_order_acquire) != 0) LockContended();
  }
  void Unlock() {
    if (m_state.exchange(0, std::memory_order_release) == 2) m_event.Set();
  }
  void LockContended();

  std::atomic<LONG> m_state{0};
  Event m_event{true};
};

// Holds a FastMutex for its own lifetime.
using FastMutexLock = ScopedLock<FastMutex>;

}  // namespace Qv
