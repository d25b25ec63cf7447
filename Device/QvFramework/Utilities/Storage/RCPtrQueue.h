// A first-in first-out queue of counted references, handing posted notifications, key parameters
// and device parameter values from producer threads to the one thread that processes them. Any
// number of threads may enqueue. Dequeue tests for emptiness and removes in one lock period, but a
// consumer that counts the items first and then takes them relies on being the only consumer.
//
// Capacity. The queue's ring starts with N slots, of which N - 1 are usable, and grows by one slot
// whenever an item arrives at a full ring, so no item is ever dropped; it never shrinks.
// GetRingCount reports that count. The items themselves sit in blocks of a std::deque, which a
// burst fills without moving what is queued and which a drained queue hands back to the allocator
// for the next burst: a single ring opened at the write position moved its wrapped part, cleared
// every new slot and paged in fresh memory at each doubling, several times slower on a new queue.
// The order of the items and every count the queue reports are those of growth by one.
//
// The lock is the owner's (a Mutex or a FastMutex) and may be null for a queue used by one thread.
#pragma once

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Threading/OptionalLock.h"

#include <deque>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

namespace Qv {

template <class T, ULONG N, class Lock>
class RCPtrQueue {
 public:
  // A ring of N empty slots. The lock is borrowed and must outlive the queue.
  explicit RCPtrQueue(Lock* lock = nullptr) : m_ringCount(N), m_lock(lock) {}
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
      std::swap(Detail::HeldPointer<T>(out), Detail::HeldPointer<T>(m_items.front()));
      m_items.pop_front();
      return true;
    });
    if (!taken) ThrowRuntimeError("Runtime Error : " + FunctionName("Dequeue") + QV_FAILURE_TEXT(""));
  }

 private:
  // Enqueue under the lock.
  ULONG Store(const RCPtr<T>& item) {
    try {
      m_items.push_back(item);
    } catch (const std::bad_alloc&) {
      ThrowBadAlloc(("Bad Alloc : " + FunctionName("Enqueue") + QV_FAILURE_TEXT("")).c_str());
    }
    // A ring without slots gets two at the first item; one more whenever an item met a full ring.
    if (m_ringCount == 0) m_ringCount = 2;
    if (UsedSlots() == m_ringCount) ++m_ringCount;
    return UsedSlots();
  }

  // Lock held.
  ULONG UsedSlots() const { return static_cast<ULONG>(m_items.size()); }

  // This instance's function as failure texts name it.
  static std::string FunctionName(const char* function) {
    return InstanceName("Qv::RCPtrQueue", typeid(T), N, typeid(Lock)) + "::" + function;
  }

  std::deque<RCPtr<T>> m_items;
  ULONG m_ringCount;
  Lock* const m_lock;
};

}  // namespace Qv
