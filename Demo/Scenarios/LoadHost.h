// The load's ASIO host: its buffers' shape, its side of the ASIO callbacks, which the driver calls
// from its switch thread, and what they record. One host per process: the callbacks have no context
// but the record.
#pragma once

#include "Platform/Asio/Asio.h"

#include <mutex>
#include <vector>

namespace Load {

inline constexpr LONG AsioInputs = 8;
inline constexpr LONG AsioOutputs = 4;
inline constexpr LONG AsioFrames = 256;

// What the host's callbacks record.
struct HostRecord {
  std::mutex lock;
  IASIO* driver = nullptr;
  ULONGLONG total = 0;   // switches over every stretch
  ULONGLONG resets = 0;  // reset requests
  // The stretch's switches.
  ULONGLONG switches = 0;
  ULONGLONG outOfStep = 0;
  ULONGLONG lastPosition = 0;
  // The input halves, [half][channel], and the host's inputs against the device's ramp: frames from
  // its first on, those that did not continue it, and the ramp's value on channel 0 expected next.
  std::vector<const LONG*> inputs[2];
  ULONGLONG inputFrames = 0;
  ULONGLONG inputBreaks = 0;
  ULONG nextRamp = 0;
  // The output halves the host fills with its marks, [half][channel].
  std::vector<LONG*> outputs[2];
  std::vector<LONG> requests;
  std::vector<double> rates;
};

// What the callbacks record; read and reset it with its lock held.
extern HostRecord host;
// The callbacks a host gives createBuffers.
extern ASIOCallbacks HostCallbacks;

// What the host plays on output channel c: a mark no sample of the player's pattern can be.
inline LONG HostMark(ULONG channel) { return static_cast<LONG>(0x40A5A500u + (channel << 8)); }

// The switches over every stretch, and the reset requests, so far.
ULONGLONG HostSwitches();
ULONGLONG HostResets();

}  // namespace Load
