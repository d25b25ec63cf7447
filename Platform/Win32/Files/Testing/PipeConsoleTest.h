// Test fixture whose console is three pipes: what the code writes to the console's output and
// error can be read back, and the console's input can be fed. The process's own standard streams
// are put back after each test, since opening a console may move them onto it.
#pragma once

#include "Platform/Win32/Files/Console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace Platform::Win32::Testing {

class PipeConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int fd = 0; fd < 3; ++fd) saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (auto& pipe : pipes_) ASSERT_EQ(pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK), 0);
    SetConsoleDevice(pipes_[0][0], pipes_[1][1], pipes_[2][1]);
  }

  void TearDown() override {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
      dup2(saved_[fd], fd);
      close(saved_[fd]);
    }
    FreeConsole();
    SetConsoleDevice(-1, -1, -1);
    for (auto& pipe : pipes_) {
      close(pipe[0]);
      close(pipe[1]);
    }
  }

  // Everything written so far to the console's output (1) or error (2).
  std::string Written(int stream) {
    std::string text;
    char buffer[256];
    for (ssize_t done; (done = read(pipes_[stream][0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(done));
    }
    return text;
  }

  // Types text into the console's input.
  void Feed(std::string_view text) { ASSERT_EQ(write(pipes_[0][1], text.data(), text.size()), ssize_t(text.size())); }

 private:
  std::array<int, 3> saved_{-1, -1, -1};
  std::array<std::array<int, 2>, 3> pipes_{{{-1, -1}, {-1, -1}, {-1, -1}}};
};

}  // namespace Platform::Win32::Testing
