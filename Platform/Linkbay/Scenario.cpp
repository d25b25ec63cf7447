#include "Platform/Linkbay/Scenario.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

namespace Linkbay {

namespace {

using Json = nlohmann::json;

constexpr size_t MaxShownValue = 40;

// Reads the members of one object; the first member at fault stops the reading and is named.
class MemberReader {
 public:
  MemberReader(const Json& object, std::string prefix, std::string& reason)
      : m_object(object), m_prefix(std::move(prefix)), m_reason(reason) {}

  // An unsigned member within [0, limit], or the default when absent.
  bool Count(const char* name, ULONG limit, ULONG& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    if (!found->is_number_unsigned() || found->get<unsigned long long>() > limit) {
      return Fault(name, "a whole number from 0 to " + std::to_string(limit));
    }
    out = static_cast<ULONG>(found->get<unsigned long long>());
    return true;
  }

  bool Flag(const char* name, bool& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    if (!found->is_boolean()) return Fault(name, "true or false");
    out = found->get<bool>();
    return true;
  }

  // A list of device indices below `devices`.
  bool Indices(const char* name, ULONG devices, std::vector<ULONG>& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    const std::string wanted = "a list of device indices below " + std::to_string(devices);
    if (!found->is_array()) return Fault(name, wanted);
    for (const Json& index : *found) {
      if (!index.is_number_unsigned() || index.get<unsigned long long>() >= devices) return Fault(name, wanted);
      out.push_back(static_cast<ULONG>(index.get<unsigned long long>()));
    }
    return true;
  }

  // A whole number from LONG's least value to 0.
  bool Answer(const char* name, LONG& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    if (!found->is_number_integer() || found->get<long long>() > 0 ||
        found->get<long long>() < std::numeric_limits<LONG>::min()) {
      return Fault(name, "a whole number from " + std::to_string(std::numeric_limits<LONG>::min()) + " to 0");
    }
    out = static_cast<LONG>(found->get<long long>());
    return true;
  }

  bool Fault(const char* name, const std::string& wanted) {
    // The value as the file has it, cut short: the file may hold anything.
    std::string value = m_object.at(name).dump();
    if (value.size() > MaxShownValue) value = value.substr(0, MaxShownValue) + "...";
    m_reason = "member \"" + m_prefix + name + "\" is " + value + ", not " + wanted;
    return false;
  }

 private:
  const Json& m_object;
  const std::string m_prefix;
  std::string& m_reason;
};

bool ReadFailures(const Json& object, Scenario& scenario, std::string& reason) {
  const auto found = object.find("failures");
  if (found == object.end()) return true;
  if (!found->is_object()) return MemberReader(object, "", reason).Fault("failures", "an object");
  MemberReader failures(*found, "failures.", reason);
  return failures.Flag("refuseConnect", scenario.refuseConnect) &&
         failures.Flag("dropConnectionOnUnplug", scenario.dropOnUnplug) &&
         failures.Count("minus11", std::numeric_limits<ULONG>::max(), scenario.connectionCheckValue) &&
         failures.Count("slowIsDeviceConnectedMs", 60000, scenario.slowConnectedMs) &&
         failures.Answer("findDevices", scenario.findDevicesAnswer);
}

}  // namespace

bool ParseScenario(std::string_view text, Scenario& out, std::string& reason) {
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // Not only syntax: a number beyond a double's range is refused while parsing too.
    reason = error.what();
    return false;
  }
  if (!document.is_object()) {
    reason = "the file holds " + std::string(document.type_name()) + ", not an object";
    return false;
  }
  Scenario scenario;
  MemberReader members(document, "", reason);
  if (!members.Count("devices", MaxScenarioDevices, scenario.devices) ||
      !members.Flag("supervised", scenario.supervised) ||
      !members.Indices("unplugged", scenario.devices, scenario.unplugged) ||
      !members.Indices("clockLost", scenario.devices, scenario.clockLost) ||
      !members.Count("remoteDevices", MaxScenarioDevices, scenario.remoteDevices) ||
      !members.Count("remoteSerial", std::numeric_limits<ULONG>::max(), scenario.remoteSerial) ||
      !ReadFailures(document, scenario, reason)) {
    return false;
  }
  out = std::move(scenario);
  return true;
}

}  // namespace Linkbay
