// The colours the designer's colour selector offers by name, in the order it lists them.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

struct NamedColor {
  const WCHAR* name;
  // Alpha in bits 24 to 31, then red, green and blue.
  ULONG argb;
};

inline constexpr ULONG NamedColorCount = 141;
extern const NamedColor NamedColorTable[NamedColorCount];

}  // namespace Qv
