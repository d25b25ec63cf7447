// A pool of fixed-size blocks for one class, for small objects made and dropped at a high rate
// (variant values, notification parameters, time-stamped data). The class's allocation operators
// take their memory from a static pool (see ReuseAllocated); a freed block stays in the pool and
// is handed out again, the last freed first. The pool grows without limit and gives no block back
// before it is destroyed.
//
// Each block is one heap piece: its position on the free list (-1 while in use), its index in the
// block list, then the object's storage. A pointer the pool hands out is therefore always preceded
// by the word holding its block index, which is how Free finds the block again. A freed block's
// storage is filled with 0x7D, so a use after free shows in the contents of the object.
//
// The template argument n is the granule of the two lists (their storage grows in steps of n
// entries and is given back with a slack of 1600 entries); it does not limit the number of blocks.
#pragma once

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/ArrayBuffer.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/OptionalLock.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Qv {

template <class T, ULONG n>
class ReuseAllocator {
 public:
  // What the storage of a freed block reads.
  static constexpr unsigned char FreedFill = 0x7D;

  // A thread-safe pool holds its own FastMutex for the whole of Allocate and Free; one without is
  // used from one thread at a time.
  explicit ReuseAllocator(bool threadSafe) {
    // Leaves one granule of list storage in place wherever the granule is within the lists'
    // shrink threshold, so the first blocks do not reallocate the lists.
    m_blockList.SetCount(1);
    m_blockList.SetCount(0);
    m_freeList.SetCount(1);
    m_freeList.SetCount(0);
    if (threadSafe) m_lock = std::make_unique<FastMutex>();
  }
  ReuseAllocator(const ReuseAllocator&) = delete;
  ReuseAllocator& operator=(const ReuseAllocator&) = delete;

  // Frees every block, the last index first. Objects still in use lose their memory.
  virtual ~ReuseAllocator() {
    for (ULONG index = m_blockList.GetCount(); index-- > 0;) delete m_blockList.GetAtUnchecked(index);
    m_blockList.SetCount(0);
    m_freeList.SetCount(0);
  }

  // Storage for one T from the pool. A size other than sizeof(T) (a derived class of another size)
  // is served by the run-time heap and never touches the pool. Heap exhaustion raises the
  // allocation error.
  void* Allocate(std::size_t size) {
    if (size != sizeof(T)) return AllocateFromHeap(size);
    return WithOptionalLock(m_lock.get(), [this] { return TakeBlock()->storage; });
  }

  // Gives storage back, size being what the deallocation operator was given. Null does nothing.
  // A size other than sizeof(T), or a pointer whose preceding word names no block of this pool at
  // that address, goes to the run-time heap. A block that is free already is left as it is:
  // freeing it twice would hand it out twice.
  void Free(void* object, std::size_t size = sizeof(T)) {
    if (object == nullptr) return;
    if (size != sizeof(T)) {
      std::free(object);
      return;
    }
    const bool pooled = WithOptionalLock(m_lock.get(), [this, object] {
      Buf* block = FindBlock(object);
      if (block == nullptr) return false;
      if (block->freePosition == InUse) Release(*block);
      return true;
    });
    if (!pooled) std::free(object);
  }

  // Blocks made so far, in use or free.
  ULONG GetBlockCount() const { return m_blockList.GetCount(); }
  // Blocks waiting on the free list.
  ULONG GetFreeCount() const { return m_freeList.GetCount(); }
  // Entries the block list holds before its storage grows.
  ULONG GetBlockListCapacity() const { return m_blockList.GetCapacity() / sizeof(Buf*); }
  bool IsThreadSafe() const { return m_lock != nullptr; }

 private:
  static constexpr LONG InUse = -1;

  struct Buf {
    LONG freePosition = InUse;
    ULONG index = 0;
    alignas(T) unsigned char storage[sizeof(T)];
  };
  static_assert(offsetof(Buf, storage) == sizeof(LONG) + sizeof(ULONG),
                "the block index is the word just before the storage");

  static void* AllocateFromHeap(std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) ThrowBadAlloc(QV_FAILURE_TEXT("Bad Alloc : Qv::ReuseAllocator::Allocate"));
    return memory;
  }

  // The last freed block, or a new one when none is free; marked in use. Pool lock held.
  Buf* TakeBlock() {
    Buf* block = nullptr;
    const ULONG freeCount = m_freeList.GetCount();
    if (freeCount > 0) {
      block = m_blockList.GetAtUnchecked(m_freeList.GetAtUnchecked(freeCount - 1));
      m_freeList.SetCount(freeCount - 1);
    } else {
      auto made = std::make_unique<Buf>();
      made->index = m_blockList.GetCount();
      m_blockList.InsertItem(made->index, made.get());
      block = made.release();
    }
    block->freePosition = InUse;
    return block;
  }

  // The pool's block whose storage is at object, or null. Pool lock held.
  Buf* FindBlock(void* object) const {
    ULONG index = 0;
    std::memcpy(&index, static_cast<unsigned char*>(object) - sizeof(index), sizeof(index));
    if (index >= m_blockList.GetCount()) return nullptr;
    Buf* block = m_blockList.GetAtUnchecked(index);
    return block->storage == object ? block : nullptr;
  }

  // Pool lock held.
  void Release(Buf& block) {
    const ULONG position = m_freeList.GetCount();
    m_freeList.InsertItem(position, block.index);
    block.freePosition = static_cast<LONG>(position);
    std::memset(block.storage, FreedFill, sizeof(T));
  }

  ArrayBuffer<Buf*, n, 1600, 1, 8, &GetSystemAllocator> m_blockList;
  ArrayBuffer<unsigned int, n, 1600, 1, 8, &GetSystemAllocator> m_freeList;
  std::unique_ptr<FastMutex> m_lock;
};

// Gives class T allocation operators served by the pool Pool returns:
//   class LThing : public LRefCountedObject, public ReuseAllocated<LThing, 32, &ThingPool> { ... };
// A derived class inherits them: one of T's size shares the pool, one of another size goes to the
// heap. The deallocation operator is sized, so the size decides the path before any block is read.
template <class T, ULONG n, ReuseAllocator<T, n>& (*Pool)()>
class ReuseAllocated {
 public:
  static void* operator new(std::size_t size) { return Pool().Allocate(size); }
  static void operator delete(void* object, std::size_t size) { Pool().Free(object, size); }
};

}  // namespace Qv
