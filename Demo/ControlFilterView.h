// What a control client reads from KestrelUsb's control filter: every answer of the device property
// set, asked through CreateFile and DeviceIoControl as KestrelAsio asks. The same text for a 64-bit
// and a 32-bit caller.
#pragma once

#include <string>

// The text of the control filter of the first device that publishes one; a line saying so when none.
std::string ViewControlFilter();
