// The one clock of the platform layer. Every time source of the stand-ins (performance counter,
// interrupt time, tick count, timers, waits with time-outs, the simulated USB frame clock) reads
// it. It runs in real time by default; a test can switch it to virtual time, which moves only
// when the test advances it, so timing behaviour is tested step by step without sleeps.
//
// Waiting: every blocking primitive of the layer waits on the clock's one condition, with the
// clock's lock held, so a change of virtual time wakes every timed waiter at once.
#pragma once

#include "Platform/Base/Types.h"

#include <condition_variable>
#include <mutex>

namespace Platform::Clock {

// 100-ns units, as the kernel counts interrupt time and timer due times.
inline constexpr LONGLONG TicksPerMillisecond = 10'000;
inline constexpr LONGLONG TicksPerSecond = 10'000'000;
inline constexpr LONGLONG Infinite = INT64_MAX;

// Time since the clock's origin, in 100-ns units.
LONGLONG Now();
bool IsVirtual();

// Switches to virtual time, starting at `start`, or back to real time (which then continues from
// the virtual time reached, so time never runs backwards).
void UseVirtualTime(LONGLONG start = 0);
void UseRealTime();

// Virtual time only: moves the clock forward and wakes every waiter. Moving it backwards fails.
void AdvanceTo(LONGLONG time);
void AdvanceBy(LONGLONG ticks);

// The lock and condition behind every wait of the layer. A waiter holds the lock, checks its
// condition and calls WaitUntil; anything that may satisfy a waiter calls NotifyAll.
std::mutex& WaitLock();
void NotifyAll();

// Blocks until notified or until the clock reaches `deadline` (Infinite: no time-out). Returns
// false once the deadline has passed. Spurious returns are allowed: callers loop on their state.
bool WaitUntil(std::unique_lock<std::mutex>& lock, LONGLONG deadline);

}  // namespace Platform::Clock
