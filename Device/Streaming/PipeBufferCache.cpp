#include "Device/Streaming/PipeBufferCache.h"

#include "Device/Streaming/UsbPoolTags.h"
#include "Platform/Kernel/Pool.h"

#include <cstring>

void PipeBufferCache::FreeBuffers(PVOID (&buffers)[PipeTransferSlots]) {
  for (PVOID& buffer : buffers) {
    if (buffer != nullptr) ExFreePoolWithTag(buffer, DataBufferTag);
    buffer = nullptr;
  }
}

bool PipeBufferCache::Keep(UsbPipe& pipe) {
  if (count_ == PipeBufferCacheEntries) return false;
  PipeBufferCacheEntry& entry = entries_[count_++];
  entry.interfaceNumber = pipe.interfaceNumber;
  entry.alternateSetting = pipe.alternateSetting;
  entry.endpointAddress = pipe.information.EndpointAddress;
  entry.out = pipe.endpoint.Out;
  entry.frameBytes = pipe.frameBytes;
  std::memcpy(entry.buffers, pipe.dataBuffers, sizeof entry.buffers);
  std::memset(pipe.dataBuffers, 0, sizeof pipe.dataBuffers);
  return true;
}

bool PipeBufferCache::Reuse(UsbPipe& pipe) {
  for (ULONG i = 0; i < count_; ++i) {
    const PipeBufferCacheEntry& entry = entries_[i];
    if (entry.interfaceNumber == pipe.interfaceNumber && entry.alternateSetting == pipe.alternateSetting &&
        entry.endpointAddress == pipe.information.EndpointAddress) {
      pipe.frameBytes = entry.frameBytes;
      std::memcpy(pipe.dataBuffers, entry.buffers, sizeof pipe.dataBuffers);
      RemoveAt(i);
      return true;
    }
  }
  for (ULONG i = 0; i < count_;) {
    if (entries_[i].interfaceNumber == pipe.interfaceNumber && entries_[i].alternateSetting != pipe.alternateSetting) {
      FreeBuffers(entries_[i].buffers);
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  return false;
}

void PipeBufferCache::FreeAll() {
  for (ULONG i = 0; i < count_; ++i) FreeBuffers(entries_[i].buffers);
  count_ = 0;
}

void PipeBufferCache::RemoveAt(ULONG index) {
  for (ULONG i = index; i + 1 < count_; ++i) entries_[i] = entries_[i + 1];
  count_--;
  entries_[count_] = {};
}
