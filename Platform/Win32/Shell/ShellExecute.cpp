/*
 * Carries out ShellExecuteW for the open verb. Verb and file are checked first, without the lock.
 * Then, under shellLock, finished children are reaped. The call either spawns xdg-open on X11 or
 * is recorded with the headless result. The pid list, the record list and that result share the
 * one mutex, which the test hooks also take.
 */
#include "Platform/Win32/Shell/Shell.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

std::mutex shellLock;
std::vector<Platform::Win32::ShellExecution> executions;
// Pids of started xdg-open processes that have not yet been reaped.
std::vector<pid_t> runningPrograms;

// Any value above 32 tells success; Windows gives a fake instance handle too.
constexpr ULONG_PTR kSuccess = 42;
// Set by SetHeadlessShellResult; the X11 path does not use it.
ULONG_PTR headlessResult = kSuccess;

HINSTANCE Result(ULONG_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

std::u16string TextOf(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Reaps the programs that ended (all of them, waiting, with `wait`). Caller holds shellLock.
void ReapPrograms(bool wait) {
  // A pid leaves the list when waitpid returns it, or on ECHILD when it is no longer a child of
  // this process. With WNOHANG, a running child returns 0 and stays.
  std::erase_if(runningPrograms, [wait](pid_t pid) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, wait ? 0 : WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
  });
}

ULONG_PTR StartXdgOpen(const std::u16string& file) {
  // The UTF-16 text becomes a single UTF-8 argv entry that no shell parses.
  std::string argument = Platform::ToUtf8(file);
  // A writable array, because argv takes char*, not const char*.
  char program[] = "xdg-open";
  char* arguments[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ);
  // posix_spawnp searches PATH; finding no runnable xdg-open means no association, and any other
  // spawn error maps to SE_ERR_OOM.
  if (error == ENOENT || error == EACCES) return SE_ERR_NOASSOC;
  if (error != 0) return SE_ERR_OOM;
  runningPrograms.push_back(pid);
  return kSuccess;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
  (void)window;
  // A null verb counts as open.
  if (operation != nullptr && std::u16string_view(operation) != u"open") return Result(SE_ERR_NOASSOC);
  if (file == nullptr || *file == u'\0') return Result(ERROR_FILE_NOT_FOUND);
  std::lock_guard lock(shellLock);
  ReapPrograms(false);
  if (Platform::Win32::CurrentWindowBackEnd() == Platform::Win32::WindowBackEnd::X11) {
    return Result(StartXdgOpen(file));
  }
  // The recorded verb is always open, even when the caller passed null.
  executions.push_back({u"open", file, TextOf(parameters), TextOf(directory), showCommand});
  return Result(headlessResult);
}

namespace Platform::Win32 {

void SetHeadlessShellResult(LONG_PTR result) {
  std::lock_guard lock(shellLock);
  headlessResult = static_cast<ULONG_PTR>(result);
}

std::vector<ShellExecution> TakeShellExecutions() {
  std::lock_guard lock(shellLock);
  return std::exchange(executions, {});
}

void WaitForShellPrograms() {
  std::lock_guard lock(shellLock);
  ReapPrograms(true);
}

}  // namespace Platform::Win32
