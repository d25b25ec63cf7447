// The device's answers about its clock, as KestrelUsb asks for the external clock: GET CUR of the
// clock source's validity and then its sampling frequency, both answered with bytes of the input
// (the first byte of each part is its length, 0-5) through the simulated bus to
// UsbDevice::GetClockState. The clock is valid only when the validity answer holds a byte that is
// not 0; a rate is taken only from a frequency answer of all four bytes; nothing else changes it.
#include "Demo/Machine/UsbLayerOnBus.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace Platform::Usb;

constexpr UCHAR ClassInterfaceIn = 0xA1;
constexpr ULONG Untouched = 0xDEADBEEF;

// Part `at` of the input: a length byte (0-5) and that many bytes.
std::vector<UCHAR> AnswerAt(const uint8_t* data, size_t size, size_t& at) {
  if (at >= size) return {};
  size_t length = data[at++] % 6;
  if (length > size - at) length = size - at;
  std::vector<UCHAR> answer(data + at, data + at + length);
  at += length;
  return answer;
}

void Ask(UsbLayerOnBus& onBus, const std::vector<UCHAR>& validity, const std::vector<UCHAR>& frequency) {
  UsbDevice usb(*onBus.Context());
  StreamingSetup setup{24, {}, 0, 0};
  if (NT_SUCCESS(usb.Initialize(0, setup, KestrelAudioControlInterface, false))) {
    onBus.Device().AddFault({.kind = RequestKind::Control, .requestType = ClassInterfaceIn,
                             .value = ClockSourceValidControl, .action = FaultAction::Replace, .answer = validity});
    onBus.Device().AddFault({.kind = RequestKind::Control, .requestType = ClassInterfaceIn,
                             .value = ClockSourceFrequencyControl, .action = FaultAction::Replace, .answer = frequency});
    BOOLEAN valid = 2;
    ULONG rate = Untouched;
    const auto index = static_cast<USHORT>(KestrelClockSourceId << 8 | KestrelAudioControlInterface);
    FUZZ_CHECK(NT_SUCCESS(usb.GetClockState(index, &valid, &rate)), "an answered clock query failed");
    // The bus cuts an answer to the length asked: one byte of validity, four of frequency.
    const bool expectedValid = !validity.empty() && validity[0] != 0;
    FUZZ_CHECK(valid == (expectedValid ? TRUE : FALSE), "validity answer of %zu bytes read as %u", validity.size(),
               valid);
    const ULONG expectedRate =
        expectedValid && frequency.size() >= 4 ? ReadLittleEndian32(frequency.data()) : Untouched;
    FUZZ_CHECK(rate == expectedRate, "frequency answer of %zu bytes read as %u, not %u", frequency.size(), rate,
               expectedRate);
  }
  usb.Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const std::vector<UCHAR> validity = AnswerAt(data, size, at);
  const std::vector<UCHAR> frequency = AnswerAt(data, size, at);
  {
    UsbLayerOnBus onBus(MakeDevice(DeviceVariant::Kestrel));
    if (onBus.Context() != nullptr) Ask(onBus, validity, frequency);
  }
  Fuzz::ExpectNothingLeft();
  return 0;
}
