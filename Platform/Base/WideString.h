// The run-time library's string functions on 16-bit wide text (WCHAR, UTF-16 units), as overloads
// beside the C library's wchar_t ones. Covers length, copy and append (secure forms), compare,
// case-insensitive compare, search, span, tokenizing, decimal reading and case mapping, plus the
// whole-name forms the file system and the registry use (upper-casing and equality ignoring case),
// and the character classes text editing asks about (space, printable, hexadecimal digit).
//
// Case mapping works on single UTF-16 units with fixed, locale-free tables in the manner of the
// Windows invariant mapping: ASCII, Latin-1, Latin Extended-A, the paired letters of Latin
// Extended-B (U+01CD-U+0233) and Latin Extended Additional, Greek (basic letters and the accented
// capitals), Cyrillic (U+0400-U+052F), Armenian, Roman numerals, circled letters and the full-width
// Latin letters. Left out: one-way mappings (final sigma, micro sign, long s, dotted and dotless i),
// Georgian, Cherokee, Glagolitic and the other scripts, and every mapping that changes the length.
// _wcsicmp and _wcsnicmp compare the lower-case forms, as the run time does.
//
// Null pointers and zero sizes are caller bugs and fail loudly; a destination too small for the
// text empties it and answers ERANGE, as the secure functions do.
#pragma once

#include <cstddef>
// The C library's wchar_t forms stay visible so that overload resolution never depends on
// include order.
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>

#include "Platform/Base/CrtTypes.h"
#include "Platform/Base/Types.h"

size_t wcslen(const WCHAR* text);
size_t wcsnlen(const WCHAR* text, size_t maximum);

// Copies source with its terminator; ERANGE (and an empty destination) when it does not fit.
errno_t wcscpy_s(WCHAR* destination, size_t destinationSize, const WCHAR* source);
// Copies at most count units and terminates. With count _TRUNCATE a source too long is cut to fit
// and STRUNCATE is answered.
errno_t wcsncpy_s(WCHAR* destination, size_t destinationSize, const WCHAR* source, size_t count);
// Appends source; EINVAL when the destination holds no terminator within its size, ERANGE when the
// result does not fit (both leave an empty destination).
errno_t wcscat_s(WCHAR* destination, size_t destinationSize, const WCHAR* source);

// Comparisons answer below, at or above zero, by unsigned UTF-16 unit.
int wcscmp(const WCHAR* left, const WCHAR* right);
int wcsncmp(const WCHAR* left, const WCHAR* right, size_t count);
int _wcsicmp(const WCHAR* left, const WCHAR* right);
int _wcsnicmp(const WCHAR* left, const WCHAR* right, size_t count);

// Searches answer null when nothing is found; the terminator itself can be found by wcschr.
const WCHAR* wcschr(const WCHAR* text, WCHAR unit);
WCHAR* wcschr(WCHAR* text, WCHAR unit);
const WCHAR* wcsrchr(const WCHAR* text, WCHAR unit);
WCHAR* wcsrchr(WCHAR* text, WCHAR unit);
const WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern);
WCHAR* wcsstr(WCHAR* text, const WCHAR* pattern);

// Number of leading units of text that are not in set.
size_t wcscspn(const WCHAR* text, const WCHAR* set);
// Splits text at the delimiters: the first call passes the text, later calls null and the same
// context. Leading delimiters are skipped; answers null when no token is left.
WCHAR* wcstok_s(WCHAR* text, const WCHAR* delimiters, WCHAR** context);

// Leading white space, an optional sign and decimal digits; stops at the first other unit and
// answers INT_MAX or INT_MIN when the value does not fit.
int _wtoi(const WCHAR* text);
// The C library's reading of a floating-point number (white space, sign, decimal or hexadecimal
// digits with exponent, "inf", "nan"); 0 when the text starts with none, +-HUGE_VAL beyond range.
// A caller that makes an integer of the value clamps it first.
double _wtof(const WCHAR* text);

WCHAR towlower(WCHAR unit);
WCHAR towupper(WCHAR unit);

// Character classes of one UTF-16 unit by fixed rules, whatever the process locale, non-zero for a
// member. Space: the Unicode white space (tab to carriage return, space, U+0085, no-break space,
// U+1680, U+2000-U+200A, the line and paragraph separators, U+202F, U+205F, U+3000). Printable:
// every unit but the C0 and C1 controls, delete, the line and paragraph separators and the
// non-characters U+FFFE and U+FFFF; a surrogate counts, as half of a printable character typed in
// two units. Hexadecimal digit: 0-9, A-F, a-f.
int iswspace(WCHAR unit);
int iswprint(WCHAR unit);
int iswxdigit(WCHAR unit);

namespace Platform {

// atoi on narrow text, saturated as _wtoi is: the C library's leaves a value out of range undefined.
int SaturatingAtoi(const char* text);

WCHAR ToLowerWide(WCHAR unit);
WCHAR ToUpperWide(WCHAR unit);

// The text with every unit upper-cased.
std::u16string UpperCased(std::u16string_view text);
// True when both texts have the same length and the same upper-case form, unit by unit: how
// Windows matches file, key and value names.
bool EqualIgnoringCase(std::u16string_view left, std::u16string_view right);

}  // namespace Platform
