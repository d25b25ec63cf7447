/*
 * Tests Qv::BufferT, a byte buffer whose capacity is rounded up to a granule and kept on a shrink
 * while the spare bytes stay within a threshold, and its reference-counted form LBufferT. Both
 * aliases route every block through the recording allocator. The Buffer fixture calls Reset on it
 * in SetUp before each test, then reads its allocs, frees and failures counters. CapacitiesAfter
 * drives one buffer through a series of sizes and records the capacity after each one. The tests
 * also cover the Fill and Fill16 range rules and bad_alloc leaving a buffer as it was. They cover
 * Create, CreateCopy and CreateResizedCopy, unshareable buffers, and the shared system allocator
 * as well.
 */
#include "Device/QvFramework/Utilities/Storage/BufferT.h"

#include "Device/QvFramework/Utilities/Storage/Tests/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Fixing the allocator to the recording one lets tests count blocks taken and freed, and make an
// allocation fail on demand.
template <ULONG Granule, ULONG Slack>
using TestBuffer = Qv::BufferT<Granule, Slack, 8, char*, &QvTests::GetRecordingAllocator>;
template <ULONG Granule, ULONG Slack>
using TestLBuffer = Qv::LBufferT<Granule, Slack, 8, char*, &QvTests::GetRecordingAllocator>;

class Buffer : public testing::Test {
 protected:
  void SetUp() override { QvTests::Recorder().Reset(); }
  // This refers to the same recorder that the buffers allocate through, so its counters show their
  // traffic.
  QvTests::RecordingAllocator& allocator = QvTests::Recorder();
};

// The capacity after each SetSize of the sequence, starting from an empty buffer.
template <class B>
std::vector<ULONG> CapacitiesAfter(std::initializer_list<ULONG> sizes) {
  B buffer;
  std::vector<ULONG> capacities;
  for (const ULONG size : sizes) {
    // SetSize returns the new size.
    EXPECT_EQ(buffer.SetSize(size), size);
    EXPECT_EQ(buffer.GetSize(), size);
    capacities.push_back(buffer.GetCapacity());
  }
  return capacities;
}

// Growth rounds the size up to a multiple of the granule. On a shrink the block is kept while
// capacity - size stays at or below ShrinkThreshold; otherwise it is cut to the rounded size. For
// example, with granule 400 and threshold 6400, 7200 down to 800 leaves 6400 spare, so the block
// is kept. 799 leaves 6401 spare, so the block shrinks to 800.
TEST_F(Buffer, CapacityFollowsGranuleAndShrinkThreshold) {
  const struct {
    const char* name;
    std::vector<ULONG> capacities;
    std::vector<ULONG> expected;
  } cases[] = {
      {"granule 4: 8 keeps its block for 5", CapacitiesAfter<TestBuffer<4, 0>>({8, 5}), {8, 8}},
      {"granule 4: 8 shrinks for 4", CapacitiesAfter<TestBuffer<4, 0>>({8, 4}), {8, 4}},
      {"granule 4: 8 grows to 12 for 9", CapacitiesAfter<TestBuffer<4, 0>>({8, 9}), {8, 12}},
      {"granule 1: every change reallocates", CapacitiesAfter<TestBuffer<1, 0>>({5, 4, 6, 1}), {5, 4, 6, 1}},
      {"slack 128: 300 keeps its block for 250", CapacitiesAfter<TestBuffer<1, 128>>({300, 250}), {300, 300}},
      {"slack 128: 300 shrinks to exactly 100", CapacitiesAfter<TestBuffer<1, 128>>({300, 100}), {300, 100}},
      {"slack 128: 200 keeps its block for 72", CapacitiesAfter<TestBuffer<1, 128>>({200, 72}), {200, 200}},
      {"granule 8192: 1 takes 8192, 0 gives it back", CapacitiesAfter<TestBuffer<8192, 6400>>({1, 0}), {8192, 0}},
      {"granule 8192: 8192 then 1 keeps the block", CapacitiesAfter<TestBuffer<8192, 6400>>({8192, 1}), {8192, 8192}},
      {"granule 400: 401 takes 800", CapacitiesAfter<TestBuffer<400, 6400>>({401}), {800}},
      {"granule 400: 7200 keeps its block down to 800",
       CapacitiesAfter<TestBuffer<400, 6400>>({7200, 800, 799}), {7200, 7200, 800}},
      {"granule 1024, slack 1024", CapacitiesAfter<TestBuffer<1024, 1024>>({1, 1025, 1024, 1}), {1024, 2048, 2048, 1024}},
      {"granule 128, slack 6400", CapacitiesAfter<TestBuffer<128, 6400>>({1, 6529, 300, 100}), {128, 6656, 6656, 128}},
      {"granule 16: 0 on an empty buffer takes nothing", CapacitiesAfter<TestBuffer<16, 6400>>({0, 17}), {0, 32}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.capacities, c.expected);
  }
}

