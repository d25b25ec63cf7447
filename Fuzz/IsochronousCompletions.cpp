// What the isochronous ring takes from the host controller: the ring streams on a simulated Kestrel
// while the input decides, step by step, how the packets of the capture, feedback and render
// endpoints complete: failed with a status, lost, shortened to a length, or answering bytes of its
// own (feedback values, capture data), and how long the bus runs in between. The first byte picks
// the rate and whether explicit feedback is in use. Like the engine, the run restarts the ring
// after each error it reports. No capture call may report more samples than its pipe's buffer
// holds, and once the ring stops and the device goes, no pool block is held and nothing is left
// scheduled.
#include "Demo/Machine/UsbLayerOnBus.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Usb/IsochronousRing.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace Platform::Usb;

constexpr ULONG Rates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr UCHAR Endpoints[] = {KestrelCaptureEndpoint, KestrelFeedbackEndpoint, KestrelRenderEndpoint};
constexpr USBD_STATUS Statuses[] = {USBD_STATUS_XACT_ERROR, USBD_STATUS_BAD_START_FRAME, USBD_STATUS_DEV_NOT_RESPONDING,
                                    USBD_STATUS_BABBLE_DETECTED, USBD_STATUS_DATA_OVERRUN, USBD_STATUS_NOT_ACCESSED,
                                    USBD_STATUS_ISO_NOT_ACCESSED_BY_HW, USBD_STATUS_ISO_TD_ERROR, USBD_STATUS_CANCELED,
                                    USBD_STATUS_DEVICE_GONE};
// The most samples of one capture call: the most frames of a transfer at the highest rate, with
// the packets' room to spare.
constexpr ULONG MaxCaptureSamples = IsochronousRing::MaxSlotFrames * (192000 / 1000 + 8) * 8;
// Bus time of one step at most, and of the whole input, so that a run stays short.
constexpr ULONG MaxStepMs = 16;
constexpr ULONG MaxSteps = 64;

// Reads the input a byte at a time; past its end every byte reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  UCHAR Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct Run {
  ULONG errors = 0;
};

void OnRenderRequest(PVOID, ULONG, ULONG, ULONG, PVOID*, ULONG, ULONG, ULONG) {}
void OnRenderDone(PVOID, ULONG, ULONG, ULONG, PVOID) {}
void OnCapture(PVOID, ULONG, ULONG samples, ULONG, PVOID, ULONG, ULONG, LONGLONG) {
  FUZZ_CHECK(samples <= MaxCaptureSamples, "a capture call of %u samples", samples);
}
void OnError(PVOID context) { static_cast<Run*>(context)->errors++; }
void OnRaise(PVOID, LONGLONG delay) { FUZZ_CHECK(delay >= 0, "the callback delay raised to %lld", static_cast<long long>(delay)); }

FaultRule RuleFrom(Input& input) {
  FaultRule rule;
  const UCHAR endpoint = Endpoints[input.Byte() % std::size(Endpoints)];
  rule.kind = endpoint & 0x80 ? RequestKind::IsochronousIn : RequestKind::IsochronousOut;
  rule.endpoint = endpoint;
  const UCHAR action = input.Byte();
  rule.skip = input.Byte() % 8;
  rule.times = 1 + input.Byte() % 16;
  switch (action % 4) {
    case 0:
      rule.action = FaultAction::Fail;
      rule.status = Statuses[input.Byte() % std::size(Statuses)];
      break;
    case 1:
      rule.action = FaultAction::Drop;
      break;
    case 2:
      rule.action = FaultAction::Shorten;
      rule.bytes = input.Byte() * 4u + input.Byte() % 4;
      break;
    case 3:
      rule.action = FaultAction::Replace;
      for (UCHAR n = input.Byte() % 8; n > 0; --n) rule.answer.push_back(input.Byte());
      break;
  }
  return rule;
}

void Stream(UsbLayerOnBus& onBus, Input& input, ULONG rate, bool feedback) {
  UsbDevice usb(*onBus.Context());
  StreamingSetup setup{24, {}, feedback ? 1u : 0u, 0};
  setup.AlternateSettings[KestrelRenderInterface] = 1;
  setup.AlternateSettings[KestrelCaptureInterface] = 1;
  if (NT_SUCCESS(usb.Initialize(0, setup, KestrelAudioControlInterface, false)) &&
      NT_SUCCESS(usb.SetSampleRate(rate, true))) {
    IsochronousRing ring(usb);
    Run run;
    const StreamCallbacks callbacks{OnRenderRequest, OnRenderDone, nullptr, OnCapture, nullptr,
                                    OnError,         &run,         OnRaise, nullptr};
    FUZZ_CHECK(ring.RegisterCallbacksAndStart(callbacks, 0) == STATUS_SUCCESS, "the ring does not start at %u Hz",
               rate);
    for (ULONG step = 0; step < MaxSteps && !input.Empty(); ++step) {
      onBus.Device().AddFault(RuleFrom(input));
      for (ULONG ms = input.Byte() % MaxStepMs; ms > 0; --ms) {
        Platform::Kernel::AdvanceTimeMs(1);
        if (run.errors == 0) continue;
        run.errors = 0;
        ring.StopStreaming(false);
        ring.RegisterCallbacksAndStart(callbacks, 0);
      }
    }
    ring.StopStreaming(false);
    Platform::Kernel::RunPending();
  }
  usb.Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input input(data, size);
  const UCHAR choice = input.Byte();
  {
    UsbLayerOnBus onBus(MakeDevice(DeviceVariant::Kestrel));
    if (onBus.Context() != nullptr) Stream(onBus, input, Rates[choice % std::size(Rates)], choice & 0x80);
  }
  Fuzz::ExpectNothingLeft();
  return 0;
}
