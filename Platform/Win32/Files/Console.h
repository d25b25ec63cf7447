// The console of a windowed program and the run time's calls that bind standard streams to it.
//
// The program starts without a console: GetStdHandle answers handles on the streams it inherited
// (standard input, output and error), which are no console, as when a Windows program's streams
// are redirected. AllocConsole attaches the console: the controlling terminal (/dev/tty), or the
// inherited streams when there is none, or the descriptors a test named with SetConsoleDevice;
// from then on GetStdHandle answers the console's streams, whose screen buffer can be read and
// sized. FreeConsole detaches it again. The screen buffer starts as large as the terminal's
// window (80 x 25 when it is no terminal); its size is recorded, since a terminal keeps its own
// scroll-back.
//
// WideStandardError is the run time's wide standard error stream (std::wcerr on Windows) for
// 16-bit text: unbuffered, writing UTF-8 to stderr. It prints characters and strings; the host's
// library has no number formatting for 16-bit streams (inserting a number sets badbit).
//
// Left out: console input modes, colours, cursor moves, window titles and the code-page calls.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Process/Error.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

struct COORD {
  SHORT X;
  SHORT Y;
};

struct SMALL_RECT {
  SHORT Left;
  SHORT Top;
  SHORT Right;
  SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
  COORD dwSize;
  COORD dwCursorPosition;
  WORD wAttributes;
  SMALL_RECT srWindow;
  COORD dwMaximumWindowSize;
};
static_assert(sizeof(CONSOLE_SCREEN_BUFFER_INFO) == 22);

// TRUE; FALSE with ERROR_ACCESS_DENIED when a console is attached already.
BOOL AllocConsole();
// FALSE with ERROR_INVALID_PARAMETER when no console is attached.
BOOL FreeConsole();
// The handle of a standard stream; INVALID_HANDLE_VALUE (ERROR_INVALID_PARAMETER) for another id.
// The handles stay open for the life of the process.
HANDLE GetStdHandle(DWORD stdHandle);
// FALSE with ERROR_INVALID_HANDLE for a stream that is no console.
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
// FALSE with ERROR_INVALID_PARAMETER for a size smaller than the window.
BOOL SetConsoleScreenBufferSize(HANDLE console, COORD size);

// A run-time descriptor of its own on the stream of a handle (_O_TEXT, _O_BINARY, _O_APPEND and
// _O_RDONLY are accepted), or -1 with EBADF or EINVAL.
int _open_osfhandle(intptr_t osfhandle, int flags);
// A stream on a run-time descriptor ("r", "w", "a", with "+", "b" or "t"), or null with EBADF or
// EINVAL. The stream owns the descriptor from then on.
FILE* _fdopen(int fd, const char* mode);
int _fileno(FILE* stream);

namespace Platform::Win32 {

// Makes the next AllocConsole attach duplicates of these host descriptors instead of the
// terminal; -1 for all three restores the terminal.
void SetConsoleDevice(int input, int output, int error);

std::basic_ostream<WCHAR>& WideStandardError();

}  // namespace Platform::Win32
