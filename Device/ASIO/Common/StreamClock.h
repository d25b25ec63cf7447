// The sample position and time stamp each buffer switch reports, as ASIO hosts read them: the first
// switch after start reports position 0 with the time the stream started delivering (the counter's
// at that switch), each next one the frames served before it, with the count's high half in `hi`.
// Time stamps are interpolated from the position and the rate from an anchor (a position and the
// performance counter's time of it), so
// switches that come within one tick of a coarse clock still get distinct, rising stamps; the anchor
// moves to the counter's time when that departs from the interpolation by more than the slack (the
// device's clock drifts from the counter's, the rate changed).
//
// Threads: the switch thread advances, any thread reads; a reading is one position and its stamp,
// never halves of two.
#pragma once

#include <mutex>

#include "Platform/Asio/Asio.h"

namespace KestrelAsio {

class StreamClock {
 public:
  struct Reading {
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
  };

  // A new stream whose first switch reports `firstFrame` (0 for a driver's stream).
  void Start(ULONGLONG firstFrame);
  // The switch of the next buffer, `frames` long, seen at `nowNs` with the stream at `rate`: its
  // position and stamp, which Last answers from now on.
  Reading Advance(ULONG frames, double rate, ULONGLONG nowNs);
  // The last switch's reading; zeros before the first switch of a stream.
  Reading Last() const;

  // How far the counter may lie from the interpolation before the anchor moves: the device's
  // events come on 1-ms frames, a whole buffer late at worst.
  static ULONGLONG SlackNs(ULONG frames, double rate);

 private:
  mutable std::mutex lock_;
  ULONGLONG next_ = 0;  // position of the next switch
  ULONGLONG anchorPosition_ = 0;
  ULONGLONG anchorNs_ = 0;
  double anchorRate_ = 0;
  ULONGLONG lastNs_ = 0;
  bool served_ = false;
  Reading last_{};
};

// The performance counter's time in nanoseconds.
ULONGLONG CounterNanoseconds();

}  // namespace KestrelAsio
