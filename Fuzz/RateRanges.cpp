// The clock answers the driver reads: a clock source's RANGE reply through ExpandRateRanges, and
// through its callers: the engine's device rate list and external clock, and the USB layer's view
// of the streamer configurations, on a simulated Kestrel whose clock answers the input's bytes.
//
// Input: a byte n, then n % 3 bytes of the clock validity answer; a byte m, then m % 6 bytes of
// the sampling frequency answer; the rest is the RANGE answer.
#include "Demo/Machine/UsbLayerOnBus.h"
#include "Demo/Views/ConfigurationView.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Engine/Testing/KestrelEngineOwner.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"
#include "Device/Streaming/Usb/SampleRateRanges.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace Platform::Usb;

// Class, interface-recipient, device-to-host request type, so the rules below match only the clock
// source's GET requests.
constexpr UCHAR ClassInterfaceIn = 0xA1;

// The three canned replies the simulated clock gives, each as raw bytes exactly as long as the
// input allowed.
struct Answers {
  std::vector<UCHAR> validity;
  std::vector<UCHAR> frequency;
  std::vector<UCHAR> range;
};

// Each length byte is reduced by its modulus and clamped to what remains, so short input never
// reads past the span. For example, {5, a, b, c, d} gives validity {a, b} (5 % 3 = 2), then 'c' is
// frequency's length byte: c % 6 is clamped to the one byte left, so frequency is {d} or empty
// when c % 6 is 0, and range is empty. Empty input yields three empty vectors.
Answers Split(std::span<const uint8_t> input) {
  Answers answers;
  const auto take = [&](size_t modulus) {
    if (input.empty()) return std::vector<UCHAR>{};
    size_t n = std::min<size_t>(input[0] % modulus, input.size() - 1);
    std::vector<UCHAR> bytes(input.begin() + 1, input.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    input = input.subspan(1 + n);
    return bytes;
  };
  answers.validity = take(3);
  answers.frequency = take(6);
  answers.range.assign(input.begin(), input.end());
  return answers;
}

// Whether `rate` is one that subrange `s` of the reply lists.
bool SubrangeLists(const std::vector<UCHAR>& reply, ULONG s, ULONG rate) {
  // The reply is a 2-byte count followed by 12-byte triples (minimum, maximum, resolution),
  // little-endian; callers pass only s below the number of triples the bytes hold.
  const UCHAR* subrange = reply.data() + 2 + 12 * s;
  const ULONGLONG minimum = ReadLittleEndian32(subrange);
  const ULONGLONG maximum = ReadLittleEndian32(subrange + 4);
  const ULONGLONG resolution = ReadLittleEndian32(subrange + 8);
  if (rate < minimum || rate > maximum) return false;
  // The minimum counts as listed even with a zero resolution. For example, with 44100..48000 step
  // 3900, 48000 is listed but 46000 is not.
  return rate == minimum || (resolution != 0 && (rate - minimum) % resolution == 0);
}

// ExpandRateRanges alone: bounded, the same rates whatever room it is given, and only rates that a
// subrange inside the reply lists.
void CheckExpansion(const std::vector<UCHAR>& reply) {
  const auto bytes = static_cast<ULONG>(reply.size());
  const ULONG counted = ExpandRateRanges(reply.data(), bytes, nullptr, 0);
  FUZZ_CHECK(counted <= MaximumRangeRates, "%u rates counted, more than %u", counted, MaximumRangeRates);
  // One slot beyond the maximum, so an expansion that overruns its bound shows up as written
  // differing from counted.
  ULONG rates[MaximumRangeRates + 1] = {};
  const ULONG written = ExpandRateRanges(reply.data(), bytes, rates, MaximumRangeRates + 1);
  FUZZ_CHECK(written == counted, "%u rates written, %u counted", written, counted);
  const ULONG claimed = bytes >= 2 ? ReadLittleEndian16(reply.data()) : 0;
  // Subranges actually present, not just claimed: a count of 5 over 26 bytes gives (26 - 2) / 12 =
  // 2.
  const ULONG present = bytes >= 2 ? std::min(claimed, (bytes - 2) / 12) : 0;
  for (ULONG i = 0; i < written; ++i) {
    FUZZ_CHECK(IsPlausibleSampleRate(rates[i]), "rate %u of %u is %u", i, written, rates[i]);
    bool listed = false;
    for (ULONG s = 0; s < present && !listed; ++s) listed = SubrangeLists(reply, s, rates[i]);
    FUZZ_CHECK(listed, "rate %u (%u) is in no subrange the reply holds", i, rates[i]);
  }
  // Every smaller room must give exactly the first room rates of the full expansion; room stays
  // below written, so it fits the smaller array.
  for (ULONG room = 0; room < written; ++room) {
    ULONG fewer[MaximumRangeRates] = {};
    const ULONG cut = ExpandRateRanges(reply.data(), bytes, fewer, room);
    FUZZ_CHECK(cut == room && std::equal(fewer, fewer + cut, rates), "with room for %u the rates differ", room);
  }
}

FaultRule Answer(USHORT control, UCHAR request, std::vector<UCHAR> bytes) {
  return {.kind = RequestKind::Control, .requestType = ClassInterfaceIn, .request = request, .value = control,
          .action = FaultAction::Replace, .answer = std::move(bytes), .times = 0};
}

void AskTheDevice(const Answers& answers) {
  const DeviceDefinition kestrel = MakeDevice(DeviceVariant::Kestrel);
  UsbLayerOnBus onBus(kestrel);
  KsDeviceContext* context = onBus.Context();
  FUZZ_CHECK(context != nullptr, "the Kestrel was not added (0x%08X)", static_cast<ULONG>(onBus.AddStatus()));
  // The rules replace the device's own replies to validity CUR, frequency CUR and frequency RANGE.
  onBus.Device().AddFault(Answer(ClockSourceValidControl, AudioRequestCur, answers.validity));
  onBus.Device().AddFault(Answer(ClockSourceFrequencyControl, AudioRequestCur, answers.frequency));
  onBus.Device().AddFault(Answer(ClockSourceFrequencyControl, AudioRequestRange, answers.range));

  KestrelEngineOwner owner;
  {
    StreamingEngine engine(*context, owner, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KestrelUsb");
    engine.SelectConfigurationIndex(0xFFFFFFFF);
    // The rate list, external clock and configuration view are only exercised once Open succeeds.
    if (NT_SUCCESS(engine.Open(StreamingEngine::ProductTypeKestrel, 10, KestrelAudioControlInterface))) {
      ULONG* rates = nullptr;
      ULONG count = 0;
      engine.BuildDeviceRateList(&rates, &count);
      std::vector<UCHAR> reply = answers.range;
      // The engine reads at most DeviceRateReplyBytes, so the expected count comes from the reply
      // cut to that length, and fewer than 2 bytes lists nothing.
      reply.resize(std::min<size_t>(reply.size(), StreamingEngine::DeviceRateReplyBytes));
      const ULONG expected = reply.size() >= 2 ? ExpandRateRanges(reply.data(), static_cast<ULONG>(reply.size()),
                                                                  nullptr, 0)
                                               : 0;
      FUZZ_CHECK(count == expected && (rates == nullptr) == (count == 0),
                 "the engine listed %u rates, the reply holds %u", count, expected);
      // The engine's list is a pool block under its own tag, freed here so the leftover check
      // passes.
      if (rates != nullptr) ExFreePoolWithTag(rates, StreamingEngine::RateListTag);
      BOOLEAN locked = FALSE;
      ULONG rate = 0;
      engine.GetExternalClock(&locked, &rate);
      ViewStreamerConfigurations(engine.Usb(), 0);
    }
    // Stop runs whether or not Open succeeded, and the engine's scope closes before the owner it
    // refers to.
    engine.Stop(STOP_REASON_PNP_STOP);
  }
}

}  // namespace

// The kernel is started once per process; each input reuses it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Answers answers = Split(std::span(data, size));
  CheckExpansion(answers.range);
  AskTheDevice(answers);
  // Runs after the engine and bus have gone out of scope, so anything they still hold counts as
  // left over.
  Fuzz::ExpectNothingLeft();
  return 0;
}
