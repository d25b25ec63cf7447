// The driver's identity and its registry key, and the process-wide values read from it: the name
// and the path of the device-control library.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"
#include "Platform/Win32/Files/Registry.h"

namespace KestrelAsio {

// Class id and interface id of the driver (hosts ask for the class id as interface id).
inline constexpr CLSID ClassId = Platform::GuidLiteral("56741447-a527-415f-bdb6-8538c7e05d71");

// Below HKEY_LOCAL_MACHINE; written by the installer and other programs, only read here.
inline constexpr const char* DriverKeyPath =
    "Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

// The main window class of the control-panel program.
inline constexpr const char* ControlPanelWindowClass = "{56741447-a527-415f-bdb6-8538c7e05d71}_ControlPanel";

// Registry texts and paths are read into buffers of this many bytes, terminator included.
inline constexpr DWORD PathCapacity = 260;

inline constexpr std::string_view NameSuffix = " ASIO";
// The host's name buffer, terminator included.
inline constexpr size_t NameCapacity = 32;

// A REG_SZ value of a key below HKEY_LOCAL_MACHINE in a view (KEY_WOW64_32KEY or KEY_WOW64_64KEY),
// without its terminator; false when missing, of another type, unterminated or PathCapacity bytes
// or more.
bool ReadRegistryText(const char* keyPath, REGSAM view, const char* valueName, std::string& text);

// The registry name cut so that the suffix and the terminator fit in NameCapacity bytes, never
// inside a UTF-8 sequence, with the suffix appended.
std::string DriverNameFrom(std::string_view registryName);

// "DriverName" (32-bit view) plus the suffix, read once per process; empty while the value cannot
// be read (missing, not a terminated REG_SZ, 260 bytes or more), and read again at the next call.
std::string DriverName();

// Whether a path names a file by an absolute drive path ("C:\..."), the only kind the library is
// loaded from.
bool IsAbsoluteDrivePath(std::string_view path);

// The device-control library: "SoftwarePath" + "\" + "DeviceInterfaceLib" (native view) when both
// read, fit PathCapacity together and form an absolute drive path, kept for the process once read;
// otherwise "Linkbay.dll" in this driver's own folder, and the registry is read again next time.
// Never the host program's folder or a bare name, so a host's folder cannot plant the library.
std::u16string LibraryPath();

// The control-panel program: "SoftwarePath" + "\" + "ControlPanelApp" (32-bit view) when both read
// and form an absolute drive path that fits PathCapacity with its terminator, kept for the process
// once read; empty otherwise, and the registry is read again next time. Never a relative path, which
// would start a program found from the host's current folder.
std::string ControlPanelPath();

}  // namespace KestrelAsio
