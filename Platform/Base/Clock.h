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
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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

// Idle threads. A watched thread is idle while it blocks in WaitUntil and nothing has been notified
// since it began to wait: whatever it waits for has not happened. A test stepping virtual time
// while such threads run (the kernel's threads, the threads of CreateThread) waits for them all to
// be idle before the next step, so every thread a step woke has done its work first.
class WatchedThread {
 public:
  // Watches the calling thread for as long as the object lives; made and destroyed on that thread,
  // without the wait lock held.
  WatchedThread();
  ~WatchedThread();
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  bool waiting = false;
  uint64_t waitingSince = 0;  // the notification count when the wait began

 private:
  friend std::thread StartWatchedThread(std::function<void()> body);
  struct ForNewThread {};
  // Watches a thread about to be started, which takes the object over when it runs.
  explicit WatchedThread(ForNewThread);
};

// Starts `body` on a new thread that is watched from before it exists: until its first wait it
// counts as busy, so time cannot step past a thread the machine has not got round to running yet.
// Called without the wait lock held; throws std::system_error when no thread can be made.
std::thread StartWatchedThread(std::function<void()> body);

// For tests: holds every thread StartWatchedThread starts, before it runs anything, until released,
// as a machine too loaded to schedule new threads would.
void HoldNewThreads();
void ReleaseNewThreads();

// Blocks the caller, which must not hold the wait lock, until every watched thread but the caller
// is idle. False when that has not happened within `realTimeout` of real time.
bool WaitForIdleThreads(LONGLONG realTimeout = 60 * TicksPerSecond);

}  // namespace Platform::Clock
