/*
 * Provides thread ids, critical sections, events, mutexes, waits and Sleep on top of the clock.
 * Events wrap a kernel KEVENT and mutexes keep an owner and a depth; both are WaitableObjects
 * whose state is read and changed only under the clock's wait lock, and whoever changes it calls
 * Clock::NotifyAll so that waiters test again. WaitForObjects holds that lock while it tests and
 * takes signals, and otherwise sleeps on the clock until a notification or its deadline. A
 * critical section keeps a recursive mutex in a SectionState reached through LockSemaphore and,
 * when contended, waits on the clock too.
 */
#include "Platform/Win32/Objects/Synchronization.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Win32/Objects/ObjectNames.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::Win32 {
namespace {

// fetch_add answers the old value, so the first thread gets 4, the next 8; 0 therefore stays free
// to mean no owner.
constexpr DWORD ThreadIdStep = 4;

std::atomic<DWORD> nextThreadId{ThreadIdStep};
// Zero until the thread first asks for its id.
thread_local DWORD currentThreadId = 0;

// State guarded by the clock's wait lock, like every dispatcher object of the kernel stand-in.
class EventObject final : public WaitableObject {
 public:
  // Manual reset maps to a notification event, auto reset to a synchronization event.
  EventObject(bool manualReset, bool initialState) {
    KeInitializeEvent(&event_, manualReset ? NotificationEvent : SynchronizationEvent, initialState ? TRUE : FALSE);
  }

  bool IsSignalledFor(DWORD) const override { return event_.Header.SignalState > 0; }
  void Acquire(DWORD) override {
    // Only an auto-reset event consumes its signal; a manual-reset one stays signalled for every
    // waiter.
    if (event_.Header.Type == Kernel::EventSynchronizationObject) event_.Header.SignalState = 0;
  }

  KEVENT* Event() { return &event_; }

 private:
  KEVENT event_{};
};

// Recursive and owned by a thread; guarded by the clock's wait lock.
class MutexObject final : public WaitableObject {
 public:
  // A mutex created owned starts at depth 1.
  MutexObject(DWORD initialOwner, std::unique_ptr<ProcessSharedName> sharedName)
      : owner_(initialOwner), depth_(initialOwner != 0 ? 1 : 0), sharedName_(std::move(sharedName)) {}

