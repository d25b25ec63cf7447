/*
 * Implements the base of reference-counted objects: default text form, undo and copy that raise
 * logic errors, the sharing flag, and the release protocol. Release decrements the count but, on
 * the last outside reference, takes a guard and first calls CheckUnique so an override can drop
 * internal self-references; nested releases then see the guard held and decrement plainly. The
 * final decrement to 0 deletes the object.
 */
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Process/CppRuntime.h"

#include <string>

namespace Qv {

// Holders must stay one pointer wide so arrays of holders are arrays of pointers.
static_assert(sizeof(ConstRCPtr<LRefCountedObject>) == sizeof(void*), "holders are one pointer wide");
static_assert(std::atomic<LONG>::is_always_lock_free, "counts change without a lock");

StringT<WCHAR, char> LRefCountedObject::ToString() const {
  return StringT<WCHAR, char>(u"LRefCountedObject::ToString() not overridden. Returning TypeName: ") +
         StringT<WCHAR, char>(Platform::ReadableTypeName(typeid(*this)).c_str());
}

void LRefCountedObject::Undo() {
  ThrowLogicError(QV_FAILURE_TEXT(
      "Logic Error : Undo() not implemented for RefCountedObject : Qv::LRefCountedObject::Undo"));
}

bool LRefCountedObject::IsSameObject(const LRefCountedObject* other) const { return other == this; }

LONG LRefCountedObject::AddRef() { return m_refCount.fetch_add(1) + 1; }

LONG LRefCountedObject::Release() {
  for (;;) {
    LONG count = m_refCount.load();
    // Outside references are the total minus internal ones: count 3 with 2 internal gives 1, so
    // the guarded step runs.
    if (count - m_internalRefCount.load() != 1) {
      // Not the last outside reference: dropped only if no other release came in between, so that
      // two threads letting go of the last two cannot both pass by CheckUnique.
      if (!m_refCount.compare_exchange_weak(count, count - 1)) continue;
      // count is the value before the decrement, so 1 means this release reached 0.
      if (count == 1) delete this;
      return count - 1;
    }
    LONG expected = 0;
    // Only the release that sets the guard from 0 to 1 runs the step; a nested release finds it
    // already 1 and goes straight to the decrement.
    if (m_releaseGuard.compare_exchange_strong(expected, 1)) {
      if (!IsLastOutsideReference()) {
        // Another thread took a reference between the two readings: this one is not the last.
        ResetReleaseGuard();
        continue;
      }
      if (m_internalRefCount.load() > 0) CheckUnique();
      // When CheckUnique leaves exactly one reference, the guard stays set because the decrement
      // below deletes the object; otherwise it is cleared so a later last release can run the step
      // again.
      if (m_refCount.load() != 1) ResetReleaseGuard();
    }
    const LONG previous = m_refCount.fetch_sub(1);
    if (previous == 1) delete this;
    return previous - 1;
  }
}

QVRESULT LRefCountedObject::CheckUnique() {
  return m_internalRefCount.load() == 0 && m_refCount.load() == 1 ? S_OK : E_FAIL;
}

ConstRCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const {
  ThrowLogicError(QV_FAILURE_TEXT(
      "Logic Error : CreateCopy() not implemented for RefCountedObject : Qv::LRefCountedObject::CreateCopy"));
}

void LRefCountedObject::OnFinalRelease() {}

LRefCountedObject::~LRefCountedObject() = default;

void LRefCountedObject::SetUnshareable(bool unshareable) {
  // Marking is refused when two or more hold the object, as those holders would already share what
  // is meant to be private; a count of 0 or 1 passes.
  if (unshareable && m_refCount.load() > 1) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LRefCountedObject::SetUnshareable"));
  }
  m_shareable = !unshareable;
}

bool LRefCountedObject::IsShareable() const { return m_shareable; }

LONG LRefCountedObject::GetRefCount() const { return m_refCount.load(); }

LONG LRefCountedObject::GetInternalRefCount() const { return m_internalRefCount.load(); }

void LRefCountedObject::AddInternalRefs(LONG count) { m_internalRefCount.store(m_internalRefCount.load() + count); }

void LRefCountedObject::RemoveInternalRefs(LONG count) {
  m_internalRefCount.store(m_internalRefCount.load() - count);
}

bool LRefCountedObject::IsLastOutsideReference() const {
  return m_refCount.load() - m_internalRefCount.load() == 1;
}

void LRefCountedObject::ResetReleaseGuard() {
  LONG expected = 1;
  m_releaseGuard.compare_exchange_strong(expected, 0);
}

namespace Detail {

// Builds e.g. "Logic Error : <item> : Qv::ConstRCPtr<<item>,<storage>>::Unshare : <path> : Line
// <n>", since the location text begins with " : ".
void ThrowUnshareFailed(const std::type_info& item, const std::type_info& storage, const char* location) {
  ThrowLogicError("Logic Error : " + Platform::ReadableTypeName(item) + " : " +
                  InstanceName("Qv::ConstRCPtr", item, storage) + "::Unshare" + location);
}

}  // namespace Detail

}  // namespace Qv
