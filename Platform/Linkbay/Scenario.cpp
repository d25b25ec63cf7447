/*
 * Turns the text of a scenario file into a Scenario, or refuses it with one line of reason. A
 * MemberReader wraps one JSON object and the caller's reason string. Each of its readers leaves
 * the field at its default when the member is absent, stores the value when it fits, and otherwise
 * writes the reason and returns false. The reads are chained with &&, so the first fault ends the
 * whole parse. ParseScenario reads the top-level members, then the "failures" object, then the
 * per-device values, and assigns `out` only after every read has passed.
 */
#include "Platform/Linkbay/Scenario.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Linkbay {

namespace {

using Json = nlohmann::json;

// Longest dump of a member's value put in a reason; a longer value is cut to this many characters
// followed by "...".
constexpr size_t MaxShownValue = 40;

// Reads the members of one object; the first member at fault stops the reading and is named.
bool IsLong(const Json& value) {
  // True for a JSON integer inside LONG's range; serves as the all_of predicate in BufferSizes and
  // as the check in Integer.
  return value.is_number_integer() && value.get<long long>() >= std::numeric_limits<LONG>::min() &&
         value.get<long long>() <= std::numeric_limits<LONG>::max();
}

// Keeps references to the object and to the caller's reason, so both must outlive the reader. The
// prefix is put before each member name in a reason, for example "failures.".
class MemberReader {
 public:
  MemberReader(const Json& object, std::string prefix, std::string& reason)
      : m_object(object), m_prefix(std::move(prefix)), m_reason(reason) {}

  // An unsigned member within [0, limit], or the default when absent.
  bool Count(const char* name, ULONG limit, ULONG& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    // is_number_unsigned is false for negative and fractional numbers, so -1 and 2.5 are refused
    // as well as values above `limit`; with limit 60000, 60001 is refused and 60000 is kept.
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
    // is_number_integer also holds for unsigned JSON numbers, so the upper bound of 0 is what
    // refuses positive values.
    if (!found->is_number_integer() || found->get<long long>() > 0 ||
        found->get<long long>() < std::numeric_limits<LONG>::min()) {
      return Fault(name, "a whole number from " + std::to_string(std::numeric_limits<LONG>::min()) + " to 0");
    }
    out = static_cast<LONG>(found->get<long long>());
    return true;
  }

  // Any whole number a LONG holds.
  bool Integer(const char* name, std::optional<LONG>& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    if (!IsLong(*found)) return Fault(name, "a whole number of 32 bits");
    out = static_cast<LONG>(found->get<long long>());
    return true;
  }

  // [minimum, maximum, step] as IsBufferSizeList wants it.
  bool BufferSizes(const char* name, std::optional<BufferSizeList>& out) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    const char* wanted = "[minimum, maximum, step] with 1 <= minimum <= maximum <= 65536 and step -1 or above 0";
    // Only the shape and the LONG range are checked here; IsBufferSizeList then checks the order
    // of the three values and the step.
    if (!found->is_array() || found->size() != 3 || !std::all_of(found->begin(), found->end(), IsLong)) {
      return Fault(name, wanted);
    }
    const BufferSizeList list{static_cast<LONG>((*found)[0].get<long long>()),
                              static_cast<LONG>((*found)[1].get<long long>()),
                              static_cast<LONG>((*found)[2].get<long long>())};
    if (!IsBufferSizeList(list)) return Fault(name, wanted);
    out = list;
    return true;
  }

  // A list of 1 to `limit` numbers, each as `Read` takes it; false from `Read` refuses the list.
  template <class Element, class Read>
  bool List(const char* name, size_t limit, const char* wanted, std::vector<Element>& out, Read read) {
    const auto found = m_object.find(name);
    if (found == m_object.end()) return true;
    if (!found->is_array() || found->empty() || found->size() > limit) return Fault(name, wanted);
    std::vector<Element> elements;
    for (const Json& element : *found) {
      Element value{};
      if (!read(element, value)) return Fault(name, wanted);
      elements.push_back(value);
    }
    out = std::move(elements);
    return true;
  }

  // Looks the member up with at(), so callers must only report a member that is present; each call
  // site does so.
  bool Fault(const char* name, const std::string& wanted) {
    // The value as the file has it, cut short: the file may hold anything.
    std::string value = m_object.at(name).dump();
    if (value.size() > MaxShownValue) value = value.substr(0, MaxShownValue) + "...";
    // With `failures.slowIsDeviceConnectedMs` set to 70000, the reason reads: member
    // "failures.slowIsDeviceConnectedMs" is 70000, not a whole number from 0 to 60000.
    m_reason = "member \"" + m_prefix + name + "\" is " + value + ", not " + wanted;
    return false;
  }

 private:
  const Json& m_object;
  const std::string m_prefix;
  std::string& m_reason;
};

