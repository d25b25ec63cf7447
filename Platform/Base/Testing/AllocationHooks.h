// What the heap is asked for, for tests that bound what a call allocates or look at a block as it
// is freed. Uses the address sanitizer's allocation hooks, so it works only in sanitizer builds
// (the tests' builds); elsewhere Available() is false and a test skips.
//
// The hooks see every allocation of every thread; a watch records while it lives. One watch at a
// time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Base/AddressSanitizer.h"

#if defined(KESTREL_ADDRESS_SANITIZER)
#define KESTREL_ALLOCATION_HOOKS 1
#endif

#if defined(KESTREL_ALLOCATION_HOOKS)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace Platform::Testing {

class AllocationWatch {
 public:
  static constexpr bool Available() {
#if defined(KESTREL_ALLOCATION_HOOKS)
    return true;
#else
    return false;
#endif
  }

  AllocationWatch() {
    // The shared state exists before the hooks run: making it registers its destructor, which may
    // allocate, and a hook reaching a half-made state would recurse.
    State().largest = 0;
    Install();
    State().active = true;
  }
  ~AllocationWatch() {
    State().active = false;
    State().watched = nullptr;
  }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The largest single allocation since the watch began.
  size_t Largest() const { return State().largest; }

  // Copies the first `bytes` bytes of `block` at the moment it is freed, while they are still
  // readable; FreedBytes() answers them afterwards.
  void CaptureWhenFreed(const void* block, size_t bytes) {
    State().captured.assign(bytes, 0);
    State().watched = block;
  }
  const std::vector<unsigned char>& FreedBytes() const { return State().captured; }

 private:
  struct Shared {
    std::atomic<bool> active{false};
    std::atomic<size_t> largest{0};
    std::atomic<const void*> watched{nullptr};
    std::vector<unsigned char> captured;
  };

  static Shared& State() {
    static Shared shared;
    return shared;
  }

  static void OnAllocate(const volatile void*, size_t size) {
    Shared& s = State();
    if (!s.active) return;
    size_t seen = s.largest;
    while (size > seen && !s.largest.compare_exchange_weak(seen, size)) {
    }
  }

  // Runs before the block is released: its bytes are still the program's.
  static void OnFree(const volatile void* block) {
    Shared& s = State();
    const void* watched = s.watched;
    if (watched == nullptr || const_cast<const void*>(block) != watched) return;
    std::memcpy(s.captured.data(), watched, s.captured.size());
    s.watched = nullptr;
  }

  static void Install() {
#if defined(KESTREL_ALLOCATION_HOOKS)
    static std::once_flag once;
    std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree); });
#endif
  }
};

}  // namespace Platform::Testing
