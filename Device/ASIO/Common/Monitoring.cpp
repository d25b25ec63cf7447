/*
 * Turns a host's input-monitor record into left and right gains in dB, splitting the gain between
 * the sides by a constant-power pan.
 */
#include "Device/ASIO/Common/Monitoring.h"

#include <algorithm>
#include <cmath>

namespace KestrelAsio {

MonitorGains MonitorGainsOf(const ASIOInputMonitor& monitor) {
  if (monitor.state != ASIOTrue) return {MonitorOffDb, MonitorOffDb};
  constexpr double HalfPi = 1.5707963267948966;
  constexpr double Unity = 536870912.0;  // 2^29
  // Pan 0 gives angle 0, so the right side is log10 of sin 0, minus infinity, and at gain 2^29 the
  // left is 0 dB.
  const double angle = std::max<LONG>(monitor.pan, 0) / 2147483647.0 * HalfPi;
  const double linear = std::max<LONG>(monitor.gain, 0) / Unity;
  return {20.0 * std::log10(std::cos(angle) * linear), 20.0 * std::log10(std::sin(angle) * linear)};
}

}  // namespace KestrelAsio
