// Intrusive reference counting for every shared framework object, and the two holders that own
// references to such objects: ConstRCPtr (read-only access) and RCPtr (writable access).
//
// Counts start at 0; the first holder makes them 1 and the release that drops the count to 0
// deletes the object. Copying an object never copies its count.
//
// Copy-on-write at acquisition: a holder that takes an object marked unshareable while someone
// else already holds it gets a private copy (CreateCopy) instead. In practice only a string
// buffer locked for writing is ever unshareable.
//
// Internal references: an object may hold references to itself through its own members (a worker
// thread's argument, the registrations others keep of it). They are counted beside the reference
// count; when the last reference from outside is released, the object is first asked to drop
// them (CheckUnique), so the cycle breaks and that same release deletes it.
#pragma once

#include "Device/QvFramework/ObjectBase/FailureText.h"
#include "Device/QvFramework/ObjectBase/IStringable.h"
#include "Device/QvFramework/ObjectBase/IUndoable.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Qv {

template <class T, class P = T*>
class ConstRCPtr;
template <class T, class P = T*>
class RCPtr;

class LRefCountedObject : public IStringable, public IUndoable {
 public:
  LRefCountedObject() = default;
  // The copy is a new object: unheld, shareable, without internal references.
  LRefCountedObject(const LRefCountedObject&) noexcept : IStringable(), IUndoable() {}
  LRefCountedObject& operator=(const LRefCountedObject&) noexcept { return *this; }

  // "LRefCountedObject::ToString() not overridden. Returning TypeName: " and the dynamic type name.
  StringT<WCHAR, char> ToString() const override;
  // Raises the logic error "Undo() not implemented for RefCountedObject".
  virtual void Undo();
  // Address identity.
  virtual bool IsSameObject(const LRefCountedObject* other) const;
  // Adds one reference; returns the new count. Any thread.
  virtual LONG AddRef();
  // Drops one reference; returns the new count. The release that drops the last reference from
  // outside first lets the object drop its internal references; the one that reaches 0 deletes
  // the object. Any thread.
  virtual LONG Release();
  // S_OK when the object is held exactly once and holds no reference on itself, else E_FAIL.
  // Classes holding internal references override it to drop them first.
  virtual QVRESULT CheckUnique();
  // A new object equal to this one. The base raises the logic error "CreateCopy() not
  // implemented for RefCountedObject".
  virtual ConstRCPtr<LRefCountedObject> CreateCopy() const;
  // A hook no release calls.
  virtual void OnFinalRelease();
  virtual ~LRefCountedObject();

  // An object can be made unshareable only while held at most once (else a runtime error and the
  // flag stays); it can be made shareable again at any time. Owner thread.
  void SetUnshareable(bool unshareable);
  bool IsShareable() const;
  LONG GetRefCount() const;
  LONG GetInternalRefCount() const;

  // Counts references to this object that belong to its own structure rather than to an outside
  // holder: ones it keeps on itself through its members, and ones that a part of it keeps on it
  // (a child list on its parent, a window on its root window, a process-wide holder on a
  // dialog), which is why they are public. Whoever adds them removes them when it drops those
  // references. A plain read and store, not an atomic change: owner thread.
  void AddInternalRefs(LONG count = 1);
  void RemoveInternalRefs(LONG count = 1);

 private:
  bool IsLastOutsideReference() const;
  void ResetReleaseGuard();

  std::atomic<LONG> m_refCount{0};
  std::atomic<LONG> m_internalRefCount{0};
  // Set while a release runs the last-outside-reference step, so the releases nested in
  // CheckUnique do not enter it again.
  std::atomic<LONG> m_releaseGuard{0};
  bool m_shareable = true;
};

namespace Detail {

// Where a holder keeps its pointer: plainly, or atomically for a holder that threads replace
// concurrently (one exchange per replacement).
template <class P>
struct HolderSlot;

template <class T>
struct HolderSlot<T*> {
  T* pointer = nullptr;
  T* Load() const { return pointer; }
  T* Exchange(T* next) { return std::exchange(pointer, next); }
};

template <class T>
struct HolderSlot<std::atomic<T*>> {
  std::atomic<T*> pointer{nullptr};
  T* Load() const { return pointer.load(); }
  T* Exchange(T* next) { return pointer.exchange(next); }
};

// The logic error of an acquisition whose copy is missing or not a T.
[[noreturn]] void ThrowUnshareFailed(const std::type_info& item, const std::type_info& storage,
                                     const char* location);

}  // namespace Detail

// Owns one reference to a T (or nothing) and gives read-only access. One pointer wide, no virtual
// table, so arrays of holders are arrays of pointers. A holder is not synchronised itself; only
// the atomic form may be replaced by several threads.
template <class T, class P>
class ConstRCPtr {
  static_assert(std::is_same_v<P, T*> || std::is_same_v<P, std::atomic<T*>>,
                "a holder keeps its pointer as T* or std::atomic<T*>");

