// What an ASIO host sees: the drivers registered in the ASIO key of its registry view, and what one
// driver, loaded by its class id as hosts load it, answers to the informational calls.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Win32/Modules/Modules.h"

#include <string>
#include <vector>

namespace Demo {

struct AsioDriverEntry {
  std::string description;
  CLSID classId;
};

// The drivers under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO (the view of the process's width), with a
// readable "CLSID"; in registry order.
std::vector<AsioDriverEntry> ListAsioDrivers();

// Loads the driver, calls init and shows name, version, error text, channels, buffer sizes, the
// current rate and the standard rates it accepts, and the clock sources; releases it again.
std::string ViewAsioDriver(const CLSID& classId);

// What the Panel sees of the first device through the device-control library: its rate and buffer
// sizes, and why they are not the ASIO figures.
std::string ViewPanelDevice(HMODULE library);

}  // namespace Demo
