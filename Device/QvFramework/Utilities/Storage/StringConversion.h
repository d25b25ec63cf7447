// The conversions between the framework's narrow (UTF-8) and wide (UTF-16) text, by the rules of
// the Unicode Consortium's reference converters in lenient mode:
// - UTF-16 to UTF-8: a surrogate pair becomes one 4-byte sequence and an unpaired surrogate its
//   own 3-byte sequence; a high surrogate as the last unit of the source stops the conversion
//   (its partner may follow in the next piece of text).
// - UTF-8 to UTF-16: the conversion stops at the first ill-formed or truncated sequence (overlong
//   forms, surrogate code points and values above U+10FFFF are ill-formed); values above U+FFFF
//   become surrogate pairs.
// Both answer S_OK, or E_FAIL when they stopped early; what was converted before stays written.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Platform/Base/Types.h"

#include <cstddef>

namespace Qv {

// source[0, count) into target, which has room for 4 × count bytes; written receives the bytes
// written.
QVRESULT ConvertUtf16ToUtf8(const WCHAR* source, size_t count, char* target, size_t& written);

// source[0, count) into target, which has room for count units; written receives the units
// written.
QVRESULT ConvertUtf8ToUtf16(const char* source, size_t count, WCHAR* target, size_t& written);

}  // namespace Qv
