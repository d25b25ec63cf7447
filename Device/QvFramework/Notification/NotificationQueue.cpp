/*
 * Queues notifications in a ring guarded by one process-wide lock and delivers them later through
 * the attached distributor, on the thread that calls ProcessNotifications. A posting receiver
 * copies each notification it receives and enqueues the copy into this queue. The distributor and
 * receiver pointers are shared across threads, so they are read and changed only under the lock.
 * Between SetDistributor (or AttachToSelf) and ResetDistributor, the queue keeps an internal count
 * for each reference it holds back to itself. m_clearings lets a Clear issued inside a handler
 * stop the delivery loop.
 */
#include "Device/QvFramework/Notification/NotificationQueue.h"

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <utility>

namespace Qv {

namespace {

// Moves the reference from one holder into an empty one without touching the count, so that it
// can be let go once the lock is released.
template <class T>
void MoveHeld(RCPtr<T>& from, RCPtr<T>& into) {
  // Only the raw held pointers are swapped, so neither reference count changes. `into` must be
  // empty, which leaves `from` null afterwards.
  std::swap(Detail::HeldPointer<T>(from), Detail::HeldPointer<T>(into));
}

}  // namespace

LNotificationQueue::LPostingReceiver::LPostingReceiver(LNotificationQueue* queue) : m_queue(queue) {}

void LNotificationQueue::LPostingReceiver::ReceiveNotification(const NotificationDistributorRCPtr&,
                                                               const ConstNotificationRCPtr& notification) {
  if (!notification) return;
  RCPtr<LNotificationQueue> queue;
  {
    const MutexLock hold(GetQueueLock());
    // A counted copy is taken under the lock, so the queue stays alive even if ResetDistributor
    // drops m_queue on another thread.
    queue = m_queue;
  }
  if (!queue) return;
  // The record enqueued is a fresh copy, so the original notification never carries this queue's
  // posted mark.
  const NotificationRCPtr copy = LNotification::Create(notification->GetInternedName(), notification->GetParameter());
  const NotificationDistributorRCPtr distributor = queue->GetDistributor();
  if (!copy || !distributor) return;
  copy->MarkPosted();
  queue->Enqueue(distributor, copy);
}

QVRESULT LNotificationQueue::LPostingReceiver::ReleaseRegistration(const NotificationDistributorRCPtr&, const WCHAR*) {
  // This receiver keeps no handler table, so every release request fails.
  return E_FAIL;
}

// The ring shares the process-wide lock. The idle notification is made once here and reused for
// every idle send.
LNotificationQueue::LNotificationQueue() : m_ring(&GetQueueLock()), m_idle(LNotification::Create(NID_IDLE)) {
  m_receiver = new LPostingReceiver(this);
  // This count stands for the receiver's m_queue back reference; ResetDistributor removes it once
  // that reference is taken out.
  AddInternalRefs();
}

LNotificationQueue::~LNotificationQueue() { Clear(); }

Mutex& LNotificationQueue::GetQueueLock() {
  static Mutex lock;
  return lock;
}

QVRESULT LNotificationQueue::SetDistributor(const NotificationDistributorRCPtr& distributor) {
  const MutexLock hold(GetQueueLock());
  // A distributor can be set only once, and not after ResetDistributor has dropped the receiver. A
  // null argument returns 0 and changes nothing.
  if (m_distributor || !m_receiver) return E_FAIL;
  if (distributor) m_distributor = distributor;
  return 0;
}

void LNotificationQueue::AttachToSelf(LNotificationDistributor* self) {
  m_distributor = self;
  // This flag makes ResetDistributor drop the internal count added on the next line.
  m_selfAttached = true;
  AddInternalRefs();
}

void LNotificationQueue::ResetDistributor() {
  // Clear runs first, so the queued records lose their posted mark while the distributor is still
  // attached.
  Clear();
  NotificationDistributorRCPtr distributor;
  RCPtr<LPostingReceiver> receiver;
  RCPtr<LNotificationQueue> receiverQueue;
  {
    const MutexLock hold(GetQueueLock());
    // The references are moved out under the lock and released only at the end of the scope,
    // outside it.
    MoveHeld(m_distributor, distributor);
    MoveHeld(m_receiver, receiver);
    if (receiver) MoveHeld(receiver->m_queue, receiverQueue);
  }
  // The internal counts drop before the references they stand for go (at the end of this scope),
  // so none of those releases is taken for the last one from outside.
  if (receiverQueue) RemoveInternalRefs();
  if (distributor && m_selfAttached) RemoveInternalRefs();
  m_selfAttached = false;
}

LONG LNotificationQueue::PostNotification(const ConstNotificationRCPtr& notification) {
  if (!notification || notification->IsPosted()) return E_INVALIDARG;
  const NotificationDistributorRCPtr distributor = GetDistributor();
  if (!distributor) return E_FAIL;
  // Two threads posting one record at once: only one of them gets it.
  if (!notification->MarkPosted()) return E_INVALIDARG;
  return Enqueue(distributor, notification);
}

LONG LNotificationQueue::Enqueue(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification) {
  const RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
      distributor->FindClientPool(notification->GetInternedName());
  // For a pool registered with LatestOnly, this notification becomes the pool's latest.
  if (pool && (pool->GetFlagsUnion() & LNotificationDistributor::LatestOnly) != 0) pool->SetLatest(notification);
  return static_cast<LONG>(m_ring.Enqueue(RCPtr<LNotification>(const_cast<LNotification*>(notification.Get()))));
}

bool LNotificationQueue::ProcessNotifications(bool sendIdle) {
  // A handler may let go of the last reference to the queue's owner.
  const RCPtr<LNotificationQueue> keep(this);
  const NotificationDistributorRCPtr distributor = GetDistributor();
  // A nested call from inside a handler delivers nothing, but it can still send the idle
  // notification.
  if (!m_processing) {
    m_processing = true;
    struct ProcessingScope {
      bool& processing;
      ~ProcessingScope() { processing = false; }
    } scope{m_processing};
    // The count is taken once at the start. Records enqueued by handlers wait for the next call:
    // with 3 queued and 2 posted during delivery, the loop runs 3 times and returns true.
    const ULONG clearings = m_clearings;
    for (ULONG remaining = m_ring.GetCount(); remaining > 0 && clearings == m_clearings; --remaining) {
      RCPtr<LNotification> notification;
      m_ring.Dequeue(notification);
      try {
        if (distributor) distributor->Notify(notification);
      } catch (...) {
        // The posted mark is cleared even when Notify throws, so the record can be posted again.
        notification->ClearPosted();
        throw;
      }
      notification->ClearPosted();
    }
  }
  if (sendIdle && distributor) distributor->Notify(m_idle);
  return GetCount() > 0;
}

bool LNotificationQueue::Clear() {
  // Incrementing the counter ends a delivery loop that is running further up the stack.
  ++m_clearings;
  for (ULONG remaining = m_ring.GetCount(); remaining > 0; --remaining) {
    RCPtr<LNotification> notification;
    m_ring.Dequeue(notification);
    notification->ClearPosted();
  }
  return GetCount() > 0;
}

ULONG LNotificationQueue::GetCount() const { return m_ring.GetCount(); }

ULONG LNotificationQueue::GetRingCount() const { return m_ring.GetRingCount(); }

NotificationDistributorRCPtr LNotificationQueue::GetDistributor() const {
  const MutexLock hold(GetQueueLock());
  return m_distributor;
}

RCPtr<LNotificationQueue::LPostingReceiver> LNotificationQueue::GetPostingReceiver() const {
  const MutexLock hold(GetQueueLock());
  return m_receiver;
}

}  // namespace Qv
