/*
 * Tests that AsioHostBuffers locks the halves named in a caller's table and gives a system address
 * for each one. Each test allocates host pages with VirtualAlloc, fills an AsioBufferTable, calls
 * Map, reads Address(half, channel) and may call Release. A half that is null, or that points at
 * memory that is not the caller's writable memory, stays unmapped and gives a null address.
 * TearDown checks that no MDL is left locked, frees every page HostPages handed out, and puts back
 * the 64-bit process setting and the record of unmapped views.
 */
#include "Device/Streaming/KernelStreaming/AsioHostBuffers.h"

#include "Device/Streaming/KernelStreaming/Tests/BadHostPointers.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstring>
#include <vector>

namespace {

// Also the spacing between halves inside the pages HostPages returns.
constexpr ULONG Bytes = 1024;  // 256 frames per half

class AsioHostBuffersTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void TearDown() override {
    // Checked before the pages are freed, so a half that Map or Release left locked shows here.
    EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 0u) << "MDLs left locked";
    for (LPVOID pages : pages_) VirtualFree(pages, 0, MEM_RELEASE);
    // The 32-bit test changes the process width, so it is reset here and the next test starts as a
    // 64-bit caller.
    Platform::Win32::SetProcessIs32Bit(false);
    Platform::Kernel::ForgetUnmappedViews();
    KernelTest::TearDown();
  }

  // The pages stay committed until TearDown, so system addresses into them stay valid for the
  // whole test.
  char* HostPages(SIZE_T bytes) {
    LPVOID pages = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    EXPECT_NE(pages, nullptr);
    pages_.push_back(pages);
    return static_cast<char*>(pages);
  }

 private:
  std::vector<LPVOID> pages_;
};

TEST_F(AsioHostBuffersTest, MapsTheCallersHalvesAndWritesLandInThem) {
  // Four halves' worth of pages, of which three are named: channel 0 at offsets 0 and Bytes, and
  // channel 3's second half at 2*Bytes. Channel 3's first half stays null.
  char* host = HostPages(4 * Bytes);
  AsioBufferTable table{};
  table.BytesPerHalf = Bytes;
  table.Channels[0].Half[0] = host;
  table.Channels[0].Half[1] = host + Bytes;
  table.Channels[3].Half[1] = host + 2 * Bytes;
  AsioHostBuffers buffers;
  buffers.Map(table, UserMode);
  EXPECT_TRUE(buffers.IsMapped());
  // One locked MDL per non-null half, so three.
  EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 3u);
  const struct {
    ULONG half, channel;
    size_t offset;
  } halves[] = {{0, 0, 0}, {1, 0, Bytes}, {1, 3, 2 * Bytes}};
  for (const auto& h : halves) {
    SCOPED_TRACE(testing::Message() << "half " << h.half << " channel " << h.channel);
    auto* system = static_cast<char*>(buffers.Address(h.half, h.channel));
    ASSERT_NE(system, nullptr);
    // The system address is a second mapping of the same pages, not the host pointer itself.
    EXPECT_NE(system, host + h.offset);
    // The fill byte differs per half (0x40, 0x41, 0x42 for offsets 0, Bytes, 2*Bytes), so a half
    // mapped onto the wrong pages would show.
    std::memset(system, 0x40 + static_cast<int>(h.offset / Bytes), Bytes);
    EXPECT_EQ(host[h.offset], 0x40 + static_cast<int>(h.offset / Bytes));
    EXPECT_EQ(host[h.offset + Bytes - 1], 0x40 + static_cast<int>(h.offset / Bytes));
  }
  // Channel 3's null first half has no mapping.
  EXPECT_EQ(buffers.Address(0, 3), nullptr);
  buffers.Release();
  EXPECT_FALSE(buffers.IsMapped());
  // After Release, no address is handed out.
  EXPECT_EQ(buffers.Address(0, 0), nullptr);
}

TEST_F(AsioHostBuffersTest, LeavesUnmappedWhatIsNotTheCallersWritableMemory) {
  char* writable = HostPages(Bytes);
  const AsioTesting::BadHostPointers bad(Bytes);
  // Each case maps a fresh table with one good half on channel 0 beside the bad pointer on channel
  // 1, so the bad half must not stop the good one from mapping.
  for (const AsioTesting::BadHostPointers::Case& c : bad.Cases()) {
    SCOPED_TRACE(c.what);
    AsioBufferTable table{};
    table.BytesPerHalf = Bytes;
    table.Channels[0].Half[0] = writable;
    table.Channels[1].Half[0] = c.pointer;
    AsioHostBuffers buffers;
    buffers.Map(table, UserMode);
    EXPECT_NE(buffers.Address(0, 0), nullptr);
    EXPECT_EQ(buffers.Address(0, 1), nullptr);
    EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 1u);
  }
  // None of the loop's buffers was released, so a count of zero here shows that going out of scope
  // unlocks the mapping.
  EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 0u);
  EXPECT_TRUE(bad.KernelMemoryUntouched());
}

// A 32-bit host's buffers lie below 4 GB; its table, widened, names them.
TEST_F(AsioHostBuffersTest, ThirtyTwoBitCallersTableMapsItsPages) {
  Platform::Win32::SetProcessIs32Bit(true);
  char* host = HostPages(2 * Bytes);
  const auto low = reinterpret_cast<ULONG_PTR>(host);
  // Both halves must lie below 4 GB, because the narrow table holds them in ULONG fields.
  ASSERT_LE(low, 0xFFFFFFFFu - 2 * Bytes);
  AsioBufferTable32 narrow{};
  narrow.Channels[0].Half[0] = static_cast<ULONG>(low);
  narrow.Channels[0].Half[1] = static_cast<ULONG>(low + Bytes);
  narrow.BytesPerHalf = Bytes;
  AsioBufferTable table{};
  // The narrow layout is read and widened into the native table before Map sees it.
  ASSERT_EQ(ReadAsioBufferTable(&narrow, sizeof(narrow), true, 2048, &table), STATUS_SUCCESS);
  AsioHostBuffers buffers;
  buffers.Map(table, UserMode);
  auto* system = static_cast<char*>(buffers.Address(1, 0));
  ASSERT_NE(system, nullptr);
  // A write through half 1's system address must land at host + Bytes + 5.
  system[5] = 0x33;
  EXPECT_EQ(host[Bytes + 5], 0x33);
}

}  // namespace
