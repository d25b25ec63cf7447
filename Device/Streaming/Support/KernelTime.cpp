#include "Device/Streaming/Support/KernelTime.h"

#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Time.h"

namespace {

// (high x rate / f) << 32 + ((high x rate mod f) << 32 + low x rate) / f: splitting the counter
// at 32 bits keeps every product inside 64 bits for the frequencies a machine reports.
ULONGLONG ScaleCounter(ULONGLONG frequency, ULONGLONG counter, ULONGLONG rate) {
  ULONGLONG high = (counter >> 32) * rate;
  ULONGLONG low = (counter & 0xFFFFFFFFull) * rate;
  return ((high / frequency) << 32) + (((high % frequency) << 32) + low) / frequency;
}

constexpr KPRIORITY ClientEventIncrement = 8;

}  // namespace

ULONGLONG PerfCounterTo100ns(ULONGLONG frequency, ULONGLONG counter) {
  return ScaleCounter(frequency, counter, 10'000'000);
}

ULONGLONG PerfCounterToNanoseconds(ULONGLONG frequency, ULONGLONG counter) {
  return ScaleCounter(frequency, counter, 1'000'000'000);
}

LONGLONG PerformanceCounter100ns() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  return static_cast<LONGLONG>(
      PerfCounterTo100ns(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart)));
}

void DelayMilliseconds(ULONG ms) {
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) return;
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(ms) * TicksPerMs;
  KeDelayExecutionThread(KernelMode, TRUE, &interval);
}

void SignalEventIfSet(PRKEVENT event) {
  if (event != nullptr) KeSetEvent(event, ClientEventIncrement, FALSE);
}
