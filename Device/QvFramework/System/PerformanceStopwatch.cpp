#include "Device/QvFramework/System/PerformanceStopwatch.h"

#include "Platform/Win32/Time.h"

namespace Qv {
namespace {

constexpr LONGLONG MicrosecondsPerSecond = 1'000'000;

bool frequencyKnown = false;
LONGLONG frequency = 0;
LONGLONG base = 0;

// counter x 1,000,000 / frequency without forming the product, which overflows 64 bits once the
// counter passes about ten days at 10 MHz.
LONGLONG CounterMicroseconds() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart / frequency * MicrosecondsPerSecond +
         counter.QuadPart % frequency * MicrosecondsPerSecond / frequency;
}

}  // namespace

LONGLONG GetMicroseconds() {
  if (!frequencyKnown) {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    frequency = value.QuadPart;
    frequencyKnown = true;
    base = CounterMicroseconds();
  }
  return CounterMicroseconds() - base;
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
