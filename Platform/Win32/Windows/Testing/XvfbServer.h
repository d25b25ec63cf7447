// A private X server for tests and probes that need X11 windows: Xvfb on a display it picks itself
// (so parallel tests never collide), stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace Platform::Win32::Testing {

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  // Starts the server and waits until it accepts clients. False when Xvfb is not installed or does
  // not come up within ten seconds.
  bool Start() {
    int channel[2];
    if (pipe(channel) != 0) return false;
    const std::string displayFd = std::to_string(channel[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: a server that resets as its last client goes refuses, for that moment, the next
    // test's client.
    const char* arguments[] = {"Xvfb",      "-displayfd", displayFd.c_str(), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp",        "+bs",             "-noreset", nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    if (spawned != 0) {
      pid_ = 0;
      close(channel[0]);
      return false;
    }
    // Xvfb writes the display number and a new line once it listens.
    std::string number;
    pollfd ready{channel[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(channel[0], &c, 1) == 1 && c != '\n') number += c;
    close(channel[0]);
    if (c != '\n' || number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  // The display name for XOpenDisplay, ":N".
  const std::string& DisplayName() const { return display_; }
  // The server's process id; 0 while it is not running.
  pid_t Pid() const { return pid_; }

 private:
  void Stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace Platform::Win32::Testing
