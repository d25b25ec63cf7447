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

// The blocks held per tag, as a finding shows them, less `blocks` blocks of `bytes` in all under `tag` (records a cache keeps on
// purpose); a tag left with none is not listed.
inline std::string PoolTable(ULONG tag = 0, SIZE_T blocks = 0, SIZE_T bytes = 0) {
  std::string table;
  for (Platform::Kernel::PoolUsage usage : Platform::Kernel::PoolUsageAll()) {
    if (usage.tag == tag) {
      usage.blocks -= blocks;
      usage.bytes -= bytes;
      if (usage.blocks == 0) continue;
    }
    table += " '" + Platform::Kernel::PoolTagText(usage.tag) + "': " + std::to_string(usage.blocks) + " block(s), " +
             std::to_string(usage.bytes) + " bytes;";
  }
  return table;
}

// Every pool block freed and nothing scheduled once the work the input caused has run.
inline void ExpectNothingLeft() {
  Platform::Kernel::RunPending();
  FUZZ_CHECK(Platform::Kernel::IsIdle() && Platform::Kernel::ScheduledEventCount() == 0,
             "%zu timers or callbacks left scheduled", Platform::Kernel::ScheduledEventCount());
  const std::string held = PoolTable();
  FUZZ_CHECK(held.empty(), "pool blocks held after the device went:%s", held.c_str());
}

}  // namespace Fuzz