// The threshold is max(Granule - 1, Slack). For example, 8192 and 6400 give 8191, and 400 and 6400
// give 6400.
TEST_F(Buffer, ShrinkThresholdIsTheLargerOfGranuleLessOneAndSlack) {
  const struct {
    const char* name;
    ULONG threshold;
    ULONG expected;
  } cases[] = {
      {"1, 0", TestBuffer<1, 0>::ShrinkThreshold, 0},       {"4, 0", TestBuffer<4, 0>::ShrinkThreshold, 3},
      {"1, 128", TestBuffer<1, 128>::ShrinkThreshold, 128}, {"1024, 1024", TestBuffer<1024, 1024>::ShrinkThreshold, 1024},
      {"8192, 6400", TestBuffer<8192, 6400>::ShrinkThreshold, 8191},
      {"400, 6400", TestBuffer<400, 6400>::ShrinkThreshold, 6400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.threshold, c.expected);
  }
}

TEST_F(Buffer, SetSizeKeepsTheContents) {
  TestBuffer<1, 0> buffer;
  buffer.SetSize(4);
  std::memcpy(buffer.GetData(), "abcd", 4);
  buffer.SetSize(100);
  // The first four bytes survive growing to 100, and the first two survive shrinking to 2.
  EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 4), "abcd");
  buffer.SetSize(2);
  EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 2), "ab");
}

TEST_F(Buffer, AllocateWithTheSameRoundedCapacityKeepsTheBlockAndItsBytes) {
  TestBuffer<16, 0> buffer;
  // Allocate returns the size asked for. 10 and 16 both round to 16, so the second call keeps the
  // block and its bytes.
  EXPECT_EQ(buffer.Allocate(10), 10u);
  std::memcpy(buffer.GetData(), "0123456789", 10);
  void* const block = buffer.GetData();
  const int allocs = allocator.allocs;
  EXPECT_EQ(buffer.Allocate(16), 16u);
  EXPECT_EQ(buffer.GetData(), block);
  EXPECT_EQ(allocator.allocs, allocs);
  EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 10), "0123456789");

  EXPECT_EQ(buffer.Allocate(17), 17u);
  EXPECT_EQ(buffer.GetCapacity(), 32u);
  // Moving to a capacity of 32 takes one new block and frees the old one, so the counts become
  // allocs + 1 and frees 1.
  EXPECT_EQ(allocator.allocs, allocs + 1);
  EXPECT_EQ(allocator.frees, 1);

  // Allocate(0) frees the block and leaves the data pointer null.
  EXPECT_EQ(buffer.Allocate(0), 0u);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(allocator.frees, 2);
}

TEST_F(Buffer, DestructionGivesTheBlockBack) {
  {
    TestBuffer<4, 0> buffer;
    buffer.SetSize(9);
  }
  // SetSize(9) takes one block, and the destructor frees it.
  EXPECT_EQ(allocator.allocs, 1);
  EXPECT_EQ(allocator.frees, 1);
}

// A count of -1 means up to the end of the size. An offset equal to the size writes nothing but
// succeeds. An offset past the size, or a run past the size, returns E_INVALIDARG and writes
// nothing. Only the low byte of the value is written, so 0x100 + 'y' fills with 'y'.
TEST_F(Buffer, FillSetsTheLowByteInsideTheSizeOnly) {
  const struct {
    INT value;
    ULONG offset;
    LONG count;
    QVRESULT result;
    const char* expected;
  } cases[] = {
      {'x', 10, -1, S_OK, "----------"},  {'x', 11, -1, E_INVALIDARG, "----------"},
      {'x', 2, 3, S_OK, "--xxx-----"},    {'x', 8, 3, E_INVALIDARG, "----------"},
      {'x', 7, 3, S_OK, "-------xxx"},    {0x100 + 'y', 0, -1, S_OK, "yyyyyyyyyy"},
      {'z', 4, 0, S_OK, "----------"},    {'z', 10, 0, S_OK, "----------"},
      {'z', 11, 0, E_INVALIDARG, "----------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
    TestBuffer<1, 0> buffer;
    buffer.SetSize(10);
    std::memset(buffer.GetData(), '-', 10);
    EXPECT_EQ(buffer.Fill(c.value, c.offset, c.count), c.result);
    EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 10), c.expected);
  }
}

