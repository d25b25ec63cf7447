// What a control client reads from KestrelUsb's control filter: every answer of the device property
// set, asked through CreateFile and DeviceIoControl as KestrelAsio asks. The same text for a 64-bit
// and a 32-bit caller.
#pragma once

#include <functional>
#include <string>

// The text of the control filter of the first device that publishes one; a line saying so when none.
std::string ViewControlFilter();

// A control client's session on that filter: its descriptor and rates; the device event enabled and
// a notification event registered (id 7); the next rate in the list set with id 4, then the device
// event and the new rate state; then `unplug` runs and the notification event is shown.
std::string ShowControlFilterSession(const std::function<void()>& unplug);
