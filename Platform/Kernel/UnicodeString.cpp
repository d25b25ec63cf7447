/*
 * Implements the kernel's counted-string routines over UNICODE_STRING and ANSI_STRING buffers that
 * the caller owns. The init routines point a counted string at terminated text without copying it.
 * Copy and the two append routines move bytes into the destination's buffer, cut or refused at
 * MaximumLength, and then write a terminator only when a whole unit still fits. The public compare
 * and equality routines check the caller's IRQL and then share one unit-by-unit comparison, which
 * upper-cases both sides when case is ignored.
 */
#include "Platform/Kernel/UnicodeString.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/Base/Fail.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/WideString.h"
#include "Platform/Kernel/Irql.h"

namespace {

// The longest text a counted string describes, leaving room for its terminator.
constexpr size_t MaximumUnicodeBytes = 0xFFFC;
// With one-byte units the terminator needs one byte, so MaximumLength can reach 0xFFFF, the USHORT
// maximum; the wide limit of 0xFFFC keeps its MaximumLength at 0xFFFE, still within USHORT and
// even.
constexpr size_t MaximumAnsiBytes = 0xFFFE;

// Terminates when a whole unit still fits: an odd MaximumLength must not let the terminator
// spill one byte past the buffer.
void TerminateIfRoom(PUNICODE_STRING text) {
  // Example: Length 6 with MaximumLength 7 gives 6 + 2 = 8 > 7, so nothing is written; with
  // MaximumLength 8, unit 3 becomes 0.
  if (static_cast<size_t>(text->Length) + sizeof(WCHAR) <= text->MaximumLength) {
    text->Buffer[text->Length / sizeof(WCHAR)] = 0;
  }
}

// Shared by both init routines: Unit is WCHAR or char, so char_traits<Unit>::length counts units
// up to the terminator and sizeof(Unit) turns that count into bytes.
template <typename Counted, typename Unit>
void InitCounted(Counted* destination, const Unit* source, size_t maximumBytes, const char* caller) {
  PLATFORM_CHECK(destination != nullptr, "%s: null destination", caller);
  // Buffer is set before the null check, so a null source leaves a null Buffer with both lengths
  // zero.
  destination->Buffer = const_cast<Unit*>(source);
  if (source == nullptr) {
    destination->Length = destination->MaximumLength = 0;
    return;
  }
  // Example: a wide text of 40000 units is 80000 bytes, cut to 0xFFFC, so Length is 0xFFFC and
  // MaximumLength 0xFFFE; the cut keeps both casts to USHORT from wrapping.
  size_t bytes = std::min(std::char_traits<Unit>::length(source) * sizeof(Unit), maximumBytes);
  destination->Length = static_cast<USHORT>(bytes);
  destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(Unit));
}

// The room check comes before any write, so a refused append leaves destination as it was.
NTSTATUS Append(PUNICODE_STRING destination, const WCHAR* source, size_t bytes) {
  PLATFORM_CHECK(destination != nullptr, "RtlAppend: null destination");
  // An empty source succeeds even when destination is already full; a null source takes this path.
  if (bytes == 0) return STATUS_SUCCESS;
  // An exact fit is accepted: Length 10 plus 8 bytes into MaximumLength 18 succeeds, and
  // TerminateIfRoom then writes no terminator.
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  // memmove allows the source to overlap destination's buffer, as when a string is appended to
  // itself.
  std::memmove(reinterpret_cast<BYTE*>(destination->Buffer) + destination->Length, source, bytes);
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  TerminateIfRoom(destination);
  return STATUS_SUCCESS;
}

// Returns the difference of the first unequal pair of units, or of the lengths in units when one
// string is a prefix of the other; "AB" against "ABC" gives 2 − 3 = −1.
LONG Compare(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInSensitive) {
  PLATFORM_CHECK(string1 != nullptr && string2 != nullptr, "RtlCompareUnicodeString: null string");
  // Lengths are taken in whole units, so an odd trailing byte is never compared.
  size_t units1 = string1->Length / sizeof(WCHAR);
  size_t units2 = string2->Length / sizeof(WCHAR);
  for (size_t i = 0; i < std::min(units1, units2); ++i) {
    WCHAR unit1 = caseInSensitive ? Platform::ToUpperWide(string1->Buffer[i]) : string1->Buffer[i];
    WCHAR unit2 = caseInSensitive ? Platform::ToUpperWide(string2->Buffer[i]) : string2->Buffer[i];
    if (unit1 != unit2) return static_cast<LONG>(unit1) - static_cast<LONG>(unit2);
  }
  return static_cast<LONG>(units1) - static_cast<LONG>(units2);
}

}  // namespace

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  InitCounted(destination, source, MaximumUnicodeBytes, "RtlInitUnicodeString");
}

VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source) {
  InitCounted(destination, source, MaximumAnsiBytes, "RtlInitAnsiString");
}

VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  PLATFORM_CHECK(destination != nullptr, "RtlCopyUnicodeString: null destination");
  if (source == nullptr) {
    destination->Length = 0;
    return;
  }
  // Room is rounded down to whole units so a copy never ends in half a unit: MaximumLength 9
  // allows 8 bytes.
  size_t roomBytes = destination->MaximumLength & ~size_t{1};
  size_t bytes = std::min<size_t>(source->Length, roomBytes);
  // The call is skipped when there is nothing to move, so an empty source or a destination with no
  // room may have a null buffer.
  if (bytes > 0) std::memmove(destination->Buffer, source->Buffer, bytes);
  destination->Length = static_cast<USHORT>(bytes);
  // A full destination is left unterminated: 8 bytes copied into MaximumLength 8 set Length to 8
  // with no terminator.
  TerminateIfRoom(destination);
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  PLATFORM_CHECK(source != nullptr, "RtlAppendUnicodeStringToString: null source");
  // The source length is rounded down to whole units before Append checks the room.
  return Append(destination, source->Buffer, source->Length & ~size_t{1});
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
  // A null source still goes through Append, so destination is still checked for null and the
  // answer is STATUS_SUCCESS.
  if (source == nullptr) return Append(destination, nullptr, 0);
  return Append(destination, source, wcslen(source) * sizeof(WCHAR));
}

LONG RtlCompareUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInSensitive) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "RtlCompareUnicodeString");
  return Compare(string1, string2, caseInSensitive);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInSensitive) {
  // Only the case-insensitive form checks the IRQL; a case-sensitive compare runs at any level.
  if (caseInSensitive) Platform::Kernel::RequireIrqlAtMost(APC_LEVEL, "RtlEqualUnicodeString");
  PLATFORM_CHECK(string1 != nullptr && string2 != nullptr, "RtlEqualUnicodeString: null string");
  // Unequal byte lengths answer FALSE without comparing any unit, so Compare's result then depends
  // on the units alone.
  if (string1->Length != string2->Length) return FALSE;
  return Compare(string1, string2, caseInSensitive) == 0 ? TRUE : FALSE;
}
