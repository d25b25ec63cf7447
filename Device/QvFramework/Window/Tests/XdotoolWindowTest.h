// X11 window tests that drive the windows with xdotool on the fixture's own server, as a user
// would; skipped with a message where xdotool is missing.
#pragma once

#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvWindowTesting {

class XdotoolWindowTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    Platform::Win32::ResetInputState();
    if (!Platform::Win32::Testing::RunXdotool(DisplayName(), {"version"})) {
      GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    }
  }

  void Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    ASSERT_TRUE(Platform::Win32::Testing::RunXdotool(DisplayName(), arguments, output));
  }
};

}  // namespace QvWindowTesting
