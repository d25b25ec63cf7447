// Keeps the data buffers of pipes that an interface change removed, so that selecting the same
// alternate setting again reuses them instead of allocating anew. Guarded by its owner's pipe
// lock; may be used at DISPATCH_LEVEL.
#pragma once

#include "Device/Streaming/Usb/UsbPipe.h"

inline constexpr ULONG PipeBufferCacheEntries = 30;

struct PipeBufferCacheEntry {
  ULONG InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR EndpointAddress;
  ULONG Out;
  ULONG FrameBytes;
  PVOID Buffers[PipeTransferSlots];
};

class PipeBufferCache {
 public:
  PipeBufferCache() = default;
  ~PipeBufferCache() { FreeAll(); }
  PipeBufferCache(const PipeBufferCache&) = delete;
  PipeBufferCache& operator=(const PipeBufferCache&) = delete;

  // Hands the buffers of `pipe` to the cache and clears them in the pipe; false when the cache is
  // full (the caller then frees them).
  bool Keep(UsbPipe& pipe);
  // Gives `pipe` the cached buffers of its interface, alternate setting and endpoint; true when
  // there were some. Entries of the same interface at another alternate setting are freed.
  bool Reuse(UsbPipe& pipe);
  void FreeAll();
  ULONG Count() const { return count_; }

  // Frees the (non-null) data buffers of a slot table.
  static void FreeBuffers(PVOID (&buffers)[PipeTransferSlots]);

 private:
  void RemoveAt(ULONG index);

  PipeBufferCacheEntry entries_[PipeBufferCacheEntries] = {};
  ULONG count_ = 0;
};
