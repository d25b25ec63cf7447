/*
 * Implements the Win32 tick counts and performance counter on the shared clock. The tick counts
 * divide the clock value down to milliseconds, and the counter returns it unchanged.
 */
#include "Platform/Win32/Objects/Time.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Time.h"

namespace {

// The counter returns Now() without scaling, so the advertised frequency must equal the clock's
// ticks per second.
static_assert(PerformanceCounterFrequency == Platform::Clock::TicksPerSecond,
              "the performance counter reads the clock's 100-ns units unscaled");

}  // namespace

// Truncating to 32 bits wraps the count every 2^32 ms, as on Windows.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() {
  // Integer division drops the remainder, so one tick short of a millisecond still reads 0.
  return static_cast<ULONGLONG>(Platform::Clock::Now() / Platform::Clock::TicksPerMillisecond);
}

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount) {
  PLATFORM_CHECK(performanceCount != nullptr, "QueryPerformanceCounter: null result pointer");
  performanceCount->QuadPart = Platform::Clock::Now();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  PLATFORM_CHECK(frequency != nullptr, "QueryPerformanceFrequency: null result pointer");
  frequency->QuadPart = PerformanceCounterFrequency;
  return TRUE;
}
