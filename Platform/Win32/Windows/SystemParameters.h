// SystemParametersInfoW for what the programs ask of the system's settings: the icon-title font,
// which Windows also uses for small interface text, and the primary monitor's work area (Screens.h).
// The font is the face fontconfig gives for "sans" at 9 points on the 96 dpi the device contexts
// report, regular weight. Left out: every other action, and setting parameters.
#pragma once

#include "Platform/Win32/Windows/Gdi.h"

inline constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;
// pvParam: a RECT.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

// TRUE with the parameter filled; FALSE for another action or a null parameter.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
