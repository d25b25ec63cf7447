#include "Platform/Linkbay/Scenario.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace Linkbay {

namespace {

using Json = nlohmann::json;

// An unsigned member within [0, limit], or the default when absent.
bool ReadCount(const Json& object, const char* name, ULONG limit, ULONG& out) {
  const auto found = object.find(name);
  if (found == object.end()) return true;
  if (!found->is_number_unsigned() || found->get<unsigned long long>() > limit) return false;
  out = static_cast<ULONG>(found->get<unsigned long long>());
  return true;
}

bool ReadFlag(const Json& object, const char* name, bool& out) {
  const auto found = object.find(name);
  if (found == object.end()) return true;
  if (!found->is_boolean()) return false;
  out = found->get<bool>();
  return true;
}

// A list of device indices below `devices`.
bool ReadIndices(const Json& object, const char* name, ULONG devices, std::vector<ULONG>& out) {
  const auto found = object.find(name);
  if (found == object.end()) return true;
  if (!found->is_array()) return false;
  for (const Json& index : *found) {
    if (!index.is_number_unsigned() || index.get<unsigned long long>() >= devices) return false;
    out.push_back(static_cast<ULONG>(index.get<unsigned long long>()));
  }
  return true;
}

bool ReadFailures(const Json& object, Scenario& scenario) {
  const auto found = object.find("failures");
  if (found == object.end()) return true;
  if (!found->is_object()) return false;
  const Json& failures = *found;
  if (!ReadFlag(failures, "refuseConnect", scenario.refuseConnect) ||
      !ReadCount(failures, "minus11", std::numeric_limits<ULONG>::max(), scenario.minus11) ||
      !ReadCount(failures, "slowIsDeviceConnectedMs", 60000, scenario.slowConnectedMs)) {
    return false;
  }
  const auto answer = failures.find("findDevices");
  if (answer == failures.end()) return true;
  if (!answer->is_number_integer() || answer->get<long long>() > 0 ||
      answer->get<long long>() < std::numeric_limits<LONG>::min()) {
    return false;
  }
  scenario.findDevicesAnswer = static_cast<LONG>(answer->get<long long>());
  return true;
}

}  // namespace

bool ParseScenario(std::string_view text, Scenario& out) {
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  Scenario scenario;
  if (!ReadCount(document, "devices", MaxScenarioDevices, scenario.devices) ||
      !ReadFlag(document, "supervised", scenario.supervised) ||
      !ReadIndices(document, "unplugged", scenario.devices, scenario.unplugged) ||
      !ReadIndices(document, "clockLost", scenario.devices, scenario.clockLost) ||
      !ReadCount(document, "remoteDevices", MaxScenarioDevices, scenario.remoteDevices) ||
      !ReadCount(document, "remoteSerial", std::numeric_limits<ULONG>::max(), scenario.remoteSerial) ||
      !ReadFailures(document, scenario)) {
    return false;
  }
  out = std::move(scenario);
  return true;
}

}  // namespace Linkbay
