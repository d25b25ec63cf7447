// The notification record: a named, reference-counted message that carries at most one parameter
// object, and the process-wide table of interned notification names.
//
// Names. A name is a wide text beginning with "NID_" (NotificationNames.h lists the program's own;
// skins and menu descriptors bring theirs as text). It is interned once per process: from then on
// the address of the interned characters is the name, and two notifications are of the same kind
// exactly when their name pointers are equal. Interned texts are never removed or changed, so an
// interned pointer stays valid, and may be read on any thread without a lock, until the process
// ends.
//
// Records. Every record is made by Create. While pooling is on (the application switches it on at
// start-up), a record whose last reference goes loses its parameter and waits in a process-wide
// pool, the most recently returned first, to be handed out again by Create; with pooling off it is
// destroyed. The name table and the pool are guarded by one recursive lock, the notification lock.
//
// Thread: interning, creating and releasing records are safe on any thread.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Base/Types.h"

#include <atomic>

namespace Qv {

// What a handler method answers: NH_FORWARD_TO_BASE lets the base class's handler run next, any
// other value ends the handling.
using NHRESULT = LONG;
inline constexpr NHRESULT NH_FORWARD_TO_BASE = 0;

class LNotification;
class LNotificationDistributor;

using NotificationRCPtr = RCPtr<LNotification>;
using ConstNotificationRCPtr = ConstRCPtr<LNotification>;
using NotificationDistributorRCPtr = RCPtr<LNotificationDistributor>;

class LNotification : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // The interned pointer for a zero-terminated text of any length; null for a null pointer or an
  // empty text (checked before the lock is taken). An interned pointer given back is answered
  // without comparing characters.
  static const WCHAR* InternName(const WCHAR* name);

  // The table of every name interned so far, in the order of interning. Hold GetLock() while
  // using it.
  static StringArrayT<WCHAR, char>& GetNameTable();

  // The text of the interned name at that address, or the empty string when the address is not an
  // interned name (null included). Takes the lock.
  static String FindInternedName(const WCHAR* interned);

  // The text of a notification's name, as FindInternedName gives it; empty for a null notification.
  static String GetName(const ConstNotificationRCPtr& notification);

  // A record with the interned name, the parameter (may be null) and the posted flag clear, taken
  // from the pool while pooling is on; null when the name is null or empty (the pool is then left
  // as it was).
  static NotificationRCPtr Create(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter = nullptr);

  // Switches pooling. Switching it off destroys every pooled record, under the lock, so records
  // that other threads release meanwhile are either pooled before or destroyed after.
  static void EnablePooling(bool on);
  static bool IsPoolingEnabled();
  // Records waiting in the pool.
  static ULONG GetPoolCount();

  // The notification lock: recursive, so its holder may intern again.
  static Mutex& GetLock();

  // The release of the last reference returns the record to the pool while pooling is on and lets
  // its parameter go, answering 1 (the pool's reference); otherwise the ordinary release, which
  // destroys the record at the last reference.
  LONG Release() override;

  // Never null.
  const WCHAR* GetInternedName() const { return m_name; }
  const ConstRCPtr<LRefCountedObject>& GetParameter() const { return m_parameter; }
  // The parameter when it is a P, else null: a missing or foreign parameter is never cast blindly.
  template <class P>
  const P* GetParameterAs() const {
    return dynamic_cast<const P*>(m_parameter.Get());
  }
  // True from the moment a queue accepts the record until it leaves the queue.
  bool IsPosted() const { return m_posted.load(); }

 private:
  friend class LNotificationQueue;

  LNotification(const WCHAR* internedName, const ConstRCPtr<LRefCountedObject>& parameter);

  // Sets the posted flag; false when it was set already. Queues only.
  bool MarkPosted() const { return !m_posted.exchange(true); }
  void ClearPosted() const { m_posted.store(false); }

  const WCHAR* m_name;
  ConstRCPtr<LRefCountedObject> m_parameter;
  mutable std::atomic<bool> m_posted{false};
};

}  // namespace Qv
