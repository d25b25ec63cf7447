/*
 * Keeps every live block in one map from handle to Block, guarded by blocksLock. GlobalAlloc
 * creates and registers a block; GlobalLock, GlobalUnlock and GlobalSize look it up through Find;
 * GlobalFree removes it. A fixed block's handle is its calloc address, while a movable block's
 * handle is the Block's own heap address.
 */
#include "Platform/Win32/Process/GlobalMemory.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Requests above this fail, so 0x80000000 is the first size refused.
constexpr SIZE_T LargestBlock = 0x7FFFFFFF;

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  bool movable = false;
  // Counted only for movable blocks that have bytes; GlobalUnlock refuses once it reaches zero.
  unsigned locks = 0;
};

std::mutex blocksLock;
// By handle: the address for fixed blocks, the Block's own address for movable ones.
std::map<HGLOBAL, std::unique_ptr<Block>> blocks;

// The block a handle names, or null with ERROR_INVALID_HANDLE. Under blocksLock.
Block* Find(HGLOBAL memory) {
  auto found = blocks.find(memory);
  if (found != blocks.end()) return found->second.get();
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (bytes > LargestBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto block = std::make_unique<Block>();
  block->movable = (flags & GMEM_MOVEABLE) != 0;
  block->size = bytes;
  // A fixed block needs an address even for 0 bytes: it is its handle.
  if (bytes > 0 || !block->movable) {
    // calloc zero-fills, so every block starts zeroed whether or not GMEM_ZEROINIT was given; a
    // fixed block of 0 bytes gets 1 byte so it has an address of its own.
    block->data = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (block->data == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  // Moving the unique_ptr into the map keeps the Block at the same address, so a movable handle
  // stays valid after the emplace.
  HGLOBAL handle = block->movable ? static_cast<HGLOBAL>(block.get()) : block->data;
  std::lock_guard guard(blocksLock);
  blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
  std::lock_guard guard(blocksLock);
  Block* block = Find(memory);
  if (block == nullptr) return nullptr;
  if (block->movable && block->size > 0) ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  std::lock_guard guard(blocksLock);
  Block* block = Find(memory);
  if (block == nullptr) return FALSE;
  if (!block->movable || block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // Above zero the block is still locked and the answer is TRUE; the last unlock answers FALSE
  // with ERROR_SUCCESS, so callers tell it from a failure by GetLastError.
  if (--block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  std::unique_ptr<Block> block;
  {
    std::lock_guard guard(blocksLock);
    auto found = blocks.find(memory);
    if (found == blocks.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
    block = std::move(found->second);
    blocks.erase(found);
  }
  // The block leaves the map under the lock and its memory is freed afterwards; freeing the null
  // data of an empty movable block does nothing.
  std::free(block->data);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  std::lock_guard guard(blocksLock);
  Block* block = Find(memory);
  if (block == nullptr) return 0;
  return block->size;
}

namespace Platform::Win32 {

size_t GlobalBlockCount() {
  std::lock_guard guard(blocksLock);
  return blocks.size();
}

}  // namespace Platform::Win32
