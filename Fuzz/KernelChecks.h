// The kernel stand-in for targets that drive the driver: pumped on the fuzzing thread in virtual
// time, so waits with time-outs cost nothing; and the check after each input that the driver left
// nothing behind.
#pragma once

#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"

#include <string>
#include <vector>

namespace Fuzz {

inline void StartPumpedKernel() {
  Platform::Clock::UseVirtualTime(0);
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Pumped);
}

// Every pool block freed and nothing scheduled once the work the input caused has run.
inline void ExpectNothingLeft() {
  Platform::Kernel::RunPending();
  FUZZ_CHECK(Platform::Kernel::IsIdle() && Platform::Kernel::ScheduledEventCount() == 0,
             "%zu timers or callbacks left scheduled", Platform::Kernel::ScheduledEventCount());
  std::string held;
  for (const Platform::Kernel::PoolUsage& usage : Platform::Kernel::PoolUsageAll()) {
    held += " '" + Platform::Kernel::PoolTagText(usage.tag) + "': " + std::to_string(usage.blocks) + " block(s), " +
            std::to_string(usage.bytes) + " bytes;";
  }
  FUZZ_CHECK(held.empty(), "pool blocks held after the device went:%s", held.c_str());
}

}  // namespace Fuzz
