// Starts another program for a test, as another client of the test's X server would run, with its
// standard output in a pipe the test reads.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Platform::Win32::Testing {

// Runs `words` (the program, looked up on PATH, then its arguments) with the environment `envp`;
// its standard error goes to /dev/null. The reading end of its standard output lands in `output`
// (the caller closes it) and its id in `pid` (the caller waits for it). False, and `pid` 0, when it
// cannot start.
inline bool SpawnWithOutput(std::vector<std::string> words, char* const* envp, pid_t& pid, int& output) {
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
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  if (spawned != 0) {
    pid = 0;
    close(channel[0]);
    return false;
  }
  output = channel[0];
  return true;
}

}  // namespace Platform::Win32::Testing
