// Win32 error codes returned by the user-mode stand-ins, with their Windows numbers.
#pragma once

#include "Platform/Base/Types.h"

using LSTATUS = LONG;

// Wgl.h adds ERROR_NOT_SUPPORTED (50) and ERROR_INVALID_PIXEL_FORMAT (2000) alongside these. The
// values are Windows' own, so code that compares against them keeps working unchanged.
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_NOT_OWNER = 288;
