/*
 * Provides console standard handles and screen-buffer queries over host file descriptors. Three
 * handle slots live under consoleLock. GetStdHandle fills an empty slot lazily from a duplicate of
 * the inherited descriptor. AllocConsole replaces all three with console streams taken from
 * SetConsoleDevice's descriptors, then /dev/tty, then the inherited ones; FreeConsole closes them
 * and goes back to inherited streams. Each StreamObject owns one duplicated descriptor and a size.
 * _open_osfhandle and _fdopen carry a handle into the C runtime, and WideStandardError writes
 * UTF-16 text to stderr as UTF-8.
 */
#include "Platform/Win32/Files/Console.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Objects/Handles.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>

namespace {

// One stream a standard handle names; it owns its host descriptor.
class StreamObject : public Platform::Win32::KernelObject {
 public:
  StreamObject(int fd, bool console) : fd_(fd), console_(console) {
    winsize window{};
    // Only console streams query the terminal, and only a nonzero reply replaces the 80×25
    // default; each side is clamped to 0x7FFF so it fits in a SHORT.
    if (console && ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
      window_ = COORD{static_cast<SHORT>(std::min<int>(window.ws_col, 0x7FFF)),
                      static_cast<SHORT>(std::min<int>(window.ws_row, 0x7FFF))};
    }
    size_ = window_;
  }
  // Closes only its own duplicate; the inherited descriptors 0 to 2 stay open.
  ~StreamObject() override { close(fd_); }

  int Fd() const { return fd_; }
  bool IsConsole() const { return console_; }

  // Both under the console lock.
  void Describe(CONSOLE_SCREEN_BUFFER_INFO& info) const {
    info = {};
    info.dwSize = size_;
    info.wAttributes = 0x07;
    // The rectangle is inclusive, so a window 80 columns wide has Right = 79.
    info.srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(window_.X - 1), static_cast<SHORT>(window_.Y - 1)};
    info.dwMaximumWindowSize = window_;
  }
  bool Resize(COORD size) {
    // Either side smaller than the window fails; a size equal to the window is accepted, and there
    // is no upper bound.
    if (size.X < window_.X || size.Y < window_.Y) return false;
    size_ = size;
    return true;
  }

 private:
  int fd_;
  bool console_;
  COORD window_{80, 25};
  COORD size_{80, 25};
};

std::mutex consoleLock;
bool attached = false;
// -1 until SetConsoleDevice runs; AllocConsole checks only the first entry to decide whether to
// use these descriptors.
std::array<int, 3> device = {-1, -1, -1};
// Standard handles by index 0 input, 1 output, 2 error; made on first use.
std::array<HANDLE, 3> standardHandles = {};

int IndexOf(DWORD stdHandle) {
  switch (stdHandle) {
    case STD_INPUT_HANDLE: return 0;
    case STD_OUTPUT_HANDLE: return 1;
    case STD_ERROR_HANDLE: return 2;
    default: return -1;
  }
}

HANDLE NewStream(int fd, bool console) {
  return Platform::Win32::InsertHandle(std::make_shared<StreamObject>(fd, console));
}

std::shared_ptr<StreamObject> StreamOf(HANDLE handle) {
  return std::dynamic_pointer_cast<StreamObject>(Platform::Win32::ReferenceHandle(handle));
}

// Under the console lock: the streams without a handle become the inherited ones. One the process
// did not inherit stays without, and asking for it again must not replace the others' handles.
void UseInheritedStreams() {
  for (int index = 0; index < 3; ++index) {
    if (standardHandles[index] != nullptr) continue;
    // Duplicating at 3 or above keeps descriptors 0 to 2 free, and CLOEXEC keeps the copy out of
    // exec'd children. A closed descriptor makes fcntl fail, leaving that slot null.
    const int fd = fcntl(index, F_DUPFD_CLOEXEC, 3);
    // These streams are not consoles, so the screen-buffer calls reject them with
    // ERROR_INVALID_HANDLE.
    standardHandles[index] = fd >= 0 ? NewStream(fd, false) : nullptr;
  }
}

// 16-bit text out as UTF-8 on stderr; a high surrogate waits for its partner.
class Utf8ErrorBuffer : public std::basic_streambuf<WCHAR> {
 protected:
  int_type overflow(int_type unit) override {
    // EOF writes nothing and reports success.
    if (traits_type::eq_int_type(unit, traits_type::eof())) return traits_type::not_eof(unit);
    const WCHAR text = traits_type::to_char_type(unit);
    Write(&text, 1);
    return unit;
  }

  std::streamsize xsputn(const WCHAR* text, std::streamsize count) override {
    Write(text, static_cast<size_t>(count));
    return count;
  }

  int sync() override { return std::fflush(stderr) == 0 ? 0 : -1; }

