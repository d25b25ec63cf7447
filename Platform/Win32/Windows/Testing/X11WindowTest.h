// Test fixture for X11 windows: one private Xvfb per test suite, the X11 back end for each test
// and headless windows again after it. Without Xvfb the tests are skipped with a message.
#pragma once

#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Platform::Win32::Testing {

class X11WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>();
    if (!server_->Start()) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 window tests skipped";
    ASSERT_TRUE(UseX11Windows(server_->DisplayName())) << server_->DisplayName();
  }
  void TearDown() override { UseHeadlessWindows(); }

  // The private server's display, for other clients the test runs (xdotool).
  static const std::string& DisplayName() { return server_->DisplayName(); }

 private:
  static inline std::unique_ptr<XvfbServer> server_;
};

}  // namespace Platform::Win32::Testing
