// Immediate delivery of notifications: a distributor keeps, per notification name, the pool of
// clients registered for it and calls them on the caller's thread.
//
// Order. Clients are called newest registration first. A client registered during a delivery is
// not called by it. A client that unregisters itself from its handler does not stop the delivery;
// one that unregisters an older client makes that client, and only that one, be skipped. A
// handler that delivers the same name through the same distributor again runs a nested delivery
// to all clients; both share the pool's delivery position, so the outer delivery goes on below the
// last client the nested one called.
//
// References. A registration holds the client (counted as an internal reference by the client)
// and one reference to the distributor (counted as internal by the distributor); the process-wide
// list of active distributors holds one more, internal too, while the distributor has any
// registration. The client remembers the distributor only by address. So a client and a
// distributor may hold each other: the client breaks the cycle in its final-release hook by
// unregistering, and a class that contains a distributor (a centre, a control, a root window)
// breaks it in its own by DisconnectAllClients. A distributor is destroyed only when no
// registration is left.
//
// Locks. The distributor's lock (recursive) guards its pools and its registration count; each
// pool's lock guards its clients, their latest notifications and its delivery position. The
// distributor's lock may be held while a pool's is taken, never the other way round. No lock is
// held while a client is called. Registration, unregistration and delivery happen on the UI
// thread; FindClientPool and a pool's latest-only bookkeeping may also run on posting threads.
#pragma once

#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

namespace Qv {

class LNotificationDistributor : public virtual LRefCountedObject {
 public:
  // Registration flag: the client receives only posted notifications of the name, and of those
  // only the most recent one posted before its delivery.
  static constexpr ULONG LatestOnly = 0x1;

  class LNotificationClientPool;

  // One client's registration for a pool's name.
  class LNotificationRegisteredClientInfo : public LTaggableObject {
   public:
    LNotificationRegisteredClientInfo(LNotificationClient* client, ULONG flags);

   private:
    friend class LNotificationDistributor;
    friend class LNotificationClientPool;

    RCPtr<LNotificationClient> m_client;
    // The most recent posted notification the client has not yet received (latest-only only).
    ConstNotificationRCPtr m_latest;
    ULONG m_flags;
  };

  // The clients registered for one name, in the order of registration (newest last). A pool stays
  // when its last client leaves.
  class LNotificationClientPool : public LRefCountedObject {
   public:
    explicit LNotificationClientPool(const WCHAR* internedName);

    const WCHAR* GetName() const { return m_name; }
    // The OR of the flags of the registrations; not lowered when a client leaves.
    ULONG GetFlagsUnion() const;
    ULONG GetClientCount() const;
    // The client at index in registration order; null out of range.
    RCPtr<LNotificationClient> GetClientAt(ULONG index) const;

    // Delivers to the one client at index by the rules of a full delivery; answers the index
    // actually used (moved down when the list shrank during the call), or the number of clients
    // when index is out of range. For offering a notification to clients one at a time.
    LONG NotifyClient(const NotificationDistributorRCPtr& distributor, LONG index,
                      const ConstNotificationRCPtr& notification);

    // Makes the notification the latest of every latest-only registration, replacing any earlier
    // one. Called by posting, on any thread.
    void SetLatest(const ConstNotificationRCPtr& notification);

   private:
    friend class LNotificationDistributor;
    using Registration = LNotificationRegisteredClientInfo;

    // Pool lock held for all of these.
    LONG FindClient(const LNotificationClient* client) const;
    void RecomputeFlagsUnion();
    // The client to call at index for this notification, null when a latest-only registration
    // skips it; a latest-only registration's latest is cleared when it is taken.
    RCPtr<LNotificationClient> TakeClient(ULONG index, const ConstNotificationRCPtr& notification);

    // 0 for a new registration, 1 when the client was registered already (its flags replaced).
    LONG Add(LNotificationClient* client, ULONG flags);
    // Removes the client's registration into out (null when there was none), keeping a delivery in
    // progress on course.
    void Remove(const LNotificationClient* client, RCPtr<Registration>& out);
    bool GetFlags(const LNotificationClient* client, ULONG& flags) const;
    void Deliver(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

    ULONG m_flagsUnion = 0;
    const WCHAR* const m_name;
    RCPtrArray<Registration, 1, 0> m_clients;
    LONG m_deliveryPosition = 0;
    mutable Mutex m_lock;
  };

  LNotificationDistributor() = default;
  LNotificationDistributor(const LNotificationDistributor&) = delete;
  LNotificationDistributor& operator=(const LNotificationDistributor&) = delete;

  // Registers the client (borrowed; the registration takes its own reference) for the name.
  // E_INVALIDARG for a null client; 1 for a null or empty name; 1 when the client was registered
  // for the name already (its flags are replaced); 0 for a new registration.
  QVRESULT RegisterClient(LNotificationClient* client, const WCHAR* name, ULONG flags);
  // E_INVALIDARG for a null client or a null or empty name; 0 when a registration was removed, 1
  // when there was none.
  QVRESULT UnregisterClient(LNotificationClient* client, const WCHAR* name);
  // Removes the client from every pool, the last pool first; the number of registrations removed,
  // or E_INVALIDARG for a null client.
  LONG UnregisterClientFromAll(LNotificationClient* client);
  bool IsClientRegistered(const LNotificationClient* client) const;
  // 0 and the registration's flags, or E_FAIL when the name is null or empty or the client is not
  // registered for it.
  QVRESULT GetClientFlags(const LNotificationClient* client, const WCHAR* name, ULONG& flags) const;
  // The pool whose name pointer is the interned name, or null.
  RCPtr<LNotificationClientPool> FindClientPool(const WCHAR* internedName) const;
  LONG GetRegistrationCount() const;

  // Delivers the notification to every client registered for its name: E_INVALIDARG for a null
  // notification, 1 when no client is registered for the name, else 0.
  QVRESULT Notify(const ConstNotificationRCPtr& notification);

  // Asks every registered client to give up its registration here (ReleaseRegistration), pool by
  // pool from the last and within a pool from the newest client; answers 0. The first step of the
  // final-release hook of every class that contains a distributor.
  QVRESULT DisconnectAllClients();

  // The number of distributors that hold registrations, process-wide. UI thread.
  static ULONG GetActiveDistributorCount();

 private:
  // Distributor lock held, and a reference the caller keeps.
  void AddRegistration();
  void DropRegistration();

  mutable Mutex m_lock;
  RCPtrArray<LNotificationClientPool, 1, 0> m_pools;
  LONG m_registrationCount = 0;
};

}  // namespace Qv
