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
    std::lock_guard lock(lock_);
    raised_ = true;
    changed_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return raised_; });
  }

  bool IsRaised() {
    std::lock_guard lock(lock_);
    return raised_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace Platform::Win32::Testing
