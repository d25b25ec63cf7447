// Addresses a host can name for a buffer half that are not the caller's writable memory: kernel
// memory, read-only pages, freed pages, a half running past its allocation and a kernel-half
// address. Mapping leaves each of them unmapped and never writes the kernel memory.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace AsioTesting {

class BadHostPointers {
 public:
  struct Case {
    const char* what;
    PVOID pointer;
  };

  // For halves of `bytes`, at most a page.
  explicit BadHostPointers(ULONG bytes) : kernel_(bytes, Pattern) {
    readOnly_ = static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    EXPECT_TRUE(VirtualProtect(readOnly_, bytes, PAGE_READONLY, &old));
    partly_ = static_cast<char*>(VirtualAlloc(nullptr, PageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    // Freed last, so no later allocation takes its place.
    char* freed = static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    EXPECT_TRUE(VirtualFree(freed, 0, MEM_RELEASE));
    cases_ = {
        {"kernel memory", kernel_.data()},
        {"read-only pages", readOnly_},
        {"freed pages", freed},
        {"a half running past its allocation", partly_ + PageBytes - bytes / 2},
        {"a kernel-half address", reinterpret_cast<PVOID>(0xFFFF800000001000ull)},
    };
  }

  ~BadHostPointers() {
    VirtualFree(readOnly_, 0, MEM_RELEASE);
    VirtualFree(partly_, 0, MEM_RELEASE);
  }

  BadHostPointers(const BadHostPointers&) = delete;
  BadHostPointers& operator=(const BadHostPointers&) = delete;

  const std::vector<Case>& Cases() const { return cases_; }

  bool KernelMemoryUntouched() const {
    return std::all_of(kernel_.begin(), kernel_.end(), [](char byte) { return byte == Pattern; });
  }

 private:
  static constexpr char Pattern = 0x11;
  static constexpr ULONG PageBytes = 4096;

  std::vector<char> kernel_;
  char* readOnly_ = nullptr;
  char* partly_ = nullptr;
  std::vector<Case> cases_;
};

}  // namespace AsioTesting
