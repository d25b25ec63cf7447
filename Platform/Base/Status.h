// NTSTATUS and HRESULT values used by the driver package, with their Windows numbers.
#pragma once

#include "Platform/Base/Types.h"

// Success means non-negative as a signed value, so informational codes such as
// STATUS_OBJECT_NAME_EXISTS (0x40000000) pass, while the warning STATUS_BUFFER_OVERFLOW
// (0x80000005) fails.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)
// The top two bits give the severity: 0 success, 1 information, 2 warning, 3 error; for example
// 0xC0000001 >> 30 is 3, so NT_ERROR holds for STATUS_UNSUCCESSFUL.
#define NT_INFORMATION(Status) ((((ULONG)(Status)) >> 30) == 1)
#define NT_WARNING(Status) ((((ULONG)(Status)) >> 30) == 2)
#define NT_ERROR(Status) ((((ULONG)(Status)) >> 30) == 3)

// Values with the high bit set exceed the signed range, so each such constant goes through this
// one explicit cast; NT_SUCCESS and FAILED then see them as negative.
constexpr NTSTATUS NtStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
// Shares the success value, so a wait that returns it passes NT_SUCCESS.
inline constexpr NTSTATUS STATUS_WAIT_0 = 0x00000000;
inline constexpr NTSTATUS STATUS_ALERTED = 0x00000101;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
// 0x103 is non-negative, so NT_SUCCESS alone cannot tell this code from STATUS_SUCCESS; a caller
// must compare for it by value.
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_NOT_ALL_ASSIGNED = 0x00000106;
inline constexpr NTSTATUS STATUS_OBJECT_NAME_EXISTS = 0x40000000;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = NtStatus(0x80000005);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = NtStatus(0x8000001A);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = NtStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = NtStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_INFO_CLASS = NtStatus(0xC0000003);
inline constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = NtStatus(0xC0000004);
inline constexpr NTSTATUS STATUS_ACCESS_VIOLATION = NtStatus(0xC0000005);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = NtStatus(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = NtStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = NtStatus(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = NtStatus(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = NtStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = NtStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = NtStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = NtStatus(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = NtStatus(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NtStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = NtStatus(0xC0000035);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = NtStatus(0xC000003A);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_SYNTAX_BAD = NtStatus(0xC000003B);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = NtStatus(0xC0000056);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = NtStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = NtStatus(0xC000009D);
inline constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = NtStatus(0xC000009C);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_READY = NtStatus(0xC00000A3);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = NtStatus(0xC00000B5);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = NtStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER_1 = NtStatus(0xC00000EF);
inline constexpr NTSTATUS STATUS_CANCELLED = NtStatus(0xC0000120);
// A second spelling of the same number, so the two always compare equal.
inline constexpr NTSTATUS STATUS_CANCELED = STATUS_CANCELLED;
inline constexpr NTSTATUS STATUS_KEY_DELETED = NtStatus(0xC000017C);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = NtStatus(0xC0000184);
inline constexpr NTSTATUS STATUS_INVALID_BUFFER_SIZE = NtStatus(0xC0000206);
inline constexpr NTSTATUS STATUS_NO_MATCH = NtStatus(0xC0000272);
inline constexpr NTSTATUS STATUS_NOT_FOUND = NtStatus(0xC0000225);

inline constexpr HRESULT S_OK = 0;
// S_FALSE also passes SUCCEEDED, so code that needs exactly S_OK must compare for equality.
inline constexpr HRESULT S_FALSE = 1;
// HRESULT errors use the same high-bit cast as the NTSTATUS values above, so FAILED treats them as
// negative.
inline constexpr HRESULT E_NOTIMPL = NtStatus(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = NtStatus(0x80004002);
inline constexpr HRESULT E_POINTER = NtStatus(0x80004003);
inline constexpr HRESULT E_ABORT = NtStatus(0x80004004);
inline constexpr HRESULT E_FAIL = NtStatus(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = NtStatus(0x8000FFFF);
inline constexpr HRESULT E_PENDING = NtStatus(0x8000000A);
inline constexpr HRESULT E_ACCESSDENIED = NtStatus(0x80070005);
inline constexpr HRESULT E_HANDLE = NtStatus(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = NtStatus(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = NtStatus(0x80070057);

// The same sign test as NT_SUCCESS: S_OK and S_FALSE succeed and every E_ value fails.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
