/*
 * Gives a user-mode client Win32-style access to KS objects: CreateFileW opens a filter,
 * KsCreatePin opens a pin on it, and DeviceIoControl sends property, event and stream requests to
 * the open object. Each handle names a KsHandleObject that holds a shared KsFile. Every call takes
 * its own KsFile reference through FileOf, so the object stays open for the call even if its
 * handle is closed meanwhile. Stream requests report their end through a StreamWait. Overlapped
 * records map to that wait in overlappedWaits, which GetOverlappedResult consults. Hooks installed
 * through ObservePropertyRequests and RefusePropertyRequests see or refuse each property request.
 */
#include "Platform/Ks/KsUser.h"

#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Kernel/UserSpace.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsObjects.h"
#include "Platform/Ks/KsStreamingInternal.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

using Platform::Ks::OpenObject;

// An open filter or pin, held by its handles and by the requests in flight on it; the object
// closes when the last of them lets go.
class KsFile {
 public:
  KsFile(OpenObject* object, std::shared_ptr<KsFile> parent) : object_(object), parent_(std::move(parent)) {}
  // Runs when the last reference goes, which may be a call still in flight rather than the handle.
  // The object is closed in the body, before parent_ is destroyed, so a pin closes before its
  // filter.
  ~KsFile() { Platform::Ks::CloseObject(object_); }
  KsFile(const KsFile&) = delete;
  KsFile& operator=(const KsFile&) = delete;

  OpenObject* Object() const { return object_; }

 private:
  OpenObject* object_;
  // A pin keeps its filter open.
  std::shared_ptr<KsFile> parent_;
};

// What a handle names. Closing the last handle cancels the requests still pending on the object.
class KsHandleObject : public Platform::Win32::KernelObject {
 public:
  explicit KsHandleObject(std::shared_ptr<KsFile> file) : file_(std::move(file)) {}
  // A pin is first stopped: its requests are cancelled and it steps down to STOP, and this returns
  // only once they have completed. A filter skips that step. Then CancelRequestsOf cancels the
  // object's remaining requests.
  ~KsHandleObject() override {
    OpenObject* object = file_->Object();
    if (object->ObjectKind == OpenObject::Kind::Pin) Platform::Ks::Internal::StopPinStream(object);
    Platform::Ks::Internal::CancelRequestsOf(object);
  }

  const std::shared_ptr<KsFile>& File() const { return file_; }

 private:
  std::shared_ptr<KsFile> file_;
};

// The client's event, held by a handle of KS's own so it outlives the client's handle.
class ClientEvent : public Platform::Ks::EventTarget {
 public:
  // `reference` is a handle that KS inserted for the client's event object (see
  // IOCTL_KS_ENABLE_EVENT). The destructor drops only that handle.
  explicit ClientEvent(HANDLE reference) : reference_(reference) {}
  ~ClientEvent() override { CloseHandle(reference_); }
  void Signal() override { SetEvent(reference_); }

 private:
  HANDLE reference_;
};

// The open object a handle names; null when it names none.
std::shared_ptr<KsFile> FileOf(HANDLE handle) {
  // The dynamic_cast answers null for handles of other kinds, such as events. The copied
  // shared_ptr keeps the KsFile alive for the caller.
  auto object = Platform::Win32::ReferenceHandle(handle);
  auto* named = dynamic_cast<KsHandleObject*>(object.get());
  return named != nullptr ? named->File() : nullptr;
}

// The new handle starts as the only holder of its KsHandleObject.
HANDLE InsertFile(OpenObject* object, std::shared_ptr<KsFile> parent) {
  return Platform::Win32::InsertHandle(
      std::make_shared<KsHandleObject>(std::make_shared<KsFile>(object, std::move(parent))));
}

HANDLE Fail(NTSTATUS status) {
  SetLastError(Platform::Ks::ErrorFromStatus(status));
  return INVALID_HANDLE_VALUE;
}

BOOL FailRequest(NTSTATUS status) {
  SetLastError(Platform::Ks::ErrorFromStatus(status));
  return FALSE;
}

// Guards both the observer pair and the refusal pair.
std::mutex observerLock;
Platform::Ks::PropertyRequestObserver observer = nullptr;
void* observerContext = nullptr;

