/*
 * Counts the capture channels that carry audio by walking the capture segments until the hardware
 * capture channel count would be passed.
 */
#include "Device/Streaming/Configuration/StreamConfigurationCounts.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"

ULONGLONG UsedCaptureChannels(const StreamConfigurationBlock& block) {
  ULONGLONG covered = 0;
  ULONGLONG used = 0;
  for (ULONGLONG i = 0; i < block.CaptureSegmentCount && block.CaptureSegments != nullptr; ++i) {
    const StreamSegment& segment = block.CaptureSegments[i];
    // The first segment that would pass the count ends the walk: with 8 hardware channels and
    // segments of 6, 4 and 2, only the 6 count.
    if (covered + segment.ChannelCount > block.NumHardwareCaptureChannels) break;
    covered += segment.ChannelCount;
    // A masked count at or above the channel count adds nothing rather than wrapping.
    if (segment.ChannelCount > segment.MaskedChannelCount) used += segment.ChannelCount - segment.MaskedChannelCount;
  }
  return used;
}
