#include "Device/Streaming/Support/BoundedStrings.h"

#include "Platform/Base/Format.h"

#include <cstdarg>

namespace {

constexpr SIZE_T MaxBufferBytes = 0xFFFFFFFF;
constexpr SIZE_T MaxCharacters = 0x7FFFFFFE;

// Copies src after the `used` units already in dest, within `capacity` units in all.
NTSTATUS CopyUnits(PWSTR dest, SIZE_T capacity, SIZE_T used, PCWSTR src) {
  SIZE_T limit = capacity - 1;
  if (limit > MaxCharacters) limit = MaxCharacters;
  SIZE_T i = used;
  for (; i < limit && *src != 0; ++i, ++src) dest[i] = *src;
  dest[i] = 0;
  return *src != 0 ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

// The bounded formatters' common ending: `written` is what the run-time formatter answered for a
// count of `n` characters.
template <typename Char>
NTSTATUS FinishFormat(Char* dest, SIZE_T n, int written) {
  if (written >= 0 && static_cast<SIZE_T>(written) < n) return STATUS_SUCCESS;
  dest[n] = 0;
  return written < 0 || static_cast<SIZE_T>(written) > n ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

// Refuses a buffer too small for the terminator or absurdly large, terminating it where it can.
template <typename Char>
NTSTATUS RefuseBuffer(Char* dest, SIZE_T destBytes) {
  if (destBytes > 1) dest[0] = 0;
  return STATUS_INVALID_PARAMETER;
}

}  // namespace

NTSTATUS CopyWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR src) {
  if (destBytes < 2 || destBytes > MaxBufferBytes) return RefuseBuffer(dest, destBytes);
  return CopyUnits(dest, destBytes / 2, 0, src);
}

NTSTATUS AppendWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR src) {
  if (destBytes < 2 || destBytes > MaxBufferBytes) return RefuseBuffer(dest, destBytes);
  SIZE_T capacity = destBytes / 2;
  SIZE_T used = 0;
  while (used < capacity && dest[used] != 0) ++used;
  if (used == capacity) return STATUS_INVALID_PARAMETER;
  return CopyUnits(dest, capacity, used, src);
}

NTSTATUS FormatWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR format, ...) {
  SIZE_T n = destBytes / 2 - 1;
  if (destBytes < 2 || n > MaxCharacters) return RefuseBuffer(dest, destBytes);
  va_list args;
  va_start(args, format);
  int written = _vsnwprintf(dest, n, format, args);
  va_end(args);
  return FinishFormat(dest, n, written);
}

NTSTATUS FormatNarrowStringBounded(PSTR dest, SIZE_T destBytes, PCSTR format, ...) {
  SIZE_T n = destBytes - 1;
  if (destBytes < 1 || n > MaxCharacters) return RefuseBuffer(dest, destBytes);
  va_list args;
  va_start(args, format);
  int written = _vsnprintf(dest, n, format, args);
  va_end(args);
  return FinishFormat(dest, n, written);
}
