/*
 * Checks the tagged pool allocator: per-tag counts of blocks and bytes, the fill patterns of fresh
 * and freed blocks, refused oversized requests, injected failures and aborts on misuse. Each test
 * frees every block it allocates with the tag that allocated it.
 */
#include "Platform/Kernel/Pool.h"

#include "Platform/Base/Testing/AllocationHooks.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Platform::Kernel;
using PoolTest = Testing::KernelTest;

constexpr ULONG TestTag = PoolTag("TsPl");

TEST_F(PoolTest, CountsBytesAndBlocksPerTag) {
  // Blocks from different pool types count under the same tag: 100 + 28 gives 128 bytes in 2
  // blocks.
  void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 100, TestTag);
  void* b = ExAllocatePoolWithTag(PagedPool, 28, TestTag);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  PoolUsage usage = PoolUsageOf(TestTag);
  EXPECT_EQ(usage.blocks, 2u);
  EXPECT_EQ(usage.bytes, 128u);
  ExFreePoolWithTag(a, TestTag);
  // Freeing without naming the tag still takes the block off its tag's count.
  ExFreePool(b);
  EXPECT_EQ(PoolUsageOf(TestTag).blocks, 0u);
}

TEST_F(PoolTest, SizeNoMemoryHoldsAnswersNull) {
  // Requests this large must return null without leaving a block counted against the tag.
  const SIZE_T sizes[] = {SIZE_MAX, SIZE_MAX - 14};
  for (SIZE_T size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, size, TestTag), nullptr);
    EXPECT_EQ(PoolUsageOf(TestTag).blocks, 0u);
  }
}

TEST_F(PoolTest, FreshBlocksHoldTheFreshPattern) {
  // Sizes that are not multiples of any alignment check that every asked-for byte, and only those,
  // carries the fresh pattern.
  const SIZE_T sizes[] = {1, 13, 16, 100, 4096};
  for (SIZE_T size : sizes) {
    SCOPED_TRACE(size);
    auto* block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, size, TestTag));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<UCHAR>(block, block + size), std::vector<UCHAR>(size, PoolFreshFill));
    ExFreePoolWithTag(block, TestTag);
  }
}

TEST_F(PoolTest, FreedBlocksHoldTheFreedPattern) {
  if (!Platform::Testing::AllocationWatch::Available()) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
  Platform::Testing::AllocationWatch watch;
  constexpr SIZE_T Size = 40;
  auto* block = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, Size, TestTag));
  ASSERT_NE(block, nullptr);
  std::fill(block, block + Size, UCHAR{0x11});
  // The watch copies the block's bytes as it is freed, so the 0x11 fill must be overwritten with
  // the freed pattern by then.
  watch.CaptureWhenFreed(block, Size);
  ExFreePoolWithTag(block, TestTag);
  EXPECT_EQ(watch.FreedBytes(), std::vector<UCHAR>(Size, PoolFreedFill));
}

TEST_F(PoolTest, TagTextReadsAsInMemory) {
  // The tag's characters are stored first in the lowest byte: 'P' is 0x50 in the low byte and 'k'
  // is 0x6B in the high byte.
  EXPECT_EQ(PoolTagText(PoolTag("PTwk")), "PTwk");
  EXPECT_EQ(PoolTag("PTwk"), 0x6B775450u);  // the number a Windows driver writes as 'kwTP'
}

TEST_F(PoolTest, InjectedFailureHitsOnlyItsTagAndCount) {
  // Only the next 1 allocation with TestTag fails; other tags are untouched and the following
  // TestTag request succeeds.
  FailPoolAllocations(TestTag, 1);
  void* other = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("TsOt"));
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, 8, TestTag), nullptr);
  void* again = ExAllocatePoolWithTag(NonPagedPoolNx, 8, TestTag);
  EXPECT_NE(again, nullptr);
  ExFreePoolWithTag(other, PoolTag("TsOt"));
  ExFreePoolWithTag(again, TestTag);
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, MisuseFailsLoudly) {
  EXPECT_DEATH(ExFreePoolWithTag(nullptr, TestTag), "null block");
  EXPECT_DEATH(ExAllocatePoolWithTag(NonPagedPoolNx, 8, 0), "zero tag");
  EXPECT_DEATH(
      {
        void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 8, TestTag);
        ExFreePoolWithTag(block, PoolTag("Othr"));
      },
      "has tag 'TsPl', freed with tag 'Othr'");
  EXPECT_DEATH(
      {
        void* block = ExAllocatePoolWithTag(NonPagedPoolNx, 8, TestTag);
        ExFreePoolWithTag(block, TestTag);
        ExFreePoolWithTag(block, TestTag);
      },
      "not allocated");
  // IRQL 2 is DISPATCH_LEVEL; paged pool is allowed only up to 1, and ScopedIrql raises the level
  // for the rest of the block.
  EXPECT_DEATH(
      {
        ScopedIrql atDispatch(DISPATCH_LEVEL);
        ExAllocatePoolWithTag(PagedPool, 8, TestTag);
      },
      "IRQL 2, above 1");
}

// The block is exactly as large as asked: the sanitizer stops a read of the byte after it, which a
// block rounded up to the alignment would hide.
TEST_F(PoolDeathTest, ReadPastTheBlockIsSeen) {
  // The pointer is volatile and the byte is printed, so the read of block[13], one past a 13-byte
  // block, is not optimised away.
  if (!Platform::Testing::AllocationWatch::Available()) GTEST_SKIP() << "needs the address sanitizer";
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, 13, TestTag));
        UCHAR past = block[13];
        ExFreePoolWithTag(const_cast<UCHAR*>(block), TestTag);
        std::printf("%u\n", past);
      },
      "heap-buffer-overflow");
}

}  // namespace
