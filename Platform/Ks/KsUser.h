// The user-mode side of kernel streaming, in the same process as the driver: a program opens a
// filter by its device-interface path with CreateFile, makes pins with KsCreatePin, and sends
// property and event requests with DeviceIoControl. Requests reach the driver as UserMode
// requests on kernel copies of the caller's buffers; a GET's data buffer starts filled with
// RequestFillByte so bytes a handler claims but never wrote show. Closing the last handle closes
// the object (after cancelling what is pending on it, Platform/Ks/KsIrpQueue.h); a pin's handle
// keeps its filter open.
//
// A process that plays a 32-bit program (Platform/Win32/ProcessBitness.h) sends every request as a
// 32-bit caller, as a thread marked with SetThreadIs32Bit does.
//
// Covers CreateFileW/A on "\\?\" interface paths (anything else: ERROR_FILE_NOT_FOUND),
// DeviceIoControl with IOCTL_KS_PROPERTY, IOCTL_KS_ENABLE_EVENT and IOCTL_KS_DISABLE_EVENT (the
// stream IOCTLs answer ERROR_NOT_SUPPORTED), KsCreatePin, and client event handles taken as
// references (ObReferenceObjectByHandle's part). Leaves out overlapped requests, methods and
// streaming.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Win32/Error.h"
#include "Platform/Win32/Handles.h"

constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;
inline constexpr DWORD IOCTL_KS_PROPERTY = CTL_CODE(FILE_DEVICE_KS, 0x000, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_KS_ENABLE_EVENT = CTL_CODE(FILE_DEVICE_KS, 0x001, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_KS_DISABLE_EVENT = CTL_CODE(FILE_DEVICE_KS, 0x002, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_KS_WRITE_STREAM = CTL_CODE(FILE_DEVICE_KS, 0x004, METHOD_NEITHER, FILE_WRITE_ACCESS);
inline constexpr DWORD IOCTL_KS_READ_STREAM = CTL_CODE(FILE_DEVICE_KS, 0x005, METHOD_NEITHER, FILE_READ_ACCESS);

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

inline constexpr LONG ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_NOT_FOUND = 1168;
inline constexpr LONG ERROR_NO_MATCH = 1169;
inline constexpr LONG ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr LONG ERROR_BUSY = 170;
inline constexpr LONG ERROR_OPERATION_ABORTED = 995;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// INVALID_HANDLE_VALUE and the last error on failure (the driver's status turned into an error).
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// FALSE with the last error on failure; STATUS_BUFFER_OVERFLOW is ERROR_MORE_DATA with the size
// needed in `*bytesReturned`. A null buffer with a length: ERROR_INVALID_PARAMETER.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

// Cancels every request pending on the object `file` names, from any thread of the process (the
// overlapped record is not looked at); ERROR_NOT_FOUND when none was pending.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

// A Win32 error code (ERROR_SUCCESS when the pin was made).
DWORD KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, ACCESS_MASK desiredAccess, PHANDLE connectionHandle);

namespace Platform::Ks {

inline constexpr unsigned char RequestFillByte = 0xA5;

// The Win32 error a status becomes at the user-mode boundary.
DWORD ErrorFromStatus(NTSTATUS status);

// What a test sees of each IOCTL_KS_PROPERTY request: its set, id and flags (zero for a request
// shorter than a KSPROPERTY), the handle, and whether it succeeded. Called on the caller's thread
// after the request; null stops observing.
using PropertyRequestObserver = void (*)(void* context, const KSPROPERTY& property, HANDLE handle, BOOL succeeded);
void ObservePropertyRequests(PropertyRequestObserver observer, void* context);

// The KSFILTER behind a filter handle (a pin handle: its filter); null for any other handle. What a
// test hands to driver code that a pin would call with its own filter.
PKSFILTER FilterOfHandle(HANDLE handle);
// The KSPIN behind a pin handle; null for any other handle.
PKSPIN PinOfHandle(HANDLE handle);

}  // namespace Platform::Ks
