// The device-control library as the Panel sees it: binds the library the registry names through the
// device communication layer, lists the devices with their information bytes, connects to the
// first, prints every batch in its text form, sets the sample rate and shows the echo.
#pragma once

#include "Platform/Base/Types.h"

#include <cstdio>

namespace Demo {

// What the probe shows goes to out, why it stopped to err. Every wait for the device ends after
// waitMs of real time. 0 when the session went through; 1 when no device was found, the connection
// or the rate was refused, or the device did not answer in time.
int RunLinkbayProbe(std::FILE* out, std::FILE* err, DWORD waitMs);

}  // namespace Demo
