// The user-mode side of kernel streaming, in the same process as the driver: a program opens a
// filter by its device-interface path with CreateFile, makes pins with KsCreatePin, and sends
// property and event requests with DeviceIoControl. Requests reach the driver as UserMode
// requests on kernel copies of the caller's buffers; a GET's data buffer starts filled with
// RequestFillByte so bytes a handler claims but never wrote show. Closing the last handle closes
// the object (after cancelling what is pending on it, Platform/Ks/KsIrpQueue.h); a pin's handle
// keeps its filter open.
//
// A process that plays a 32-bit program (Platform/Win32/Process/ProcessBitness.h) sends every request as a
// 32-bit caller, as a thread marked with SetThreadIs32Bit does.
//
// Covers CreateFileW/A on "\\?\" interface paths (anything else: ERROR_FILE_NOT_FOUND),
// DeviceIoControl with IOCTL_KS_PROPERTY, IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT,
// IOCTL_KS_WRITE_STREAM and IOCTL_KS_READ_STREAM, KsCreatePin, and client event handles taken as
// references (ObReferenceObjectByHandle's part).
//
// Streaming (Platform/Ks/KsStreaming.h): the stream IOCTLs take the caller's KSSTREAM_HEADERs in
// the output buffer (METHOD_NEITHER, no input buffer); their data buffers must be user pages
// (VirtualAlloc, or StreamFrames below) and are probed and locked in user mode. A stream request
// with an OVERLAPPED answers ERROR_IO_PENDING while the pin holds it and completes into the record
// (Internal the status, InternalHigh the bytes, hEvent set), whatever the handle's flags; without
// one the call waits. A read's headers are written back at completion; a refused request writes
// nothing. A pin's state is its connection-state property (SetPinState). Leaves out overlapped
// property and event requests (they wait) and methods.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsStreaming.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Process/Error.h"

#include <vector>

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
inline constexpr LONG ERROR_IO_INCOMPLETE = 996;
inline constexpr LONG ERROR_IO_PENDING = 997;
inline constexpr LONG ERROR_NOACCESS = 998;
inline constexpr LONG ERROR_DEVICE_NOT_CONNECTED = 1167;

struct OVERLAPPED {
  ULONG_PTR Internal;      // the status; STATUS_PENDING until the request completes
  ULONG_PTR InternalHigh;  // the bytes transferred
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;  // set at completion when given
};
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

// The result of an overlapped request: with `wait` until it completes, else ERROR_IO_INCOMPLETE
// while it is pending. `*bytesTransferred` gets InternalHigh; a failed request answers FALSE with
// its error. Waiting here, like a stream request without OVERLAPPED, is a kernel wait: on the pump
// thread of pumped execution it runs due timers, DPCs and work items, moving virtual time on,
// until the request completes.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);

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
// shorter than a KSPROPERTY), the handle, the caller's data buffer (what a SET sent, what a GET
// received) and whether it succeeded. Called on the caller's thread after the request; null stops
// observing.
using PropertyRequestObserver = void (*)(void* context, const KSPROPERTY& property, HANDLE handle, const void* data,
                                         DWORD dataSize, BOOL succeeded);
void ObservePropertyRequests(PropertyRequestObserver observer, void* context);

// Asked before each IOCTL_KS_PROPERTY request reaches the driver: STATUS_SUCCESS lets it through,
// any other status refuses it with that status (the driver never sees it; observers do). Called on
// the caller's thread; null refuses nothing. How tests make a device refuse one request.
using PropertyRequestRefusal = NTSTATUS (*)(void* context, const KSPROPERTY& property, HANDLE handle);
void RefusePropertyRequests(PropertyRequestRefusal refusal, void* context);

// The KSFILTER behind a filter handle (a pin handle: its filter); null for any other handle. What a
// test hands to driver code that a pin would call with its own filter.
PKSFILTER FilterOfHandle(HANDLE handle);
// The KSPIN behind a pin handle; null for any other handle.
PKSPIN PinOfHandle(HANDLE handle);

// Makes an instance of pin type `pinId` on `filter` with the standard interface and medium and
// `format`, whose FormatSize bytes are taken (a wave format runs past the KSDATAFORMAT); what
// KsCreatePin answers.
DWORD CreatePin(HANDLE filter, ULONG pinId, const KSDATAFORMAT* format, PHANDLE pin);

// A pin's state through its connection-state property (ERROR_SUCCESS or the Win32 error). KS
// steps through the states between; a refused step leaves the pin in the state before it.
DWORD SetPinState(HANDLE pin, KSSTATE state);
DWORD GetPinState(HANDLE pin, KSSTATE* state);

// Frames for a stream request: `count` buffers of `frameSize` bytes each in user pages (zeroed),
// and their headers, each with Size, FrameExtent and Data filled (DataUsed 0). For a write, fill
// the data and set DataUsed; after a read, the headers hold what the pin left.
class StreamFrames {
 public:
  StreamFrames(ULONG count, ULONG frameSize);
  ~StreamFrames();
  StreamFrames(const StreamFrames&) = delete;
  StreamFrames& operator=(const StreamFrames&) = delete;

  ULONG Count() const { return static_cast<ULONG>(headers_.size()); }
  KSSTREAM_HEADER& Header(ULONG index) { return headers_[index]; }
  unsigned char* Data(ULONG index) { return static_cast<unsigned char*>(headers_[index].Data); }
  KSSTREAM_HEADER* Headers() { return headers_.data(); }
  DWORD HeadersSize() const { return static_cast<DWORD>(headers_.size() * sizeof(KSSTREAM_HEADER)); }

 private:
  void* pages_;
  std::vector<KSSTREAM_HEADER> headers_;
};

// IOCTL_KS_WRITE_STREAM and IOCTL_KS_READ_STREAM of all of `frames`; as DeviceIoControl answers.
BOOL WriteStream(HANDLE pin, StreamFrames& frames, LPOVERLAPPED overlapped);
BOOL ReadStream(HANDLE pin, StreamFrames& frames, LPOVERLAPPED overlapped);

}  // namespace Platform::Ks
