// Readings that must belong to one audio configuration. A rebuild of the configuration between
// two readings makes them disagree; they are then taken again, a few times at most, so a device
// rebuilding without pause cannot hold a caller.
#pragma once

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Platform/Base/Types.h"

class StreamingDevice;

inline constexpr ULONG ConfigurationReadAttempts = 4;

// The configuration and its current rate index; the index is 0 for a configuration without
// rates. False when the model cannot say or the configuration kept changing.
bool ReadCurrentRateIndex(StreamingDevice& model, StreamConfigurationBlock* block, ULONG* index);
