// The name of the product's registry key: "01020304", the four bytes of the USB vendor id and then
// the four bytes of the product id (each low byte first, as two upper-case hexadecimal digits),
// then "DECAFBAD". The ASIO driver and the control panel find the device's values under it.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

// 8 + 16 + 8 characters and the terminator.
inline constexpr ULONG ProductKeyNameUnits = 33;

NTSTATUS FormatProductKeyName(PWSTR dest, SIZE_T destBytes, ULONG vendorId, ULONG productId);
