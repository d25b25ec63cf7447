// The font families and styles the designer's font selection offers, in the order it lists them.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

inline constexpr ULONG FontFamilyCount = 243;
extern const WCHAR* const FontFamilyTable[FontFamilyCount];

inline constexpr ULONG FontStyleCount = 16;
extern const WCHAR* const FontStyleNames[FontStyleCount];

}  // namespace Qv
