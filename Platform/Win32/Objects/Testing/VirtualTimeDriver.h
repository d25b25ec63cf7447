// Drives blocking calls under virtual time: one runs a call while moving the clock on until the
// call returns, the other shows that a call returns without the clock moving at all (so it waited
// for no time-out). No real time is slept.
#pragma once

#include "Platform/Base/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Platform::Win32::Testing {

// Runs the call on a thread of its own and moves virtual time on in steps until it returns. A wait
// with a time-out inside it sets its deadline whenever it gets there, so the clock has to keep
// moving until the call is through. Answers the virtual time that passed, which can be well
// beyond what the call needed: the clock runs on while the call does real work.
template <class Call>
LONGLONG RunWhileAdvancing(Call call, LONGLONG step = 10 * Clock::TicksPerMillisecond) {
  std::atomic<bool> done{false};
  const LONGLONG start = Clock::Now();
  std::thread runner([&] {
    call();
    done = true;
  });
  while (!done) {
    Clock::AdvanceBy(step);
    std::this_thread::yield();
  }
  runner.join();
  return Clock::Now() - start;
}

// Runs the call on a thread of its own with the clock held still. True when it returns within ten
// seconds of real time; otherwise the clock is moved on until the call is through (so the test
// ends) and the answer is false: the call was waiting for a time-out.
template <class Call>
bool ReturnsWithClockStill(Call call) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    call();
    done = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  const bool stillReturned = done;
  while (!done) {
    Clock::AdvanceBy(Clock::TicksPerSecond);
    std::this_thread::yield();
  }
  runner.join();
  return stillReturned;
}

}  // namespace Platform::Win32::Testing
