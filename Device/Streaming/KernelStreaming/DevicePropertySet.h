// The device property set of the control filter: the implementations behind its items and the
// items themselves (each with its own minimum request and data length, so KS refuses short
// buffers before any handler runs). Every answer comes from the device context of the filter's
// device and its device model; a GET writes every byte of its record, zero where nothing else goes.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

inline constexpr ULONG DevicePropertyItemCount = 23;
extern const KSPROPERTY_ITEM DevicePropertyItems[DevicePropertyItemCount];
