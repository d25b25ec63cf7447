// For tests whose threads close their last handles after the test's final step (a thread given up
// by its owner and left to finish): waits until the process is back to a given number of open
// handles, so the fixture's leak check sees the settled count.
#pragma once

#include "Platform/Win32/Objects/Handles.h"

#include <chrono>
#include <thread>

namespace Platform::Win32::Testing {

// False when the count is not reached within ten seconds of real time: a leak, not a slow thread.
inline bool WaitForOpenHandles(size_t count) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenHandleCount() != count) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace Platform::Win32::Testing