Platform::Ks::PropertyRequestRefusal refusal = nullptr;
void* refusalContext = nullptr;

NTSTATUS RefusalOf(const KSPROPERTY& property, HANDLE handle) {
  Platform::Ks::PropertyRequestRefusal call = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(observerLock);
    call = refusal;
    context = refusalContext;
  }
  // The callback runs outside the lock, so it may itself install or remove hooks without
  // deadlocking on the non-recursive mutex. With no hook installed, every request is let through.
  return call != nullptr ? call(context, property, handle) : STATUS_SUCCESS;
}

void Observe(const KSPROPERTY& property, HANDLE handle, const void* data, DWORD dataSize, BOOL succeeded) {
  Platform::Ks::PropertyRequestObserver call = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(observerLock);
    call = observer;
    context = observerContext;
  }
  if (call != nullptr) call(context, property, handle, data, dataSize, succeeded);
}

// Marks the calling thread a 32-bit caller for one request when the process plays a 32-bit program.
class CallerWidth {
 public:
  // Marks the thread only when the process is 32-bit and the thread is not already marked. The
  // destructor then clears only a mark this instance set, so an outer mark survives a nested
  // request.
  CallerWidth() : marked_(Platform::Win32::ProcessIs32Bit() && !Platform::Ks::ThreadIs32Bit()) {
    if (marked_) Platform::Ks::SetThreadIs32Bit(true);
  }
  ~CallerWidth() {
    if (marked_) Platform::Ks::SetThreadIs32Bit(false);
  }
  CallerWidth(const CallerWidth&) = delete;
  CallerWidth& operator=(const CallerWidth&) = delete;

 private:
  bool marked_;
};

// The property request of DeviceIoControl on an open object.
BOOL PropertyRequest(const std::shared_ptr<KsFile>& file, std::vector<unsigned char>& input, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned) {
  // The driver writes into this copy. Bytes it leaves untouched keep RequestFillByte and reach the
  // caller only up to `information`.
  std::vector<unsigned char> output(outBufferSize, Platform::Ks::RequestFillByte);
  KSPROPERTY request{};
  // Input shorter than KSPROPERTY leaves Flags zero, so no copy-in happens; the driver still gets
  // the short input.
  if (input.size() >= sizeof(request)) std::memcpy(&request, input.data(), sizeof(request));
  // For a SET, the value being set travels in the output buffer (as in SetPinState), so the driver
  // must see the caller's bytes.
  if ((request.Flags & KSPROPERTY_TYPE_SET) != 0 && outBufferSize != 0) {
    std::memcpy(output.data(), outBuffer, outBufferSize);
  }
  ULONG_PTR information = 0;
  const CallerWidth width;
  NTSTATUS status = Platform::Ks::PropertyRequest(file->Object(), UserMode, input.data(),
                                                  static_cast<ULONG>(input.size()), output.data(), outBufferSize,
                                                  &information);
  // On overflow nothing is copied back, but the size the driver reported reaches bytesReturned
  // alongside ERROR_MORE_DATA.
  if (status == STATUS_BUFFER_OVERFLOW) {
    if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(information);
    return FailRequest(status);
  }
  if (!NT_SUCCESS(status)) return FailRequest(status);
  // Clamped to the caller's buffer. For example, information 16 with an 8-byte buffer copies 8
  // bytes.
  const ULONG_PTR written = information < outBufferSize ? information : outBufferSize;
  if (written != 0) std::memcpy(outBuffer, output.data(), written);
  if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(written);
  return TRUE;
}

// How a stream request's caller learns its end. The kernel event makes a wait on the pump thread
// of pumped execution run the kernel's work meanwhile, as every kernel wait does.
struct StreamWait {
  // A notification event: once set, it stays set, so every later wait returns at once.
  StreamWait() { KeInitializeEvent(&Done, NotificationEvent, FALSE); }
  KEVENT Done;
  NTSTATUS Status = STATUS_PENDING;  // set before Done
  ULONG_PTR Information = 0;
};

void WaitFor(StreamWait& wait) { KeWaitForSingleObject(&wait.Done, Executive, KernelMode, FALSE, nullptr); }

