/*
 * Holds pipes' data buffers between one pipe setup and the next. Keep moves a pipe's buffers and
 * frame size into the next free entry of a fixed table. Reuse hands them back to a pipe with the
 * same interface, alternate setting and endpoint address. FreeAll returns every held buffer to
 * pool. Entries stay packed at the front of entries_, count_ of them.
 */
#include "Device/Streaming/PipeBufferCache.h"

#include "Device/Streaming/UsbPoolTags.h"
#include "Platform/Kernel/Pool.h"

#include <cstring>

void PipeBufferCache::FreeBuffers(PVOID (&buffers)[PipeTransferSlots]) {
  for (PVOID& buffer : buffers) {
    // Each slot is nulled after freeing, so a second call on the same array frees nothing.
    if (buffer != nullptr) ExFreePoolWithTag(buffer, DataBufferTag);
    buffer = nullptr;
  }
}

bool PipeBufferCache::Keep(UsbPipe& pipe) {
  // When the table is full the pipe keeps its buffers and the caller gets false.
  if (count_ == PipeBufferCacheEntries) return false;
  PipeBufferCacheEntry& entry = entries_[count_++];
  entry.interfaceNumber = pipe.InterfaceNumber;
  entry.alternateSetting = pipe.AlternateSetting;
  entry.endpointAddress = pipe.Information.EndpointAddress;
  entry.out = pipe.Endpoint.Out;
  entry.frameBytes = pipe.FrameBytes;
  std::memcpy(entry.buffers, pipe.DataBuffers, sizeof entry.buffers);
  // The pipe's pointers are cleared after the copy, so the entry is the buffers' one holder.
  std::memset(pipe.DataBuffers, 0, sizeof pipe.DataBuffers);
  return true;
}

bool PipeBufferCache::Reuse(UsbPipe& pipe) {
  for (ULONG i = 0; i < count_; ++i) {
    const PipeBufferCacheEntry& entry = entries_[i];
    if (entry.interfaceNumber == pipe.InterfaceNumber && entry.alternateSetting == pipe.AlternateSetting &&
        entry.endpointAddress == pipe.Information.EndpointAddress) {
      pipe.FrameBytes = entry.frameBytes;
      std::memcpy(pipe.DataBuffers, entry.buffers, sizeof pipe.DataBuffers);
      RemoveAt(i);
      return true;
    }
  }
  // With no exact match, entries of this interface held for another alternate setting are freed; i
  // advances only when nothing was removed, because RemoveAt shifts the next entry into slot i.
  for (ULONG i = 0; i < count_;) {
    if (entries_[i].interfaceNumber == pipe.InterfaceNumber && entries_[i].alternateSetting != pipe.AlternateSetting) {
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
  // The vacated last slot is zeroed so no stale buffer pointer stays past count_.
  entries_[count_] = {};
}
