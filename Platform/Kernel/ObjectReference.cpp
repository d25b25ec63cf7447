/*
 * Turns event handles into referenced KEVENT pointers by calling a resolver that is installed at
 * run time. Each referenced event is kept alive in a map keyed by its address, holding a
 * shared_ptr and a count. Every successful ObReferenceObjectByHandle must be matched by one
 * ObDereferenceObject on the same pointer; the last one removes the map entry.
 */
#include "Platform/Kernel/ObjectReference.h"

#include "Platform/Base/Fail.h"

#include <atomic>
#include <map>
#include <mutex>

struct OBJECT_TYPE {
  const char* Name;
};

namespace {

OBJECT_TYPE eventType{"Event"};
POBJECT_TYPE eventTypePointer = &eventType;

struct Reference {
  std::shared_ptr<KEVENT> Object;
  ULONG Count;
};

// Atomic, so SetEventHandleResolver can store a routine while another thread loads it.
std::atomic<Platform::Kernel::EventHandleResolver> resolver{nullptr};
std::mutex referencesLock;
std::map<PVOID, Reference> references;

}  // namespace

POBJECT_TYPE* ExEventObjectType = &eventTypePointer;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, POBJECT_TYPE objectType, KPROCESSOR_MODE,
                                   PVOID* object, PVOID) {
  PLATFORM_CHECK(object != nullptr, "ObReferenceObjectByHandle: null object");
  *object = nullptr;
  // Only the address of this single type passes; ExEventObjectType points at it.
  if (objectType != &eventType) return STATUS_OBJECT_TYPE_MISMATCH;
  Platform::Kernel::EventHandleResolver resolve = resolver.load();
  // Until a resolver is installed, every handle is invalid.
  if (resolve == nullptr || handle == nullptr) return STATUS_INVALID_HANDLE;
  std::shared_ptr<KEVENT> event;
  NTSTATUS status = resolve(handle, desiredAccess, &event);
  if (!NT_SUCCESS(status)) return status;
  std::lock_guard lock(referencesLock);
  // Referencing the same event again reuses its entry and raises the count; two references give a
  // count of 2 and need two dereferences.
  Reference& reference = references[event.get()];
  reference.Object = event;
  ++reference.Count;
  *object = event.get();
  return STATUS_SUCCESS;
}

void ObDereferenceObject(PVOID object) {
  std::lock_guard lock(referencesLock);
  auto found = references.find(object);
  PLATFORM_CHECK(found != references.end(), "ObDereferenceObject: %p holds no reference", object);
  // At zero the entry is erased and the map's shared_ptr is released; the event then lives only as
  // long as other holders keep it.
  if (--found->second.Count == 0) references.erase(found);
}

namespace Platform::Kernel {

void SetEventHandleResolver(EventHandleResolver routine) { resolver.store(routine); }

size_t ReferencedObjectCount() {
  std::lock_guard lock(referencesLock);
  size_t count = 0;
  for (const auto& [object, reference] : references) count += reference.Count;
  return count;
}

}  // namespace Platform::Kernel