// A missing "failures" member keeps every default. A "failures" member that is not an object is
// reported under its top-level name. JSON names do not always match field names:
// "dropConnectionOnUnplug" fills dropOnUnplug and "minus11" fills connectionCheckValue.
bool ReadFailures(const Json& object, Scenario& scenario, std::string& reason) {
  const auto found = object.find("failures");
  if (found == object.end()) return true;
  if (!found->is_object()) return MemberReader(object, "", reason).Fault("failures", "an object");
  MemberReader failures(*found, "failures.", reason);
  return failures.Flag("refuseConnect", scenario.refuseConnect) &&
         failures.Flag("dropConnectionOnUnplug", scenario.dropOnUnplug) &&
         failures.Count("minus11", std::numeric_limits<ULONG>::max(), scenario.connectionCheckValue) &&
         failures.Count("slowIsDeviceConnectedMs", 60000, scenario.slowConnectedMs) &&
         failures.Answer("findDevices", scenario.findDevicesAnswer) &&
         failures.Flag("driverInterfaceMissing", scenario.driverInterfaceMissing);
}

// "rates" accepts any number here, including 0 and negative values; IsRateList checks the range
// once lockedRate is known. lockedRate is read into a local so that scenario.lockedRate stays
// empty when the member is absent.
bool ReadDeviceValues(const Json& object, Scenario& scenario, std::string& reason) {
  MemberReader members(object, "", reason);
  const auto rate = [](const Json& element, double& value) {
    if (!element.is_number()) return false;
    value = element.get<double>();
    return true;
  };
  const auto code = [](const Json& element, ULONG& value) {
    if (!element.is_number_unsigned() || element.get<unsigned long long>() > std::numeric_limits<ULONG>::max()) {
      return false;
    }
    value = static_cast<ULONG>(element.get<unsigned long long>());
    return true;
  };
  ULONG locked = 0;
  const bool lockGiven = object.contains("lockedRate");
  if (!members.BufferSizes("bufferSizes", scenario.bufferSizes) ||
      !members.List("rates", MaxRates, "a list of 1 to 32 rates above 0", scenario.rates, rate) ||
      !members.Count("lockedRate", MaxRates - 1, locked) ||
      !members.List("clockSources", MaxClockSources, "a list of 1 to 16 type codes", scenario.clockSources, code) ||
      !members.Integer("clockStatus", scenario.clockStatus) || !members.Flag("streaming", scenario.streaming) ||
      !members.Count("refuseSets", std::numeric_limits<ULONG>::max(), scenario.refuseSets)) {
    return false;
  }
  if (lockGiven) scenario.lockedRate = locked;
  // Rates [44100, 48000] with lockedRate 2 pass the bound MaxRates - 1 in Count but are refused
  // here, and the reason names "rates".
  if (!scenario.rates.empty() && !IsRateList(scenario.rates, scenario.lockedRate)) {
    return members.Fault("rates", "a list of 1 to 32 rates above 0 holding the locked rate's index");
  }
  // A lockedRate without any rates has nothing to index, so it is refused.
  if (scenario.rates.empty() && lockGiven) return members.Fault("lockedRate", "an index into \"rates\"");
  return true;
}

}  // namespace

bool IsBufferSizeList(const BufferSizeList& list) {
  return list.minimum >= 1 && list.minimum <= list.maximum && list.maximum <= MaxBufferSize &&
         (list.step == -1 || list.step > 0);
}

// std::isfinite and `> 0` refuse NaN, infinities, 0 and negatives. An empty locked index means no
// locked rate.
bool IsRateList(const std::vector<double>& rates, std::optional<ULONG> locked) {
  return !rates.empty() && rates.size() <= MaxRates &&
         std::all_of(rates.begin(), rates.end(), [](double rate) { return std::isfinite(rate) && rate > 0; }) &&
         (!locked || *locked < rates.size());
}

bool ParseScenario(std::string_view text, Scenario& out, std::string& reason) {
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // Not only syntax: a number beyond a double's range is refused while parsing too.
    reason = error.what();
    return false;
  }
  // type_name gives the JSON kind, for example "array" for a top-level list.
  if (!document.is_object()) {
    reason = "the file holds " + std::string(document.type_name()) + ", not an object";
    return false;
  }
  // Starts from the struct's defaults, so an empty object {} yields one device with everything
  // else off.
  Scenario scenario;
  MemberReader members(document, "", reason);
  // "devices" must be read first because Indices bounds "unplugged" and "clockLost" by
  // scenario.devices (1 when the member is absent).
  if (!members.Count("devices", MaxScenarioDevices, scenario.devices) ||
      !members.Flag("supervised", scenario.supervised) ||
      !members.Indices("unplugged", scenario.devices, scenario.unplugged) ||
      !members.Indices("clockLost", scenario.devices, scenario.clockLost) ||
      !members.Count("remoteDevices", MaxScenarioDevices, scenario.remoteDevices) ||
      !members.Count("remoteSerial", std::numeric_limits<ULONG>::max(), scenario.remoteSerial) ||
      !ReadFailures(document, scenario, reason) || !ReadDeviceValues(document, scenario, reason)) {
    return false;
  }
  out = std::move(scenario);
  return true;
}

}  // namespace Linkbay
