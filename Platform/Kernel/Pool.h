// Kernel pool with tags and per-tag accounting. Every block carries its tag; a test asks what is
// still held per tag to prove a driver frees everything, and can make allocations fail on purpose.
// Covers ExAllocatePoolWithTag, ExFreePoolWithTag and ExFreePool; leaves out lookaside lists.
#pragma once

#include "Platform/Base/Types.h"

#include <string>
#include <vector>

enum POOL_TYPE {
  NonPagedPool = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  NonPagedPoolNx = 512,
};

// The tag as the kernel shows it: PoolTag("PTwk") is the value whose bytes in memory read "PTwk",
// the number a Windows driver writes as 'kwTP'.
constexpr ULONG PoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(text[0])) | static_cast<ULONG>(static_cast<UCHAR>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(text[2])) << 16 | static_cast<ULONG>(static_cast<UCHAR>(text[3])) << 24;
}

// Returns null when the pool is exhausted (or a test asked for failure). The block is filled with
// PoolFreshFill and, when freed, with PoolFreedFill, as the kernel's verifier does, so a read of
// memory never written, or of a block already freed, shows in every build. Paged pool needs
// IRQL at most APC_LEVEL, non-paged pool at most DISPATCH_LEVEL; a zero tag is refused.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
// Fails loudly on a null pointer, a block not from this pool (or freed twice), or a tag that
// differs from the one the block was allocated with.
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

namespace Platform::Kernel {

inline constexpr UCHAR PoolFreshFill = 0xA5;
inline constexpr UCHAR PoolFreedFill = 0xEF;

struct PoolUsage {
  ULONG tag;
  SIZE_T bytes;
  SIZE_T blocks;
};

std::string PoolTagText(ULONG tag);
PoolUsage PoolUsageOf(ULONG tag);
// Every tag with blocks still held, sorted by tag text.
std::vector<PoolUsage> PoolUsageAll();
// The next `count` allocations with `tag` (0: any tag) answer null.
void FailPoolAllocations(ULONG tag, ULONG count);

}  // namespace Platform::Kernel
