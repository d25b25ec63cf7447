// Conversion between UTF-8 (narrow text, also the "ANSI" code page of the stand-ins) and UTF-16
// (wide text). Ill-formed input never fails: each bad sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

}  // namespace Platform
