// What Windows would see of KestrelUsb's filters, read the way a user-mode program reads them: the
// enabled device interfaces, and for each filter its friendly name, reference string, interfaces
// and state, its pins (flow, communication, instances, category, name, data ranges), nodes and
// connections, all through CreateFile and kernel-streaming property requests.
#pragma once

#include <string>

// The text for every filter whose interfaces are enabled now; "none" when there is none.
std::string ViewKernelStreamingFilters();
