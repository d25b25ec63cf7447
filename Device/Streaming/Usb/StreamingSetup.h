// The streaming setup the device model builds and the engine hands to the USB layer: which
// alternate setting each audio streaming interface (numbers 0 to 7) takes while streaming, and
// whether the explicit feedback endpoint is in use.
#pragma once

#include "Platform/Base/Types.h"

#include <cstddef>

inline constexpr ULONG StreamingSetupInterfaces = 8;

struct StreamingSetup {
  ULONG BitResolution;  // of the current audio configuration; the USB layer does not read it
  UCHAR AlternateSettings[StreamingSetupInterfaces];  // 0: not a streaming interface
  ULONG ExplicitFeedback;                             // 1 when the feedback endpoint is in use
  ULONG Reserved;
};
static_assert(sizeof(StreamingSetup) == 20);
static_assert(offsetof(StreamingSetup, AlternateSettings) == 4);
static_assert(offsetof(StreamingSetup, ExplicitFeedback) == 12);
