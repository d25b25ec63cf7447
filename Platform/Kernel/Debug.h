// The kernel's debug print. Covers DbgPrint, DbgPrintEx, KdPrint and KdPrintEx. Messages are
// formatted by the one formatter (Platform/Base/Format.h, with %ws, %wZ and %Z), cut to the 512
// bytes the kernel transmits per call, and handed to a sink. Every component and level passes:
// the per-component filter masks are left out.
#pragma once

#include <functional>
#include <string_view>

#include "Platform/Base/Types.h"

// Both answer STATUS_SUCCESS.
ULONG DbgPrint(PCSTR format, ...);
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...);

#define KdPrint(arguments) DbgPrint arguments
#define KdPrintEx(arguments) DbgPrintEx arguments

namespace Platform::Kernel {

// The longest message one call delivers, in bytes.
inline constexpr size_t DebugPrintLimit = 512;

// Replaces where messages go; an empty function restores the default, which writes to stderr
// when the environment variable KESTREL_DEBUG_PRINT is set and drops messages otherwise. The
// sink runs on the printing thread, possibly at DISPATCH_LEVEL, and may print again itself.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace Platform::Kernel
