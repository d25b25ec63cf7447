// FormatMessageW for the system's own messages: the texts of the error codes the stand-ins set,
// in English, into a buffer the call allocates from the local heap (LocalFree). Left out: message
// tables of modules, inserts, other languages and caller-supplied buffers.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

using HLOCAL = HANDLE;

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;

// With FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER: *(LPWSTR*)buffer becomes a
// new block holding the message of `messageId` ending in "\r\n", and the answer is its length in
// characters. 0 with ERROR_MR_MID_NOT_FOUND for a code without a message, ERROR_INVALID_PARAMETER
// for other flags, a null buffer or arguments. The language is not looked at.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
// Null when freed (also for a null handle); the handle with ERROR_INVALID_HANDLE when it names no
// block. The local heap is the global one, as in Win32.
HLOCAL LocalFree(HLOCAL memory);
