// Test fixture for code on the Win32 stand-in: virtual time from zero, and at the end a check that
// every handle the test opened was closed.
#pragma once

#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Handles.h"

#include <gtest/gtest.h>

namespace Platform::Win32::Testing {

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::UseVirtualTime(0);
    handlesBefore_ = OpenHandleCount();
  }

  void TearDown() override {
    EXPECT_EQ(OpenHandleCount(), handlesBefore_) << "handles left open";
    Clock::UseRealTime();
  }

 private:
  size_t handlesBefore_ = 0;
};

}  // namespace Platform::Win32::Testing
