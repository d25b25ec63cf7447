// Test fixture for code on the kernel stand-in: virtual time from zero, pumped execution on the
// test's thread, and at the end a check that nothing is left scheduled and no pool block leaked.
#pragma once

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace Platform::Kernel::Testing {

class KernelTest : public ::testing::Test {
 protected:
  // Virtual time starts before the derived fixture's members are made: one that reads the clock as
  // it is made (the simulated bus takes its frame origin so) must not see where the last test left
  // time, or it finds the clock gone backwards once the test begins.
  KernelTest() { Clock::UseVirtualTime(0); }

  void SetUp() override {
    Clock::UseVirtualTime(0);
    StartExecution(ExecutionMode::Pumped);
    poolBefore_ = PoolUsageAll();
  }

  void TearDown() override {
    StopExecution();
    RunPending();
    EXPECT_EQ(ScheduledEventCount(), 0u) << "timers or callbacks left scheduled";
    ExpectPoolAsBefore();
    FailPoolAllocations(0, 0);
    Clock::UseRealTime();
  }

  // Fails the test for every tag whose blocks differ from what was held at set-up.
  void ExpectPoolAsBefore() {
    auto now = PoolUsageAll();
    EXPECT_EQ(Describe(now), Describe(poolBefore_)) << "pool blocks leaked or freed twice";
  }

 private:
  static std::string Describe(const std::vector<PoolUsage>& usage) {
    std::string text;
    for (const auto& u : usage) {
      text += PoolTagText(u.tag) + ": " + std::to_string(u.blocks) + " blocks, " + std::to_string(u.bytes) + " bytes\n";
    }
    return text;
  }

  std::vector<PoolUsage> poolBefore_;
};

}  // namespace Platform::Kernel::Testing
