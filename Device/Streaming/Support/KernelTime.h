// Time and waiting helpers of the driver.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

// Kernel times and intervals count 100-ns units.
inline constexpr LONGLONG TicksPerMs = 10'000;

// A performance-counter value in 100-ns units and in nanoseconds, exact in 64-bit arithmetic for
// counters whose product with the target rate would overflow.
ULONGLONG PerfCounterTo100ns(ULONGLONG frequency, ULONGLONG counter);
ULONGLONG PerfCounterToNanoseconds(ULONGLONG frequency, ULONGLONG counter);
// The performance counter now, in 100-ns units.
LONGLONG PerformanceCounter100ns();

// Sleeps at passive level; above it does nothing, since waiting there is not allowed.
void DelayMilliseconds(ULONG ms);

// Sets `event` (priority increment 8, no wait) when there is one.
void SignalEventIfSet(PRKEVENT event);
