/*
 * Checks the page calls against the kernel's user-range lock. Fresh pages read as zero and take a
 * write lock. A process flagged 32-bit gets pages under 4 GB. Read-only protection makes a write
 * lock fail until VirtualProtect lifts it. Calls of other shapes fail with
 * ERROR_INVALID_PARAMETER.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Kernel/UserSpace.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Process/VirtualMemory.h"

namespace {

TEST(VirtualMemoryTest, GivesZeroedUserPagesThatADriverMayLock) {
  // 10000 is not a page multiple, so the zero check and the lock cover a range that ends partway
  // into the last rounded-up page.
  auto* pages = static_cast<unsigned char*>(VirtualAlloc(nullptr, 10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(pages[i], 0) << i;
  std::memset(pages, 0x5A, 10000);
  // The third argument asks for write access, which PAGE_READWRITE pages allow.
  EXPECT_TRUE(Platform::Kernel::LockUserRange(reinterpret_cast<uintptr_t>(pages), 10000, true, nullptr));
  EXPECT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
  // Once released, the address is no longer user memory, so even a read lock is refused.
  EXPECT_FALSE(Platform::Kernel::LockUserRange(reinterpret_cast<uintptr_t>(pages), 10000, false, nullptr));
}

TEST(VirtualMemoryTest, AThirtyTwoBitProcessGetsPagesBelow4GB) {
  // The bitness switch is read when VirtualAlloc runs, so it is turned off again at once and later
  // tests are not affected.
  Platform::Win32::SetProcessIs32Bit(true);
  void* pages = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  Platform::Win32::SetProcessIs32Bit(false);
  ASSERT_NE(pages, nullptr);
  EXPECT_LT(reinterpret_cast<uintptr_t>(pages), 0x100000000ull);
  // Pages below 4 GB start no lower than the kernel's window start, not at address zero.
  EXPECT_GE(reinterpret_cast<uintptr_t>(pages), Platform::Kernel::Below4GBWindowStart());
  EXPECT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
}

TEST(VirtualMemoryTest, ProtectionDecidesWhatALockForWriteAccepts) {
  void* pages = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READONLY);
  ASSERT_NE(pages, nullptr);
  const auto address = reinterpret_cast<uintptr_t>(pages);
  // A read-only page refuses a lock for writing but accepts one for reading.
  EXPECT_FALSE(Platform::Kernel::LockUserRange(address, 16, true, nullptr));
  EXPECT_TRUE(Platform::Kernel::LockUserRange(address, 16, false, nullptr));
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages, 4096, PAGE_READWRITE, &old));
  EXPECT_EQ(old, PAGE_READONLY);
  EXPECT_TRUE(Platform::Kernel::LockUserRange(address, 16, true, nullptr));
  // A size of 1 still changes the whole allocation, so old reports the PAGE_READWRITE set above.
  ASSERT_TRUE(VirtualProtect(pages, 1, PAGE_READONLY, &old));
  EXPECT_EQ(old, PAGE_READWRITE);
  EXPECT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
}

TEST(VirtualMemoryTest, RefusesWhatItDoesNotCover) {
  int local = 0;
  struct Case {
    const char* what;
    LPVOID address;
    SIZE_T size;
    DWORD type;
    DWORD protect;
  };
  // Each case breaks one rule of VirtualAlloc: a chosen address, zero size, reserve without
  // commit, or a protection outside the two accepted.
  for (const Case& c : {Case{"chosen address", &local, 4096, MEM_COMMIT, PAGE_READWRITE},
                        Case{"no size", nullptr, 0, MEM_COMMIT, PAGE_READWRITE},
                        Case{"reserve only", nullptr, 4096, MEM_RESERVE, PAGE_READWRITE},
                        Case{"execute", nullptr, 4096, MEM_COMMIT, 0x40}}) {
    SCOPED_TRACE(c.what);
    // Cleared first, so the check proves that the refusal itself set the error.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  void* pages = VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  EXPECT_FALSE(VirtualFree(static_cast<char*>(pages) + 4096, 0, MEM_RELEASE)) << "only a whole allocation by its base";
  // A nonzero size is refused even when it equals the allocation's size.
  EXPECT_FALSE(VirtualFree(pages, 8192, MEM_RELEASE));
  // A null oldProtect is refused even when the protection would not change.
  EXPECT_FALSE(VirtualProtect(pages, 4096, PAGE_READWRITE, nullptr));
  EXPECT_FALSE(VirtualProtect(&local, 4, PAGE_READONLY, &old)) << "memory that is not the user's";
  EXPECT_TRUE(VirtualFree(pages, 0, MEM_RELEASE));
  // A second release finds no allocation at that base.
  EXPECT_FALSE(VirtualFree(pages, 0, MEM_RELEASE));
}

}  // namespace
