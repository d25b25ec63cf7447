// The isochronous ring on the USB layer of a plugged simulated device, with callbacks that record
// what the engine would be told and, like the engine, restart the ring after each error.
#pragma once

#include "Device/Streaming/Usb/IsochronousRing.h"
#include "Device/Streaming/Usb/Testing/UsbDeviceFixture.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Kernel/Scheduler.h"

#include <numeric>
#include <vector>

struct RingCall {
  ULONG StartFrame;
  ULONG Samples;
  ULONG ChannelPairOffset;
  ULONG Flags;
  ULONG RenderSamples;
  bool HasData;
  bool Silent;  // the first sample's bytes are zero
};

inline ULONGLONG SamplesOf(const std::vector<RingCall>& calls) {
  return std::accumulate(calls.begin(), calls.end(), ULONGLONG{0},
                         [](ULONGLONG sum, const RingCall& call) { return sum + call.Samples; });
}

class RingTest : public UsbDeviceTest {
 protected:
  // Brings the USB layer up on the plugged device as the engine opens it, at `rate`.
  void Open(const StreamingSetup& setup, ULONG rate) {
    ASSERT_EQ(usb->Initialize(0, setup, Platform::Usb::KestrelAudioControlInterface, false), STATUS_SUCCESS);
    if (rate != 0) {
      ASSERT_EQ(usb->SetSampleRate(rate, true), STATUS_SUCCESS);
    }
    ring = std::make_unique<IsochronousRing>(*usb);
  }

  void OpenKestrel(ULONG rate, bool feedback = true) {
    PlugKestrel();
    Open(SetupFor({{Platform::Usb::KestrelRenderInterface, 1}, {Platform::Usb::KestrelCaptureInterface, 1}},
                  feedback),
         rate);
  }

  NTSTATUS Start(ULONG priming = 0) {
    StreamCallbacks callbacks{OnRenderRequest, OnRenderDone, this, OnCapture, this, OnError, this, OnRaise, this};
    return ring->RegisterCallbacksAndStart(callbacks, priming);
  }

  // Runs the bus for `ms` milliseconds of virtual time; an error restarts the ring one frame later,
  // as the engine's restart work item would.
  void Run(LONGLONG ms) {
    for (LONGLONG t = 0; t < ms; ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      if (errors == handledErrors) continue;
      handledErrors = errors;
      if (!restartOnError) continue;
      ring->StopStreaming(false);
      restarts++;
      Start();
    }
  }

  void Detach() override {
    if (ring != nullptr) ring->StopStreaming(true);
    Platform::Kernel::RunPending();
    ring.reset();
    UsbDeviceTest::Detach();
  }

  // Render samples the device consumed by its clock from frame `first` up to `end` (not included).
  ULONGLONG Consumed(ULONG first, ULONG end, ULONG rate, LONG drift) {
    auto speed = Platform::Usb::UsbSpeed::High;
    return Platform::Usb::SimulatedDevice::SamplesBy(ULONGLONG{end} * 8, rate, drift, speed) -
           Platform::Usb::SimulatedDevice::SamplesBy(ULONGLONG{first} * 8, rate, drift, speed);
  }

  static void OnRenderRequest(PVOID context, ULONG startFrame, ULONG samples, ULONG pair, PVOID* buffer, ULONG, ULONG,
                              ULONG) {
    auto* test = static_cast<RingTest*>(context);
    test->renderRequests.push_back({startFrame, samples, pair, 0, 0, true, false});
    if (test->noRenderBuffer) *buffer = nullptr;
  }
  static void OnRenderDone(PVOID context, ULONG startFrame, ULONG samples, ULONG pair, PVOID) {
    static_cast<RingTest*>(context)->renderDone.push_back({startFrame, samples, pair, 0, 0, true, false});
  }
  static void OnCapture(PVOID context, ULONG startFrame, ULONG samples, ULONG pair, PVOID data, ULONG flags,
                        ULONG renderSamples, LONGLONG) {
    bool silent = data != nullptr && *static_cast<const ULONG*>(data) == 0;
    static_cast<RingTest*>(context)->captures.push_back(
        {startFrame, samples, pair, flags, renderSamples, data != nullptr, silent});
  }
  static void OnError(PVOID context) { static_cast<RingTest*>(context)->errors++; }
  // The render requests whose first frames have begun: the device takes each OUT packet as its frame
  // begins, before the transfer completes.
  std::vector<RingCall> RequestsBegun() const {
    const ULONG now = controller->CurrentFrame();
    std::vector<RingCall> begun;
    for (const RingCall& call : renderRequests) {
      if (static_cast<LONG>(call.StartFrame - now) <= 0) begun.push_back(call);
    }
    return begun;
  }

  static void OnRaise(PVOID context, LONGLONG delay) { static_cast<RingTest*>(context)->raises.push_back(delay); }

  std::unique_ptr<IsochronousRing> ring;
  std::vector<RingCall> renderRequests;
  std::vector<RingCall> renderDone;
  std::vector<RingCall> captures;
  std::vector<LONGLONG> raises;
  ULONG errors = 0;
  ULONG handledErrors = 0;
  ULONG restarts = 0;
  bool restartOnError = true;
  bool noRenderBuffer = false;  // the render request answers no buffer
};
