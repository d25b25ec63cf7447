// The process-wide list of every live object of one kind, in creation order (skin descriptors,
// control descriptors), so that the designer's bulk edits can reach every instance. An object
// appends itself when it is made; the list's reference is counted as an internal reference, so
// the release of the last outside holder lets the object's CheckUnique call Remove and that
// release then deletes it.
//
// UI thread only: the list has no lock.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

namespace Qv {

// For the CheckUnique of an entry of a process-wide list or registry: drops the reference that
// entries holds on x (found by identity) and the internal count it stood for. False when x is not
// in entries.
template <class T>
bool RemoveInternalEntry(RCPtrArray<T, 1, 0>& entries, const T* x) {
  for (ULONG index = 0; index < entries.GetCount(); ++index) {
    if (entries.GetAt(index).Get() != x) continue;
    RCPtr<T> removed;
    entries.RemoveItem(index, removed);
    removed->RemoveInternalRefs();
    return true;
  }
  return false;
}

template <class T>
class InstanceList {
 public:
  // The one list of the kind. It is never destroyed, so an object that a static keeps can still
  // leave it at exit.
  static InstanceList& Get() {
    static InstanceList* const list = new InstanceList();
    return *list;
  }

  ULONG GetCount() const { return m_entries.GetCount(); }
  // Borrowed; index below the count.
  T* GetAt(ULONG index) const { return m_entries.GetAt(index).Get(); }

  // For the constructor of x, which must be held by an outside holder at once.
  void Append(T* x) {
    if (m_entries.AddItem(RCPtr<T>(x)) >= 0) x->AddInternalRefs();
  }

  // For CheckUnique: drops the list's reference to x and its internal count. False when x is not
  // listed.
  bool Remove(const T* x) { return RemoveInternalEntry(m_entries, x); }

 private:
  InstanceList() = default;

  RCPtrArray<T, 1, 0> m_entries;
};

}  // namespace Qv
