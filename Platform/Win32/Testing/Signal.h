// A one-shot flag that one test thread raises and others wait for. The raiser notifies under the
// lock, so it is done with the signal once a waiter returns: the waiter may destroy it at once,
// which an atomic wait or std::latch does not allow.
#pragma once

#include <condition_variable>
#include <mutex>

namespace Platform::Win32::Testing {

class Signal {
 public:
  void Raise() {
    std::lock_guard lock(m_lock);
    m_raised = true;
    m_changed.notify_all();
  }

  void Wait() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_raised; });
  }

  bool IsRaised() {
    std::lock_guard lock(m_lock);
    return m_raised;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_raised = false;
};

}  // namespace Platform::Win32::Testing
