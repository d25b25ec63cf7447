// The shell's document opening: ShellExecuteW with the verb "open". Headless, the call is recorded
// for tests to take and answers success; on X11 the file or URL goes to xdg-open, started with
// posix_spawnp and an argument array (never through a shell), so the text reaches it as one
// argument whatever it holds. UI thread.
//
// Left out: other verbs (SE_ERR_NOASSOC), parameters and a working folder (xdg-open takes neither;
// headless they are recorded), the window and show command (recorded only), ShellExecuteExW.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string>
#include <vector>

inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_NOASSOC = 31;

// A value above 32 on success; otherwise an error number: ERROR_FILE_NOT_FOUND (2) for a null or
// empty file, SE_ERR_NOASSOC for another verb than "open" (null means "open") or when no xdg-open
// can be started, SE_ERR_OOM when starting it fails otherwise.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

namespace Platform::Win32 {

struct ShellExecution {
  std::u16string operation;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  INT showCommand;

  friend bool operator==(const ShellExecution&, const ShellExecution&) = default;
};

// What the recorded headless calls answer from now on, as a shell that fails would; 42 at first.
void SetHeadlessShellResult(LONG_PTR result);

// The headless calls since the previous take, oldest first; the record list is then empty.
std::vector<ShellExecution> TakeShellExecutions();

// Waits until every xdg-open started so far has ended; those that ended are reaped at each call
// anyway. For tests that read what the program did.
void WaitForShellPrograms();

}  // namespace Platform::Win32
