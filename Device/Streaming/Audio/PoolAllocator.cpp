/*
 * Allocates and frees pool of the allocator's one type under its tag; Free skips null.
 */
#include "Device/Streaming/Audio/PoolAllocator.h"

PVOID PoolAllocator::Allocate(SIZE_T size, PVOID* record) {
  PVOID block = ExAllocatePoolWithTag(poolType_, size, tag_);
  if (record != nullptr) *record = block;
  return block;
}

void PoolAllocator::Free(PVOID pointer) {
  if (pointer != nullptr) ExFreePoolWithTag(pointer, tag_);
}
