#include "Platform/Kernel/Time.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"

#include <algorithm>
#include <chrono>

namespace {

// The stand-in's timers honour any resolution; this is only what a caller is told.
constexpr ULONG MinimumTimeIncrement = 5'000;

}  // namespace

namespace Platform::Kernel {

LONGLONG SystemTimeAtClockZero() {
  // Wall time when the process first asked, less the clock then: fixed for the process, so
  // absolute due times stay consistent in virtual time.
  static const LONGLONG origin = [] {
    constexpr LONGLONG UnixEpochAsSystemTime = 116'444'736'000'000'000;
    auto sinceUnix = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return UnixEpochAsSystemTime + sinceUnix.count() / 100 - Clock::Now();
  }();
  return origin;
}

}  // namespace Platform::Kernel

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) {
  if (performanceFrequency != nullptr) performanceFrequency->QuadPart = PerformanceCounterFrequency;
  LARGE_INTEGER counter;
  counter.QuadPart = Platform::Clock::Now();  // the clock counts in 100 ns, which is 10 MHz
  return counter;
}

ULONGLONG KeQueryInterruptTime() { return static_cast<ULONGLONG>(Platform::Clock::Now()); }

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
  PLATFORM_CHECK(currentTime != nullptr, "KeQuerySystemTime: null pointer");
  currentTime->QuadPart = Platform::Kernel::SystemTimeAtClockZero() + Platform::Clock::Now();
}

void KeQueryTickCount(PLARGE_INTEGER tickCount) {
  PLATFORM_CHECK(tickCount != nullptr, "KeQueryTickCount: null pointer");
  tickCount->QuadPart = Platform::Clock::Now() / KernelTimeIncrement;
}

ULONG KeQueryTimeIncrement() { return KernelTimeIncrement; }

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution) {
  if (!setResolution) return KernelTimeIncrement;
  return std::clamp(desiredTime, MinimumTimeIncrement, KernelTimeIncrement);
}
