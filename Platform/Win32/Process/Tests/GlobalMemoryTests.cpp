/*
 * Exercises the global heap through its public calls: locking and unlocking movable blocks, fixed
 * blocks as their own address, empty blocks, refused requests and freed handles. The fixture
 * records GlobalBlockCount before each test and fails the teardown when the count differs, so
 * every test must free what it allocates.
 */
#include "Platform/Win32/Process/GlobalMemory.h"

#include "Platform/Win32/Process/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class GlobalMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { blocksBefore_ = Platform::Win32::GlobalBlockCount(); }
  void TearDown() override { EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocksBefore_) << "blocks leaked"; }

 private:
  size_t blocksBefore_ = 0;
};

TEST_F(GlobalMemoryTest, MovableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* data = static_cast<BYTE*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  // The handle is the Block's address, while the data is a separate calloc.
  EXPECT_NE(static_cast<void*>(data), block) << "a movable handle is no address";
  EXPECT_TRUE(std::all_of(data, data + 16, [](BYTE b) { return b == 0; }));
  std::memset(data, 0xAB, 16);
  // A second lock yields the same address and raises the count to two.
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock left";
  // Set to a nonzero value first, so the next check proves GlobalUnlock wrote ERROR_SUCCESS
  // itself.
  SetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the last lock is gone";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  // The contents survive unlocking; this lock is never undone, which GlobalFree does not mind.
  EXPECT_EQ(static_cast<BYTE*>(GlobalLock(block))[15], 0xAB);
  EXPECT_EQ(GlobalFree(block), nullptr) << "a locked block is freed too";
}

TEST_F(GlobalMemoryTest, FixedBlocksAreTheirOwnAddress) {
  HGLOBAL block = GlobalAlloc(GPTR, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(block), nullptr);
  // Zero bytes still get an address of their own, since a fixed handle is its address.
  HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalLock(empty), empty);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST_F(GlobalMemoryTest, AnEmptyMovableBlockLocksToNull) {
  HGLOBAL block = GlobalAlloc(GHND, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(GlobalMemoryTest, RefusedRequestsAnswerNullWithTheReason) {
  const struct {
    UINT flags;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {GMEM_MOVEABLE, 0x80000000u, ERROR_NOT_ENOUGH_MEMORY},
      {GMEM_FIXED, ~SIZE_T{0}, ERROR_NOT_ENOUGH_MEMORY},
      {0x0100, 8, ERROR_INVALID_PARAMETER},
  };
  // 0x80000000 is one above the 0x7FFFFFFF limit, and 0x0100 is not a flag GlobalAlloc accepts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(GlobalAlloc(c.flags, c.bytes), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(GlobalMemoryTest, UnknownHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_EQ(GlobalFree(block), nullptr);
  // Once freed, the handle names no block: GlobalFree hands it back, and each call sets
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace
