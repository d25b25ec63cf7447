#include "Device/QvFramework/System/PerformanceStopwatch.h"

#include "Platform/Win32/Objects/Time.h"

namespace Qv {
namespace {

constexpr LONGLONG MicrosecondsPerSecond = 1'000'000;

// counter x 1,000,000 / frequency without forming the product, which overflows 64 bits once the
// counter passes about ten days at 10 MHz.
LONGLONG CounterMicroseconds(LONGLONG frequency) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart / frequency * MicrosecondsPerSecond +
         counter.QuadPart % frequency * MicrosecondsPerSecond / frequency;
}

// The counter's frequency and the reading of the first call. A local static, so first calls on
// several threads wait for one initialisation instead of reading a half-set frequency.
struct MicrosecondClock {
  LONGLONG frequency;
  LONGLONG base;
};

const MicrosecondClock& GetClock() {
  static const MicrosecondClock clock = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return MicrosecondClock{value.QuadPart, CounterMicroseconds(value.QuadPart)};
  }();
  return clock;
}

}  // namespace

LONGLONG GetMicroseconds() {
  const MicrosecondClock& clock = GetClock();
  return CounterMicroseconds(clock.frequency) - clock.base;
}

void PerformanceStopwatch::Start() {
  m_start = GetMicroseconds();
  m_running = true;
}

void PerformanceStopwatch::Stop() {
  m_stop = GetMicroseconds();
  m_running = false;
}

LONGLONG PerformanceStopwatch::GetElapsedMicroseconds() const {
  return (m_running ? GetMicroseconds() : m_stop) - m_start;
}

}  // namespace Qv
