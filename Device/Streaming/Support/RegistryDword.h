// A number the driver keeps in the registry (the callback delay of each configuration), read back
// from a value any program may have rewritten: only a REG_DWORD of four bytes is taken.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/UnicodeString.h"

// Value answers longer than this are not read.
inline constexpr ULONG MaxRegistryAnswerBytes = 1024;

// The REG_DWORD `valueName` of the open `key`, or `fallback` when it is missing, of another type or
// length, or its answer is longer than MaxRegistryAnswerBytes or does not hold its data. The
// answer is read into a pool block of `tag`, freed before the return. PASSIVE_LEVEL.
ULONG ReadRegistryDword(HANDLE key, PUNICODE_STRING valueName, ULONG fallback, ULONG tag);
