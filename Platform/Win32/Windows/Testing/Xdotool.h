// Runs xdotool on a test's X display, as another client of the server would drive the program's
// windows. xdotool is a package of the set-up script; without it the calls fail and the tests say so.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace Platform::Win32::Testing {

// Runs `xdotool arguments...` with DISPLAY set to `display`; its standard output goes to `output`
// when given. False when it cannot be started or exits with a failure.
inline bool RunXdotool(const std::string& display, const std::vector<std::string>& arguments,
                       std::string* output = nullptr) {
  std::vector<std::string> environment{"DISPLAY=" + display};
  for (char** each = environ; *each != nullptr; ++each) {
    if (std::string(*each).rfind("DISPLAY=", 0) != 0) environment.emplace_back(*each);
  }
  std::vector<char*> envp;
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{"xdotool"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int channel[2];
  if (pipe(channel) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; spawned == 0 && (got = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(channel[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform::Win32::Testing
