// Input monitoring as the device-control library takes it: the host's gain and pan of an
// ASIOInputMonitor record turned into the left and right gains in dB of parameter -242, and that
// parameter's 24-byte block.
#pragma once

#include <cstdint>
#include <cstddef>

#include "Platform/Asio/Asio.h"

namespace KestrelAsio {

// Device-control parameters of monitoring.
inline constexpr LONG InputMonitorParameter = -240;
inline constexpr LONG MonitorSwitchParameter = -241;
inline constexpr LONG MonitorGainParameter = -242;

// The gain of a side that is switched off.
inline constexpr double MonitorOffDb = -200.0;

// The block of parameter -242 (little-endian, as the library reads it).
struct MonitorGainBlock {
  double LeftDb;
  double RightDb;
  // The input channel's index within its device.
  uint32_t Index;
  uint32_t Reserved;
};
static_assert(sizeof(MonitorGainBlock) == 24);
static_assert(offsetof(MonitorGainBlock, Index) == 16);

struct MonitorGains {
  double leftDb;
  double rightDb;
};

// Both sides at MonitorOffDb unless `state` is on; then gain 0x20000000 is unity and pan runs from
// 0 (left) to 0x7FFFFFFF (right) on a constant-power law. A negative gain or pan is taken as 0; a
// side whose factor is 0 is minus infinity.
MonitorGains MonitorGainsOf(const ASIOInputMonitor& monitor);

}  // namespace KestrelAsio
