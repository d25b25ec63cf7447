// Zero-filled, tagged pool memory for the driver: raw blocks from AllocateZeroed, and the base of
// driver objects created with `new (poolType, tag) T(...)`, whose block deleting the object (through
// a virtual destructor, too) gives back. Both answer null when the pool is exhausted; an object's
// constructor then does not run.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"

#include <cstring>

// A block of `bytes` zero bytes carrying `tag`, or null; the caller frees it with ExFreePoolWithTag.
inline PVOID AllocateZeroed(POOL_TYPE poolType, SIZE_T bytes, ULONG tag) {
  PVOID block = ExAllocatePoolWithTag(poolType, bytes, tag);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

class PoolObject {
 public:
  static void* operator new(size_t size, POOL_TYPE poolType, ULONG tag) noexcept {
    return AllocateZeroed(poolType, size, tag);
  }
  static void operator delete(void* block) noexcept {
    if (block != nullptr) ExFreePool(block);
  }
  // Pairs with the placement form; construction cannot fail here, so it is never called.
  static void operator delete(void* block, POOL_TYPE, ULONG) noexcept { operator delete(block); }
};
