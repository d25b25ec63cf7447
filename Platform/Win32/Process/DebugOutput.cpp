/*
 * Routes debugger text to one replaceable sink. Both entry points funnel into Send, which copies
 * the current sink under sinkLock and calls it without the lock. When no sink is installed, Send
 * falls back to DefaultSink.
 */
#include "Platform/Win32/Process/DebugOutput.h"

#include "Platform/Base/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex sinkLock;
std::function<void(std::string_view)> currentSink;

void DefaultSink(std::string_view text) {
  // Read once, on the first default send, so setting the variable later changes nothing.
  static const bool enabled = std::getenv("KESTREL_DEBUG_OUTPUT") != nullptr;
  if (enabled) std::fwrite(text.data(), 1, text.size(), stderr);
}

void Send(std::string_view text) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard guard(sinkLock);
    sink = currentSink;
  }
  // Called outside the lock so that a sink may send text or replace itself.
  if (sink) {
    sink(text);
  } else {
    DefaultSink(text);
  }
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text != nullptr) Send(text);
}

void OutputDebugStringW(LPCWSTR text) {
  // Wide text is converted before it is sent, so a sink only ever sees UTF-8.
  if (text != nullptr) Send(Platform::ToUtf8(text));
}

namespace Platform::Win32 {

void SetDebugOutputSink(std::function<void(std::string_view)> sink) {
  std::lock_guard guard(sinkLock);
  currentSink = std::move(sink);
}

}  // namespace Platform::Win32
