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

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Linkbay {

// The buffer sizes a device allows: from the minimum up by a fixed step, or doubling (step -1),
// the last one the maximum.
struct BufferSizeList {
  LONG minimum = 64;
  LONG maximum = 4096;
  LONG step = -1;
};

inline constexpr LONG MaxBufferSize = 65536;
inline constexpr size_t MaxRates = 32;
inline constexpr size_t MaxClockSources = 16;

// 1 <= minimum <= maximum <= MaxBufferSize, and a step of -1 or above 0: the sizes are counted in
// at most MaxBufferSize steps.
bool IsBufferSizeList(const BufferSizeList& list);
// 1 to MaxRates rates, each above 0 and finite; a locked index, when there is one, among them.
bool IsRateList(const std::vector<double>& rates, std::optional<ULONG> locked);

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
  std::optional<BufferSizeList> bufferSizes;
  std::vector<double> rates;  // empty: the device's own
  std::optional<ULONG> lockedRate;
  std::vector<ULONG> clockSources;  // empty: the device's own
  std::optional<LONG> clockStatus;
  bool streaming = false;
  ULONG refuseSets = 0;
  bool driverInterfaceMissing = false;
};

inline constexpr ULONG MaxScenarioDevices = 16;

// The scenario of a file's text, or false (out untouched) for a text it rejects, with the reason:
// the JSON error, or the member at fault with its value and what it must be.
bool ParseScenario(std::string_view text, Scenario& out, std::string& reason);

}  // namespace Linkbay
