/*
 * Implements the wide-text run-time functions and case mapping on UTF-16 units. Every pointer
 * argument passes RequireText first, so a null string fails at once, naming the function. The
 * compare functions share CompareUnits, which takes the unit mapping to apply; the secure copies
 * funnel into wcsncpy_s. Case mapping walks the CaseRanges table in both directions, and _wcsicmp,
 * UpperCased and EqualIgnoringCase all rest on it.
 */
#include "Platform/Base/WideString.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Base/Fail.h"

namespace {

// Capitals first..last, every step-th unit, whose small letter lies delta units away.
struct CaseRange {
  char16_t first;
  char16_t last;
  char16_t step;
  int16_t delta;
};

// Leading white space, an optional sign and decimal digits, saturated to int.
template <class Unit>
int ReadDecimal(const Unit* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Stopping once the value passes INT_MAX + 1 keeps the int64_t far from overflow; later digits
    // cannot change a saturated result.
    if (value > int64_t{INT_MAX} + 1) break;
  }
  // INT_MAX + 1 is exactly -INT_MIN, so "-2147483648" reads exactly and "-2147483649" saturates to
  // INT_MIN.
  if (negative) return value > int64_t{INT_MAX} ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Searched in order and the first match wins. ToUpperWide reads the same rows from the
// small-letter side, shifting first by delta, so each row must map one-to-one.
constexpr CaseRange CaseRanges[] = {
    {0x0041, 0x005A, 1, 32},    // Basic Latin
    {0x00C0, 0x00D6, 1, 32},    // Latin-1, before the multiplication sign
    {0x00D8, 0x00DE, 1, 32},    // Latin-1, after it
    {0x0100, 0x012E, 2, 1},     // Latin Extended-A pairs
    {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121},  // Y with diaeresis, whose small letter is in Latin-1
    {0x0179, 0x017D, 2, 1},
    {0x01CD, 0x01DB, 2, 1},     // Latin Extended-B pairs
    {0x01DE, 0x01EE, 2, 1},
    {0x01F8, 0x021E, 2, 1},
    {0x0222, 0x0232, 2, 1},
    {0x0386, 0x0386, 1, 38},    // Greek capitals with tonos
    {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},    // Greek, before the unused U+03A2
    {0x03A3, 0x03AB, 1, 32},
    {0x0400, 0x040F, 1, 80},    // Cyrillic
    {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1},
    {0x04C1, 0x04CD, 2, 1},
    {0x04D0, 0x052E, 2, 1},
    {0x0531, 0x0556, 1, 48},    // Armenian
    {0x1E00, 0x1E94, 2, 1},     // Latin Extended Additional
    {0x1EA0, 0x1EFE, 2, 1},
    {0x2160, 0x216F, 1, 16},    // Roman numerals
    {0x24B6, 0x24CF, 1, 26},    // circled letters
    {0xFF21, 0xFF3A, 1, 32},    // full-width Latin
};

// The range is tested from a given start, so ToLowerWide passes the capitals' first and
// ToUpperWide the small letters'. For row {0x0100, 0x012E, 2, 1}, 0x0101 matches from start 0x0101
// but 0x0102 does not, being an odd step away.
bool InRange(char16_t unit, char16_t first, const CaseRange& range) {
  char16_t last = static_cast<char16_t>(first + (range.last - range.first));
  return unit >= first && unit <= last && (unit - first) % range.step == 0;
}

void RequireText(const void* text, const char* caller) {
  PLATFORM_CHECK(text != nullptr, "%s: null string", caller);
}

template <typename Fold>
int CompareUnits(const WCHAR* left, const WCHAR* right, size_t count, Fold fold) {
  for (size_t i = 0; i < count; ++i) {
    int difference = static_cast<int>(fold(left[i])) - static_cast<int>(fold(right[i]));
    // A zero difference at the left's terminator means the right ended too, so both texts are
    // equal up to here. WCHAR is unsigned, so the order is by unsigned unit.
    if (difference != 0 || left[i] == 0) return difference;
  }
  return 0;
}

WCHAR Same(WCHAR unit) { return unit; }

bool Contains(const WCHAR* set, WCHAR unit) {
  for (; *set != 0; ++set) {
    if (*set == unit) return true;
  }
  return false;
}

}  // namespace

size_t wcslen(const WCHAR* text) { return wcsnlen(text, SIZE_MAX); }

