// Value types, key access rights and creation answers of the registry, shared by the kernel's
// Zw*/Rtl* calls and the user-mode Reg* calls, with their Windows numbers.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;
inline constexpr ULONG REG_QWORD = 11;

inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
inline constexpr ACCESS_MASK KEY_CREATE_LINK = 0x0020;
// View selectors of the user-mode calls; the kernel ignores them.
inline constexpr ACCESS_MASK KEY_WOW64_64KEY = 0x0100;
inline constexpr ACCESS_MASK KEY_WOW64_32KEY = 0x0200;
// Standard read rights (0x20000) with query, enumerate and notify.
inline constexpr ACCESS_MASK KEY_READ = 0x20019;
// Standard write rights (0x20000) with set value and create sub-key.
inline constexpr ACCESS_MASK KEY_WRITE = 0x20006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0;

inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;
