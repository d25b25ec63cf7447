// SystemParametersInfoW for what the programs ask of the system's settings: the icon-title font,
// which Windows also uses for small interface text. Here it is the face fontconfig gives for
// "sans" at 9 points on the 96 dpi the device contexts report, regular weight. Left out: every other
// action, and setting parameters.
#pragma once

#include "Platform/Win32/Windows/Gdi.h"

inline constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;

// TRUE with the parameter filled; FALSE for another action or a null parameter.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