// Count is in 2-byte units, and the expected bytes show 'B' stored before 'A'. From offset 0, 3
// units take 6 of the 7 bytes, while 4 units would need 8 and are refused. At offset 6 only one
// byte is left, so -1 writes no unit and still succeeds. Offset 7 equals the size and succeeds,
// but 8 is refused.
TEST_F(Buffer, Fill16WritesWholeUnitsInsideTheSizeOnly) {
  const struct {
    ULONG offset;
    LONG count;
    QVRESULT result;
    const char* expected;
  } cases[] = {
      {0, -1, S_OK, "BABABA-"},         // three units; the odd last byte stays
      {1, -1, S_OK, "-BABABA"},         // units need not be aligned
      {0, 3, S_OK, "BABABA-"},          {0, 4, E_INVALIDARG, "-------"},
      {5, 1, S_OK, "-----BA"},          {6, -1, S_OK, "-------"},
      {7, -1, S_OK, "-------"},         {8, -1, E_INVALIDARG, "-------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
    TestBuffer<1, 0> buffer;
    buffer.SetSize(7);
    std::memset(buffer.GetData(), '-', 7);
    EXPECT_EQ(buffer.Fill16(0x10000 + 'A' * 256 + 'B', c.offset, c.count), c.result);
    EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 7), c.expected);
  }
}

TEST_F(Buffer, FailedAllocationRaisesBadAllocAndLeavesTheBufferUnchanged) {
  const struct {
    const char* name;
    ULONG before;  // size set up before the failing call
    bool allocate;  // Allocate rather than SetSize
    ULONG size;
  } cases[] = {
      {"SetSize on an empty buffer", 0, false, 10},
      {"Allocate on an empty buffer", 0, true, 10},
      {"SetSize growing", 4, false, 100},
      {"SetSize shrinking", 100, false, 4},
      {"Allocate to another capacity", 4, true, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestBuffer<1, 0> buffer;
    if (c.before != 0) {
      buffer.SetSize(c.before);
      std::memset(buffer.GetData(), 'k', c.before);
    }
    void* const data = buffer.GetData();
    // Setting failures to 1 makes the next allocation through the recorder fail.
    allocator.failures = 1;
    try {
      if (c.allocate) {
        buffer.Allocate(c.size);
      } else {
        buffer.SetSize(c.size);
      }
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::bad_alloc& error) {
      // The thrown object is a std::bad_alloc whose what() is "bad allocation", and it is also a
      // Qv::ExceptionBase.
      EXPECT_STREQ(error.what(), "bad allocation");
      EXPECT_NE(dynamic_cast<const Qv::ExceptionBase*>(&error), nullptr);
    }
    // In every case, shrinking included, the size, the capacity, the block and its bytes are as
    // they were before the call. With granule 1 and slack 0, the capacity equals the earlier size.
    EXPECT_EQ(buffer.GetSize(), c.before);
    EXPECT_EQ(buffer.GetCapacity(), c.before);
    EXPECT_EQ(buffer.GetData(), data);
    if (c.before != 0) {
      EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), c.before), std::string(c.before, 'k'));
    }
  }
}

TEST_F(Buffer, CapacityBeyondThirtyTwoBitsIsABadAlloc) {
  TestBuffer<8192, 6400> buffer;
  // Rounding 0xFFFFFFFF up to a multiple of 8192 gives 2^32, which does not fit in 32 bits. The
  // refusal comes before any allocation, so allocs stays 0.
  EXPECT_THROW(buffer.SetSize(0xFFFFFFFF), std::bad_alloc);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(allocator.allocs, 0);
}

// Create keeps the requested capacity only while capacity - size is at or below the threshold of
// 128; otherwise the capacity equals the size. A capacity below the size is ignored. For example,
// (10, 100) leaves 90 spare and keeps 100, while (10, 1000) gives 10, and (138, 10) gives 138.
// With true, the first size bytes read as zero.
TEST_F(Buffer, CreateReservesCapacityOnlyWithinTheShrinkThreshold) {
  const struct {
    ULONG size;
    ULONG capacity;
    ULONG expectedCapacity;
  } cases[] = {
      {10, 100, 100}, {10, 1000, 10}, {10, 0, 10}, {10, 10, 10}, {0, 100, 100}, {0, 1000, 0}, {138, 10, 138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Create(" << c.size << ", " << c.capacity << ")");
    const auto buffer = TestLBuffer<1, 128>::Create(c.size, c.capacity, true);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    EXPECT_EQ(buffer->GetSize(), c.size);
    EXPECT_EQ(buffer->GetCapacity(), c.expectedCapacity);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetData()), c.size), std::string(c.size, '\0'));
  }
  // Each buffer is released at the end of its loop pass, so every block has been freed by now.
  EXPECT_EQ(allocator.frees, allocator.allocs) << "every block taken was given back";
}

