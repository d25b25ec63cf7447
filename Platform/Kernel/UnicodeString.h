// The kernel's counted-string routines on UNICODE_STRING and ANSI_STRING. Covers initialising
// from a terminated text, copy, append, and compare with or without case (the case-insensitive
// forms compare upper-case forms, Platform::ToUpperWide). Leaves out the conversions that
// allocate (RtlUnicodeStringToAnsiString and its kin) and the integer-to-string routines.
#pragma once

#include "Platform/Base/Types.h"

// Points destination at source (not copied). Length excludes the terminator, MaximumLength
// includes it; a text longer than a counted string can describe is cut at 0xFFFC bytes. A null
// source gives an empty string with a null buffer.
VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source);

// Copies as much of source as destination's buffer holds and terminates it when there is room;
// a null source empties destination.
VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);

// Append source to destination; STATUS_BUFFER_TOO_SMALL leaves destination unchanged.
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);

// Below, at or above zero by unit, then by length. Callable at PASSIVE_LEVEL only.
LONG RtlCompareUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInSensitive);
// Callable up to APC_LEVEL when case-insensitive (the case table is pageable), at any level else.
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING string1, PCUNICODE_STRING string2, BOOLEAN caseInSensitive);
