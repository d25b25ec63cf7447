/*
 * Keeps a client's side of its registrations: how many it holds, counted also as internal
 * references, and the distributors where it holds them, remembered by address. Registering goes
 * through the distributor's RegisterClient and counts only new registrations. Unregistering drops
 * the internal reference before the distributor releases its own, then forgets the distributor
 * once no registration there is left. The final-release hook unregisters everywhere.
 */
#include "Device/QvFramework/Notification/NotificationClient.h"

#include "Device/QvFramework/Notification/NotificationDistributor.h"

namespace Qv {

namespace {

// The answer of Find that means the address is not in the array.
constexpr ULONG NotRemembered = 0xFFFFFFFF;

}  // namespace

void LNotificationClient::ReceiveNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {}

QVRESULT LNotificationClient::ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  return UnregisterForNotification(distributor, name);
}

const WCHAR* LNotificationClient::RegisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                          const WCHAR* name, ULONG flags) {
  if (!distributor) return nullptr;
  const WCHAR* interned = LNotification::InternName(name);
  if (interned == nullptr) return nullptr;
  const QVRESULT result = distributor->RegisterClient(this, interned, flags);
  // Only a new registration (0) adds an internal reference and counts. 1 means the client was
  // already registered for the name and only its flags were replaced, so registering twice leaves
  // the count at 1.
  if (result == 0) {
    AddInternalRefs();
    ++m_registrationCount;
  }
  // Only a distributor that holds a registration is remembered: the registration is what keeps
  // the remembered address valid.
  if (result >= 0 && m_distributors.Find(distributor.Get()) == NotRemembered) m_distributors.AddItem(distributor.Get());
  return interned;
}

QVRESULT LNotificationClient::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  // A client with no registration answers 1 at once, even for a null distributor or name.
  if (m_registrationCount == 0) return 1;
  if (!distributor || name == nullptr) return E_INVALIDARG;
  // The distributor's release of the registration may drop the client's last outside reference;
  // this keeps the client until the method returns.
  const RCPtr<LNotificationClient> keep(this);
  ULONG flags = 0;
  // The internal count drops before the distributor lets its reference go, so that release is not
  // taken for the last reference from outside.
  if (distributor->GetClientFlags(this, name, flags) >= 0) RemoveInternalRefs();
  const QVRESULT result = distributor->UnregisterClient(this, name);
  if (result != 0) return result;
  --m_registrationCount;
  if (!distributor->IsClientRegistered(this)) {
    const ULONG index = m_distributors.Find(distributor.Get());
    if (index != NotRemembered) m_distributors.RemoveItems(index, 1);
  }
  return result;
}

LONG LNotificationClient::UnregisterForAllNotifications() {
  if (m_registrationCount == 0) return 0;
  const RCPtr<LNotificationClient> keep(this);
  // Counts and the remembered list are cleared before any distributor is called, so a re-entrant
  // unregister from a handler finds nothing left to do.
  RemoveInternalRefs(m_registrationCount);
  m_registrationCount = 0;
  const Array<LNotificationDistributor*> distributors = m_distributors;
  m_distributors.RemoveAll();
  LONG removed = 0;
  for (ULONG index = distributors.GetCount(); index-- > 0;) {
    const LONG count = distributors.GetAtUnchecked(index)->UnregisterClientFromAll(this);
    // Negative answers (a null client) are not added.
    if (count > 0) removed += count;
  }
  return removed;
}

QVRESULT LNotificationClient::CheckUnique() {
  UnregisterForAllNotifications();
  return LRefCountedObject::CheckUnique();
}

}  // namespace Qv