 private:
  void Write(const WCHAR* text, size_t count) {
    std::u16string pending = pendingHigh_ == 0 ? std::u16string() : std::u16string(1, pendingHigh_);
    pending.append(text, count);
    pendingHigh_ = 0;
    // A trailing high surrogate (0xD800 to 0xDBFF) is held back so that a pair split across two
    // writes is converted as one code point.
    if (!pending.empty() && pending.back() >= 0xD800 && pending.back() <= 0xDBFF) {
      pendingHigh_ = pending.back();
      pending.pop_back();
    }
    const std::string utf8 = Platform::ToUtf8(pending);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  }

  WCHAR pendingHigh_ = 0;
};

}  // namespace

BOOL AllocConsole() {
  std::lock_guard guard(consoleLock);
  if (attached) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::array<int, 3> fds = {-1, -1, -1};
  if (device[0] >= 0) {
    // All three slots are duplicated; an entry of -1 fails in fcntl and leaves that handle null.
    for (int index = 0; index < 3; ++index) fds[index] = fcntl(device[index], F_DUPFD_CLOEXEC, 3);
  } else if (int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); terminal >= 0) {
    // One terminal descriptor serves all three slots, input included, through two duplicates.
    fds = {terminal, fcntl(terminal, F_DUPFD_CLOEXEC, 3), fcntl(terminal, F_DUPFD_CLOEXEC, 3)};
  } else {
    for (int index = 0; index < 3; ++index) fds[index] = fcntl(index, F_DUPFD_CLOEXEC, 3);
  }
  for (int index = 0; index < 3; ++index) {
    // Replaces the inherited handles; AllocConsole still succeeds when some of the new slots end
    // up null.
    if (standardHandles[index] != nullptr) CloseHandle(standardHandles[index]);
    standardHandles[index] = fds[index] >= 0 ? NewStream(fds[index], true) : nullptr;
  }
  attached = true;
  return TRUE;
}

BOOL FreeConsole() {
  std::lock_guard guard(consoleLock);
  if (!attached) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (HANDLE& handle : standardHandles) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
  }
  // Must follow the clearing loop, because UseInheritedStreams fills only null slots.
  UseInheritedStreams();
  attached = false;
  return TRUE;
}

HANDLE GetStdHandle(DWORD stdHandle) {
  const int index = IndexOf(stdHandle);
  if (index < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard guard(consoleLock);
  // While a console is attached, a null slot stays null instead of falling back to an inherited
  // stream.
  if (!attached && standardHandles[index] == nullptr) UseInheritedStreams();
  return standardHandles[index];
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info) {
  std::shared_ptr<StreamObject> stream = StreamOf(console);
  if (!stream || !stream->IsConsole() || info == nullptr) {
    // A null `info` takes precedence when choosing the error code.
    SetLastError(info == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(consoleLock);
  stream->Describe(*info);
  return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE console, COORD size) {
  std::shared_ptr<StreamObject> stream = StreamOf(console);
  if (!stream || !stream->IsConsole()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(consoleLock);
  if (!stream->Resize(size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

int _open_osfhandle(intptr_t osfhandle, int flags) {
  // Any flag outside these four fails with EINVAL.
  if ((flags & ~(_O_TEXT | _O_BINARY | _O_APPEND | _O_NOINHERIT)) != 0) {
    errno = EINVAL;
    return -1;
  }
  std::shared_ptr<StreamObject> stream = StreamOf(reinterpret_cast<HANDLE>(osfhandle));
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  // The runtime descriptor gets its own duplicate, so closing it leaves the handle's descriptor
  // open.
  const int fd = fcntl(stream->Fd(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  return Platform::Win32::AdoptHostDescriptor(fd);
}

FILE* _fdopen(int fd, const char* mode) {
  if (!Platform::Win32::IsRuntimeDescriptor(fd)) {
    errno = EBADF;
    return nullptr;
  }
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  // The host knows no text flag: its line end needs no translation.
  std::string hostMode;
  for (const char* flag = mode; *flag != '\0'; ++flag) {
    // Removes every 't', whatever its position: "wt" becomes "w" and "r+t" becomes "r+".
    if (*flag != 't') hostMode.push_back(*flag);
  }
  return fdopen(fd, hostMode.c_str());
}

int _fileno(FILE* stream) { return fileno(stream); }

namespace Platform::Win32 {

void SetConsoleDevice(int input, int output, int error) {
  std::lock_guard guard(consoleLock);
  // Stored as given, not duplicated, and read by the next AllocConsole.
  device = {input, output, error};
}

std::basic_ostream<WCHAR>& WideStandardError() {
  static Utf8ErrorBuffer buffer;
  // Unbuffered, as the standard error streams are.
  static std::basic_ostream<WCHAR>& stream = *[] {
    static std::basic_ostream<WCHAR> unbuffered(&buffer);
    // unitbuf makes each output operation end in sync, which flushes stderr.
    unbuffered.setf(std::ios_base::unitbuf);
    return &unbuffered;
  }();
  return stream;
}

}  // namespace Platform::Win32
