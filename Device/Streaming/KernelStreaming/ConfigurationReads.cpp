/*
 * Reads the audio configuration together with its current rate index from the streaming model, and
 * takes both again whenever the index was reported for a configuration ID other than the block's.
 */
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"

#include "Device/Streaming/Model/StreamingDevice.h"

bool ReadCurrentRateIndex(StreamingDevice& model, StreamConfigurationBlock* block, ULONG* index) {
  for (ULONG attempt = 0; attempt < ConfigurationReadAttempts; ++attempt) {
    if (!NT_SUCCESS(model.GetAudioConfiguration(block))) return false;
    if (block->RateCount == 0 || block->Rates == nullptr) {
      *index = 0;
      return true;
    }
    ULONG indexConfiguration = 0;
    if (!NT_SUCCESS(model.GetCurrentRateIndex(index, &indexConfiguration))) return false;
    if (indexConfiguration == block->ConfigurationID) return true;
  }
  return false;
}
