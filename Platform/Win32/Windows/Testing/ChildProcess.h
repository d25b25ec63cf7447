// Starts another program for a test, as another client of the test's X server would run, with its
// standard output in a pipe the test reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace Platform::Win32::Testing {

// This process's environment with the given variables ("NAME=value") in place of its own of those
// names, for the programs a test runs.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(std::vector<std::string> settings) : variables_(std::move(settings)) {
    const size_t given = variables_.size();
    for (char** each = environ; *each != nullptr; ++each) {
      const std::string variable(*each);
      const std::string name = variable.substr(0, variable.find('=') + 1);
      bool replaced = false;
      for (size_t i = 0; i < given && !replaced; ++i) replaced = variables_[i].rfind(name, 0) == 0;
      if (!replaced) variables_.push_back(variable);
    }
    for (std::string& each : variables_) pointers_.push_back(each.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // Valid while the object lives.
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

// Polls until the check holds, at most the limit, and once more at its end; whether it held.
template <class Check>
bool WaitFor(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(50)) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

// The time the process's main thread spent runnable but waiting for a processor, from the
// scheduler's statistics; zero when the process is gone or the kernel keeps none.
inline std::chrono::nanoseconds ProcessorWait(pid_t pid) {
  std::ifstream statistics("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  if (!(statistics >> running >> waiting)) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(waiting);
}

// Whether the child ended; it stays to be collected.
inline bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Polls until the check holds while the child runs; whether it held. The limit counts the real time
// less the time the child and the processes it waits on (`servers`, such as its X server) waited
// for a processor: a loaded machine may hold a starting program back for any time without ending
// the wait, while a program that hangs or waits on something that never comes still ends it. A
// child that ended ends the wait at once.
template <class Check>
bool WaitForChild(Check check, pid_t child, const std::vector<pid_t>& servers, std::chrono::milliseconds limit) {
  const auto processorWait = [&] {
    std::chrono::nanoseconds total = ProcessorWait(child);
    for (pid_t server : servers) total += ProcessorWait(server);
    return total;
  };
  const auto start = std::chrono::steady_clock::now();
  const std::chrono::nanoseconds waitedBefore = processorWait();
  for (;;) {
    if (check()) return true;
    if (child == 0 || HasEnded(child)) return check();
    const auto own = std::chrono::steady_clock::now() - start - (processorWait() - waitedBefore);
    if (own >= limit) return check();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The child's exit code once it ended (`pid` then 0); -1 when it did not end within the limit or
// was killed.
inline int WaitForExit(pid_t& pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  if (pid == 0) return -1;
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
  pid = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child still running is killed and collected; `pid` then 0.
inline void KillChild(pid_t& pid) {
  if (pid == 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

// Runs `words` (the program, looked up on PATH, then its arguments) with the environment `envp`;
// its standard error goes to the file `errorPath` (made anew), /dev/null by default. The reading
// end of its standard output lands in `output` (the caller closes it) and its id in `pid` (the caller
// waits for it). False, and `pid` 0, when it cannot start.
inline bool SpawnWithOutput(std::vector<std::string> words, char* const* envp, pid_t& pid, int& output,
                            const std::string& errorPath = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int channel[2];
  if (pipe(channel) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
