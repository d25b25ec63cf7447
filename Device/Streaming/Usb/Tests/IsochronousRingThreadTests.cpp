// The ring on real threads: completions on the dispatch thread against the real clock while the
// test thread starts, stops (forced and not) and changes the rate, a hundred times.
#include "Device/Streaming/Usb/Tests/IsochronousRingFixture.h"

#include "Platform/Base/Clock.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Platform::Usb;
namespace Clock = Platform::Clock;
using Platform::Kernel::ExecutionMode;

struct Counters {
  std::atomic<ULONG> renderRequests{0};
  std::atomic<ULONG> renderDone{0};
  std::atomic<ULONG> captures{0};
  std::atomic<ULONG> errors{0};
  std::atomic<ULONG> raises{0};
};

void CountRenderRequest(PVOID context, ULONG, ULONG, ULONG, PVOID*, ULONG, ULONG, ULONG) {
  static_cast<Counters*>(context)->renderRequests++;
}
void CountRenderDone(PVOID context, ULONG, ULONG, ULONG, PVOID) { static_cast<Counters*>(context)->renderDone++; }
void CountCapture(PVOID context, ULONG, ULONG, ULONG, PVOID, ULONG, ULONG, LONGLONG) {
  static_cast<Counters*>(context)->captures++;
}
void CountError(PVOID context) { static_cast<Counters*>(context)->errors++; }
void CountRaise(PVOID context, LONGLONG) { static_cast<Counters*>(context)->raises++; }

void SleepMs(LONGLONG ms) {
  LARGE_INTEGER interval{.QuadPart = -ms * Clock::TicksPerMillisecond};
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

TEST_F(RingTest, StartsStopsAndRateChangesRaceCompletionsCleanlyOnRealThreads) {
  OpenKestrel(48000);
  Platform::Kernel::StopExecution();
  Clock::UseRealTime();
  Platform::Kernel::StartExecution(ExecutionMode::Threaded);

  Counters counters;
  StreamCallbacks callbacks{CountRenderRequest, CountRenderDone, &counters, CountCapture, &counters,
                            CountError,         &counters,       CountRaise, &counters};
  const ULONG rates[] = {44100, 96000, 48000, 192000};
  // Counted, not timed: a slow machine runs the same starts, rate changes and stops.
  constexpr ULONG Cycles = 100;
  ULONG starts = 0;
  for (ULONG i = 0; i < Cycles; ++i) {
    starts += NT_SUCCESS(ring->RegisterCallbacksAndStart(callbacks, i % 5 == 0 ? 25 : 0)) ? 1 : 0;
    SleepMs(5 + (i * 37) % 60);
    // A rate change while the ring streams: a class request paced by the master's completions,
    // and a device clock that no longer matches what the ring expects.
    if (i % 3 == 0) usb->SetSampleRate(rates[i % 4], false);
    SleepMs((i * 13) % 20);
    ring->StopStreaming(i % 2 == 0);
  }

  Platform::Kernel::StopExecution();
  Clock::UseVirtualTime(Clock::Now());
  Platform::Kernel::StartExecution(ExecutionMode::Pumped);
  // How many starts go out in time, and how many completions each stream gets, is the machine's
  // speed: that the streams ran at all is what holds.
  EXPECT_GT(starts, 0u);
  EXPECT_GT(counters.captures.load(), 0u);
  EXPECT_GT(counters.renderDone.load(), 0u);
  EXPECT_FALSE(usb->IsStreaming());
  EXPECT_EQ(controller->PendingRequestCount(), 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(TransferObjectTag).blocks, 0u);
}

}  // namespace
