/*
 * Formats each message into a stack buffer of DebugPrintLimit bytes plus a terminator, then hands
 * it to the sink set by SetDebugSink, or to DefaultSink when none is set. The sink is swapped
 * under sinkLock but always called outside it.
 */
#include "Platform/Kernel/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "Platform/Base/Format.h"
#include "Platform/Base/Status.h"

namespace {

// Guards only currentSink, never the call into a sink.
std::mutex sinkLock;
// Empty means DefaultSink is used.
std::function<void(std::string_view)> currentSink;

void DefaultSink(std::string_view message) {
  // The environment is read once, on the first message; setting or clearing the variable later has
  // no effect.
  static const bool enabled = std::getenv("KESTREL_DEBUG_PRINT") != nullptr;
  if (enabled) std::fwrite(message.data(), 1, message.size(), stderr);
}

ULONG Print(PCSTR format, va_list args) {
  char buffer[Platform::Kernel::DebugPrintLimit + 1];
  // _TRUNCATE cuts a longer result to DebugPrintLimit characters and still terminates the buffer,
  // so strlen below stays in bounds.
  _vsnprintf_s(buffer, sizeof buffer, _TRUNCATE, format, args);
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard guard(sinkLock);
    // A copy, so a concurrent SetDebugSink cannot destroy the function while it runs.
    sink = currentSink;
  }
  // Called outside the lock so that a sink may print or replace itself.
  std::string_view message(buffer, std::strlen(buffer));
  if (sink) {
    sink(message);
  } else {
    DefaultSink(message);
  }
  // Success is answered even when the message was cut or dropped.
  return STATUS_SUCCESS;
}

}  // namespace

ULONG DbgPrint(PCSTR format, ...) {
  va_list args;
  va_start(args, format);
  ULONG status = Print(format, args);
  va_end(args);
  return status;
}

// Component and level are ignored, so every message passes.
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...) {
  UNREFERENCED_PARAMETER(componentId);
  UNREFERENCED_PARAMETER(level);
  va_list args;
  va_start(args, format);
  ULONG status = Print(format, args);
  va_end(args);
  return status;
}

namespace Platform::Kernel {

void SetDebugSink(std::function<void(std::string_view)> sink) {
  std::lock_guard guard(sinkLock);
  // Moving an empty function here makes Print fall back to DefaultSink.
  currentSink = std::move(sink);
}

}  // namespace Platform::Kernel
