// Virtual time with the kernel on its own threads (threaded mode) and the program's own threads
// running: time moves a millisecond at a time, and only once every watched thread is idle in a
// wait, so whatever a step woke has run before the next step, however slow the machine.
#pragma once

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"

#include <atomic>
#include <thread>

namespace Platform::Kernel::Testing {

// Steps `milliseconds` of virtual time, each step followed by a wait for idle threads. False when a
// thread never went back to its wait.
inline bool StepMilliseconds(LONGLONG milliseconds) {
  for (LONGLONG ms = 0; ms < milliseconds; ++ms) {
    AdvanceTimeMs(1);
    if (!Clock::WaitForIdleThreads()) return false;
  }
  return true;
}

// Runs `call` on a watched thread of its own, for a call that waits for time to pass (a stop
// waiting for transfers in flight): time moves on a millisecond at a time whenever every watched
// thread, the call's among them, is idle, until the call returns or `limitMs` have passed. False
// when it did not return in that time (it is then let run to its end).
template <class Call>
bool RunInLockStep(Call call, LONGLONG limitMs = 600'000) {
  std::atomic<bool> done{false};
  std::thread runner = Clock::StartWatchedThread([&] {
    call();
    done = true;
  });
  LONGLONG stepped = 0;
  while (stepped <= limitMs) {
    if (!Clock::WaitForIdleThreads()) break;
    if (done) break;
    AdvanceTimeMs(1);
    ++stepped;
  }
  const bool returned = done;
  if (!returned) {
    // Let the call end so the thread can be joined; the test has failed already.
    while (!done) AdvanceTimeMs(1000);
  }
  runner.join();
  return returned;
}

}  // namespace Platform::Kernel::Testing