size_t wcsnlen(const WCHAR* text, size_t maximum) {
  RequireText(text, "wcsnlen");
  size_t length = 0;
  while (length < maximum && text[length] != 0) ++length;
  return length;
}

errno_t wcscpy_s(WCHAR* destination, size_t destinationSize, const WCHAR* source) {
  PLATFORM_CHECK(destination != nullptr && destinationSize > 0, "wcscpy_s: no destination (size %zu)",
                 destinationSize);
  RequireText(source, "wcscpy_s");
  return wcsncpy_s(destination, destinationSize, source, wcslen(source));
}

errno_t wcsncpy_s(WCHAR* destination, size_t destinationSize, const WCHAR* source, size_t count) {
  PLATFORM_CHECK(destination != nullptr && destinationSize > 0, "wcsncpy_s: no destination (size %zu)",
                 destinationSize);
  RequireText(source, "wcsncpy_s");
  // With _TRUNCATE the scan stops at the destination size, since more length could not be copied
  // anyway.
  bool truncate = count == _TRUNCATE;
  size_t length = wcsnlen(source, truncate ? destinationSize : count);
  if (length >= destinationSize && !truncate) {
    destination[0] = 0;
    return ERANGE;
  }
  // Size 4 and "hello" with _TRUNCATE: length is 4, so "hel" is copied and STRUNCATE answered.
  // With count 5 it is ERANGE instead, through the check above.
  size_t copied = length < destinationSize ? length : destinationSize - 1;
  for (size_t i = 0; i < copied; ++i) destination[i] = source[i];
  destination[copied] = 0;
  return copied < length ? STRUNCATE : 0;
}

errno_t wcscat_s(WCHAR* destination, size_t destinationSize, const WCHAR* source) {
  PLATFORM_CHECK(destination != nullptr && destinationSize > 0, "wcscat_s: no destination (size %zu)",
                 destinationSize);
  RequireText(source, "wcscat_s");
  size_t used = wcsnlen(destination, destinationSize);
  // All destinationSize units are non-zero, so there is no end to append at.
  if (used == destinationSize) {
    destination[0] = 0;
    return EINVAL;
  }
  errno_t result = wcscpy_s(destination + used, destinationSize - used, source);
  // wcscpy_s emptied only the tail, so clearing the first unit empties the whole string. Size 6
  // holding "abc" takes "de" but not "def".
  if (result != 0) destination[0] = 0;
  return result;
}

int wcscmp(const WCHAR* left, const WCHAR* right) { return wcsncmp(left, right, SIZE_MAX); }

int wcsncmp(const WCHAR* left, const WCHAR* right, size_t count) {
  RequireText(left, "wcsncmp");
  RequireText(right, "wcsncmp");
  return CompareUnits(left, right, count, Same);
}

int _wcsicmp(const WCHAR* left, const WCHAR* right) { return _wcsnicmp(left, right, SIZE_MAX); }

int _wcsnicmp(const WCHAR* left, const WCHAR* right, size_t count) {
  RequireText(left, "_wcsnicmp");
  RequireText(right, "_wcsnicmp");
  return CompareUnits(left, right, count, Platform::ToLowerWide);
}

const WCHAR* wcschr(const WCHAR* text, WCHAR unit) {
  RequireText(text, "wcschr");
  for (;; ++text) {
    // The unit is checked before the terminator, so searching for 0 answers the terminator.
    if (*text == unit) return text;
    if (*text == 0) return nullptr;
  }
}

WCHAR* wcschr(WCHAR* text, WCHAR unit) {
  return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(text), unit));
}

const WCHAR* wcsrchr(const WCHAR* text, WCHAR unit) {
  RequireText(text, "wcsrchr");
  const WCHAR* found = nullptr;
  for (;; ++text) {
    // Each later match replaces the earlier one; a search for 0 ends on the terminator.
    if (*text == unit) found = text;
    if (*text == 0) return found;
  }
}

WCHAR* wcsrchr(WCHAR* text, WCHAR unit) {
  return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(text), unit));
}

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern) {
  RequireText(text, "wcsstr");
  RequireText(pattern, "wcsstr");
  size_t length = wcslen(pattern);
  for (;; ++text) {
    // An empty pattern compares zero units, so it matches at the start of text. At the terminator
    // a non-empty pattern differs at its first unit, so the loop ends there.
    if (wcsncmp(text, pattern, length) == 0) return text;
    if (*text == 0) return nullptr;
  }
}

