#include "Platform/Base/Clock.h"

#include "Platform/Base/Fail.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace Platform::Clock {
namespace {

using Steady = std::chrono::steady_clock;

struct ClockState {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> isVirtual{false};
  std::atomic<LONGLONG> virtualNow{0};
  // Real time = (steady now - realOrigin) + realOffset; the offset keeps time monotonic across
  // switches between the two modes.
  Steady::time_point realOrigin = Steady::now();
  LONGLONG realOffset = 0;
};

ClockState& State() {
  static ClockState state;
  return state;
}

LONGLONG RealNow(const ClockState& s) {
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - s.realOrigin);
  return s.realOffset + elapsed.count() / 100;
}

// Moves virtual time to `target(now)`, with now read under the lock so that steps taken by
// several threads all count, and wakes every waiter.
template <typename Target>
void MoveVirtualTime(Target target) {
  ClockState& s = State();
  {
    std::lock_guard guard(s.lock);
    PLATFORM_CHECK(s.isVirtual.load(), "the clock can only be advanced in virtual time");
    LONGLONG now = s.virtualNow.load();
    LONGLONG time = target(now);
    PLATFORM_CHECK(time >= now, "virtual time cannot run backwards (now %lld, asked %lld)",
                   static_cast<long long>(now), static_cast<long long>(time));
    s.virtualNow.store(time, std::memory_order_release);
  }
  s.changed.notify_all();
}

}  // namespace

LONGLONG Now() {
  ClockState& s = State();
  if (s.isVirtual.load(std::memory_order_acquire)) return s.virtualNow.load(std::memory_order_acquire);
  return RealNow(s);
}

bool IsVirtual() { return State().isVirtual.load(std::memory_order_acquire); }

void UseVirtualTime(LONGLONG start) {
  ClockState& s = State();
  {
    std::lock_guard guard(s.lock);
    s.virtualNow.store(start, std::memory_order_release);
    s.isVirtual.store(true, std::memory_order_release);
  }
  s.changed.notify_all();
}

void UseRealTime() {
  ClockState& s = State();
  {
    std::lock_guard guard(s.lock);
    if (!s.isVirtual.load()) return;
    s.realOrigin = Steady::now();
    s.realOffset = s.virtualNow.load();
    s.isVirtual.store(false, std::memory_order_release);
  }
  s.changed.notify_all();
}

void AdvanceTo(LONGLONG time) {
  MoveVirtualTime([time](LONGLONG) { return time; });
}

void AdvanceBy(LONGLONG ticks) {
  PLATFORM_CHECK(ticks >= 0, "virtual time cannot run backwards (step %lld)", static_cast<long long>(ticks));
  MoveVirtualTime([ticks](LONGLONG now) { return now + ticks; });
}

std::mutex& WaitLock() { return State().lock; }

void NotifyAll() { State().changed.notify_all(); }

bool WaitUntil(std::unique_lock<std::mutex>& lock, LONGLONG deadline) {
  ClockState& s = State();
  if (deadline == Infinite) {
    s.changed.wait(lock);
    return true;
  }
  if (Now() >= deadline) return false;
  if (s.isVirtual.load()) {
    s.changed.wait(lock);
  } else {
    // A distant deadline in nanoseconds would overflow; waking early is allowed, so wait a slice.
    constexpr LONGLONG LongestSlice = 3600 * TicksPerSecond;
    LONGLONG remaining = std::min(deadline - RealNow(s), LongestSlice);
    s.changed.wait_for(lock, std::chrono::nanoseconds(remaining * 100));
  }
  return Now() < deadline;
}

}  // namespace Platform::Clock
