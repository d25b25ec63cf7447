/*
 * Tests the pool that reuses freed blocks of one object size. Freed blocks are filled with
 * FreedFill and handed out last-freed-first, and the block list grows in granules set by the
 * second template argument. Requests of other sizes go to the heap without touching the pool's
 * counts, a null free is ignored, a double free is not listed twice, and a pool built with true
 * never gives one block to two threads. LPooledParam shows ReuseAllocated's class operators routed
 * through a function-returned pool, which a derived class shares only when its size matches.
 */
#include "Device/QvFramework/Utilities/Storage/ReuseAllocator.h"

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace QvTests {
namespace {

// The pooled block size is sizeof(Sample); the request sizes elsewhere in the tests are
// sizeof(Sample) plus or minus a few bytes.
struct Sample {
  double value;
  int id;
  int flags;
};

using SamplePool = Qv::ReuseAllocator<Sample, 4>;

// Every byte of an object's storage reads `fill`.
bool AllBytesAre(const void* object, std::size_t size, unsigned char fill) {
  const auto* bytes = static_cast<const unsigned char*>(object);
  return std::all_of(bytes, bytes + size, [fill](unsigned char b) { return b == fill; });
}

// A pooled notification parameter, as the framework's parameter classes are.
class LPooledParam;
// Declared ahead of the class because ReuseAllocated takes this function's address as a template
// argument.
Qv::ReuseAllocator<LPooledParam, 32>& PooledParamPool();

class LPooledParam : public Qv::LRefCountedObject, public Qv::ReuseAllocated<LPooledParam, 32, &PooledParamPool> {
 public:
  int value = 0;
};

// Shares its base's operators; of the same size it shares the pool, larger it goes to the heap.
class LSameSizeParam : public LPooledParam {};
class LLargerParam : public LPooledParam {
 public:
  char extra[64] = {};
};

Qv::ReuseAllocator<LPooledParam, 32>& PooledParamPool() {
  // A function-local static, created on first use and shared by every LPooledParam and same-size
  // subclass.
  static Qv::ReuseAllocator<LPooledParam, 32> pool(false);
  return pool;
}

TEST(ReuseAllocator, LastFreedBlockIsHandedOutFirstAndReadsTheFillWhileFree) {
  SamplePool pool(false);
  void* first = pool.Allocate(sizeof(Sample));
  void* second = pool.Allocate(sizeof(Sample));
  std::memset(first, 0x11, sizeof(Sample));
  pool.Free(first);
  EXPECT_TRUE(AllBytesAre(first, sizeof(Sample), SamplePool::FreedFill)) << "freed bytes read 0x7D";
  pool.Free(second);
  EXPECT_EQ(pool.Allocate(sizeof(Sample)), second) << "last freed, first handed out";
  EXPECT_EQ(pool.Allocate(sizeof(Sample)), first);
  EXPECT_EQ(pool.GetBlockCount(), 2u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
}

// 3000 entries need two granules of 2048, giving a capacity of 4096. After freeing everything,
// reallocating makes no new block and hands the blocks back in the reverse of the freeing order.
TEST(ReuseAllocator, ThousandsOfBlocksAreMadeAndAllReused) {
  Qv::ReuseAllocator<Sample, 2048> pool(true);
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) blocks.push_back(pool.Allocate(sizeof(Sample)));
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 3000u);
  EXPECT_EQ(pool.GetBlockCount(), 3000u);
  EXPECT_EQ(pool.GetBlockListCapacity(), 4096u) << "the list grows in granules of 2048 entries";
  for (void* block : blocks) pool.Free(block);
  EXPECT_EQ(pool.GetFreeCount(), 3000u);
  std::vector<void*> again;
  for (int i = 0; i < 3000; ++i) again.push_back(pool.Allocate(sizeof(Sample)));
  EXPECT_EQ(pool.GetBlockCount(), 3000u) << "no block was made anew";
  std::reverse(again.begin(), again.end());
  EXPECT_EQ(again, blocks) << "handed out in the reverse order of freeing";
  for (void* block : again) pool.Free(block);
}

TEST(ReuseAllocator, OtherSizesGoToTheHeapAndLeaveTheListsAlone) {
  SamplePool pool(false);
  void* pooled = pool.Allocate(sizeof(Sample));
  pool.Free(pooled);
  // Sizes 8 bytes larger and 4 smaller both bypass the pool. Freeing with that size returns the
  // block to the heap, even one that came straight from malloc, and the block and free counts stay
  // at 1.
  for (std::size_t size : {sizeof(Sample) + 8, sizeof(Sample) - 4}) {
    SCOPED_TRACE(size);
    void* mine = pool.Allocate(size);
    EXPECT_NE(mine, pooled);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    pool.Free(mine, size);
    void* fromMalloc = std::malloc(size);
    pool.Free(fromMalloc, size);
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
  }
}

// Null is ignored both with and without a size.
TEST(ReuseAllocator, FreeOfNullDoesNothing) {
  SamplePool pool(true);
  void* block = pool.Allocate(sizeof(Sample));
  pool.Free(nullptr);
  pool.Free(nullptr, sizeof(Sample) + 8);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  pool.Free(block);
  EXPECT_EQ(pool.GetFreeCount(), 1u);
}

// The second free does not list the block again, so after handing it out once, the next request
// gets a different block.
TEST(ReuseAllocator, SecondFreeOfABlockDoesNotHandItOutTwice) {
  SamplePool pool(false);
  void* block = pool.Allocate(sizeof(Sample));
  pool.Free(block);
  pool.Free(block);
  EXPECT_EQ(pool.GetFreeCount(), 1u);
  EXPECT_EQ(pool.Allocate(sizeof(Sample)), block);
  EXPECT_NE(pool.Allocate(sizeof(Sample)), block);
}

TEST(ReuseAllocator, ThreadSafePoolNeverHandsOneBlockToTwoThreads) {
  Qv::ReuseAllocator<Sample, 100> pool(true);
  EXPECT_TRUE(pool.IsThreadSafe());
  constexpr int Threads = 4;
  constexpr int Held = 8;
  std::vector<std::thread> workers;
  std::atomic<int> clashes{0};
  for (int t = 0; t < Threads; ++t) {
    // Each thread holds 8 blocks at a time and stamps them with its id. After yielding, it checks
    // that no stamp was overwritten by another thread before freeing them.
    workers.emplace_back([&pool, &clashes, t] {
      for (int round = 0; round < 500; ++round) {
        Sample* held[Held];
        for (auto& sample : held) {
          sample = static_cast<Sample*>(pool.Allocate(sizeof(Sample)));
          sample->id = t;
        }
        std::this_thread::yield();
        for (Sample* sample : held) {
          if (sample->id != t) ++clashes;
          pool.Free(sample);
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(clashes, 0);
  // At most 8 blocks per thread are ever outstanding, so 32 blocks cover all demand, and all of
  // them are free at the end.
  EXPECT_LE(pool.GetBlockCount(), static_cast<ULONG>(Threads * Held));
  EXPECT_EQ(pool.GetFreeCount(), pool.GetBlockCount());
}

// The freed LPooledParam block is the last one freed, so the next same-size allocation gets that
// exact address. The larger class goes to the heap and leaves both counts unchanged.
TEST(ReuseAllocator, ClassOperatorsUseThePoolForItsSizeOnly) {
  static_assert(sizeof(LSameSizeParam) == sizeof(LPooledParam));
  Qv::ReuseAllocator<LPooledParam, 32>& pool = PooledParamPool();
  Qv::ConstRCPtr<LPooledParam> param(new LPooledParam);
  const void* address = param.Get();
  param = nullptr;
  const ULONG blocks = pool.GetBlockCount();
  const ULONG freeBlocks = pool.GetFreeCount();
  ASSERT_GT(freeBlocks, 0u);

  const Qv::ConstRCPtr<LPooledParam> same(new LSameSizeParam);
  EXPECT_EQ(static_cast<const void*>(same.Get()), address) << "a class of the same size shares the pool";
  EXPECT_EQ(pool.GetFreeCount(), freeBlocks - 1);
  const Qv::ConstRCPtr<LPooledParam> larger(new LLargerParam);
  EXPECT_EQ(pool.GetBlockCount(), blocks) << "a larger class is not pooled";
  EXPECT_EQ(pool.GetFreeCount(), freeBlocks - 1);
}

}  // namespace
}  // namespace QvTests