WCHAR* wcsstr(WCHAR* text, const WCHAR* pattern) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(text), pattern));
}

size_t wcscspn(const WCHAR* text, const WCHAR* set) {
  RequireText(text, "wcscspn");
  RequireText(set, "wcscspn");
  size_t length = 0;
  while (text[length] != 0 && !Contains(set, text[length])) ++length;
  return length;
}

WCHAR* wcstok_s(WCHAR* text, const WCHAR* delimiters, WCHAR** context) {
  RequireText(delimiters, "wcstok_s");
  PLATFORM_CHECK(context != nullptr, "wcstok_s: null context");
  // A null text resumes at the point the last call saved in context.
  WCHAR* position = text != nullptr ? text : *context;
  RequireText(position, "wcstok_s");
  while (*position != 0 && Contains(delimiters, *position)) ++position;
  // Context stays on the terminator, so every later call answers null again.
  if (*position == 0) {
    *context = position;
    return nullptr;
  }
  WCHAR* token = position;
  while (*position != 0 && !Contains(delimiters, *position)) ++position;
  // The delimiter after the token becomes its terminator, and context moves past it. For ",a,,b":
  // "a" and then "b" are answered, then null.
  if (*position != 0) *position++ = 0;
  *context = position;
  return token;
}

int _wtoi(const WCHAR* text) {
  RequireText(text, "_wtoi");
  return ReadDecimal(text);
}

double _wtof(const WCHAR* text) {
  RequireText(text, "_wtof");
  // Every form strtod reads (decimal, hexadecimal, "inf", "nan") is ASCII, so the text up to its
  // first other unit says all it can.
  std::string narrow;
  for (; *text != 0 && *text < 0x80; ++text) narrow.push_back(static_cast<char>(*text));
  // strtod stops at the first character it cannot use, so any tail after the number is ignored.
  return std::strtod(narrow.c_str(), nullptr);
}

WCHAR towlower(WCHAR unit) { return Platform::ToLowerWide(unit); }

WCHAR towupper(WCHAR unit) { return Platform::ToUpperWide(unit); }

int iswspace(WCHAR unit) {
  if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680) return 1;
  if (unit >= 0x2000 && unit <= 0x200A) return 1;
  return unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F || unit == 0x3000 ? 1 : 0;
}

int iswprint(WCHAR unit) {
  if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return 0;
  return unit == 0x2028 || unit == 0x2029 || unit == 0xFFFE || unit == 0xFFFF ? 0 : 1;
}

int iswxdigit(WCHAR unit) {
  return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'F') || (unit >= 'a' && unit <= 'f') ? 1 : 0;
}

namespace Platform {

int SaturatingAtoi(const char* text) {
  RequireText(text, "atoi");
  return ReadDecimal(text);
}

WCHAR ToLowerWide(WCHAR unit) {
  // ASCII needs no table; the first Latin-1 row starts at 0xC0.
  if (unit < 0x80) return unit >= 'A' && unit <= 'Z' ? static_cast<WCHAR>(unit + 32) : unit;
  for (const CaseRange& range : CaseRanges) {
    // delta may be negative: Y with diaeresis, 0x0178 + (-121), is 0x00FF.
    if (InRange(unit, range.first, range)) return static_cast<WCHAR>(unit + range.delta);
  }
  return unit;
}

WCHAR ToUpperWide(WCHAR unit) {
  if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? static_cast<WCHAR>(unit - 32) : unit;
  for (const CaseRange& range : CaseRanges) {
    // Shifted by delta, 0x00FF finds the 0x0178 row and goes back to 0x0178.
    if (InRange(unit, static_cast<char16_t>(range.first + range.delta), range)) {
      return static_cast<WCHAR>(unit - range.delta);
    }
  }
  return unit;
}

std::u16string UpperCased(std::u16string_view text) {
  // Each mapping keeps one unit, so the result has the length of text.
  std::u16string upper(text);
  for (char16_t& unit : upper) unit = ToUpperWide(unit);
  return upper;
}

bool EqualIgnoringCase(std::u16string_view left, std::u16string_view right) {
  // Unlike _wcsicmp this compares upper-case forms, and texts of different lengths never match.
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (ToUpperWide(left[i]) != ToUpperWide(right[i])) return false;
  }
  return true;
}

}  // namespace Platform
