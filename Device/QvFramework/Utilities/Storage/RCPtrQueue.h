// A first-in first-out queue of counted references, handing posted notifications, key parameters
// and device parameter values from producer threads to the one thread that processes them. Any
// number of threads may enqueue. Dequeue tests for emptiness and removes in one lock period, but a
// consumer that counts the items first and then takes them relies on being the only consumer.
//
// Capacity. The queue's ring starts with N slots, of which N - 1 are usable, and grows by one slot
// whenever an item arrives at a full ring, so no item is ever dropped; it never shrinks.
// GetRingCount reports that count. Moving every item to open one slot per arrival would make a
// burst quadratic, so the slots actually kept double instead whenever they fill up: the items sit
// in a physical ring at least as large as the reported one, opened at the write position (a
// single move of the wrapped part). The order of the items and every count the queue reports
// are the same as with growth by one.
//
// The lock is the owner's (a Mutex or a FastMutex) and may be null for a queue used by one thread.
#pragma once

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Threading/OptionalLock.h"

#include <string>
#include <typeinfo>
#include <utility>

namespace Qv {

template <class T, ULONG N, class Lock>
class RCPtrQueue {
 public:
  // A ring of N empty slots. The lock is borrowed and must outlive the queue.
  explicit RCPtrQueue(Lock* lock = nullptr) : m_ring(N, N), m_ringCount(N), m_lock(lock) {}
  RCPtrQueue(const RCPtrQueue&) = delete;
  RCPtrQueue& operator=(const RCPtrQueue&) = delete;

  // The items queued; 0 for a ring without slots.
  ULONG GetCount() const {
    return WithOptionalLock(m_lock, [this] { return UsedSlots(); });
  }

  // The ring's slots as the queue's contract counts them: N at first, one more for each item that
  // arrived at a full ring (a ring without slots becomes 2 at the first item).
  ULONG GetRingCount() const {
    return WithOptionalLock(m_lock, [this] { return m_ringCount; });
  }

  // Queues its own reference to item (null is queued as it is); answers the number of items queued
  // after the call. Never drops an item; running out of memory raises the allocation error.
  ULONG Enqueue(const RCPtr<T>& item) {
    return WithOptionalLock(m_lock, [&] { return Store(item); });
  }

  // out takes the oldest item, whose slot is emptied. On an empty queue out is null and the
  // runtime error for Dequeue is raised. The lock is taken once.
  void Dequeue(RCPtr<T>& out) {
    out = nullptr;
    const bool taken = WithOptionalLock(m_lock, [&] {
      if (UsedSlots() == 0) return false;
      // The slot's reference moves into out (null by now) without touching the count.
      std::swap(Detail::HeldPointer<T>(out), Detail::HeldPointer<T>(m_ring.GetData()[m_readIndex]));
      m_readIndex = NextSlot(m_readIndex);
      return true;
    });
    if (!taken) ThrowRuntimeError("Runtime Error : " + FunctionName("Dequeue") + QV_FAILURE_TEXT(""));
  }

 private:
  // Enqueue under the lock.
  ULONG Store(const RCPtr<T>& item) {
    if (m_ring.GetCount() == 0) {
      Grow(2);
      m_ringCount = 2;
      m_writeIndex = 0;
      m_readIndex = 0;
    }
    const ULONG used = UsedSlots();
    if (used == m_ringCount - 1) ++m_ringCount;
    if (used == m_ring.GetCount() - 1) Grow(m_ring.GetCount());
    const ULONG slot = m_writeIndex;
    m_writeIndex = NextSlot(m_writeIndex);
    m_ring.GetData()[slot] = item;
    return UsedSlots();
  }

  // Lock held.
  ULONG UsedSlots() const {
    if (m_writeIndex >= m_readIndex) return m_writeIndex - m_readIndex;
    return m_writeIndex + m_ring.GetCount() - m_readIndex;
  }

  // Lock held.
  ULONG NextSlot(ULONG index) const { return index + 1 == m_ring.GetCount() ? 0 : index + 1; }

  // Opens `count` empty slots at the write position, which is the free slot of a full ring: the
  // items before it stay, the ones from the read position on move up. Lock held.
  void Grow(ULONG count) {
    if (m_ring.InsertEmptyItems(m_writeIndex, count) < 0) {
      ThrowBadAlloc(("Bad Alloc : " + FunctionName("Enqueue") + QV_FAILURE_TEXT("")).c_str());
    }
    if (m_readIndex > m_writeIndex) m_readIndex += count;
  }

  // This instance's function as failure texts name it.
  static std::string FunctionName(const char* function) {
    return InstanceName("Qv::RCPtrQueue", typeid(T), N, typeid(Lock)) + "::" + function;
  }

  // A granule of at least one slot, so that a queue may start without any.
  RCPtrArray<T, (N > 0 ? N : 1), (N > 0 ? N : 1)> m_ring;
  ULONG m_writeIndex = 0;
  ULONG m_readIndex = 0;
  ULONG m_ringCount;
  Lock* const m_lock;
};

}  // namespace Qv
