// The process's command line as Windows hands it over: one text, GetCommandLineW, rebuilt here from
// the program's arguments (argv) with the quoting that CommandLineToArgvW and the C run time undo,
// so that a program parsing it finds its arguments as they were given. Left out: the narrow form
// and setting the line.
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <vector>

// The whole line, the program first; valid for the life of the process. Any thread.
LPWSTR GetCommandLineW();

namespace Platform::Win32 {

// The arguments joined by spaces, each quoted when it is empty or holds a blank or a quote: inside
// quotes a quote becomes \" and the backslashes before a quote or the closing quote are doubled.
std::u16string CommandLineOfArguments(const std::vector<std::string>& arguments);

}  // namespace Platform::Win32
