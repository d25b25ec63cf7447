// The streaming setup the engine hands the USB layer: which alternate setting each interface
// number 0..7 takes while streaming (0: not a streaming interface), and whether the explicit
// feedback endpoint is used. Built by the device model from its audio configuration.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG StreamingInterfaceSlots = 8;

struct StreamingSetup {
  ULONG bitResolution;  // of the current audio configuration; the USB layer does not read it
  UCHAR alternateSettings[StreamingInterfaceSlots];
  ULONG explicitFeedback;  // boolean
  ULONG reserved;
};
static_assert(sizeof(StreamingSetup) == 20);
