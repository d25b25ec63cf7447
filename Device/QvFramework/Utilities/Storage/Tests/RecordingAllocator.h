// An allocator over the heap that counts its calls and fails on request, for buffer tests.
#pragma once

#include "Device/QvFramework/Utilities/Storage/SystemAllocator.h"

#include <cstdlib>

namespace QvTests {

class RecordingAllocator final : public Qv::IAllocator {
 public:
  void* Alloc(SIZE_T size) override {
    ++allocs;
    return TakeFailure() ? nullptr : std::malloc(size);
  }
  void* AllocZeroed(SIZE_T count, SIZE_T itemSize) override {
    ++allocs;
    return TakeFailure() ? nullptr : std::calloc(count, itemSize);
  }
  void* Realloc(void* block, SIZE_T size) override {
    ++reallocs;
    return TakeFailure() ? nullptr : std::realloc(block, size);
  }
  void Free(void* block) override {
    ++frees;
    std::free(block);
  }

  void Reset() { allocs = reallocs = frees = failures = 0; }

  int allocs = 0;
  int reallocs = 0;
  int frees = 0;
  int failures = 0;  // how many of the next requests answer null

 private:
  bool TakeFailure() {
    if (failures == 0) return false;
    --failures;
    return true;
  }
};

inline RecordingAllocator& Recorder() {
  static RecordingAllocator allocator;
  return allocator;
}

inline Qv::IAllocator& GetRecordingAllocator() { return Recorder(); }

}  // namespace QvTests