 public:
  ConstRCPtr() noexcept = default;
  ConstRCPtr(std::nullptr_t) noexcept {}
  // Takes a reference by Unshare. On failure nothing is held and the object's count is as before.
  ConstRCPtr(const T* object) { Take(const_cast<T*>(object)); }
  ConstRCPtr(const ConstRCPtr& other) { Take(other.GetPointer()); }
  template <class U, class PU>
    requires std::convertible_to<U*, T*>
  ConstRCPtr(const ConstRCPtr<U, PU>& other) {
    Take(other.GetPointer());
  }
  // Down-cast by run-time type check: null when the object is not a T.
  template <class U, class PU>
    requires(!std::convertible_to<U*, T*>)
  explicit ConstRCPtr(const ConstRCPtr<U, PU>& other) {
    Take(dynamic_cast<T*>(other.GetPointer()));
  }
  ~ConstRCPtr() { ReleaseObject(m_slot.Load()); }

  // The new object is acquired before the old one is released, so assigning a holder that the old
  // object owns is safe. On failure the holder keeps its old object.
  ConstRCPtr& operator=(const ConstRCPtr& other) {
    Assign(other.GetPointer());
    return *this;
  }
  ConstRCPtr& operator=(std::nullptr_t) {
    Assign(nullptr);
    return *this;
  }

  // Acquisition with copy-on-write: adds a reference to the held object and, when the object is
  // unshareable and held elsewhere too, swaps it for a private copy (UnshareForced).
  void Unshare();
  // The copy step alone, for callers that have added the reference themselves: does nothing when
  // the object is held once; raises a logic error when no copy of type T can be made, in which
  // case the holder ends empty and the reference it had is given back.
  void UnshareForced();

  const T* Get() const { return m_slot.Load(); }
  const T* operator->() const { return m_slot.Load(); }
  const T& operator*() const { return *m_slot.Load(); }
  explicit operator bool() const { return m_slot.Load() != nullptr; }
  friend bool operator==(const ConstRCPtr& holder, std::nullptr_t) { return holder.m_slot.Load() == nullptr; }
  friend bool operator==(const ConstRCPtr& a, const ConstRCPtr& b) { return a.m_slot.Load() == b.m_slot.Load(); }

 protected:
  T* GetPointer() const { return m_slot.Load(); }
  void Assign(T* object);

 private:
  template <class, class>
  friend class ConstRCPtr;
  template <class, class>
  friend class RCPtr;

  void Take(T* object) {
    m_slot.Exchange(object);
    Unshare();
  }
  static void ReleaseObject(T* object) {
    if (object != nullptr) static_cast<LRefCountedObject*>(object)->Release();
  }
  static T* AsItem(LRefCountedObject* object) {
    if constexpr (std::is_same_v<T, LRefCountedObject>) {
      return object;
    } else {
      return dynamic_cast<T*>(object);
    }
  }

  Detail::HolderSlot<P> m_slot;
};

// A ConstRCPtr with writable access to the object.
template <class T, class P>
class RCPtr : public ConstRCPtr<T, P> {
  using Base = ConstRCPtr<T, P>;

 public:
  RCPtr() noexcept = default;
  RCPtr(std::nullptr_t) noexcept {}
  RCPtr(T* object) : Base(object) {}
  RCPtr(const RCPtr& other) : Base(other) {}
  template <class U, class PU>
    requires std::convertible_to<U*, T*>
  RCPtr(const RCPtr<U, PU>& other) : Base(other) {}
  // Down-cast by run-time type check: null when the object is not a T.
  template <class U, class PU>
    requires(!std::convertible_to<U*, T*>)
  explicit RCPtr(const RCPtr<U, PU>& other) : Base(other) {}

  RCPtr& operator=(const RCPtr& other) {
    this->Assign(other.GetPointer());
    return *this;
  }
  RCPtr& operator=(std::nullptr_t) {
    this->Assign(nullptr);
    return *this;
  }

  T* Get() const { return this->GetPointer(); }
  T* operator->() const { return this->GetPointer(); }
  T& operator*() const { return *this->GetPointer(); }
};

template <class T, class P>
void ConstRCPtr<T, P>::Assign(T* object) {
  if (object == m_slot.Load()) return;
  // The reference (or private copy) is taken in a holder no other thread sees, so the slot only
  // ever receives a pointer that already carries its reference, and the one exchange hands this
  // holder the previous pointer alone to release: concurrent replacements of the atomic form
  // neither lose nor duplicate references. A failed acquisition leaves the slot as it was.
  ConstRCPtr acquired(object);
  ReleaseObject(m_slot.Exchange(acquired.m_slot.Exchange(nullptr)));
}

template <class T, class P>
void ConstRCPtr<T, P>::Unshare() {
  LRefCountedObject* object = m_slot.Load();
  if (object == nullptr) return;
  object->AddRef();
  if (object->IsShareable()) return;
  UnshareForced();
}

template <class T, class P>
void ConstRCPtr<T, P>::UnshareForced() {
  T* held = m_slot.Load();
  if (held == nullptr) return;
  LRefCountedObject* object = held;
  if (object->GetRefCount() <= 1) return;
  ConstRCPtr<LRefCountedObject> copy;
  try {
    copy = object->CreateCopy();
  } catch (...) {
    // A failed acquisition must not keep the reference it took.
    m_slot.Exchange(nullptr);
    object->Release();
    throw;
  }
  const ConstRCPtr<T> item(AsItem(copy.GetPointer()));
  if (item.GetPointer() != held) {
    m_slot.Exchange(item.GetPointer());
    Unshare();
    object->Release();
  }
  if (m_slot.Load() == nullptr) Detail::ThrowUnshareFailed(typeid(T), typeid(P), QV_FAILURE_TEXT(""));
}

}  // namespace Qv
