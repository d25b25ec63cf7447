// Text for the debugger: OutputDebugStringA and OutputDebugStringW. Each call hands its text,
// whole and as UTF-8 (the wide form converted), to one sink: the default writes it to stderr when
// the environment variable KESTREL_DEBUG_OUTPUT is set and drops it otherwise, as Windows drops
// debugger text when no debugger listens; a test installs its own sink to read what was sent.
// A null text sends nothing. Left out: the debugger's event protocol and text lengths above what
// the sink accepts (none).
#pragma once

#include "Platform/Base/Types.h"

#include <functional>
#include <string_view>

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace Platform::Win32 {

// Replaces where debugger text goes; an empty function restores the default. The sink runs on the
// calling thread outside any lock: calls from several threads reach it at once, and it may itself
// send debugger text.
void SetDebugOutputSink(std::function<void(std::string_view)> sink);

}  // namespace Platform::Win32
