// The global heap of Win32: blocks with handles, fixed (the handle is the address) or movable (the
// handle is a token and GlobalLock gives the address). Blocks come zero-filled whatever the flags.
// A movable block of 0 bytes is a valid handle whose GlobalLock answers null, as Windows treats a
// discarded block. Blocks are limited to 2 GB (the Panel is a 32-bit program); larger requests
// fail with ERROR_NOT_ENOUGH_MEMORY. Left out: GMEM_DISCARDABLE and discarding, GlobalReAlloc,
// GlobalHandle and the lock count in GlobalFlags.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

using HGLOBAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

inline constexpr LONG ERROR_NOT_LOCKED = 158;

// Null with ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_PARAMETER for flags other than the above.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address (counting one more lock of a movable block); null for an unknown handle
// (ERROR_INVALID_HANDLE) and for a block of 0 bytes.
LPVOID GlobalLock(HGLOBAL memory);
// TRUE while a movable block stays locked; FALSE with NO_ERROR (0) when this was its last lock,
// FALSE with ERROR_NOT_LOCKED when it was not locked and ERROR_INVALID_HANDLE for an unknown one.
BOOL GlobalUnlock(HGLOBAL memory);
// Null when freed (also for a null handle); the handle itself with ERROR_INVALID_HANDLE when it
// names no block. A locked block is freed too.
HGLOBAL GlobalFree(HGLOBAL memory);
// 0 for an unknown handle (ERROR_INVALID_HANDLE).
SIZE_T GlobalSize(HGLOBAL memory);

namespace Platform::Win32 {

// Blocks allocated and not freed; a test's teardown compares it with its start.
size_t GlobalBlockCount();

}  // namespace Platform::Win32
