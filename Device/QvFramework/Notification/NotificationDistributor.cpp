/*
 * Implements per-name client pools and the distributor's registration bookkeeping. RegisterClient
 * finds or creates the pool for an interned name; each new registration takes a distributor
 * reference through AddRegistration, and DropRegistration gives it back on removal. Notify runs
 * the pool's Deliver, which moves the shared delivery position under the pool lock but calls each
 * client with no lock held. TakeClient, used by Deliver and NotifyClient, applies the latest-only
 * rule that SetLatest feeds from posting threads.
 */
#include "Device/QvFramework/Notification/NotificationDistributor.h"

#include <algorithm>

namespace Qv {

namespace {

// Every distributor that holds at least one registration, each holding one internal reference.
RCPtrArray<LNotificationDistributor, 1, 0>& ActiveDistributors() {
  // The notification state is made first, so it is still there when this list goes at exit.
  LNotification::GetLock();
  static RCPtrArray<LNotificationDistributor, 1, 0> active;
  return active;
}

}  // namespace

using Pool = LNotificationDistributor::LNotificationClientPool;
using Registration = LNotificationDistributor::LNotificationRegisteredClientInfo;

LNotificationDistributor::LNotificationRegisteredClientInfo::LNotificationRegisteredClientInfo(
    LNotificationClient* client, ULONG flags)
    : m_client(client), m_flags(flags) {}

LNotificationDistributor::LNotificationClientPool::LNotificationClientPool(const WCHAR* internedName)
    : m_name(internedName) {}

ULONG Pool::GetFlagsUnion() const {
  const MutexLock hold(m_lock);
  return m_flagsUnion;
}

ULONG Pool::GetClientCount() const {
  const MutexLock hold(m_lock);
  return m_clients.GetCount();
}

// Searches from the newest registration. A client appears at most once per pool, since Add
// replaces flags instead of appending a duplicate.
LONG Pool::FindClient(const LNotificationClient* client) const {
  for (ULONG index = m_clients.GetCount(); index-- > 0;) {
    if (m_clients.GetAtUnchecked(index)->m_client.Get() == client) return static_cast<LONG>(index);
  }
  return -1;
}

// Only Add calls this, when a registration's flags change; Remove leaves the union as it was.
// Example: flags 1 and 0 give 1; changing the first to 0 gives 0.
void Pool::RecomputeFlagsUnion() {
  ULONG flags = 0;
  for (ULONG index = 0; index < m_clients.GetCount(); ++index) flags |= m_clients.GetAtUnchecked(index)->m_flags;
  m_flagsUnion = flags;
}

RCPtr<LNotificationClient> Pool::TakeClient(ULONG index, const ConstNotificationRCPtr& notification) {
  Registration& registration = *m_clients.GetAtUnchecked(index);
  // A latest-only client is called only for the record SetLatest stored last, matched by address.
  // Example: A and then B posted before delivery leave latest at B. Delivering A skips the client;
  // delivering B calls it and clears latest, so a second delivery of B skips it too.
  if ((registration.m_flags & LatestOnly) != 0) {
    if (registration.m_latest.Get() != notification.Get()) return nullptr;
    registration.m_latest = nullptr;
  }
  return registration.m_client;
}

LONG Pool::Add(LNotificationClient* client, ULONG flags) {
  const MutexLock hold(m_lock);
  const LONG index = FindClient(client);
  if (index >= 0) {
    Registration& registration = *m_clients.GetAtUnchecked(static_cast<ULONG>(index));
    if (registration.m_flags != flags) {
      registration.m_flags = flags;
      RecomputeFlagsUnion();
    }
    return 1;
  }
  // Appended last, as the newest, so the next Deliver reaches it first; the registration's pointer
  // takes a reference on the client.
  m_clients.AddItem(new Registration(client, flags));
  m_flagsUnion |= flags;
  return 0;
}

void Pool::Remove(const LNotificationClient* client, RCPtr<Registration>& out) {
  // Cleared before anything else so every early return leaves out null, which callers read as no
  // registration removed.
  out = nullptr;
  const MutexLock hold(m_lock);
  const LONG index = FindClient(client);
  if (index < 0) return;
  m_clients.RemoveItem(static_cast<ULONG>(index), out);
  // The clients above it moved down by one; so does a delivery that was about to reach them.
  if (index < m_deliveryPosition) --m_deliveryPosition;
}

bool Pool::GetFlags(const LNotificationClient* client, ULONG& flags) const {
  const MutexLock hold(m_lock);
  const LONG index = FindClient(client);
  if (index < 0) return false;
  flags = m_clients.GetAtUnchecked(static_cast<ULONG>(index))->m_flags;
  return true;
}

RCPtr<LNotificationClient> Pool::GetClientAt(ULONG index) const {
  const MutexLock hold(m_lock);
  if (index >= m_clients.GetCount()) return nullptr;
  return m_clients.GetAtUnchecked(index)->m_client;
}

void Pool::SetLatest(const ConstNotificationRCPtr& notification) {
  const MutexLock hold(m_lock);
  for (ULONG index = m_clients.GetCount(); index-- > 0;) {
    Registration& registration = *m_clients.GetAtUnchecked(index);
    if ((registration.m_flags & LatestOnly) != 0) registration.m_latest = notification;
  }
}

LONG Pool::NotifyClient(const NotificationDistributorRCPtr& distributor, LONG index,
                        const ConstNotificationRCPtr& notification) {
  RCPtr<LNotificationClient> client;
  {
    const MutexLock hold(m_lock);
    const ULONG count = m_clients.GetCount();
    // Out of range answers the count, so a caller stepping through indexes can stop there.
    if (index < 0 || static_cast<ULONG>(index) >= count) return static_cast<LONG>(count);
    client = TakeClient(static_cast<ULONG>(index), notification);
    // A skipped latest-only client leaves the position untouched and answers the index as given.
    if (!client) return index;
    m_deliveryPosition = index;
  }
  client->ReceiveNotification(distributor, notification);
  const MutexLock hold(m_lock);
  // Removals below the client during its call have moved the position, so this is where that
  // client now sits.
  return m_deliveryPosition;
}

void Pool::Deliver(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification) {
  // Starts at the newest registration; clients appended during a call sit above the position and
  // are never reached.
  LONG index = static_cast<LONG>(GetClientCount()) - 1;
  while (index >= 0) {
    RCPtr<LNotificationClient> client;
    {
      const MutexLock hold(m_lock);
      // Clients that left meanwhile: go on with the newest one still there.
      index = std::min(index, static_cast<LONG>(m_clients.GetCount()) - 1);
      if (index < 0) return;
      client = TakeClient(static_cast<ULONG>(index), notification);
      if (client) m_deliveryPosition = index;
    }
    if (!client) {
      --index;
      continue;
    }
    client->ReceiveNotification(distributor, notification);
    // Unregistrations and nested deliveries during the call have moved the position.
    const MutexLock hold(m_lock);
    index = m_deliveryPosition - 1;
  }
}

QVRESULT LNotificationDistributor::RegisterClient(LNotificationClient* client, const WCHAR* name, ULONG flags) {
  if (client == nullptr) return E_INVALIDARG;
  const WCHAR* interned = LNotification::InternName(name);
  if (interned == nullptr) return 1;
  const MutexLock hold(m_lock);
  RCPtr<LNotificationClientPool> pool = FindClientPool(interned);
  if (!pool) {
    // Made on the first registration for a name; it stays in m_pools after its last client leaves.
    pool = new LNotificationClientPool(interned);
    m_pools.AddItem(pool);
  }
  const LONG result = pool->Add(client, flags);
  // Only a new registration takes a distributor reference; replacing flags takes none.
  if (result == 0) AddRegistration();
  return result;
}

QVRESULT LNotificationDistributor::UnregisterClient(LNotificationClient* client, const WCHAR* name) {
  if (client == nullptr) return E_INVALIDARG;
  const WCHAR* interned = LNotification::InternName(name);
  if (interned == nullptr) return E_INVALIDARG;
  // The registration's reference may be the last one that keeps this distributor.
  const NotificationDistributorRCPtr keep(this);
  const MutexLock hold(m_lock);
  const RCPtr<LNotificationClientPool> pool = FindClientPool(interned);
  if (!pool) return 1;
  RCPtr<Registration> removed;
  pool->Remove(client, removed);
  if (!removed) return 1;
  DropRegistration();
  return 0;
}

LONG LNotificationDistributor::UnregisterClientFromAll(LNotificationClient* client) {
  if (client == nullptr) return E_INVALIDARG;
  const NotificationDistributorRCPtr keep(this);
  const MutexLock hold(m_lock);
  LONG removedCount = 0;
  for (ULONG index = m_pools.GetCount(); index-- > 0;) {
    RCPtr<Registration> removed;
    m_pools.GetAtUnchecked(index)->Remove(client, removed);
    if (!removed) continue;
    DropRegistration();
    ++removedCount;
  }
  return removedCount;
}

bool LNotificationDistributor::IsClientRegistered(const LNotificationClient* client) const {
  const MutexLock hold(m_lock);
  for (ULONG index = m_pools.GetCount(); index-- > 0;) {
    const LNotificationClientPool& pool = *m_pools.GetAtUnchecked(index);
    const MutexLock holdPool(pool.m_lock);
    if (pool.FindClient(client) >= 0) return true;
  }
  return false;
}

QVRESULT LNotificationDistributor::GetClientFlags(const LNotificationClient* client, const WCHAR* name,
                                                  ULONG& flags) const {
  const WCHAR* interned = LNotification::InternName(name);
  if (interned == nullptr) return E_FAIL;
  const MutexLock hold(m_lock);
  const RCPtr<LNotificationClientPool> pool = FindClientPool(interned);
  if (!pool || !pool->GetFlags(client, flags)) return E_FAIL;
  return 0;
}

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool(
    const WCHAR* internedName) const {
  const MutexLock hold(m_lock);
  for (ULONG index = m_pools.GetCount(); index-- > 0;) {
    // Pointers are compared, not text: the name must be interned, and another copy of the same
    // characters finds no pool.
    if (m_pools.GetAtUnchecked(index)->m_name == internedName) return m_pools.GetAtUnchecked(index);
  }
  return nullptr;
}

LONG LNotificationDistributor::GetRegistrationCount() const {
  const MutexLock hold(m_lock);
  return m_registrationCount;
}

QVRESULT LNotificationDistributor::Notify(const ConstNotificationRCPtr& notification) {
  if (!notification) return E_INVALIDARG;
  const RCPtr<LNotificationClientPool> pool = FindClientPool(notification->GetInternedName());
  if (!pool || pool->GetClientCount() == 0) return 1;
  // The temporary reference keeps the distributor through the delivery even if a handler drops
  // every other one; no distributor lock is held while clients run.
  pool->Deliver(NotificationDistributorRCPtr(this), notification);
  return 0;
}

QVRESULT LNotificationDistributor::DisconnectAllClients() {
  const NotificationDistributorRCPtr keep(this);
  // The lock is recursive, so a client's ReleaseRegistration can come back into UnregisterClient
  // on this thread while it is held.
  const MutexLock hold(m_lock);
  for (ULONG poolIndex = m_pools.GetCount(); poolIndex-- > 0;) {
    const RCPtr<LNotificationClientPool> pool = m_pools.GetAtUnchecked(poolIndex);
    for (ULONG index = pool->GetClientCount(); index-- > 0;) {
      const RCPtr<LNotificationClient> client = pool->GetClientAt(index);
      if (client) client->ReleaseRegistration(keep, pool->GetName());
      // A client may have taken others with it.
      index = std::min(index, pool->GetClientCount());
    }
  }
  return 0;
}

ULONG LNotificationDistributor::GetActiveDistributorCount() { return ActiveDistributors().GetCount(); }

void LNotificationDistributor::AddRegistration() {
  AddRef();
  AddInternalRefs();
  // Each registration adds one reference and one internal count; the first also puts the
  // distributor on the active list, which holds one more of each. Example: the first registration
  // adds two of each, every later one adds one.
  if (m_registrationCount++ > 0) return;
  ActiveDistributors().AddItem(this);
  AddInternalRefs();
}

void LNotificationDistributor::DropRegistration() {
  if (--m_registrationCount == 0) {
    RCPtrArray<LNotificationDistributor, 1, 0>& active = ActiveDistributors();
    for (ULONG index = active.GetCount(); index-- > 0;) {
      if (active.GetAtUnchecked(index).Get() != this) continue;
      // Each internal count drops before its reference goes, so no release here is taken for the
      // last one from outside.
      RemoveInternalRefs();
      active.RemoveItems(index, 1);
      break;
    }
  }
  RemoveInternalRefs();
  // May drop the last reference; callers keep their own so the object outlives the lock they still
  // hold.
  Release();
}

}  // namespace Qv
