// GUID with the Windows layout, its comparison, and parsing and formatting in the registry form
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional when parsing, either case).
#pragma once

#include "Platform/Base/Types.h"

#include <optional>
#include <string>
#include <string_view>

struct GUID {
  ULONG Data1;
  USHORT Data2;
  USHORT Data3;
  UCHAR Data4[8];
};
static_assert(sizeof(GUID) == 16);

using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const GUID&;
using REFIID = const GUID&;
using LPGUID = GUID*;

bool operator==(const GUID& a, const GUID& b);
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

namespace Platform {

std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(std::u16string_view text);
std::string FormatGuid(const GUID& guid, bool upperCase = false);
std::u16string FormatGuidWide(const GUID& guid, bool upperCase = false);

// Never defined: a constant evaluation that reaches it fails, which is how a malformed literal is
// refused without `throw` (driver code is built without exceptions).
void MalformedGuidLiteral();

// A GUID from its text at compile time; a malformed literal fails to compile.
consteval GUID GuidLiteral(const char (&text)[37]) {
  auto hex = [&](int pos, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
      char c = text[pos + i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : (MalformedGuidLiteral(), 0);
      value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
  };
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') MalformedGuidLiteral();
  GUID g{static_cast<ULONG>(hex(0, 8)), static_cast<USHORT>(hex(9, 4)), static_cast<USHORT>(hex(14, 4)), {}};
  g.Data4[0] = static_cast<UCHAR>(hex(19, 2));
  g.Data4[1] = static_cast<UCHAR>(hex(21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<UCHAR>(hex(24 + 2 * i, 2));
  return g;
}

}  // namespace Platform
