// The screen of the user-mode stand-in as Windows programs see it: one monitor, its work area and
// DPI, the virtual screen, and WM_DISPLAYCHANGE when it changes. Headless, the screen is what tests
// set (1920 x 1080 at 96 DPI unless they say otherwise); on X11 it is the display's, its work area
// the window manager's _NET_WORKAREA (else the whole screen) and its DPI the Xft.dpi resource (else
// 96); a change of the X screen's size comes as WM_DISPLAYCHANGE.
//
// Left out: several monitors, per-monitor DPI awareness and the monitor enumeration calls.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40);

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

enum MONITOR_DPI_TYPE { MDT_EFFECTIVE_DPI = 0, MDT_ANGULAR_DPI = 1, MDT_RAW_DPI = 2 };

inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;

// The one monitor for any window (null for no window with MONITOR_DEFAULTTONULL).
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor's and the work area's rectangles; FALSE for another monitor handle or a cbSize that
// is not sizeof(MONITORINFO).
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// The monitor's DPI, the same on both axes; E_INVALIDARG for another monitor or a null output.
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* dpiX, UINT* dpiY);
UINT GetDpiForWindow(HWND window);

namespace Platform::Win32 {

// Headless: sets the screen (its size, work area and DPI) and sends WM_DISPLAYCHANGE (wParam 32
// bits per pixel, lParam the size) to every top-level window of the calling thread.
void SetHeadlessScreen(LONG width, LONG height, const RECT& workArea, UINT dpi);
// Back to the default headless screen, without messages.
void ResetHeadlessScreen();
// X11: sends WM_DISPLAYCHANGE when the X screen's size differs from the last one seen.
void NoteX11ScreenSize(LONG width, LONG height);

}  // namespace Platform::Win32
