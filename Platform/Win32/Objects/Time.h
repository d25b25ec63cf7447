// Win32 time sources, all read from the one clock (Platform/Base/Clock.h), so they follow virtual
// time in tests: the millisecond tick counts (kernel32 and winmm) and the performance counter,
// which ticks at the kernel stand-in's counter frequency (10 MHz). The tick counts start at the
// clock's origin and wrap as on Windows. Leaves out the calendar clocks.
#pragma once

#include "Platform/Base/Types.h"

DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The multimedia timer's milliseconds: the same count as GetTickCount.
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
