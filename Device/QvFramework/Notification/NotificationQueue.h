// Deferred delivery: notifications posted into a queue from any thread and delivered later, on the
// UI thread at idle time, through the distributor the queue is attached to.
//
// The ring starts with 256 slots and grows instead of dropping, so a burst of any size is kept in
// order. One processing pass delivers at most what was queued when it began; what handlers post
// meanwhile waits for the next pass. A record is flagged as posted from the moment a queue accepts
// it until it leaves the queue (after its delivery), and cannot be posted twice meanwhile.
//
// References. The queue holds its posting receiver, the receiver holds the queue, and the queue
// counts that reference as internal: an owner (a root window, the status bar) detaches its queue
// for good with ResetDistributor in its own final-release hook, which breaks the pair. A centre
// (NotificationCenter.h) does it in its hook.
//
// Threads. PostNotification and posting through the receiver may run on any thread; processing,
// clearing, attaching and detaching on the UI thread only. One process-wide lock, the queue lock,
// guards every queue's ring and its attachment.
#pragma once

#include "Device/QvFramework/Notification/NotificationReceiver.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

namespace Qv {

class LNotificationQueue : public virtual LRefCountedObject {
 public:
  // The handle through which objects that know only a receiver (hot-key tables) post into the
  // queue: whatever it receives, it posts a copy of.
  class LPostingReceiver : public LNotificationReceiver {
   public:
    explicit LPostingReceiver(LNotificationQueue* queue);

    // Posts a new record with the notification's name and parameter (the one received may be
    // delivered elsewhere at the same time); the distributor is not used. Does nothing once the
    // queue is detached. Any thread.
    void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification) override;
    // E_FAIL: a posting receiver holds no registration.
    QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;

   private:
    friend class LNotificationQueue;

    // Queue lock held for reading and writing it.
    RCPtr<LNotificationQueue> m_queue;
  };

  static constexpr ULONG InitialSlots = 256;
  using Ring = RCPtrQueue<LNotification, InitialSlots, Mutex>;

  // Detached, with its receiver and its "NID_IDLE" record.
  LNotificationQueue();
  LNotificationQueue(const LNotificationQueue&) = delete;
  LNotificationQueue& operator=(const LNotificationQueue&) = delete;
  ~LNotificationQueue() override;

  // Attaches the queue once: E_FAIL when it has a distributor already or was detached for good; a
  // null distributor changes nothing; 0 otherwise.
  QVRESULT SetDistributor(const NotificationDistributorRCPtr& distributor);
  // Detaches the queue for good: clears it, drops the distributor and the receiver, whose queue
  // reference goes too. Posting through the receiver does nothing afterwards.
  void ResetDistributor();

  // Queues the record: E_INVALIDARG for a null or already posted record, E_FAIL without a
  // distributor, else the number of records queued (at least 1). Registrations of its name with
  // the latest-only flag take it as their latest. Any thread.
  LONG PostNotification(const ConstNotificationRCPtr& notification);

  // Delivers, in posting order, the records queued when the call begins, then "NID_IDLE" when
  // sendIdle is set; true while records remain queued. A call from a handler of this queue
  // delivers nothing queued, but still "NID_IDLE" when asked. UI thread.
  bool ProcessNotifications(bool sendIdle);

  // Takes every queued record out without delivering it; true when records remain (posted by
  // other threads meanwhile). UI thread.
  bool Clear();

  ULONG GetCount() const;
  // The ring's slots: 256, and one more for each record that arrived at a full ring.
  ULONG GetRingCount() const;
  NotificationDistributorRCPtr GetDistributor() const;
  // Null once the queue is detached.
  RCPtr<LPostingReceiver> GetPostingReceiver() const;
  const ConstNotificationRCPtr& GetIdleNotification() const { return m_idle; }

  // The lock shared by the rings and attachments of all queues.
  static Mutex& GetQueueLock();

 protected:
  // Attaches the queue to the distributor its own object is (a centre), without the checks of
  // SetDistributor. That reference is internal, and detaching drops it as such. Construction only.
  void AttachToSelf(LNotificationDistributor* self);

 private:
  // Steps 2 and 3 of posting, for a record already flagged as posted.
  LONG Enqueue(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  bool m_processing = false;
  // Counts the clearings, so that a pass stops when a handler clears the queue under it.
  ULONG m_clearings = 0;
  bool m_selfAttached = false;
  Ring m_ring;
  NotificationDistributorRCPtr m_distributor;
  RCPtr<LPostingReceiver> m_receiver;
  ConstNotificationRCPtr m_idle;
};

}  // namespace Qv
