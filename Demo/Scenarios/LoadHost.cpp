#include "Demo/Scenarios/LoadHost.h"

#include <algorithm>

namespace Load {

namespace {

// The device's ramp on every channel, 24 bits: frame f holds 16 f + c on channel c.
constexpr ULONG RampMask = 0xFFFFFF;
constexpr ULONG RampStep = 16;

// The host's input half against the ramp (with host.lock held). The first half holds silence before
// the device's first samples; from the ramp's first frame on each frame continues it, and a frame
// that does not is counted and taken as the ramp's new place.
void CheckInputs(LONG index) {
  const std::vector<const LONG*>& inputs = host.inputs[index];
  if (inputs.size() != static_cast<size_t>(AsioInputs)) return;
  for (LONG f = 0; f < AsioFrames; ++f) {
    const auto sample = [&](ULONG c) { return static_cast<ULONG>(inputs[c][f]) >> 8; };
    // Channel 1 of the ramp is never 0.
    if (host.inputFrames == 0 && sample(1) == 0) continue;
    if (host.inputFrames == 0) host.nextRamp = sample(0);
    bool follows = true;
    for (ULONG c = 0; c < static_cast<ULONG>(AsioInputs); ++c) {
      follows = follows && sample(c) == ((host.nextRamp + c) & RampMask) && (inputs[c][f] & 0xFF) == 0;
    }
    if (!follows) {
      ++host.inputBreaks;
      host.nextRamp = sample(0);
    }
    host.nextRamp = (host.nextRamp + RampStep) & RampMask;
    ++host.inputFrames;
  }
}

void BufferSwitch(LONG index, ASIOBool) {
  for (size_t c = 0; c < host.outputs[index].size(); ++c) {
    std::fill(host.outputs[index][c], host.outputs[index][c] + AsioFrames, HostMark(static_cast<ULONG>(c)));
  }
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  host.driver->getSamplePosition(&position, &stamp);
  const ULONGLONG at = (static_cast<ULONGLONG>(position.hi) << 32) | position.lo;
  std::lock_guard guard(host.lock);
  if (host.switches != 0 && (at != host.lastPosition + AsioFrames || index != static_cast<LONG>(host.switches % 2))) {
    ++host.outOfStep;
  }
  CheckInputs(index);
  host.lastPosition = at;
  ++host.switches;
  ++host.total;
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool direct) {
  BufferSwitch(index, direct);
  return time;
}

void SampleRateDidChange(ASIOSampleRate rate) {
  std::lock_guard guard(host.lock);
  host.rates.push_back(rate);
}

LONG AsioMessage(LONG selector, LONG value, void*, double*) {
  if (selector == kAsioSelectorSupported) return value == kAsioResetRequest ? 1 : 0;
  if (selector < kAsioResetRequest || selector > kAsioLatenciesChanged) return 0;
  std::lock_guard guard(host.lock);
  host.requests.push_back(selector);
  if (selector != kAsioResetRequest) return 0;
  ++host.resets;
  return 1;
}

}  // namespace

HostRecord host;
ASIOCallbacks HostCallbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

ULONGLONG HostSwitches() {
  std::lock_guard guard(host.lock);
  return host.total;
}

ULONGLONG HostResets() {
  std::lock_guard guard(host.lock);
  return host.resets;
}

}  // namespace Load