  bool IsSignalledFor(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  // Each acquisition deepens the ownership: a thread that waits on its own mutex twice reaches
  // depth 2 and must release twice.
  void Acquire(DWORD threadId) override {
    owner_ = threadId;
    ++depth_;
  }

  // False when threadId does not own the mutex.
  bool Release(DWORD threadId) {
    // A thread id of 0 never owns, so a free mutex always refuses release.
    if (owner_ != threadId || owner_ == 0) return false;
    if (--depth_ == 0) owner_ = 0;
    return true;
  }

 private:
  DWORD owner_;
  ULONG depth_;
  // Held for the mutex's life; destroying the mutex lets the cross-process name go.
  std::unique_ptr<ProcessSharedName> sharedName_;
};

template <class Object>
std::shared_ptr<Object> ReferenceAs(HANDLE handle) {
  // A closed handle and a handle to another kind of object both come out null and are both
  // reported as invalid handles.
  auto object = std::dynamic_pointer_cast<Object>(ReferenceHandle(handle));
  if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Makes an object; sets existedElsewhere when its name turned out to be held by another process.
using ObjectMaker = std::function<std::shared_ptr<KernelObject>(bool& existedElsewhere)>;

// Opens a handle to a new object, or for a name to the object of that name.
HANDLE CreateObject(LPCWSTR name, ObjectKind kind, const ObjectMaker& make) {
  bool existedElsewhere = false;
  // An unnamed object never enters the namespace, and its existedElsewhere stays false.
  if (name == nullptr || *name == 0) {
    HANDLE handle = InsertHandle(make(existedElsewhere));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  // The lambda captures existedElsewhere by reference, so a claim made inside `make` is seen here;
  // `make` runs only when no live object has the name.
  NamedObject named = OpenOrCreateNamed(name, kind, [&] { return make(existedElsewhere); });
  if (named.object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE handle = InsertHandle(std::move(named.object));
  // The handle is valid either way; the error only tells whether the name was new.
  SetLastError(named.existed || existedElsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

std::u16string WideName(LPCSTR name) { return name == nullptr ? std::u16string() : ToUtf16(name); }

// Keeps a null name null, so an empty name still reaches the unnamed path in CreateObject.
LPCWSTR OptionalName(LPCSTR name, const std::u16string& wide) { return name == nullptr ? nullptr : wide.c_str(); }

// A thread that finds the section held waits on the clock, so a test stepping virtual time sees it
// idle like any other waiter; the owner wakes the waiters as it leaves.
struct SectionState {
  // Recursive, so the owner's nested enters succeed, matching RecursionCount.
  std::recursive_mutex lock;
  std::atomic<int> waiters{0};
};

SectionState& SectionOf(LPCRITICAL_SECTION section, const char* caller) {
  PLATFORM_CHECK(section != nullptr, "%s: null critical section", caller);
  PLATFORM_CHECK(section->LockSemaphore != nullptr, "%s: critical section %p is not initialised", caller,
                 static_cast<void*>(section));
  // LockSemaphore carries the SectionState from InitializeCriticalSection until
  // DeleteCriticalSection frees it.
  return *static_cast<SectionState*>(section->LockSemaphore);
}

// Owner bookkeeping is written by the owner only, but read by any thread that checks it.
std::atomic_ref<HANDLE> SectionOwner(LPCRITICAL_SECTION section) { return std::atomic_ref<HANDLE>(section->OwningThread); }

// The thread id dressed as a HANDLE for OwningThread; it is not an entry of the handle table.
HANDLE CurrentThreadAsHandle() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId())); }

void TakeSection(LPCRITICAL_SECTION section) {
  // Each enter adds one to RecursionCount, so two nested enters leave it at 2.
  SectionOwner(section).store(CurrentThreadAsHandle());
  section->LockCount = 0;
  ++section->RecursionCount;
}

// The clock time a wait of `milliseconds` from now ends at.
LONGLONG DeadlineAfter(DWORD milliseconds) {
  // Otherwise, say 50 ms becomes Clock::Now() plus 50 times Clock::TicksPerMillisecond.
  if (milliseconds == INFINITE) return Clock::Infinite;
  return Clock::Now() + static_cast<LONGLONG>(milliseconds) * Clock::TicksPerMillisecond;
}

DWORD WaitForObjects(const std::vector<WaitableObject*>& objects, bool waitAll, DWORD milliseconds) {
  const DWORD self = GetCurrentThreadId();
  // The lock is held across testing and acquiring, so no setter or releaser, which take the same
  // lock, can slip in between.
  std::unique_lock lock(Clock::WaitLock());
  const LONGLONG deadline = DeadlineAfter(milliseconds);
  for (;;) {
    if (waitAll) {
      // A wait-all takes the signals only when every object is signalled at once, never some of
      // them.
      if (std::all_of(objects.begin(), objects.end(), [&](WaitableObject* o) { return o->IsSignalledFor(self); })) {
        for (WaitableObject* object : objects) object->Acquire(self);
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins: with objects 0 and 2 signalled, the answer is
      // WAIT_OBJECT_0 and object 2 keeps its signal.
      for (DWORD i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalledFor(self)) {
          objects[i]->Acquire(self);
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    // Tested after the objects, so a timeout of 0 polls once; WaitUntil releases the lock while it
    // sleeps.
    if (Clock::Now() >= deadline) return WAIT_TIMEOUT;
    Clock::WaitUntil(lock, deadline);
  }
}

}  // namespace

std::shared_ptr<KEVENT> EventFromHandle(HANDLE handle) {
  auto event = std::dynamic_pointer_cast<EventObject>(ReferenceHandle(handle));
  if (event == nullptr) return nullptr;
  KEVENT* inner = event->Event();
  // The aliasing constructor: the KEVENT pointer shares ownership of the EventObject, so the event
  // lives while the kernel side holds it.
  return std::shared_ptr<KEVENT>(std::move(event), inner);
}

namespace {

// How the kernel stand-in references an event handle a program passed to a driver.
NTSTATUS ResolveEventHandle(HANDLE handle, ACCESS_MASK desiredAccess, std::shared_ptr<KEVENT>* event) {
  ACCESS_MASK granted = 0;
  // Looked up first so that a closed handle reports STATUS_INVALID_HANDLE rather than a type
  // mismatch.
  if (ReferenceHandle(handle, &granted) == nullptr) return STATUS_INVALID_HANDLE;
  *event = EventFromHandle(handle);
  if (*event == nullptr) return STATUS_OBJECT_TYPE_MISMATCH;
  // Every requested bit must be granted: rights 0x1 against a request for 0x3 are denied.
  if ((granted & desiredAccess) == desiredAccess) return STATUS_SUCCESS;
  // On denial the reference is dropped, so the caller gets no event.
  event->reset();
  return STATUS_ACCESS_DENIED;
}

// The initialiser registers the resolver when the program loads; the bool only carries the call.
[[maybe_unused]] const bool resolverInstalled = (Platform::Kernel::SetEventHandleResolver(ResolveEventHandle), true);

}  // namespace

}  // namespace Platform::Win32

using namespace Platform;
using namespace Platform::Win32;

DWORD GetCurrentThreadId() {
  // No lock is needed: the variable belongs to the calling thread.
  if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(ThreadIdStep);
  return currentThreadId;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  PLATFORM_CHECK(section != nullptr, "InitializeCriticalSection: null critical section");
  *section = CRITICAL_SECTION{};
  // -1 marks a free section.
  section->LockCount = -1;
  section->LockSemaphore = new SectionState;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  InitializeCriticalSection(section);
  // The spin count is only recorded; entering never spins.
  section->SpinCount = spinCount;
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  // Fails the check for a section that was never initialised or was already deleted.
  SectionOf(section, "DeleteCriticalSection");
  PLATFORM_CHECK(SectionOwner(section).load() == nullptr, "DeleteCriticalSection: critical section %p is held by thread %p",
                 static_cast<void*>(section), SectionOwner(section).load());
  delete static_cast<SectionState*>(section->LockSemaphore);
  section->LockSemaphore = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  SectionState& state = SectionOf(section, "EnterCriticalSection");
  // The fast path; the recursive mutex also lets the owner in again here.
  if (!state.lock.try_lock()) {
    // Counted before the wait lock is taken: an owner leaving after this sees the waiter and wakes it.
    state.waiters.fetch_add(1);
    {
      // The retry runs under the wait lock, which LeaveCriticalSection takes before notifying, so
      // a wake-up cannot fall between a failed try and the wait.
      std::unique_lock wait(Clock::WaitLock());
      while (!state.lock.try_lock()) Clock::WaitUntil(wait, Clock::Infinite);
    }
    state.waiters.fetch_sub(1);
  }
  TakeSection(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  // Never waits: FALSE when another thread holds the section.
  if (!SectionOf(section, "TryEnterCriticalSection").lock.try_lock()) return FALSE;
  TakeSection(section);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  SectionState& state = SectionOf(section, "LeaveCriticalSection");
  std::recursive_mutex& lock = state.lock;
  // Only the owner may leave, checked before any counter changes.
  PLATFORM_CHECK(SectionOwner(section).load() == CurrentThreadAsHandle(),
                 "LeaveCriticalSection: critical section %p is not held by thread %u", static_cast<void*>(section),
                 GetCurrentThreadId());
  // The last leave clears the owner before unlocking, so this store cannot overwrite the next
  // owner's.
  if (--section->RecursionCount == 0) {
    section->LockCount = -1;
    SectionOwner(section).store(nullptr);
  }
  // One unlock per enter, matching the recursive mutex's own count.
  lock.unlock();
  // With no waiter counted, the clock is not touched.
  if (state.waiters.load() == 0) return;
  // A waiter tries the lock and then waits with the wait lock held throughout; taking the wait lock
  // here means it has either seen the lock free or is already waiting when the notification comes.
  { const std::lock_guard wait(Clock::WaitLock()); }
  Clock::NotifyAll();
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  UNREFERENCED_PARAMETER(attributes);
  // Events never claim a cross-process name, so their existedElsewhere stays false.
  return CreateObject(name, ObjectKind::Event, [&](bool&) {
    return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
  });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) {
  const std::u16string wide = WideName(name);
  return CreateEventW(attributes, manualReset, initialState, OptionalName(name, wide));
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name) {
  UNREFERENCED_PARAMETER(inheritHandle);
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The maker answers null, so nothing is created: a missing or dead name, or one held by a mutex,
  // gives a null object.
  NamedObject named = OpenOrCreateNamed(name, ObjectKind::Event, [] { return std::shared_ptr<KernelObject>(); });
  if (named.object == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  // The handle gets exactly the requested rights, while a Create call's handle gets every right.
  return InsertHandle(std::move(named.object), desiredAccess);
}

BOOL SetEvent(HANDLE event) {
  auto object = ReferenceAs<EventObject>(event);
  if (object == nullptr) return FALSE;
  KeSetEvent(object->Event(), IO_NO_INCREMENT, FALSE);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = ReferenceAs<EventObject>(event);
  if (object == nullptr) return FALSE;
  KeResetEvent(object->Event());
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) {
  UNREFERENCED_PARAMETER(attributes);
  return CreateObject(name, ObjectKind::Mutex, [&](bool& existedElsewhere) {
    std::unique_ptr<ProcessSharedName> shared;
    // Only named mutexes claim; when the folder is unusable Claim answers null, existedElsewhere
    // stays false and the name stays inside the process.
    if (name != nullptr && *name != 0) shared = ProcessSharedName::Claim(name, existedElsewhere);
    // Ownership does not cross processes; an instance that finds the name taken owns nothing.
    const DWORD owner = initialOwner != FALSE && !existedElsewhere ? GetCurrentThreadId() : 0;
    return std::make_shared<MutexObject>(owner, std::move(shared));
  });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
  const std::u16string wide = WideName(name);
  return CreateMutexW(attributes, initialOwner, OptionalName(name, wide));
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = ReferenceAs<MutexObject>(mutex);
  if (object == nullptr) return FALSE;
  {
    // Released under the wait lock and then notified, so waiters on the mutex test it again.
    std::lock_guard lock(Clock::WaitLock());
    if (!object->Release(GetCurrentThreadId())) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    Clock::NotifyAll();
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // A single wait is a one-handle wait-any: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The references keep every object alive while the wait runs, even if its handle is closed.
  std::vector<std::shared_ptr<KernelObject>> references;
  std::vector<WaitableObject*> objects;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> object = ReferenceHandle(handles[i]);
    WaitableObject* waitable = object != nullptr ? object->AsWaitable() : nullptr;
    if (waitable == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Duplicates are compared by object, so two handles to one object count as one; a wait-any
    // allows them.
    if (waitAll != FALSE && std::find(objects.begin(), objects.end(), waitable) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(waitable);
    references.push_back(std::move(object));
  }
  return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  // Zero only yields the processor and never waits on the clock.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock lock(Clock::WaitLock());
  const LONGLONG deadline = DeadlineAfter(milliseconds);
  // Waits again for as long as WaitUntil answers true.
  while (Clock::WaitUntil(lock, deadline)) {
  }
}
