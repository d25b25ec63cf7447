// Places the built "avrt.dll" stand-in into the system folder of the Windows root in use
// (Platform/Win32/Modules/Modules.h, SystemFolder()), where LoadLibraryExA("avrt.dll", nullptr,
// LOAD_LIBRARY_SEARCH_SYSTEM32) finds it. A root without it plays a Windows without the
// multimedia-class scheduler.
#pragma once

namespace Platform::Avrt {

// Copies the library, replacing an older copy; false when the folder or the file cannot be made.
bool InstallAvrt();

}  // namespace Platform::Avrt
