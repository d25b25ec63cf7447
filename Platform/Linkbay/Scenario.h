// The scenario file of the simulation: a JSON object named by $LINKBAY_SCENARIO, read when the
// library loads. Every member is optional:
//
//   { "devices": 2, "supervised": true,             how many Kestrels (0-16) and their flag
//     "unplugged": [1], "clockLost": [0],           devices unplugged, devices whose clock is lost
//     "remoteDevices": 1, "remoteSerial": 3,        the remote list (0-16 devices)
//     "failures": { "refuseConnect": true, "minus11": 2, "findDevices": -5,
//                   "slowIsDeviceConnectedMs": 200,
//                   "dropConnectionOnUnplug": true } }   an unplug ends the connection
//
// The file comes from outside: a text that is not such an object, a member of the wrong type or
// out of range, or an index past the devices rejects the whole file.
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace Linkbay {

struct Scenario {
  ULONG devices = 1;
  bool supervised = false;
  std::vector<ULONG> unplugged;
  std::vector<ULONG> clockLost;
  ULONG remoteDevices = 0;
  ULONG remoteSerial = 0;
  bool refuseConnect = false;
  ULONG connectionCheckValue = 1;  // "minus11": the value of parameter -11
  LONG findDevicesAnswer = 0;
  ULONG slowConnectedMs = 0;
  bool dropOnUnplug = false;
};

inline constexpr ULONG MaxScenarioDevices = 16;

// The scenario of a file's text, or false (out untouched) for a text it rejects, with the reason:
// the JSON error, or the member at fault with its value and what it must be.
bool ParseScenario(std::string_view text, Scenario& out, std::string& reason);

}  // namespace Linkbay
