// Registry calls of the kernel, over the one store that the user-mode Reg* calls share. Keys are
// named by absolute paths ("\Registry\Machine\...") or relative to an open key; the kernel knows no
// registry views, so the 32-bit view of HKLM\Software is addressed as
// "\Registry\Machine\Software\Wow6432Node\...". Names compare without regard to case whatever the
// attributes say, as on Windows.
//
// Covers ZwCreateKey (which, as on Windows, creates only the last key of the path), ZwOpenKey,
// ZwSetValueKey, ZwQueryValueKey (basic, full and partial information with the size protocol:
// a buffer shorter than the fixed part answers STATUS_BUFFER_TOO_SMALL, one that holds the fixed
// part but not the rest gets the fixed part and STATUS_BUFFER_OVERFLOW, both with the needed length),
// ZwDeleteValueKey, ZwClose for key handles and RtlWriteRegistryValue (absolute, services and
// control paths). Every call needs PASSIVE_LEVEL. Handles are checked: a handle that is not an open
// key fails loudly. Leaves out enumeration, key deletion, RtlQueryRegistryValues, security,
// volatile keys and the 8-byte-aligned information classes.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/ObjectAttributes.h"
#include "Platform/Registry/RegistryTypes.h"

#include <cstddef>

enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG NameLength;  // bytes
  WCHAR Name[1];     // not terminated
};
using PKEY_VALUE_BASIC_INFORMATION = KEY_VALUE_BASIC_INFORMATION*;

struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;  // from the start of the record, 4-byte aligned after the name
  ULONG DataLength;
  ULONG NameLength;  // bytes
  WCHAR Name[1];     // not terminated
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};
using PKEY_VALUE_PARTIAL_INFORMATION = KEY_VALUE_PARTIAL_INFORMATION*;

static_assert(offsetof(KEY_VALUE_BASIC_INFORMATION, Name) == 12);
static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);
static_assert(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12);

// RelativeTo of RtlWriteRegistryValue.
inline constexpr ULONG RTL_REGISTRY_ABSOLUTE = 0;
inline constexpr ULONG RTL_REGISTRY_SERVICES = 1;  // \Registry\Machine\System\CurrentControlSet\Services
inline constexpr ULONG RTL_REGISTRY_CONTROL = 2;   // \Registry\Machine\System\CurrentControlSet\Control
inline constexpr ULONG RTL_REGISTRY_OPTIONAL = 0x80000000;

// Opens or creates the key; `disposition` (may be null) receives REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. A missing key above the last answers STATUS_OBJECT_NAME_NOT_FOUND.
// Only REG_OPTION_NON_VOLATILE is kept; the class is not stored.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition);
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes);
// Needs KEY_SET_VALUE on the handle.
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize);
// Needs KEY_QUERY_VALUE. `resultLength` always receives the length the whole record needs.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength);
// Needs KEY_SET_VALUE.
NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName);
NTSTATUS ZwClose(HANDLE handle);

// Creates the key of `path` if needed (the last key only) and sets the value. `path` is absolute
// or, for the services and control bases, relative to them (a leading backslash is allowed).
NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength);

namespace Platform::Kernel {

// Key handles not yet closed, so a test can prove a driver closes every key it opens.
size_t OpenRegistryHandleCount();

}  // namespace Platform::Kernel
