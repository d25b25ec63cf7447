// The device-control library stand-in's scenario file ($LINKBAY_SCENARIO): ParseScenario of the
// bytes as the file's text. A text it accepts gives a scenario within the documented limits, and one
// it rejects leaves the record as it was and says why.
#include "Fuzz/FuzzCheck.h"
#include "Platform/Linkbay/Scenario.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IndicesBelow(const std::vector<ULONG>& indices, ULONG devices) {
  for (ULONG index : indices) {
    if (index >= devices) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Linkbay::Scenario scenario;
  scenario.devices = 99;
  std::string reason;
  if (!Linkbay::ParseScenario(text, scenario, reason)) {
    FUZZ_CHECK(scenario.devices == 99, "a rejected file changed the scenario (%u devices)", scenario.devices);
    FUZZ_CHECK(!reason.empty(), "a rejected file without a reason");
    return 0;
  }
  FUZZ_CHECK(scenario.devices <= Linkbay::MaxScenarioDevices, "%u devices", scenario.devices);
  FUZZ_CHECK(scenario.remoteDevices <= Linkbay::MaxScenarioDevices, "%u remote devices", scenario.remoteDevices);
  FUZZ_CHECK(IndicesBelow(scenario.unplugged, scenario.devices) && IndicesBelow(scenario.clockLost, scenario.devices),
             "a device index at or past %u devices", scenario.devices);
  FUZZ_CHECK(scenario.findDevicesAnswer <= 0, "findDevices answers %d", scenario.findDevicesAnswer);
  FUZZ_CHECK(scenario.slowConnectedMs <= 60000, "slowIsDeviceConnectedMs %u", scenario.slowConnectedMs);
  FUZZ_CHECK(!scenario.bufferSizes || Linkbay::IsBufferSizeList(*scenario.bufferSizes), "buffer sizes out of bounds");
  FUZZ_CHECK(scenario.rates.empty() ? !scenario.lockedRate : Linkbay::IsRateList(scenario.rates, scenario.lockedRate),
             "%zu rates out of bounds", scenario.rates.size());
  FUZZ_CHECK(scenario.clockSources.size() <= Linkbay::MaxClockSources, "%zu clock sources", scenario.clockSources.size());
  return 0;
}
