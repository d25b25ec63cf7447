/*
 * Implements the cache of pipe data buffers. Keep moves a pipe's buffer table into the next free
 * entry. Reuse moves a matching entry's table back into the pipe and drops entries of the same
 * interface at other alternate settings. FreeAll and the destructor free whatever is left. Entries
 * stay packed from index 0 to count_ - 1, which RemoveAt keeps by shifting later entries down.
 */
#include "Device/Streaming/Usb/PipeBufferCache.h"

#include "Device/Streaming/Usb/UsbPoolTags.h"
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
  entry.InterfaceNumber = pipe.InterfaceNumber;
  entry.AlternateSetting = pipe.AlternateSetting;
  entry.EndpointAddress = pipe.Information.EndpointAddress;
  entry.Out = pipe.Endpoint.Out;
  entry.FrameBytes = pipe.FrameBytes;
  std::memcpy(entry.Buffers, pipe.DataBuffers, sizeof entry.Buffers);
  // Clearing the pipe's table hands the buffers to the entry, so the pipe no longer holds the same
  // pointers.
  std::memset(pipe.DataBuffers, 0, sizeof pipe.DataBuffers);
  return true;
}

bool PipeBufferCache::Reuse(UsbPipe& pipe) {
  for (ULONG i = 0; i < count_; ++i) {
    const PipeBufferCacheEntry& entry = entries_[i];
    if (entry.InterfaceNumber == pipe.InterfaceNumber && entry.AlternateSetting == pipe.AlternateSetting &&
        entry.EndpointAddress == pipe.Information.EndpointAddress) {
      pipe.FrameBytes = entry.FrameBytes;
      std::memcpy(pipe.DataBuffers, entry.Buffers, sizeof pipe.DataBuffers);
      // Only the first match is taken, and its entry leaves the cache, so the buffers belong to
      // the pipe alone.
      RemoveAt(i);
      return true;
    }
  }
  // Reached only when nothing matched. The loop advances i only past a kept entry, because
  // RemoveAt shifts the next entry into index i.
  for (ULONG i = 0; i < count_;) {
    if (entries_[i].InterfaceNumber == pipe.InterfaceNumber && entries_[i].AlternateSetting != pipe.AlternateSetting) {
      FreeBuffers(entries_[i].Buffers);
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  return false;
}

void PipeBufferCache::FreeAll() {
  for (ULONG i = 0; i < count_; ++i) FreeBuffers(entries_[i].Buffers);
  count_ = 0;
}

void PipeBufferCache::RemoveAt(ULONG index) {
  for (ULONG i = index; i + 1 < count_; ++i) entries_[i] = entries_[i + 1];
  count_--;
  // The vacated last slot is zeroed, so no copy of a moved buffer pointer stays in the array.
  entries_[count_] = {};
}
