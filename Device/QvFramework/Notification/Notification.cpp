#include "Device/QvFramework/Notification/Notification.h"

#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

#include <utility>

namespace Qv {

namespace {

// The switch lives apart from the state, constant-initialised, so that a record released while the
// state goes at exit reads it without touching the state.
std::atomic<bool> g_pooling{false};

struct NotificationState {
  Mutex lock;
  StringArrayT<WCHAR, char> names;
  // Idle records, the last one handed out first. Each entry owns the one reference that keeps its
  // record. A vector-backed array: a burst of records returning at once costs amortised constant
  // time each.
  Array<LNotification*> pool;

  NotificationState() = default;
  NotificationState(const NotificationState&) = delete;
  NotificationState& operator=(const NotificationState&) = delete;
  // Pooled records are destroyed, not returned to the pool that is going.
  ~NotificationState() {
    g_pooling.store(false);
    EmptyPool();
  }

  // With pooling off: each record goes as its entry lets go.
  void EmptyPool() {
    const Array<LNotification*> records = pool;
    pool.RemoveAll();
    for (ULONG index = 0; index < records.GetCount(); ++index) records.GetAtUnchecked(index)->Release();
  }
};

NotificationState& State() {
  static NotificationState state;
  return state;
}

}  // namespace

LNotification::LNotification(const WCHAR* internedName, const ConstRCPtr<LRefCountedObject>& parameter)
    : m_name(internedName), m_parameter(parameter) {}

const WCHAR* LNotification::InternName(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return nullptr;
  NotificationState& state = State();
  const MutexLock hold(state.lock);
  StringArrayT<WCHAR, char>& table = state.names;
  for (ULONG index = table.GetCount(); index-- > 0;) {
    if (table.GetAtUnchecked(index).GetCString() == name) return name;
  }
  const String text(name);
  LONG found = table.Find(text, true, 0);
  if (found < 0) found = table.Add(text);
  if (found < 0) return nullptr;
  return table.GetAtUnchecked(static_cast<ULONG>(found)).GetCString();
}

StringArrayT<WCHAR, char>& LNotification::GetNameTable() { return State().names; }

LNotification::String LNotification::FindInternedName(const WCHAR* interned) {
  if (interned == nullptr) return String();
  NotificationState& state = State();
  const MutexLock hold(state.lock);
  const StringArrayT<WCHAR, char>& table = state.names;
  for (ULONG index = table.GetCount(); index-- > 0;) {
    const String& entry = table.GetAtUnchecked(index);
    if (entry.GetCString() == interned) return entry;
  }
  return String();
}

LNotification::String LNotification::GetName(const ConstNotificationRCPtr& notification) {
  if (!notification) return String();
  return FindInternedName(notification->GetInternedName());
}

NotificationRCPtr LNotification::Create(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  const WCHAR* interned = InternName(name);
  if (interned == nullptr) return nullptr;
  if (g_pooling.load()) {
    NotificationState& state = State();
    const MutexLock hold(state.lock);
    const ULONG pooled = state.pool.GetCount();
    if (g_pooling.load() && pooled > 0) {
      // The entry's reference moves into the result.
      NotificationRCPtr record;
      Detail::HeldPointer<LNotification>(record) = state.pool.GetAtUnchecked(pooled - 1);
      state.pool.SetCount(pooled - 1);
      record->m_name = interned;
      record->m_parameter = parameter;
      record->m_posted.store(false);
      return record;
    }
  }
  return NotificationRCPtr(new LNotification(interned, parameter));
}

void LNotification::EnablePooling(bool on) {
  NotificationState& state = State();
  const MutexLock hold(state.lock);
  g_pooling.store(on);
  if (!on) state.EmptyPool();
}

bool LNotification::IsPoolingEnabled() { return g_pooling.load(); }

ULONG LNotification::GetPoolCount() {
  NotificationState& state = State();
  const MutexLock hold(state.lock);
  return state.pool.GetCount();
}

Mutex& LNotification::GetLock() { return State().lock; }

LONG LNotification::Release() {
  if (!g_pooling.load()) return LRefCountedObject::Release();
  // Released after the lock: its destructor may do anything.
  ConstRCPtr<LRefCountedObject> parameter;
  NotificationState& state = State();
  const MutexLock hold(state.lock);
  // While pooling is on every release of a record runs under the lock, so two threads dropping
  // the last two references cannot both miss the last one; and a count of 1 is the caller's alone,
  // since only a holder can add a reference. The switch is read again under the lock, so no record
  // enters a pool that is being emptied for good.
  if (g_pooling.load() && GetRefCount() == 1) {
    std::swap(Detail::HeldPointer<LRefCountedObject>(parameter),
              Detail::HeldPointer<LRefCountedObject>(m_parameter));
    // The caller's reference becomes the pool's.
    if (state.pool.AddItem(this) >= 0) return 1;
  }
  return LRefCountedObject::Release();
}

}  // namespace Qv
