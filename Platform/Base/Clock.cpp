#include "Platform/Base/Clock.h"

#include "Platform/Base/Fail.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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
  // Counts notifications, under the lock: a waiter that began before the last one may be woken.
  std::atomic<uint64_t> notifications{0};
  std::vector<WatchedThread*> watched;
};

thread_local WatchedThread* currentWatch = nullptr;

// Never destroyed: a detached thread may still wait or stop being watched while the process exits.
ClockState& State() {
  static auto* state = new ClockState;
  return *state;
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
    ++s.notifications;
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
    ++s.notifications;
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
    ++s.notifications;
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

void NotifyAll() {
  ClockState& s = State();
  ++s.notifications;
  s.changed.notify_all();
}

namespace {

// Marks the calling watched thread as waiting for the scope's length (the wait lock held at both
// ends).
class WaitingScope {
 public:
  explicit WaitingScope(const ClockState& s) {
    if (currentWatch == nullptr) return;
    currentWatch->waiting = true;
    currentWatch->waitingSince = s.notifications.load();
  }
  ~WaitingScope() {
    if (currentWatch != nullptr) currentWatch->waiting = false;
  }
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;
};

}  // namespace

bool WaitUntil(std::unique_lock<std::mutex>& lock, LONGLONG deadline) {
  ClockState& s = State();
  if (deadline == Infinite) {
    WaitingScope waiting(s);
    s.changed.wait(lock);
    return true;
  }
  if (Now() >= deadline) return false;
  WaitingScope waiting(s);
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

WatchedThread::WatchedThread() : WatchedThread(ForNewThread{}) { currentWatch = this; }

WatchedThread::WatchedThread(ForNewThread) {
  ClockState& s = State();
  std::lock_guard guard(s.lock);
  s.watched.push_back(this);
}

WatchedThread::~WatchedThread() {
  ClockState& s = State();
  std::lock_guard guard(s.lock);
  std::erase(s.watched, this);
  if (currentWatch == this) currentWatch = nullptr;
}

namespace {

// The gate of HoldNewThreads, apart from the wait lock: a held thread is not waiting on the clock.
struct NewThreadHold {
  std::mutex lock;
  std::condition_variable released;
  bool holding = false;
};

NewThreadHold& Hold() {
  static auto* hold = new NewThreadHold;
  return *hold;
}

void PassNewThreadHold() {
  NewThreadHold& hold = Hold();
  std::unique_lock lock(hold.lock);
  hold.released.wait(lock, [&] { return !hold.holding; });
}

}  // namespace

std::thread StartWatchedThread(std::function<void()> body) {
  // Watched from here on, by the creator: the new thread may not run for a long while.
  std::unique_ptr<WatchedThread> watch(new WatchedThread(WatchedThread::ForNewThread{}));
  std::thread thread([watched = watch.get(), body = std::move(body)] {
    const std::unique_ptr<WatchedThread> owned(watched);
    PassNewThreadHold();
    currentWatch = watched;
    body();
  });
  watch.release();
  return thread;
}

void HoldNewThreads() {
  std::lock_guard lock(Hold().lock);
  Hold().holding = true;
}

void ReleaseNewThreads() {
  {
    std::lock_guard lock(Hold().lock);
    Hold().holding = false;
  }
  Hold().released.notify_all();
}

bool WaitForIdleThreads(LONGLONG realTimeout) {
  ClockState& s = State();
  const Steady::time_point giveUp = Steady::now() + std::chrono::nanoseconds(realTimeout * 100);
  for (;;) {
    {
      std::lock_guard guard(s.lock);
      const uint64_t now = s.notifications.load();
      if (std::all_of(s.watched.begin(), s.watched.end(), [&](const WatchedThread* thread) {
            return thread == currentWatch || (thread->waiting && thread->waitingSince == now);
          }))
        return true;
    }
    if (Steady::now() > giveUp) return false;
    std::this_thread::yield();
  }
}

}  // namespace Platform::Clock
