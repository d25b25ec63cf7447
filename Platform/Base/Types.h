// Windows base types with their Windows widths, for code written against the Windows kernel and
// Win32 interfaces. LONG and ULONG are 32-bit here as on Windows; WCHAR is a 16-bit UTF-16 unit
// (wchar_t is 32-bit on Linux and is never used for text). Covers the scalar, pointer, string and
// large-integer types; leaves out everything no caller uses.
#pragma once

#include <cstddef>
#include <cstdint>

using VOID = void;
using PVOID = void*;
using PCVOID = const void*;
using CHAR = char;
using UCHAR = uint8_t;
using BYTE = uint8_t;
using BOOLEAN = uint8_t;
using BOOL = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using INT = int32_t;
using UINT16 = uint16_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;
using DWORD64 = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using CCHAR = char;
using WCHAR = char16_t;

using PCHAR = CHAR*;
using PUCHAR = UCHAR*;
using PBOOLEAN = BOOLEAN*;
using PUSHORT = USHORT*;
using PLONG = LONG*;
using PUINT = UINT*;
using PULONG = ULONG*;
using PDWORD = DWORD*;
using PSIZE_T = SIZE_T*;
using PULONG_PTR = ULONG_PTR*;
using PSTR = CHAR*;
using PCSTR = const CHAR*;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using PWCHAR = WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
// A Windows language id: primary language in the low 10 bits, sub-language above.
using LANGID = WORD;

using HANDLE = void*;
using PHANDLE = HANDLE*;
using NTSTATUS = int32_t;
using HRESULT = int32_t;
using ACCESS_MASK = ULONG;
// The rights of an event handle that the kernel and the Win32 stand-ins both check.
inline constexpr ACCESS_MASK EVENT_MODIFY_STATE = 0x0002;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
inline constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPRIORITY = LONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define UNREFERENCED_PARAMETER(P) ((void)(P))
#define FIELD_OFFSET(type, field) ((LONG)offsetof(type, field))
#define ARGUMENT_PRESENT(ArgumentPointer) ((ArgumentPointer) != nullptr)

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  };
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8);

union ULARGE_INTEGER {
  struct {
    ULONG LowPart;
    ULONG HighPart;
  };
  struct {
    ULONG LowPart;
    ULONG HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// Counted UTF-16 string; Length and MaximumLength are in bytes and Buffer need not be terminated.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// 100-ns intervals since 1601, split in two halves as Win32 passes it.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct ANSI_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
};
using PANSI_STRING = ANSI_STRING*;

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))
