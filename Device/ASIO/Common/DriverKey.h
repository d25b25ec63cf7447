// The driver's identity and its registry key, and the process-wide name read from it.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Base/Guid.h"

namespace KestrelAsio {

// Class id and interface id of the driver (hosts ask for the class id as interface id).
inline constexpr CLSID ClassId = Platform::GuidLiteral("56741447-a527-415f-bdb6-8538c7e05d71");

// Below HKEY_LOCAL_MACHINE; written by the installer and other programs, only read here.
inline constexpr const char* DriverKeyPath =
    "Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

inline constexpr std::string_view NameSuffix = " ASIO";
// The host's name buffer, terminator included.
inline constexpr size_t NameCapacity = 32;

// The registry name cut so that the suffix and the terminator fit in NameCapacity bytes, never
// inside a UTF-8 sequence, with the suffix appended.
std::string DriverNameFrom(std::string_view registryName);

// "DriverName" (32-bit view) plus the suffix, read once per process; empty while the value cannot
// be read (missing, not a terminated REG_SZ, 260 bytes or more), and read again at the next call.
std::string DriverName();

}  // namespace KestrelAsio
