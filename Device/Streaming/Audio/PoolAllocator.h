// The buffer allocator a ChannelRing takes its buffers from: pool of one type with one tag, so each
// owner's ring memory carries the owner's tag.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"

class PoolAllocator {
 public:
  PoolAllocator(POOL_TYPE poolType, ULONG tag) : poolType_(poolType), tag_(tag) {}
  virtual ~PoolAllocator() = default;

  // `size` bytes of pool, or null; the pointer is also written to `*record`.
  virtual PVOID Allocate(SIZE_T size, PVOID* record);
  // Releases a block from Allocate.
  virtual void Free(PVOID pointer);

  POOL_TYPE GetPoolType() const { return poolType_; }
  ULONG GetTag() const { return tag_; }

 private:
  POOL_TYPE poolType_;
  ULONG tag_;
};
