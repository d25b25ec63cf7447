// The common controls' progress bar, class "msctls_progress32", which every program has without
// registering it: a range (0 to 100 at first), a position kept inside it, a step (10 at first) and a
// bar colour. PBM_STEPIT past either end of the range starts over from the other end. Headless the
// bar draws into its window's pixels (a light track, the part up to the position in the bar colour,
// the system's green by default); an X11 window shows those pixels, a plain bar.
// Left out: marquee and smooth-reverse styles, PBM_DELTAPOS, PBM_SETRANGE32, PBM_GETRANGE, states
// and the background colour.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Messages.h"

inline constexpr const char16_t* PROGRESS_CLASSW = u"msctls_progress32";

using COLORREF = DWORD;
// The default colour, for PBM_SETBARCOLOR.
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

// lParam MAKELPARAM(minimum, maximum), each 0 to 65535; answers the previous range the same way.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
// wParam the position, cut into the range; answers the previous position.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
// wParam the signed step; answers the previous step.
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
// Adds the step to the position; answers the previous position.
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
// lParam the COLORREF (CLR_DEFAULT: the system's); answers the previous one.
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
