/*
 * Records each start of a program and answers it with a process that has already ended.
 * CreateProcessA takes the program from the application name or the command line's first token,
 * checks that it is a regular file through the Windows-to-host path mapping, appends a record to
 * the locked list, and fills PROCESS_INFORMATION with two handles on always-signalled objects and
 * new ids. TakeStartedProcesses swaps the list out under the same lock, so records come back in
 * call order.
 */
#include "Platform/Win32/Modules/Processes.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

// Guards `started`: CreateProcessA appends to it and TakeStartedProcesses empties it, from any
// thread.
std::mutex startedLock;
std::vector<Platform::Win32::StartedProcess> started;
// Process ids are multiples of 4 like thread ids, kept apart from them by starting high.
std::atomic<DWORD> nextId{0x40000};

// A process or thread of a started program, which has ended already.
class EndedObject final : public Platform::Win32::WaitableObject {
 public:
  // Waits on these handles return at once, because the object is always signalled and acquiring it
  // changes nothing.
  bool IsSignalledFor(DWORD) const override { return true; }
  void Acquire(DWORD) override {}
};

// The program a command line names: its first token, quoted or up to the first blank.
std::string_view ProgramOf(std::string_view commandLine) {
  // A quoted token runs to the next quote, or to the end without one; e.g. "C:\A B\x.exe" -y gives
  // C:\A B\x.exe.
  if (!commandLine.empty() && commandLine.front() == '"') {
    const size_t end = commandLine.find('"', 1);
    return commandLine.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  }
  // Unquoted, the token ends at the first space or tab, or is the whole line when it has neither.
  return commandLine.substr(0, commandLine.find_first_of(" \t"));
}

bool IsProgramFile(std::string_view program) {
  std::string host;
  // A path with no host form counts as missing; the error_code overload keeps a filesystem failure
  // from throwing.
  if (program.empty() || !Platform::Win32::ToHostPath(Platform::ToUtf16(program), host)) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(host, error);
}

}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  UNREFERENCED_PARAMETER(processAttributes);
  UNREFERENCED_PARAMETER(threadAttributes);
  UNREFERENCED_PARAMETER(inheritHandles);
  UNREFERENCED_PARAMETER(creationFlags);
  UNREFERENCED_PARAMETER(environment);
  UNREFERENCED_PARAMETER(currentDirectory);
  UNREFERENCED_PARAMETER(startupInfo);
  const std::string_view line = commandLine != nullptr ? commandLine : "";
  const std::string_view program = applicationName != nullptr ? std::string_view(applicationName) : ProgramOf(line);
  if (processInformation == nullptr || program.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsProgramFile(program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  {
    std::lock_guard guard(startedLock);
    started.push_back({applicationName != nullptr ? applicationName : "", std::string(line)});
  }
  processInformation->hProcess = Platform::Win32::InsertHandle(std::make_shared<EndedObject>());
  processInformation->hThread = Platform::Win32::InsertHandle(std::make_shared<EndedObject>());
  // Ids advance by 8 per start, so the thread id 4 above never meets another process id: the first
  // start gets 0x40000 and 0x40004, the next 0x40008 and 0x4000C.
  processInformation->dwProcessId = nextId.fetch_add(8);
  processInformation->dwThreadId = processInformation->dwProcessId + 4;
  return TRUE;
}

namespace Platform::Win32 {

std::vector<StartedProcess> TakeStartedProcesses() {
  std::lock_guard guard(startedLock);
  return std::exchange(started, {});
}

}  // namespace Platform::Win32
