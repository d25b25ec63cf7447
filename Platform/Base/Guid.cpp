/*
 * Parses and prints GUIDs in the registry text form and compares them bytewise; both ParseGuid
 * overloads share one template, and FormatGuidWide widens the narrow printer's output.
 */
#include "Platform/Base/Guid.h"

#include <cstdio>
#include <cstring>

// The header's static_assert fixes the size at 16, the sum of the fields, so there is no padding
// and comparing bytes equals comparing fields.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace Platform {
namespace {

template <typename Char>
std::optional<GUID> ParseGuidText(std::basic_string_view<Char> text) {
  // Only a 38-unit text may carry braces, which are cut to leave the inner 36; any other length
  // must already be 36.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  char narrow[37] = {};
  for (size_t i = 0; i < 36; ++i) {
    Char c = text[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hexDigit) return std::nullopt;
    narrow[i] = static_cast<char>(c);
  }
  auto hex = [&](int pos, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
      char c = narrow[pos + i];
      // Digits were checked above, so c | 0x20 only folds 'A'-'F' to 'a'-'f' and d is always 0 to
      // 15.
      int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
  };
  GUID g{static_cast<ULONG>(hex(0, 8)), static_cast<USHORT>(hex(9, 4)), static_cast<USHORT>(hex(14, 4)), {}};
  g.Data4[0] = static_cast<UCHAR>(hex(19, 2));
  g.Data4[1] = static_cast<UCHAR>(hex(21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<UCHAR>(hex(24 + 2 * i, 2));
  return g;
}

}  // namespace

std::optional<GUID> ParseGuid(std::string_view text) { return ParseGuidText(text); }
std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseGuidText(text); }

std::string FormatGuid(const GUID& g, bool upperCase) {
  // 38 characters plus the terminator.
  char text[39];
  const char* format = upperCase ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                                 : "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}";
  std::snprintf(text, sizeof text, format, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::u16string FormatGuidWide(const GUID& guid, bool upperCase) {
  std::string narrow = FormatGuid(guid, upperCase);
  // Each character is a hex digit, a dash or a brace, so widening unit by unit is exact.
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace Platform
