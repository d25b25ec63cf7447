// Channel counts derived from a stream configuration block, shared by the device model and the
// stream buffer so both count alike.
#pragma once

#include "Platform/Base/Types.h"

struct StreamConfigurationBlock;

// The capture channels that carry audio: over the leading capture segments whose channel counts add
// up to no more than NumHardwareCaptureChannels, each segment's channels minus its masked ones.
ULONGLONG UsedCaptureChannels(const StreamConfigurationBlock& block);
