// Kernel time sources, all read from the one clock: the performance counter (10 MHz), interrupt
// time and system time (100 ns), the tick count, and the timer resolution request.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr LONGLONG PerformanceCounterFrequency = 10'000'000;
// 15.625 ms, the clock interrupt interval a kernel reports as its time increment.
inline constexpr ULONG KernelTimeIncrement = 156'250;

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
ULONGLONG KeQueryInterruptTime();
void KeQuerySystemTime(PLARGE_INTEGER currentTime);
void KeQueryTickCount(PLARGE_INTEGER tickCount);
ULONG KeQueryTimeIncrement();
// Answers the resolution a request is granted, or the default once released (100-ns units); the
// stand-in's timers are exact at any resolution, so nothing else changes.
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);

namespace Platform::Kernel {

// System time (100 ns since 1601) at clock time zero; system time = this + clock.
LONGLONG SystemTimeAtClockZero();

}  // namespace Platform::Kernel