// The wait of each overlapped record's latest stream request, for GetOverlappedResult.
std::mutex overlappedLock;
// Keyed by the record's address. A newer request on the same record replaces the entry.
std::map<const OVERLAPPED*, std::shared_ptr<StreamWait>> overlappedWaits;

// Read atomically because the done callback may store Internal from another thread.
ULONG_PTR InternalOf(const OVERLAPPED* overlapped) { return __atomic_load_n(&overlapped->Internal, __ATOMIC_SEQ_CST); }

BOOL StreamRequest(KsFile& file, bool read, LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                   LPOVERLAPPED overlapped) {
  if (outBuffer == nullptr || outBufferSize == 0) return FailRequest(STATUS_INVALID_PARAMETER);
  // The driver sees this kernel copy. outBuffer goes along as `userHeaders` so a read's headers
  // can be written back at completion.
  std::vector<unsigned char> headers(static_cast<const unsigned char*>(outBuffer),
                                     static_cast<const unsigned char*>(outBuffer) + outBufferSize);
  auto wait = std::make_shared<StreamWait>();
  // The record is armed before submission because `done` may run before SubmitStreamRequest
  // returns.
  if (overlapped != nullptr) {
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_SEQ_CST);
    if (overlapped->hEvent != nullptr) ResetEvent(overlapped->hEvent);
    std::lock_guard lock(overlappedLock);
    overlappedWaits[overlapped] = wait;
  }
  // The lambda shares `wait`, so an overlapped request can complete after StreamRequest has
  // returned. Status and Information are written before Done is set, and readers look at them only
  // after Done.
  auto done = [wait, overlapped](NTSTATUS status, ULONG_PTR information) {
    wait->Status = status;
    wait->Information = information;
    HANDLE event = nullptr;
    if (overlapped != nullptr) {
      // The caller may reuse the record once Internal changes: the event is read before.
      event = overlapped->hEvent;
      overlapped->InternalHigh = information;
      __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(status), __ATOMIC_SEQ_CST);
    }
    KeSetEvent(&wait->Done, IO_NO_INCREMENT, FALSE);
    if (event != nullptr) SetEvent(event);
  };
  NTSTATUS status = Platform::Ks::Internal::SubmitStreamRequest(file.Object(), read, UserMode, headers.data(),
                                                                outBufferSize, outBuffer, done);
  // A refused request never calls `done`. Internal therefore gets the refusal here, and the map
  // entry is dropped.
  if (status != STATUS_PENDING) {
    if (overlapped != nullptr) {
      __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(status), __ATOMIC_SEQ_CST);
      std::lock_guard lock(overlappedLock);
      overlappedWaits.erase(overlapped);
    }
    return FailRequest(status);
  }
  // ERROR_IO_PENDING only while the request is really pending. One that completed during
  // submission falls through and answers at once. Without a record, the call blocks until
  // completion.
  if (overlapped != nullptr && KeReadStateEvent(&wait->Done) == 0) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  WaitFor(*wait);
  if (bytesReturned != nullptr) *bytesReturned = static_cast<DWORD>(wait->Information);
  return NT_SUCCESS(wait->Status) ? TRUE : FailRequest(wait->Status);
}

}  // namespace

