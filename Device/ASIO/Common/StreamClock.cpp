/*
 * Advance gives each switch its position and a stamp interpolated from the anchor, and moves the
 * anchor to the counter's time on drift or a rate change; Last returns the stored reading under
 * the same lock.
 */
#include "Device/ASIO/Common/StreamClock.h"

#include <cmath>

#include "Platform/Win32/Objects/Time.h"

namespace KestrelAsio {

namespace {

constexpr ULONGLONG NanosecondsPerSecond = 1000000000;
constexpr ULONGLONG NanosecondsPerMillisecond = 1000000;

// Splits a 64-bit count into ASIO's hi and lo halves; 0x100000005 gives hi 1, lo 5.
ASIOSamples Split(ULONGLONG value) { return {static_cast<ULONG>(value >> 32), static_cast<ULONG>(value)}; }

ULONGLONG FramesToNs(ULONGLONG frames, double rate) {
  return static_cast<ULONGLONG>(std::llround(static_cast<double>(frames) * 1e9 / rate));
}

}  // namespace

ULONGLONG StreamClock::SlackNs(ULONG frames, double rate) {
  // For 256 frames at 48000 Hz, FramesToNs gives 5333333 ns, so the slack is 7333333 ns.
  return 2 * NanosecondsPerMillisecond + (rate > 0 ? FramesToNs(frames, rate) : 0);
}

void StreamClock::Start(ULONGLONG firstFrame) {
  std::lock_guard guard(lock_);
  next_ = firstFrame;
  anchorPosition_ = firstFrame;
  anchorNs_ = 0;
  anchorRate_ = 0;
  lastNs_ = 0;
  served_ = false;
  last_ = {};
}

StreamClock::Reading StreamClock::Advance(ULONG frames, double rate, ULONGLONG nowNs) {
  std::lock_guard guard(lock_);
  const ULONGLONG position = next_;
  ULONGLONG stamp = nowNs;
  // The first switch of a stream anchors at its own counter time and reports that time unchanged.
  if (!served_) anchorNs_ = nowNs;
  if (served_) {
    const bool sameRate = rate > 0 && rate == anchorRate_;
    // A new or non-positive rate gives no interpolation; the branch below then re-anchors at now.
    const ULONGLONG interpolated = sameRate ? anchorNs_ + FramesToNs(position - anchorPosition_, rate) : 0;
    const ULONGLONG off = interpolated > nowNs ? interpolated - nowNs : nowNs - interpolated;
    stamp = interpolated;
    if (!sameRate || off > SlackNs(frames, rate)) {
      anchorPosition_ = position;
      anchorNs_ = nowNs;
      stamp = nowNs;
    }
    // Never at or before the stamp of the switch before, whatever the counter did.
    if (stamp <= lastNs_) {
      stamp = lastNs_ + 1;
      anchorPosition_ = position;
      anchorNs_ = stamp;
    }
  }
  anchorRate_ = rate;
  served_ = true;
  lastNs_ = stamp;
  next_ = position + frames;
  last_ = {Split(position), {static_cast<ULONG>(stamp >> 32), static_cast<ULONG>(stamp)}};
  return last_;
}

StreamClock::Reading StreamClock::Last() const {
  std::lock_guard guard(lock_);
  return last_;
}

ULONGLONG CounterNanoseconds() {
  LARGE_INTEGER count{};
  LARGE_INTEGER frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const auto ticks = static_cast<ULONGLONG>(count.QuadPart);
  const auto perSecond = static_cast<ULONGLONG>(frequency.QuadPart);
  // A zero frequency answers 0 instead of dividing by zero.
  if (perSecond == 0) return 0;
  // Dividing first keeps the full tick count from being multiplied by 1e9; 15000000 ticks at 10
  // MHz give 1000000000 plus 500000000 ns.
  return ticks / perSecond * NanosecondsPerSecond + ticks % perSecond * NanosecondsPerSecond / perSecond;
}

}  // namespace KestrelAsio
