/*
 * Backs the pool calls with posix_memalign and a process-wide table of live blocks. Every free is
 * checked against its allocation and tag, and per-tag byte and block counts stay current.
 * FailPoolAllocations makes the next allocations fail on purpose, and PoolUsageOf and PoolUsageAll
 * read the counts. New blocks are filled with PoolFreshFill, and freed ones with PoolFreedFill
 * just before release.
 */
#include "Platform/Kernel/Pool.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

struct BlockInfo {
  ULONG tag;
  SIZE_T bytes;
};

struct PoolState {
  std::mutex lock;
  std::unordered_map<void*, BlockInfo> blocks;
  std::map<ULONG, Platform::Kernel::PoolUsage> usage;
  ULONG failTag = 0;
  ULONG failCount = 0;
};

PoolState& State() {
  static PoolState* state = new PoolState;  // outlives every static destructor that may free
  return *state;
}

// A failure is used up only when failCount is nonzero and failTag is either 0 (any tag) or equal
// to tag. For example, FailPoolAllocations(MdlTag, 2) fails the next two MDL allocations while
// other tags still succeed.
bool TakeInjectedFailure(PoolState& s, ULONG tag) {
  if (s.failCount == 0 || (s.failTag != 0 && s.failTag != tag)) return false;
  --s.failCount;
  return true;
}

void Release(PVOID block, ULONG tag, bool checkTag, const char* caller) {
  PLATFORM_CHECK(block != nullptr, "%s: null block", caller);
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, caller);
  PoolState& s = State();
  SIZE_T bytes = 0;
  {
    std::lock_guard guard(s.lock);
    auto it = s.blocks.find(block);
    PLATFORM_CHECK(it != s.blocks.end(), "%s: block %p is not allocated (freed twice, or not from the pool)", caller,
                   block);
    // ExFreePool passes checkTag as false, so it releases a block of any tag.
    PLATFORM_CHECK(!checkTag || it->second.tag == tag, "%s: block %p has tag '%s', freed with tag '%s'", caller, block,
                   Platform::Kernel::PoolTagText(it->second.tag).c_str(), Platform::Kernel::PoolTagText(tag).c_str());
    auto& usage = s.usage[it->second.tag];
    usage.bytes -= it->second.bytes;
    usage.blocks -= 1;
    // A tag whose last block is freed leaves the usage map, so PoolUsageAll lists only tags with
    // live blocks.
    if (usage.blocks == 0) s.usage.erase(it->second.tag);
    bytes = it->second.bytes;
    s.blocks.erase(it);
  }
  // The size comes from the table, since free does not report it; the fill runs after the lock is
  // dropped and the entry is gone.
  std::memset(block, Platform::Kernel::PoolFreedFill, bytes);
  std::free(block);
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) {
  PLATFORM_CHECK(tag != 0, "ExAllocatePoolWithTag: zero tag");
  // Paged pool allows up to APC_LEVEL; every other pool type allows up to DISPATCH_LEVEL.
  Platform::Kernel::RequireIrqlAtMost(poolType == PagedPool ? APC_LEVEL : DISPATCH_LEVEL, "ExAllocatePoolWithTag");
  PoolState& s = State();
  {
    std::lock_guard guard(s.lock);
    // An injected failure returns before any memory or accounting is touched.
    if (TakeInjectedFailure(s, tag)) return nullptr;
  }
  // Pool memory is 16-byte aligned, as in the kernel. The block has exactly the size asked for, so
  // the address sanitizer sees a read even one byte past it.
  void* block = nullptr;
  // A zero-byte request still gets its own one-byte block, while the table records 0 bytes.
  if (posix_memalign(&block, 16, std::max<SIZE_T>(numberOfBytes, 1)) != 0) return nullptr;
  std::memset(block, Platform::Kernel::PoolFreshFill, numberOfBytes);
  std::lock_guard guard(s.lock);
  s.blocks.emplace(block, BlockInfo{tag, numberOfBytes});
  auto& usage = s.usage[tag];
  usage.tag = tag;
  usage.bytes += numberOfBytes;
  usage.blocks += 1;
  return block;
}

void ExFreePoolWithTag(PVOID block, ULONG tag) { Release(block, tag, true, "ExFreePoolWithTag"); }

void ExFreePool(PVOID block) { Release(block, 0, false, "ExFreePool"); }

namespace Platform::Kernel {

std::string PoolTagText(ULONG tag) {
  std::string text(4, ' ');
  // Reads the low byte first; any byte outside printable ASCII, 0x20 to 0x7E, shows as '?'.
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

PoolUsage PoolUsageOf(ULONG tag) {
  PoolState& s = State();
  std::lock_guard guard(s.lock);
  auto it = s.usage.find(tag);
  return it == s.usage.end() ? PoolUsage{tag, 0, 0} : it->second;
}

std::vector<PoolUsage> PoolUsageAll() {
  PoolState& s = State();
  std::vector<PoolUsage> all;
  {
    std::lock_guard guard(s.lock);
    for (const auto& [tag, usage] : s.usage) all.push_back(usage);
  }
  // Sorted by tag text rather than numeric value, so the list reads alphabetically.
  std::sort(all.begin(), all.end(),
            [](const PoolUsage& a, const PoolUsage& b) { return PoolTagText(a.tag) < PoolTagText(b.tag); });
  return all;
}

void FailPoolAllocations(ULONG tag, ULONG count) {
  PoolState& s = State();
  std::lock_guard guard(s.lock);
  // Replaces any earlier setting; a count of 0 turns injection off.
  s.failTag = tag;
  s.failCount = count;
}

}  // namespace Platform::Kernel
