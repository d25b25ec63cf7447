/*
 * Creates the process-wide centre manager on demand in a function-local static holder, finds or
 * creates centres by exact name, and drains every centre's queue when asked. GetCenter looks up
 * with FindCenter and appends a new centre only when none matches. ProcessQueues walks the centres
 * from the last to the first.
 */
#include "Device/QvFramework/Notification/NotificationCenter.h"

namespace Qv {

namespace {

RCPtr<LNotificationCenterManager>& ManagerHolder() {
  // What the manager's centres use at exit is made first, so it goes after them.
  LNotification::GetLock();
  LNotificationDistributor::GetActiveDistributorCount();
  LNotificationQueue::GetQueueLock();
  static RCPtr<LNotificationCenterManager> holder;
  return holder;
}

}  // namespace

// AttachToSelf makes the centre's own queue deliver through the centre; CheckUnique undoes it
// through ResetDistributor.
LNotificationCenter::LNotificationCenter(const String& name) : m_name(name) { AttachToSelf(this); }

RCPtr<LNotificationCenter> LNotificationCenter::Create(const String& name) { return new LNotificationCenter(name); }

QVRESULT LNotificationCenter::CheckUnique() {
  DisconnectAllClients();
  ResetDistributor();
  return LRefCountedObject::CheckUnique();
}

RCPtr<LNotificationCenterManager> LNotificationCenterManager::GetInstance() {
  RCPtr<LNotificationCenterManager>& holder = ManagerHolder();
  if (!holder) holder = new LNotificationCenterManager;
  return holder;
}

void LNotificationCenterManager::ReleaseInstance() {
  RCPtr<LNotificationCenterManager>& holder = ManagerHolder();
  // The copy keeps the manager until the function returns, so its release, and any centre teardown
  // it starts, runs with the holder already null. A GetInstance reached from that teardown makes a
  // new manager rather than handing out the dying one.
  const RCPtr<LNotificationCenterManager> manager = holder;
  holder = nullptr;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetCenter(const String& name) {
  if (name.IsEmpty()) return nullptr;
  RCPtr<LNotificationCenter> centre = FindCenter(name);
  if (centre) return centre;
  centre = LNotificationCenter::Create(name);
  m_centres.AddItem(centre);
  return centre;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::FindCenter(const String& name) const {
  for (ULONG index = 0; index < m_centres.GetCount(); ++index) {
    if (m_centres.GetAtUnchecked(index)->GetName() == name) return m_centres.GetAtUnchecked(index);
  }
  return nullptr;
}

bool LNotificationCenterManager::ProcessQueues(bool sendIdle) {
  bool remaining = false;
  for (ULONG index = m_centres.GetCount(); index-- > 0;) {
    // Handlers may make centres; the ones made during the pass wait for the next.
    const RCPtr<LNotificationCenter> centre = m_centres.GetAtUnchecked(index);
    // One centre with records left makes the whole pass answer true; every centre is still
    // processed.
    if (centre->ProcessNotifications(sendIdle)) remaining = true;
  }
  return remaining;
}

}  // namespace Qv