TEST_F(Buffer, LastReleaseOfACountedBufferFreesItsBlock) {
  {
    auto buffer = TestLBuffer<1, 0>::Create(8, 0, false);
    auto shared = buffer;
    // Copying the pointer raises the count to 2. Leaving the scope drops both references and frees
    // the one block.
    EXPECT_EQ(buffer->GetRefCount(), 2);
  }
  EXPECT_EQ(allocator.allocs, 1);
  EXPECT_EQ(allocator.frees, 1);
}

// The source has capacity 100, but the copy has capacity 6, equal to its size. Its count is 2
// because both copy and bytes hold it.
TEST_F(Buffer, CreateCopyHoldsTheSameBytesWithoutSpareCapacity) {
  auto buffer = TestLBuffer<1, 128>::Create(6, 100, false);
  std::memcpy(buffer->GetData(), "abcdef", 6);
  const auto copy = buffer->CreateCopy();
  const Qv::ConstRCPtr<Qv::LIBuffer> bytes(copy);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes.Get(), buffer.Get());
  EXPECT_EQ(bytes->GetRefCount(), 2);
  EXPECT_EQ(bytes->GetSize(), 6u);
  EXPECT_EQ(bytes->GetCapacity(), 6u);
  EXPECT_EQ(std::string(static_cast<const char*>(bytes->GetData()), 6), "abcdef");
}

// Bytes are taken from the offset, and whatever lies past the source's end is zero. For example,
// size 10 at offset 4 of "abcdef" gives "ef" followed by 8 zero bytes. Offsets 6 and 9 are at or
// past the end, so they give only zeros.
TEST_F(Buffer, CreateResizedCopyTakesTheBytesFromTheOffsetAndZeroFillsTheRest) {
  const struct {
    ULONG size;
    ULONG offset;
    std::string expected;
  } cases[] = {
      {10, 4, std::string("ef") + std::string(8, '\0')},
      {3, 1, "bcd"},
      {4, 6, std::string(4, '\0')},
      {4, 9, std::string(4, '\0')},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " offset " << c.offset);
    auto buffer = TestLBuffer<1, 0>::Create(6, 0, false);
    std::memcpy(buffer->GetData(), "abcdef", 6);
    Qv::ConstRCPtr<Qv::LIBuffer> out;
    buffer->CreateResizedCopy(out, c.size, c.offset);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetSize(), c.size);
    EXPECT_EQ(std::string(static_cast<const char*>(out->GetData()), c.size), c.expected);
  }
}

TEST_F(Buffer, CreateResizedCopyMayReplaceTheBufferItIsCalledOn) {
  Qv::ConstRCPtr<Qv::LIBuffer> buffer = TestLBuffer<1, 0>::Create(3, 0, false);
  std::memcpy(buffer->GetData(), "xyz", 3);
  // Passing the same pointer as the output swaps in the new buffer. Its count of 1 shows that the
  // old one is no longer held. Offset 1, size 5 of "xyz" gives "yz" and three zeros.
  buffer->CreateResizedCopy(buffer, 5, 1);
  EXPECT_EQ(buffer->GetRefCount(), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetData()), 5), std::string("yz\0\0\0", 5));
}

TEST_F(Buffer, UnshareableBufferHeldElsewhereIsCopiedForTheNewHolder) {
  Qv::ConstRCPtr<Qv::LIBuffer> locked = TestLBuffer<1, 128>::Create(4, 0, false);
  std::memcpy(locked->GetData(), "lock", 4);
  const_cast<Qv::LIBuffer*>(locked.Get())->SetUnshareable(true);
  // Once unshareable, copying the pointer yields a separate buffer with the same bytes, and each
  // buffer has a count of 1.
  const Qv::ConstRCPtr<Qv::LIBuffer> other(locked);
  ASSERT_NE(other.Get(), locked.Get());
  EXPECT_EQ(locked->GetRefCount(), 1);
  EXPECT_EQ(other->GetRefCount(), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(other->GetData()), 4), "lock");
}

TEST_F(Buffer, SystemAllocatorIsOneProcessWideInstance) {
  Qv::IAllocator& allocator = Qv::GetSystemAllocator();
  // Each call returns the same instance.
  EXPECT_EQ(&allocator, &Qv::GetSystemAllocator());
  auto* zeroed = static_cast<unsigned char*>(allocator.AllocZeroed(4, 8));
  ASSERT_NE(zeroed, nullptr);
  // AllocZeroed(4, 8) is read as 32 zero bytes, that is, 4 × 8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(zeroed), 32), std::string(32, '\0'));
  zeroed[0] = 7;
  auto* grown = static_cast<unsigned char*>(allocator.Realloc(zeroed, 64));
  ASSERT_NE(grown, nullptr);
  // Realloc to 64 keeps the byte written before the call.
  EXPECT_EQ(grown[0], 7);
  allocator.Free(grown);
  void* block = allocator.Alloc(3);
  EXPECT_NE(block, nullptr);
  allocator.Free(block);
}

}  // namespace
