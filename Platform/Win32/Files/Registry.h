// User-mode registry calls over the one store the kernel's Zw* calls share. The predefined roots are
// HKEY_LOCAL_MACHINE (\Registry\Machine), HKEY_USERS (\Registry\User), HKEY_CURRENT_USER (the one
// user's hive) and HKEY_CLASSES_ROOT (HKLM\Software\Classes). Names compare without regard to case.
// HKEY_LOCAL_MACHINE holds the machine hive of the Windows root from the first call on
// (Platform/Win32/Files/MachineHive.h); installers commit it for the programs started after.
//
// Registry views: HKLM\Software has a 32-bit view, the subtree Software\Wow6432Node. A 32-bit
// process (Platform/Win32/Process/ProcessBitness.h) sees it by default, a 64-bit process sees the native
// keys; KEY_WOW64_32KEY and KEY_WOW64_64KEY choose a view whatever the process. Paths already
// below Wow6432Node, and the Classes subtree, are the same in both views.
//
// "A" calls take and give UTF-8 (the stand-ins' code page) and convert to and from the stored
// UTF-16; for string values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) every size they report counts
// the converted bytes.
//
// Covers open, create (with every missing key of the path), query and set values, enumerate keys
// and values, key information, delete values and close. Bad handles answer ERROR_INVALID_HANDLE;
// null pointers where Windows would fault fail loudly. Leaves out key deletion, classes (always
// empty), security, last-write times, links, volatile keys, notifications and remote registries.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Registry/RegistryTypes.h"
#include "Platform/Win32/Process/Error.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = ACCESS_MASK;

#define PLATFORM_PREDEFINED_HKEY(value) \
  (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value)))))
#define HKEY_CLASSES_ROOT PLATFORM_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER PLATFORM_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE PLATFORM_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS PLATFORM_PREDEFINED_HKEY(0x80000003u)

// `options` must be 0. An empty or null sub-key opens `key` again (a predefined key answers itself).
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Creates every missing key of `subKey` (needs KEY_CREATE_SUB_KEY on an opened `key`);
// `disposition` (may be null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
// `options` must be REG_OPTION_NON_VOLATILE; class and security attributes are not kept.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES* securityAttributes, PHKEY result, LPDWORD disposition);

// Size probing: with `data` null, `*dataSize` receives the size; with a buffer that is too small,
// ERROR_MORE_DATA and the size, the buffer left as it was. The type is reported in every case that
// found the value. A null or empty name is the key's default value. Needs KEY_QUERY_VALUE.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);

// Stores the bytes as given (a string should carry its terminator). Needs KEY_SET_VALUE.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);

// Sub-keys in the registry's order (by upper-case name). `*nameLength` gives the buffer's room in
// characters with the terminator and receives the name's length without it; a name that does not
// fit answers ERROR_MORE_DATA. Past the last: ERROR_NO_MORE_ITEMS. Needs KEY_ENUMERATE_SUB_KEYS.
// Class and last-write time must be null.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime);

// Values in the order they were first set; name as for RegEnumKeyExW, data as for RegQueryValueExW.
// Needs KEY_QUERY_VALUE.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Counts and longest names and data (names in characters without terminator). Every output may be
// null; the class comes back empty; the security-descriptor size and last-write time must be null.
// Needs KEY_QUERY_VALUE.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

// Needs KEY_SET_VALUE; a missing value answers ERROR_FILE_NOT_FOUND.
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);

// Closing a predefined key does nothing and succeeds.
LSTATUS RegCloseKey(HKEY key);
