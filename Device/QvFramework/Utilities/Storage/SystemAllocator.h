// Where every framework buffer takes its memory from: the allocator interface and the one
// process-wide allocator over the run-time library's heap.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

class IAllocator {
 public:
  // Null when the heap is exhausted.
  virtual void* Alloc(SIZE_T size) = 0;
  // count items of itemSize bytes, zeroed; null when the heap is exhausted.
  virtual void* AllocZeroed(SIZE_T count, SIZE_T itemSize) = 0;
  // Keeps the contents up to the smaller size; null (block untouched) when it cannot.
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~IAllocator() = default;
};

// malloc, calloc, realloc and free.
class SystemAllocator final : public IAllocator {
 public:
  void* Alloc(SIZE_T size) override;
  void* AllocZeroed(SIZE_T count, SIZE_T itemSize) override;
  void* Realloc(void* block, SIZE_T size) override;
  void Free(void* block) override;
};

// The one process-wide instance; every buffer of the program names it as its allocator.
IAllocator& GetSystemAllocator();

}  // namespace Qv
