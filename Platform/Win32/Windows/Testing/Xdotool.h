// Runs xdotool on a test's X display, as another client of the server would drive the program's
// windows. xdotool is a package of the set-up script; without it the calls fail and the tests say so.
#pragma once

#include "Platform/Win32/Windows/Testing/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Platform::Win32::Testing {

// This process's environment with DISPLAY set to `display`, for the programs a test runs there.
class DisplayEnvironment : public ChildEnvironment {
 public:
  explicit DisplayEnvironment(const std::string& display) : ChildEnvironment({"DISPLAY=" + display}) {}
};

// Runs `xdotool arguments...` with DISPLAY set to `display`; its standard output goes to `output`
// when given. False when it cannot be started or exits with a failure.
inline bool RunXdotool(const std::string& display, const std::vector<std::string>& arguments,
                       std::string* output = nullptr) {
  const DisplayEnvironment environment(display);
  std::vector<std::string> words{"xdotool"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  pid_t pid = 0;
  int channel = -1;
  if (!SpawnWithOutput(words, environment.Get(), pid, channel)) return false;
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(channel, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(channel);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform::Win32::Testing
