// The pin-name table: the names, each with its GUID, under which endpoints appear in the system's
// media categories. Entry 0 is the invalid entry; the other 42 are written under MediaCategories
// when the device comes up, and pins name themselves by an entry's index.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"

struct PinNameEntry {
  GUID Guid;
  PCWSTR Name;
};

inline constexpr ULONG PinNameCount = 43;
extern const PinNameEntry PinNameTable[PinNameCount];

// Indexes the driver picks by itself.
inline constexpr ULONG PIN_NAME_INVALID = 0;
inline constexpr ULONG PIN_NAME_MULTICHANNEL = 1;
inline constexpr ULONG PIN_NAME_LINE_1_2 = 2;       // "Line 1/2" .. "Line 9/10": 2 .. 6
inline constexpr ULONG PIN_NAME_LINE_01_02 = 7;     // "Line 01/02" .. "Line 09/10": 7 .. 11
inline constexpr ULONG PIN_NAME_LINE_11_12 = 12;    // "Line 11/12" .. "Line 23/24": 12 .. 18
inline constexpr ULONG PIN_NAME_SPDIF = 20;
inline constexpr ULONG PIN_NAME_OUTPUT = 26;
inline constexpr ULONG PIN_NAME_INPUT = 27;
