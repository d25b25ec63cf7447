// KestrelUsb's entry point and unload chain, and the driver-wide copy of its registry path.
// DriverEntry hands KS the device descriptor whose dispatch table forwards every Plug and Play and
// power request to the device's KsDeviceContext.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Ks/Ks.h"

inline constexpr ULONG RegistryPathCopyUnits = 256;
// Longer registry paths are not copied: the copy then stays empty and the driver still loads.
inline constexpr ULONG RegistryPathCopyMaxBytes = 255;

// Copies the registry path, initialises KS with the device descriptor and, on success, puts
// DriverUnload in front of the unload routine KS installed. Answers KsInitializeDriver's status.
NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
// Calls the unload routine KS installed, once.
void DriverUnload(PDRIVER_OBJECT driverObject);

// The driver's registry path as DriverEntry copied it; empty before DriverEntry or when the path was
// too long. Terminated.
PCWSTR GetRegistryPathCopy();

// The device descriptor DriverEntry hands to KS.
const KSDEVICE_DESCRIPTOR& KestrelDeviceDescriptor();
