// Base of driver objects created with `new (poolType, tag) T(...)`: the object lives in zero-filled,
// tagged pool memory, and deleting it (through a virtual destructor, too) gives the block back.
// Creation answers null when the pool is exhausted; the constructor then does not run.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"

#include <cstring>

class PoolObject {
 public:
  static void* operator new(size_t size, POOL_TYPE poolType, ULONG tag) noexcept {
    void* block = ExAllocatePoolWithTag(poolType, size, tag);
    if (block != nullptr) memset(block, 0, size);
    return block;
  }
  static void operator delete(void* block) noexcept {
    if (block != nullptr) ExFreePool(block);
  }
  // Pairs with the placement form; construction cannot fail here, so it is never called.
  static void operator delete(void* block, POOL_TYPE, ULONG) noexcept { operator delete(block); }
};
