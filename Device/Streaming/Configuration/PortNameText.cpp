/*
 * Implements the pool string owner and the port-name text helpers on three private pieces: Length
 * counts units with null as empty, Allocate reserves one extra unit for the terminator, and Fold
 * makes one pass that drops leading white space, collapses each inner run to one space and never
 * writes the trailing run. Trim and Normalise are Fold without and with underscore-as-space and
 * A-Z lowering, and Copy is Join with no second part. A failed allocation gives an empty
 * PoolString, never a status.
 */
#include "Device/Streaming/Configuration/PortNameText.h"

namespace {

SIZE_T Length(PCWSTR text) {
  SIZE_T length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

PWSTR Allocate(SIZE_T units) {
  // The + 1 keeps room for the terminator; Fold never writes more units than its source has, so
  // the source length is enough.
  return static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, (units + 1) * sizeof(WCHAR), ParserStringTag));
}

bool IsSpace(WCHAR unit, bool underscore) {
  // Underscore counts as white space only for Normalise.
  return unit == u' ' || (unit >= 9 && unit <= 13) || (underscore && unit == u'_');
}

PoolString Fold(PCWSTR text, bool normalise) {
  PWSTR folded = Allocate(Length(text));
  if (folded == nullptr) return PoolString();
  SIZE_T out = 0;
  bool pendingSpace = false;
  for (SIZE_T i = 0; text != nullptr && text[i] != 0; ++i) {
    WCHAR unit = text[i];
    if (IsSpace(unit, normalise)) {
      // The flag is raised only once something has been written and is written only before a
      // following non-space, so leading and trailing runs vanish: normalised, "  Out__L " gives
      // "out l".
      pendingSpace = out != 0;
      continue;
    }
    if (pendingSpace) folded[out++] = u' ';
    pendingSpace = false;
    if (normalise && unit >= u'A' && unit <= u'Z') unit = static_cast<WCHAR>(unit - u'A' + u'a');
    folded[out++] = unit;
  }
  // For a null text the loop never runs and the result is a held empty string, not an empty
  // PoolString.
  folded[out] = 0;
  return PoolString(folded);
}

}  // namespace

PoolString::~PoolString() {
  if (text_ != nullptr) ExFreePoolWithTag(text_, ParserStringTag);
}

PoolString& PoolString::operator=(PoolString&& other) noexcept {
  // Without this check, self-assignment would free the text and then take the freed pointer back.
  if (this != &other) {
    if (text_ != nullptr) ExFreePoolWithTag(text_, ParserStringTag);
    text_ = other.Release();
  }
  return *this;
}

PWSTR PoolString::Release() {
  PWSTR text = text_;
  text_ = nullptr;
  return text;
}

PoolString PoolString::Copy(PCWSTR text) { return Join(text, nullptr, nullptr); }

PoolString PoolString::Join(PCWSTR first, PCWSTR separator, PCWSTR second) {
  SIZE_T a = Length(first);
  // The separator counts only when second is non-null, so Join(u"In", u" ", nullptr) is "In",
  // while an empty second still gets it: Join(u"a", u" ", u"") is "a ".
  SIZE_T b = second != nullptr ? Length(separator) : 0;
  SIZE_T c = Length(second);
  PWSTR joined = Allocate(a + b + c);
  if (joined == nullptr) return PoolString();
  for (SIZE_T i = 0; i < a; ++i) joined[i] = first[i];
  for (SIZE_T i = 0; i < b; ++i) joined[a + i] = separator[i];
  for (SIZE_T i = 0; i < c; ++i) joined[a + b + i] = second[i];
  joined[a + b + c] = 0;
  return PoolString(joined);
}

PoolString Trim(PCWSTR text) { return Fold(text, false); }

PoolString Normalise(PCWSTR text) { return Fold(text, true); }

bool StartsWithWord(PCWSTR text, PCWSTR prefix) {
  if (text == nullptr || prefix == nullptr || text[0] == 0 || prefix[0] == 0) return false;
  SIZE_T i = 0;
  for (; prefix[i] != 0; ++i) {
    // A text shorter than the prefix fails here at its terminator, so nothing past it is read.
    if (text[i] != prefix[i]) return false;
  }
  switch (text[i]) {
    case 0:
    case u' ':
    case u'(':
    case u'-':
    case u'/':
    case u':':
    case u'[':
      return true;
    default:
      return false;
  }
}