namespace Platform::Ks {

DWORD ErrorFromStatus(NTSTATUS status) {
  // Success statuses, STATUS_PENDING among them, map to ERROR_SUCCESS. Any status not listed
  // becomes ERROR_GEN_FAILURE.
  if (NT_SUCCESS(status)) return ERROR_SUCCESS;
  if (status == STATUS_BUFFER_OVERFLOW) return ERROR_MORE_DATA;
  if (status == STATUS_BUFFER_TOO_SMALL) return ERROR_INSUFFICIENT_BUFFER;
  if (status == STATUS_INVALID_PARAMETER || status == STATUS_INVALID_PARAMETER_1) return ERROR_INVALID_PARAMETER;
  if (status == STATUS_NOT_FOUND) return ERROR_NOT_FOUND;
  if (status == STATUS_NO_MATCH) return ERROR_NO_MATCH;
  if (status == STATUS_INVALID_DEVICE_REQUEST) return ERROR_INVALID_FUNCTION;
  if (status == STATUS_INVALID_BUFFER_SIZE) return ERROR_INVALID_USER_BUFFER;
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  if (status == STATUS_INSUFFICIENT_RESOURCES) return ERROR_NOT_ENOUGH_MEMORY;
  if (status == STATUS_NOT_SUPPORTED) return ERROR_NOT_SUPPORTED;
  if (status == STATUS_INVALID_DEVICE_STATE) return ERROR_BUSY;
  if (status == STATUS_CANCELLED) return ERROR_OPERATION_ABORTED;
  if (status == STATUS_ACCESS_DENIED) return ERROR_ACCESS_DENIED;
  if (status == STATUS_ACCESS_VIOLATION) return ERROR_NOACCESS;
  if (status == STATUS_DEVICE_NOT_CONNECTED) return ERROR_DEVICE_NOT_CONNECTED;
  return ERROR_GEN_FAILURE;
}

// Replaces any earlier observer; a null `call` removes it.
void ObservePropertyRequests(PropertyRequestObserver call, void* context) {
  std::lock_guard lock(observerLock);
  observer = call;
  observerContext = context;
}

void RefusePropertyRequests(PropertyRequestRefusal call, void* context) {
  std::lock_guard lock(observerLock);
  refusal = call;
  refusalContext = context;
}

PKSFILTER FilterOfHandle(HANDLE handle) {
  std::shared_ptr<KsFile> file = FileOf(handle);
  return file != nullptr ? FilterOf(file->Object()) : nullptr;
}

PKSPIN PinOfHandle(HANDLE handle) {
  std::shared_ptr<KsFile> file = FileOf(handle);
  return file != nullptr ? PinOf(file->Object()) : nullptr;
}

// Builds a KSPIN_CONNECT with the standard interface and medium, followed directly by a copy of
// the format.
DWORD CreatePin(HANDLE filter, ULONG pinId, const KSDATAFORMAT* format, PHANDLE pin) {
  if (format == nullptr || format->FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  KSPIN_CONNECT connect{};
  connect.Interface = KSPIN_INTERFACE{KSINTERFACESETID_Standard, 0, 0};
  connect.Medium = KSPIN_MEDIUM{KSMEDIUMSETID_Standard, 0, 0};
  connect.PinId = pinId;
  connect.Priority = KSPRIORITY{0x40000000, 1};
  // Eight-byte aligned, as the format after the connect record must be.
  std::vector<unsigned long long> request((sizeof(connect) + format->FormatSize + 7) / 8);
  std::memcpy(request.data(), &connect, sizeof(connect));
  std::memcpy(reinterpret_cast<unsigned char*>(request.data()) + sizeof(connect), format, format->FormatSize);
  return KsCreatePin(filter, reinterpret_cast<const KSPIN_CONNECT*>(request.data()), GENERIC_READ | GENERIC_WRITE, pin);
}

DWORD SetPinState(HANDLE pin, KSSTATE state) {
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  DWORD returned = 0;
  // The state is passed as the output buffer with TYPE_SET, the layout PropertyRequest copies in
  // for a SET.
  if (DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &returned, nullptr)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

DWORD GetPinState(HANDLE pin, KSSTATE* state) {
  KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
  DWORD returned = 0;
  if (DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), state, sizeof(*state), &returned, nullptr)) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

// One user allocation holds every frame. The size_t cast keeps count * frameSize from wrapping in
// 32 bits. With count 4 and frameSize 4096, that is 16384 bytes, and frame 2 starts at 8192.
StreamFrames::StreamFrames(ULONG count, ULONG frameSize)
    : pages_(Platform::Kernel::AllocateUserPages(static_cast<size_t>(count) * frameSize,
                                                 Platform::Kernel::UserPlacement::Anywhere)),
      headers_(count) {
  for (ULONG i = 0; i < count; ++i) {
    KSSTREAM_HEADER& header = headers_[i];
    header = KSSTREAM_HEADER{};
    header.Size = sizeof(KSSTREAM_HEADER);
    header.FrameExtent = frameSize;
    // A zero frame size leaves every Data null. DataUsed starts at zero for the client to set.
    header.Data = frameSize != 0 ? static_cast<unsigned char*>(pages_) + static_cast<size_t>(i) * frameSize : nullptr;
  }
}

StreamFrames::~StreamFrames() {
  if (pages_ != nullptr) Platform::Kernel::FreeUserPages(pages_);
}

BOOL WriteStream(HANDLE pin, StreamFrames& frames, LPOVERLAPPED overlapped) {
  DWORD returned = 0;
  // The headers go in DeviceIoControl's output buffer, which is where StreamRequest reads them;
  // the input buffer stays empty.
  return DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, frames.Headers(), frames.HeadersSize(), &returned,
                         overlapped);
}

BOOL ReadStream(HANDLE pin, StreamFrames& frames, LPOVERLAPPED overlapped) {
  DWORD returned = 0;
  return DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, frames.Headers(), frames.HeadersSize(), &returned,
                         overlapped);
}

}  // namespace Platform::Ks

HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  if (fileName == nullptr) return Fail(STATUS_INVALID_PARAMETER);
  const std::u16string_view path(fileName);
  if (path.rfind(u"\\\\?\\", 0) != 0) return Fail(STATUS_OBJECT_NAME_NOT_FOUND);
  OpenObject* object = nullptr;
  NTSTATUS status = Platform::Ks::OpenFilter(path, &object);
  if (!NT_SUCCESS(status)) return Fail(status);
  // A filter has no parent file.
  return InsertFile(object, nullptr);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (fileName == nullptr) return Fail(STATUS_INVALID_PARAMETER);
  const std::u16string wide = Platform::ToUtf16(fileName);
  return CreateFileW(wide.c_str(), desiredAccess, shareMode, securityAttributes, creationDisposition,
                     flagsAndAttributes, templateFile);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  // The request holds the object, not the handle: closing the handle meanwhile cancels it.
  std::shared_ptr<KsFile> file = FileOf(device);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((inBuffer == nullptr && inBufferSize != 0) || (outBuffer == nullptr && outBufferSize != 0)) {
    return FailRequest(STATUS_INVALID_PARAMETER);
  }
  // Zeroed first, so failures report 0 bytes unless PropertyRequest sets the overflow size.
  if (bytesReturned != nullptr) *bytesReturned = 0;
  // The driver sees copies: the caller's memory is read once and written only with the answer.
  std::vector<unsigned char> input(static_cast<const unsigned char*>(inBuffer),
                                   static_cast<const unsigned char*>(inBuffer) + inBufferSize);
  switch (ioControlCode) {
    case IOCTL_KS_PROPERTY: {
      KSPROPERTY property{};
      // A short input leaves a zeroed KSPROPERTY for the refusal hook and the observer.
      if (inBufferSize >= sizeof(property)) std::memcpy(&property, input.data(), sizeof(property));
      const NTSTATUS refused = RefusalOf(property, device);
      const BOOL succeeded = NT_SUCCESS(refused) ? PropertyRequest(file, input, outBuffer, outBufferSize, bytesReturned)
                                                 : FailRequest(refused);
      // The observer may change the last error, so it is saved around the call. The observer also
      // sees refused requests, along with the caller's buffer as the answer left it.
      const DWORD error = GetLastError();
      Observe(property, device, outBuffer, outBufferSize, succeeded);
      SetLastError(error);
      return succeeded;
    }
    case IOCTL_KS_ENABLE_EVENT: {
      // The KSEVENTDATA comes from the output buffer.
      if (outBuffer == nullptr || outBufferSize < sizeof(KSEVENTDATA)) return FailRequest(STATUS_INVALID_BUFFER_SIZE);
      KSEVENTDATA data;
      std::memcpy(&data, outBuffer, sizeof(data));
      std::unique_ptr<Platform::Ks::EventTarget> target;
      if (data.NotificationType == KSEVENTF_EVENT_HANDLE) {
        auto event = Platform::Win32::ReferenceHandle(data.EventHandle.Event);
        if (event == nullptr || event->AsWaitable() == nullptr) return FailRequest(STATUS_INVALID_HANDLE);
        // KS takes its own handle to the client's event, which ClientEvent closes. Other
        // notification types pass a null target.
        target = std::make_unique<ClientEvent>(Platform::Win32::InsertHandle(event));
      }
      NTSTATUS status = Platform::Ks::EnableEvent(file->Object(), input.data(), inBufferSize, outBuffer, outBufferSize,
                                                  std::move(target));
      return NT_SUCCESS(status) ? TRUE : FailRequest(status);
    }
    case IOCTL_KS_DISABLE_EVENT: {
      if (inBuffer == nullptr || inBufferSize < sizeof(KSEVENTDATA)) return FailRequest(STATUS_INVALID_BUFFER_SIZE);
      NTSTATUS status = Platform::Ks::DisableEvent(file->Object(), inBuffer);
      return NT_SUCCESS(status) ? TRUE : FailRequest(status);
    }
    case IOCTL_KS_WRITE_STREAM:
    case IOCTL_KS_READ_STREAM:
      // Reads and writes both take their headers from the output buffer.
      return StreamRequest(*file, ioControlCode == IOCTL_KS_READ_STREAM, outBuffer, outBufferSize, bytesReturned,
                           overlapped);
    default:
      return FailRequest(STATUS_NOT_SUPPORTED);
  }
}

