// The version resource of a module in the VS_VERSIONINFO layout, made from a short description by
// the build step kestrel_version_block (this folder's CMakeLists.txt) and read by VerQueryValueW
// (VersionInfo.h).
//
// A description is UTF-8 text, one item a line: a translation opens with its language id and code
// page as eight hexadecimal digits in brackets, and the string values of that translation follow
// as key=value (blanks around both are dropped). Blank lines and lines starting with '#' are
// skipped.
//
//   [040704b0]
//   CompanyName=Orvanta
//   ProductName=Kestrel Control Panel
//
// The block: the root "VS_VERSION_INFO" with a fixed file information record (its signature and
// layout version; every version number 0), then "StringFileInfo" with one string table per
// translation ("040704b0") holding the values, and "VarFileInfo" with "Translation" listing the
// (language, code page) pairs in the order given. Each node is a 16-bit length, a 16-bit value
// length (units of text for text values, bytes otherwise), a 16-bit type (1 text, 0 binary), its
// zero-terminated UTF-16 key, then its value and its children, each at a 4-byte boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Base/Types.h"

namespace Platform::Win32 {

// The node layout: the header's three 16-bit fields, and the types of value.
inline constexpr size_t VersionNodeHeaderSize = 6;
inline constexpr WORD VersionBinaryValue = 0;
inline constexpr WORD VersionTextValue = 1;

struct VersionTranslation {
  WORD language = 0;
  WORD codePage = 0;
  std::vector<std::pair<std::u16string, std::u16string>> values;
};

// The translations of a description, in order; false and a message naming the line for a line
// that is none of the forms above, a value before any translation, a translation or a key given
// twice.
bool ParseVersionDescription(std::string_view description, std::vector<VersionTranslation>& translations,
                             std::string& error);

// The block for the translations; raises std::length_error when a node would exceed 65535 bytes.
std::vector<BYTE> BuildVersionBlock(const std::vector<VersionTranslation>& translations);

}  // namespace Platform::Win32
