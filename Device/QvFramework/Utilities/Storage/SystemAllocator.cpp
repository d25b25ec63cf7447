/*
 * Forwards each allocator call to the C run-time heap function of the same role, and hands out one
 * function-local static instance as the process-wide allocator.
 */
#include "Device/QvFramework/Utilities/Storage/SystemAllocator.h"

#include <cstdlib>

namespace Qv {

void* SystemAllocator::Alloc(SIZE_T size) { return std::malloc(size); }

void* SystemAllocator::AllocZeroed(SIZE_T count, SIZE_T itemSize) { return std::calloc(count, itemSize); }

void* SystemAllocator::Realloc(void* block, SIZE_T size) { return std::realloc(block, size); }

void SystemAllocator::Free(void* block) { std::free(block); }

IAllocator& GetSystemAllocator() {
  static SystemAllocator allocator;
  return allocator;
}

}  // namespace Qv
