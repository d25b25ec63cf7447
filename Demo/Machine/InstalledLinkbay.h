// The demos' installation of the device-control library stand-in: the built library copied into the
// Windows root under the maker's folder, and the registry values that name it, committed with the
// machine hive, as the installer leaves them for the Panel.
#pragma once

#include "Platform/Win32/Modules/Modules.h"

namespace Demo {

// Copies the library (a host path) into the Windows root and names it in the registry. False, with
// a message on stderr, when either fails.
bool InstallLinkbay(const char* builtLibrary);
// InstallLinkbay, then the installed library loaded from the Windows root; null, with a message on
// stderr, when either fails.
HMODULE InstallAndLoadLinkbay(const char* builtLibrary);

}  // namespace Demo
