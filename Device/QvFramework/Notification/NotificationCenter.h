// Notification centres: named objects that are a distributor and a queue attached to itself, and
// the process-wide manager that owns them and drains their queues at idle time.
//
// Panel has one centre, "application" (Qv::GetApplicationNotificationCenter): worker threads post
// into it and the UI thread delivers at idle. The framework application makes the manager and that
// centre on the UI thread and publishes the centre for the other threads' lookups; GetInstance,
// ReleaseInstance and GetCenter take no lock and belong to the UI thread.
#pragma once

#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationQueue.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue {
 public:
  using String = StringT<WCHAR, char>;

  // A centre of that name whose queue delivers through the centre itself.
  static RCPtr<LNotificationCenter> Create(const String& name);

  const String& GetName() const { return m_name; }

  // The final-release hook: disconnects every client, detaches the queue (clearing it) and drops
  // the references the centre holds on itself; then answers as the base does.
  QVRESULT CheckUnique() override;

 protected:
  explicit LNotificationCenter(const String& name);

 private:
  const String m_name;
};

class LNotificationCenterManager : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // The process-wide manager, made on first use.
  static RCPtr<LNotificationCenterManager> GetInstance();
  // Empties the global holder first and then lets its reference go; the next GetInstance makes a
  // new manager. The framework application does this when it goes.
  static void ReleaseInstance();

  // The centre of that name, made and appended on first request; null for an empty name.
  RCPtr<LNotificationCenter> GetCenter(const String& name);
  // The first centre, in order of creation, whose name equals name exactly; null when none does.
  RCPtr<LNotificationCenter> FindCenter(const String& name) const;
  // Processes every centre's queue, the last created first; true while any still holds records.
  bool ProcessQueues(bool sendIdle);

  ULONG GetCenterCount() const { return m_centres.GetCount(); }

 private:
  RCPtrArray<LNotificationCenter, 1, 0> m_centres;
};

}  // namespace Qv
