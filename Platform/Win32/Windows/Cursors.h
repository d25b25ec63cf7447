// Cursors of the user-mode stand-in: the system cursors by their IDC_ ids, the current cursor and
// the display count of ShowCursor. On X11 the current cursor is shown over every X window of the
// process (the nearest X font cursor); headless it is only recorded. A window class's cursor is set
// with SetClassLongW (Messages.h).
//
// A module's cursors come from its resources (ResourceImages.h); on X11 they show in two colours.
// Left out: cursors from files, animated cursors, ClipCursor.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Windows/Messages.h"

inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
inline const LPCWSTR IDC_CROSS = MAKEINTRESOURCEW(32515);
inline const LPCWSTR IDC_UPARROW = MAKEINTRESOURCEW(32516);
inline const LPCWSTR IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline const LPCWSTR IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline const LPCWSTR IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline const LPCWSTR IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline const LPCWSTR IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline const LPCWSTR IDC_NO = MAKEINTRESOURCEW(32648);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCEW(32649);
inline const LPCWSTR IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline const LPCWSTR IDC_HELP = MAKEINTRESOURCEW(32651);

// A system cursor (null instance, an IDC_ id) or a module's cursor; the same handle each time. Null
// with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown one, ERROR_INVALID_DATA for a resource that is
// no picture.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// Makes the cursor current; the one before. Null hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

namespace Platform::Win32 {
// The cursor the window shows: the one current when the pointer last entered it or made current
// while the pointer was in it (or the window had the capture); null before. For tests.
HCURSOR CursorShownIn(HWND window);
}  // namespace Platform::Win32
// Counts up (show) or down; the cursor shows while the count is 0 or more. The new count.
int ShowCursor(BOOL show);
