// The printf family with the Windows run-time rules, one formatter for narrow (UTF-8) and wide
// (UTF-16) text. Covers:
// - %s/%c take the format's own width and %S/%C the other one; %hs/%hc are always narrow and
//   %ls/%lc/%ws/%wc always wide; %Z takes an ANSI_STRING* and %wZ/%lZ a UNICODE_STRING* (as the
//   kernel's run time offers). A null string prints "(null)". Text crossing widths is converted
//   between UTF-8 and UTF-16; a precision counts units of the argument's own width.
// - %d %i %u %o %x %X with hh, h, l (32-bit, as LONG), ll, I32, I64, I (pointer-sized), z, t, j.
// - %f %F %e %E %g %G %a %A take a double, also with l or L (long double is double on Windows);
//   %a prints 13 hexadecimal digits when no precision is given; non-finite values print inf, nan,
//   nan(ind) for the indeterminate value and nan(snan), upper-case for the upper-case conversions.
// - %p prints the pointer as 16 upper-case hexadecimal digits without "0x".
// - Flags - + space # 0, width and precision, both also as *; a negative * width left-aligns and a
//   negative * precision counts as none. Zero padding also applies to strings and characters.
// Leaves out positional arguments (%1$d) and the legacy three-digit exponent. %n is refused: like
// any unknown or incomplete conversion it makes the call fail with -1 (errno EINVAL) and an empty
// buffer, since format texts can come from resources and must never write through an argument.
// Null format or buffer pointers are caller bugs and fail loudly.
#pragma once

#include <cstdarg>
#include <string>

#include "Platform/Base/CrtTypes.h"
#include "Platform/Base/Types.h"

// Writes at most count characters. Output shorter than count is terminated and its length
// returned; output of exactly count characters is not terminated and count is returned; longer
// output is cut at count characters, not terminated, and -1 is returned. With a null buffer and
// count 0 the length the output needs is returned.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);

// Secure forms: the output is always terminated inside sizeOfBuffer units. With count _TRUNCATE
// or count below sizeOfBuffer, output longer than the limit (count, or what fits) is cut,
// terminated, and -1 is returned. Otherwise output that does not fit leaves an empty buffer and
// returns -1 with errno ERANGE.
int _vsnprintf_s(char* buffer, size_t sizeOfBuffer, size_t count, const char* format, va_list args);
int _vsnwprintf_s(WCHAR* buffer, size_t sizeOfBuffer, size_t count, const WCHAR* format, va_list args);

namespace Platform {

// Formats into a new string; an invalid format gives the empty string.
std::string FormatNarrow(const char* format, ...);
std::u16string FormatWide(const WCHAR* format, ...);

}  // namespace Platform