// The handle is ignored: the request is found through the record alone.
BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait) {
  if (overlapped == nullptr) return FailRequest(STATUS_INVALID_PARAMETER);
  std::shared_ptr<StreamWait> request;
  {
    std::lock_guard lock(overlappedLock);
    auto found = overlappedWaits.find(overlapped);
    if (found != overlappedWaits.end()) request = found->second;
  }
  if (InternalOf(overlapped) == static_cast<ULONG_PTR>(STATUS_PENDING)) {
    // Not waiting, or a record that has no entry, answers ERROR_IO_INCOMPLETE while Internal is
    // still pending.
    if (!wait || request == nullptr) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    WaitFor(*request);
  }
  const auto status = static_cast<NTSTATUS>(InternalOf(overlapped));
  if (bytesTransferred != nullptr) *bytesTransferred = static_cast<DWORD>(overlapped->InternalHigh);
  // The entry is removed only if it still holds this wait, so a newer request on the same record
  // keeps its own.
  if (request != nullptr) {
    std::lock_guard lock(overlappedLock);
    auto found = overlappedWaits.find(overlapped);
    if (found != overlappedWaits.end() && found->second == request) overlappedWaits.erase(found);
  }
  return NT_SUCCESS(status) ? TRUE : FailRequest(status);
}

DWORD KsCreatePin(HANDLE filterHandle, const KSPIN_CONNECT* connect, ACCESS_MASK, PHANDLE connectionHandle) {
  if (connect == nullptr || connectionHandle == nullptr) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<KsFile> filter = FileOf(filterHandle);
  if (filter == nullptr) return ERROR_INVALID_HANDLE;
  KSDATAFORMAT format;
  // The format follows the connect record directly. memcpy reads it without assuming alignment.
  std::memcpy(&format, connect + 1, sizeof(format));
  if (format.FormatSize < sizeof(KSDATAFORMAT)) return ERROR_INVALID_PARAMETER;
  // The whole request (connect record plus format) is copied, so the driver never reads the
  // caller's memory.
  const ULONG size = static_cast<ULONG>(sizeof(KSPIN_CONNECT)) + format.FormatSize;
  std::vector<unsigned char> request(reinterpret_cast<const unsigned char*>(connect),
                                     reinterpret_cast<const unsigned char*>(connect) + size);
  OpenObject* pin = nullptr;
  NTSTATUS status = Platform::Ks::OpenPin(filter->Object(), request.data(), size, &pin);
  if (!NT_SUCCESS(status)) return Platform::Ks::ErrorFromStatus(status);
  *connectionHandle = InsertFile(pin, filter);
  return ERROR_SUCCESS;
}

// The OVERLAPPED argument is ignored. Every pending request on the object, of both kinds, is
// cancelled. A count of zero answers ERROR_NOT_FOUND.
BOOL CancelIoEx(HANDLE file, LPOVERLAPPED) {
  std::shared_ptr<KsFile> open = FileOf(file);
  if (open == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const size_t cancelled = Platform::Ks::Internal::CancelRequestsOf(open->Object()) +
                           Platform::Ks::Internal::CancelStreamRequests(open->Object());
  if (cancelled == 0) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}
