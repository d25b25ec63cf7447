// The parts of the program shell (MFCFrameworkApp.h) that do not depend on the application class:
// the start-up error box, the single-instance test with the hand-over to the running instance, and
// the start-up results that mean "no main window".
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Platform/Base/Types.h"

namespace Qv::ApplicationShell {

// The process's exit code after a normal run or a forwarded second start, and after a start-up
// error, which must not report success.
inline constexpr int ExitCodeNormal = 0;
inline constexpr int ExitCodeStartupError = 1;

// The box telling the user that the program could not start: the framework string table's
// "STARTUP_ERROR" and "STARTUP_ERROR_CAPTION" over the built-in texts; no owner.
void ShowStartupErrorBox(const LStringTable* frameworkStringTable);

// Creates the single-instance mutex, named after the main window's class, and tells whether another
// process made it first. The handle stays open for the life of the process.
bool IsFirstInstance();

// A second start: raises the running instance's main window (restored when minimised, its active
// pop-up above it) and hands it the command line as UTF-8 in WM_COPYDATA, unless the line is
// empty. False when no such window exists, so the program starts as a first instance.
bool ForwardToRunningInstance(const StringT<WCHAR, char>& commandLine);

// The six start-up results after which start-up counts as complete without a main window.
bool IsReservedStartupResult(QVRESULT result);

// Hosted mode: the framework runs inside another program, under that program's window, and the
// host does not run the shell's InitApplication. The shell sets it as it is made and InitApplication
// clears it; the application base reads it (GDI+ of its own, the exit request, the message loop).
// Process-wide, false while no shell exists.
void SetHosted(bool hosted);
bool IsHosted();

// Where the splash picture of that name is: in a file folder, the file when it exists; in "::", the
// program's resources, the "GDIPLUS" resource of the location's resource name when the program has
// it (for "Splash.png", SPLASH_PNG). Empty when there is none.
StringT<WCHAR, char> FindSplashImage(const StringT<WCHAR, char>& folder, const StringT<WCHAR, char>& imageName);

}  // namespace Qv::ApplicationShell
