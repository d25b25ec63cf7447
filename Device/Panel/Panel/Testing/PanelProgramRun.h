// The Panel program run as a process of its own on a test's X server, as the user or a driver
// starts it, with the Windows root and the state folder the test gives it: the profile and the
// settings files live in the root, the single-instance mutex in the state folder, so runs that
// share both see each other. Found from outside by its main window's class, as other programs find
// it. Real time: the waits poll with a bound.
#pragma once

#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace PanelTesting {

// xdotool reads the class as a pattern: the braces are escaped.
inline constexpr const char* MainWindowClassPattern = "\\{56741447-a527-415f-bdb6-8538c7e05d71\\}_ControlPanel";

using Platform::Win32::Testing::WaitFor;

// Where a run lives: the X display and the two folders.
struct PanelPlace {
  std::string display;
  std::filesystem::path windowsRoot;
  std::filesystem::path stateFolder;
};

// The X ids of the program's main windows on the display, by xdotool's class search; with
// `onlyShown`, only the mapped ones.
inline std::vector<unsigned long> FindMainWindows(const std::string& display, bool onlyShown = false) {
  std::vector<std::string> words{"search", "--class", MainWindowClassPattern};
  if (onlyShown) words.insert(words.begin() + 1, "--onlyvisible");
  std::string found;
  if (!Platform::Win32::Testing::RunXdotool(display, words, &found)) return {};
  std::vector<unsigned long> windows;
  std::istringstream lines(found);
  for (unsigned long window = 0; lines >> window;) windows.push_back(window);
  return windows;
}

// The first shown main window on the display; 0 while there is none. The X window exists before
// the program places and shows it, so an unmapped one is not the window the user sees yet.
inline unsigned long FindMainWindow(const std::string& display) {
  const std::vector<unsigned long> windows = FindMainWindows(display, true);
  return windows.empty() ? 0 : windows.front();
}

class PanelProgramRun {
 public:
  PanelProgramRun(std::string program, PanelPlace place) : program_(std::move(program)), place_(std::move(place)) {}
  PanelProgramRun(const PanelProgramRun&) = delete;
  PanelProgramRun& operator=(const PanelProgramRun&) = delete;
  // A run still going is killed.
  ~PanelProgramRun() {
    Platform::Win32::Testing::KillChild(pid_);
    if (output_ >= 0) close(output_);
  }

  // Where the next start's standard error goes (it is made anew); /dev/null unless set.
  void SetErrorFile(std::string path) { errorPath_ = std::move(path); }

  // Starts the program with the arguments and the variables ("NAME=value") in place of the test's
  // own; false when it cannot start.
  bool Start(const std::vector<std::string>& arguments = {}, const std::vector<std::string>& variablesToAdd = {}) {
    std::vector<std::string> variables{"DISPLAY=" + place_.display,
                                       "KESTREL_WIN32_ROOT=" + place_.windowsRoot.string(),
                                       "KESTREL_STATE_DIR=" + place_.stateFolder.string()};
    variables.insert(variables.end(), variablesToAdd.begin(), variablesToAdd.end());
    const Platform::Win32::Testing::ChildEnvironment environment(std::move(variables));
    std::vector<std::string> words{program_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Platform::Win32::Testing::SpawnWithOutput(words, environment.Get(), pid_, output_, errorPath_);
  }

  // The exit code once the program ended; -1 when it did not end within the limit or was killed.
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Platform::Win32::Testing::WaitForExit(pid_, limit);
  }

  // The process while it was started and not yet waited for; 0 otherwise.
  pid_t Pid() const { return pid_; }
  // Whether the program runs still; an ended one is left for WaitForExit to collect.
  bool IsRunning() const {
    if (pid_ == 0) return false;
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
  }

 private:
  std::string program_;
  PanelPlace place_;
  pid_t pid_ = 0;
  int output_ = -1;
  std::string errorPath_ = "/dev/null";
};

}  // namespace PanelTesting
