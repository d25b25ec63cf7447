#include "Platform/Kernel/Pool.h"

#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Testing/KernelTest.h"

namespace {

using namespace Platform::Kernel;
using PoolTest = Testing::KernelTest;

constexpr ULONG TestTag = PoolTag("TsPl");

TEST_F(PoolTest, CountsBytesAndBlocksPerTag) {
  void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 100, TestTag);
  void* b = ExAllocatePoolWithTag(PagedPool, 28, TestTag);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  PoolUsage usage = PoolUsageOf(TestTag);
  EXPECT_EQ(usage.blocks, 2u);
  EXPECT_EQ(usage.bytes, 128u);
  ExFreePoolWithTag(a, TestTag);
  ExFreePool(b);
  EXPECT_EQ(PoolUsageOf(TestTag).blocks, 0u);
}

TEST_F(PoolTest, SizeTheAlignmentWouldWrapAnswersNull) {
  const SIZE_T sizes[] = {SIZE_MAX, SIZE_MAX - 14};
  for (SIZE_T size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPoolNx, size, TestTag), nullptr);
    EXPECT_EQ(PoolUsageOf(TestTag).blocks, 0u);
  }
}

TEST_F(PoolTest, TagTextReadsAsInMemory) {
  EXPECT_EQ(PoolTagText(PoolTag("PTwk")), "PTwk");
  EXPECT_EQ(PoolTag("PTwk"), 0x6B775450u);  // the number a Windows driver writes as 'kwTP'
}

TEST_F(PoolTest, InjectedFailureHitsOnlyItsTagAndCount) {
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
  EXPECT_DEATH(
      {
        ScopedIrql atDispatch(DISPATCH_LEVEL);
        ExAllocatePoolWithTag(PagedPool, 8, TestTag);
      },
      "IRQL 2, above 1");
}

}  // namespace
