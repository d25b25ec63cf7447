// Pages for user-mode code: VirtualAlloc, VirtualFree and VirtualProtect over the stand-in's user
// address space (Platform/Kernel/UserSpace.h), the only memory a driver's user-mode probe accepts,
// so buffers that user-mode code hands a driver to lock come from here. A 32-bit process
// (Platform/Win32/Process/ProcessBitness.h) gets pages below 4 GB.
//
// Covers whole allocations only: a new allocation at an address the system chooses, committed at
// once; release and protection of the whole allocation by its base. Leaves out reserving without
// committing, decommitting, chosen addresses, guard pages, execute rights and VirtualQuery.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;

// Zero-filled pages for `size` bytes (rounded up to pages). Null with ERROR_INVALID_PARAMETER for
// a chosen address, a size of 0, a type other than MEM_COMMIT (with or without MEM_RESERVE) or a
// protection other than PAGE_READWRITE and PAGE_READONLY; ERROR_NOT_ENOUGH_MEMORY when none are left.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE of a whole allocation: `address` its base and `size` 0. FALSE with
// ERROR_INVALID_PARAMETER otherwise (nothing freed).
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Changes the whole allocation that starts at `address` (`size` must not be 0) to PAGE_READWRITE
// or PAGE_READONLY; `oldProtect` receives the protection before. FALSE with
// ERROR_INVALID_PARAMETER for anything else.
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect);
