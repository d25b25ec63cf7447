// Starting programs: CreateProcessA without programs to run. A start is recorded (application name
// and command line) for tests to take, and the program ends at once with exit code 0: its process
// and thread handles are signalled, and the caller closes them as on Windows. Any thread may call;
// the record list is locked.
//
// The program must be an existing file on a Windows path (Files/Paths.h): the application name, or
// without one the command line's first token (quoted, or up to the first blank). Left out: the
// search along the path, the added ".exe", environments, start-up information and creation flags
// (taken and ignored).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/Handles.h"

#include <string>
#include <vector>

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// TRUE with `processInformation` filled (two handles the caller closes) when the program file
// exists; FALSE with ERROR_FILE_NOT_FOUND when it does not, ERROR_INVALID_PARAMETER without a
// program or without `processInformation`.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

namespace Platform::Win32 {

struct StartedProcess {
  // Empty when the caller gave none.
  std::string applicationName;
  std::string commandLine;

  friend bool operator==(const StartedProcess&, const StartedProcess&) = default;
};

// The programs started since the previous call, oldest first; the record list is then empty.
std::vector<StartedProcess> TakeStartedProcesses();

}  // namespace Platform::Win32
